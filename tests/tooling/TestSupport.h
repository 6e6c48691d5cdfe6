#pragma once

#include "support/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace ToolingTest {

using TestSupport::TempFolder;

struct CommandResult {
    int exitCode;
    std::string output; // standard output and standard error together
};

// Runs a shell command line and collects what it prints.
inline CommandResult RunCommand(const std::string& commandLine) {
    struct Closer {
        void operator()(std::FILE* pipe) const noexcept { pclose(pipe); }
    };
    std::unique_ptr<std::FILE, Closer> pipe(popen((commandLine + " 2>&1").c_str(), "r"));
    if (!pipe) {
        return {-1, "popen failed"};
    }
    std::string output;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        output.append(buffer, count);
    }
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Single-quotes a text for the shell.
inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Runs SQL through the sqlite3 command-line tool on a file.
inline CommandResult Sqlite3(const std::filesystem::path& database, const std::string& sql) {
    return RunCommand("sqlite3 " + Quoted(database.string()) + " " + Quoted(sql));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace ToolingTest
