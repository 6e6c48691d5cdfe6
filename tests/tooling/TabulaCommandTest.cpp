#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace ToolingTest;

namespace {

const std::string TABULA = TAVOLARK_BINARY_DIR "/programs/tabula/tabula";

TEST(ToolingCommand, BlankDbWritesADatabaseThatSqlite3Uses) {
    TempFolder folder;
    const auto path = folder / "new.db";
    const auto result = RunCommand(TABULA + " blank-db " + Quoted(path.string()));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "Blank database written to " + path.string() + "\n");
    EXPECT_EQ(Sqlite3(path, "CREATE TABLE A (x); SELECT name FROM sqlite_master;").output, "A\n");
}

TEST(ToolingCommand, BlankDbIntoAMissingFolderFails) {
    TempFolder folder;
    const auto path = folder / "no" / "new.db";
    const auto result = RunCommand(TABULA + " blank-db " + Quoted(path.string()));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "tabula: Can't create database file " + path.string() + ": No such file or directory\n");
}

} // namespace
