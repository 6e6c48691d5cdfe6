#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "StorageTestSupport.h"
#include "engine/Folders.h"
#include "storage/ActiveDB.h"

namespace StorageTest {

// A temporary installation folder and private folder, rooted for Engine::Folders, with ActiveDB
// back at its start state before and after the test.
class AppFolders {
public:
    AppFolders() {
        std::filesystem::create_directories(Installation());
        std::filesystem::create_directories(Private());
        Engine::Folders::SetInstallation(Installation());
        Engine::Folders::SetPrivate(Private());
        Corvane::Tabula::Data::ActiveDB::Reset();
    }
    ~AppFolders() { Corvane::Tabula::Data::ActiveDB::Reset(); }

    std::filesystem::path Installation() const { return _root.Path() / "install"; }
    std::filesystem::path Private() const { return _root.Path() / "private"; }
    std::filesystem::path Root() const { return _root.Path(); }

private:
    TempFolder _root;
};

// The shipped database and configuration as the build assembles them.
inline std::filesystem::path BuiltAssets() {
    return std::filesystem::path(TAVOLARK_BINARY_DIR) / "assets";
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Runs a command line tool and returns what it printed on standard output and error.
inline std::string Run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    std::string output;
    std::array<char, 512> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        output += buffer.data();
    }
    return output;
}

// The sqlcipher command line tool on `database`, reading `script` from standard input.
inline std::string Sqlcipher(const std::filesystem::path& database, const std::string& script) {
    const std::filesystem::path scriptFile = database.string() + ".script.sql";
    WriteFile(scriptFile, script);
    std::string output = Run("sqlcipher '" + database.string() + "' < '" + scriptFile.string() + "'");
    std::filesystem::remove(scriptFile);
    return output;
}

} // namespace StorageTest
