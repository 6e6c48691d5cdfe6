#pragma once

#include "support/Command.h"
#include "support/Files.h"
#include "support/Errors.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace StorageTest {

using TestSupport::ReadFile;
using TestSupport::RunCommand;
using TestSupport::Sqlite3;
using TestSupport::TempFolder;
using TestSupport::WriteFile;

using TestSupport::MessageOf;

// The sqlcipher command line tool on `database`, reading `script` from standard input; what it
// printed on standard output and error.
inline std::string Sqlcipher(const std::filesystem::path& database, const std::string& script) {
    return RunCommand("sqlcipher " + TestSupport::Quoted(database.string()), {.input = script}).output;
}

} // namespace StorageTest
