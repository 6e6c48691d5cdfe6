/*
 * Checks the writer that produces an empty SQLite database without using the SQLite library. The
 * file is examined in two ways: byte by byte against the header fields of the file format, and by
 * letting the sqlite3 command open it, check it and create a table in it. The remaining tests
 * cover an existing file, a folder that does not exist and the path after Dispose.
 */
#include "tooling/DbFileWriter.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;

namespace {

TEST(ToolingDbFileWriter, WritesOnePageWithTheHeaderFields) {
    TempFolder folder;
    const auto path = folder / "blank.db";
    DbFileWriter(path.string()).CreateFile();

    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 4096u);
    // The length is given because the format's signature includes the closing zero byte; without
    // it the string would stop at 15 characters.
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    // Plain char may be signed, so bytes from 0x80 up would compare as negative numbers without
    // the cast.
    const auto at = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[offset]); };
    // The page size is stored with its high byte first: 0x10 and 0x00 make 4096, the size of the
    // file.
    EXPECT_EQ(at(16), 0x10);
    EXPECT_EQ(at(17), 0x00);
    EXPECT_EQ(at(18), 1);
    EXPECT_EQ(at(19), 1);
    EXPECT_EQ(at(21), 64);
    EXPECT_EQ(at(22), 32);
    EXPECT_EQ(at(23), 32);
    EXPECT_EQ(bytes.substr(24, 4), std::string("\0\0\0\1", 4)); // change counter
    EXPECT_EQ(bytes.substr(28, 4), std::string("\0\0\0\1", 4)); // size in pages
    EXPECT_EQ(bytes.substr(40, 4), std::string("\0\0\0\1", 4)); // schema cookie
    EXPECT_EQ(bytes.substr(92, 4), std::string("\0\0\0\1", 4)); // version-valid-for
    EXPECT_EQ(bytes.substr(96, 4), std::string("\x00\x2E\x01\x58", 4));
    // The page header follows the 100 bytes of file header, and 13 marks a leaf page of a table.
    EXPECT_EQ(at(100), 13);
    // Bytes 105 and 106 give the start of the cell content: 16 * 256 + 0 = 4096, the end of the
    // page, so the page holds no cells.
    EXPECT_EQ(at(105), 16);
    EXPECT_EQ(bytes.find_first_not_of('\0', 106), std::string::npos);
}

TEST(ToolingDbFileWriter, Sqlite3OpensItListsNoTablesAndCreatesOne) {
    TempFolder folder;
    const auto path = folder / "blank.db";
    DbFileWriter(path.string()).CreateFile();

    // The integrity check goes beyond opening the file, as SQLite walks the page structure and
    // answers ok only if it is consistent.
    const auto tables = Sqlite3(path, "SELECT count(*) FROM sqlite_master; PRAGMA integrity_check;");
    EXPECT_EQ(tables.exitCode, 0) << tables.output;
    EXPECT_EQ(tables.output, "0\nok\n");

    const auto created = Sqlite3(path, "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT);"
                                       "INSERT INTO T (Name) VALUES ('a');"
                                       "SELECT ID, Name FROM T; SELECT name FROM sqlite_master;");
    EXPECT_EQ(created.exitCode, 0) << created.output;
    EXPECT_EQ(created.output, "1|a\nT\n");
}

TEST(ToolingDbFileWriter, ReplacesAnExistingFileWithOnlyTheNewPage) {
    TempFolder folder;
    const auto path = folder / "old.db";
    // The old content is longer than one page, so a writer that did not truncate would leave 5904
    // bytes of it behind.
    WriteFile(path, std::string(10000, 'x'));
    DbFileWriter(path.string()).CreateFile();
    EXPECT_EQ(ReadFile(path).size(), 4096u);
    EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM sqlite_master;").output, "0\n");
}

TEST(ToolingDbFileWriter, UnwritablePathIsReportedWithTheReason) {
    TempFolder folder;
    const auto path = folder / "missing" / "blank.db";
    try {
        DbFileWriter(path.string()).CreateFile();
        FAIL() << "no error";
    } catch (const ToolingError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Can't create database file " + path.string() + ": No such file or directory");
    }
}

TEST(ToolingDbFileWriter, DisposeForgetsThePath) {
    DbFileWriter writer("/tmp/x.db");
    writer.Dispose();
    EXPECT_EQ(writer.Path(), "");
}

} // namespace
