// tabula: the schema tool of the storage engine on the command line.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>

#include "tooling/DbFileWriter.h"

using namespace Corvane::Tabula;

int main(int argc, char** argv) {
    CLI::App app{"tabula: tables, table files, schema changes and record classes of a database"};
    app.require_subcommand(1);

    std::string blankPath;
    auto* blankDb = app.add_subcommand("blank-db", "Write an empty database file (4096 bytes, no tables)");
    blankDb->add_option("PATH", blankPath, "File to write; an existing file is replaced")->required();

    CLI11_PARSE(app, argc, argv);

    try {
        if (*blankDb) {
            DbFileWriter(blankPath).CreateFile();
            std::cout << "Blank database written to " << blankPath << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "tabula: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
