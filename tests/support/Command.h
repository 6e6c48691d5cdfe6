#pragma once

#include "support/Files.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sys/wait.h>

namespace TestSupport {

// Where a command's standard error goes.
enum class StandardError {
    Merged,   // into the captured output, after the command line's own redirections
    Separate, // captured on its own into CommandResult::errors
    Inherited // the test program's own standard error
};

struct CommandOptions {
    std::optional<std::string> input = std::nullopt; // standard input of the command; the test's own when unset
    StandardError errors = StandardError::Merged;
};

struct CommandResult {
    int exitCode;        // -1 when the command could not start or did not end normally
    std::string output;  // standard output (with standard error when merged)
    std::string errors;  // standard error when kept separate
};

// Single-quotes a text as one word for the shell.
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

// Runs a shell command line to its end and collects what it prints. Input and the separate
// standard error pass through files in a temporary folder; the redirections are appended to the
// command line, so for a pipeline they apply to its last command.
inline CommandResult RunCommand(const std::string& commandLine, const CommandOptions& options = {}) {
    std::optional<TempFolder> scratch;
    std::string redirections;
    if (options.input) {
        scratch.emplace();
        WriteFile(*scratch / "input", *options.input);
        redirections += " < " + Quoted(scratch->File("input"));
    }
    if (options.errors == StandardError::Merged) {
        redirections += " 2>&1";
    } else if (options.errors == StandardError::Separate) {
        if (!scratch) scratch.emplace();
        redirections += " 2> " + Quoted(scratch->File("errors"));
    }

    struct Closer {
        void operator()(std::FILE* pipe) const noexcept { pclose(pipe); }
    };
    std::unique_ptr<std::FILE, Closer> pipe(popen((commandLine + redirections).c_str(), "r"));
    if (!pipe) {
        return {-1, "popen failed", ""};
    }
    std::string output;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        output.append(buffer, count);
    }
    const int status = pclose(pipe.release());
    std::string errors = options.errors == StandardError::Separate ? ReadFile(*scratch / "errors") : "";
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(output), std::move(errors)};
}

// Runs SQL through the sqlite3 command-line tool on a database file.
inline CommandResult Sqlite3(const std::filesystem::path& database, const std::string& sql) {
    return RunCommand("sqlite3 " + Quoted(database.string()) + " " + Quoted(sql));
}

} // namespace TestSupport
