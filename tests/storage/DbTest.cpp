/*
 * Exercises the SQLite wrapper DB and the table, row and statement shape types around it against
 * real database files. The fixture gives a test its own file with one table T, open at the start
 * and closed at the end, and the tests send SQL text through the DB calls, then compare rows,
 * column names and exact error messages. Many of them turn on statements being kept on the
 * connection and shared by shape, so a later query must not see the values, position or schema of
 * an earlier one. Statements joined by $$$ go down a separate batch path with its own transaction
 * and error rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StatementShape.h"
#include "StorageTestSupport.h"
#include "storage/DB.h"
#include "storage/SqliteDbComp.h"

using namespace Corvane::Tabula::Data;
using StorageTest::MessageOf;

namespace {

// GoogleTest builds a new fixture object for each test, so tests share no rows and IDs in T start
// at 1. Several expectations rely on those IDs.
class StorageDb : public ::testing::Test {
protected:
    // The order of these three members matters: they are initialized top down, path needs folder
    // and db needs path. They are destroyed in reverse, so db goes before the folder that holds
    // its file.
    StorageTest::TempFolder folder;
    std::string path = folder.File("test.db");
    DB db{path, std::nullopt};

    // Constructing db does not open it, so Open comes first. T has one column for text, real and
    // blob each, and c, declared BLOB, stores a value in the type it is given, which the tests on
    // integer limits use.
    void SetUp() override {
        db.Open();
        db.ExecuteNonQuery("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b REAL, c BLOB)");
    }
    // Also runs after tests that have closed db themselves, which works because closing a closed
    // DB does nothing.
    void TearDown() override { db.Close(); }

    // The row can be dereferenced unchecked because count(*) gives one row even for an empty
    // table. The table name goes into the SQL as it stands, and db must be open.
    std::int64_t Count(const std::string& table = "T") {
        return db.GetDataRow("SELECT count(*) AS n FROM " + table)->Item("n").Get<std::int64_t>();
    }
    // ORDER BY ID makes the result the order of insertion, so callers can compare it with a plain
    // list. It reads column a as text in each row, so it suits tests that store no NULL there.
    std::vector<std::string> TextsOfA() {
        std::vector<std::string> texts;
        const MDDataTable table = db.ExecuteQuery("SELECT a FROM T ORDER BY ID");
        for (const MDDataRowPtr& row : table.Rows()) {
            texts.push_back(row->Item("a").Get<std::string>());
        }
        return texts;
    }
};

TEST_F(StorageDb, OpenCloseAndReopenKeepData) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    EXPECT_TRUE(db.IsConnectionOpen());
    db.Close();
    EXPECT_FALSE(db.IsConnectionOpen());
    db.Open();
    EXPECT_EQ(Count(), 1);
}

// Opens are not counted: the second Open on an open DB adds nothing that a second Close would have
// to undo.
TEST_F(StorageDb, OpenTwiceThenOneCloseCloses) {
    db.Open();
    db.Close();
    EXPECT_FALSE(db.IsConnectionOpen());
    db.Close(); // closing a closed DB does nothing
    EXPECT_FALSE(db.IsConnectionOpen());
}

TEST_F(StorageDb, OpenWithPathReplacesThePath) {
    db.Close();
    const std::string other = folder.File("other.db");
    db.Open(other);
    EXPECT_EQ(db.Path(), other);
    // SQLite may put off creating the file until it is first needed, so a table is written before
    // the test looks for the file on disk.
    db.ExecuteNonQuery("CREATE TABLE Other (x)");
    db.Close();
    EXPECT_TRUE(std::filesystem::exists(other));
}

// SQLite creates a missing file but not a missing folder, so a path inside a folder that does not
// exist makes Open itself fail.
TEST_F(StorageDb, OpenFailureNamesThePathAndStaysClosed) {
    const std::string missing = folder.File("no-such-folder/x.db");
    DB broken(missing, std::nullopt);
    EXPECT_EQ(MessageOf<DbError>([&] { broken.Open(); }), "Error with opening database " + missing + " !");
    EXPECT_FALSE(broken.IsConnectionOpen());
}

TEST_F(StorageDb, ClosedDbReportsEveryStatementAndQuery) {
    db.Close();
    const std::string expected = "Error database not open!";
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery("SELECT 1"); }), expected);
    // The separator sends this text down the batch path, which otherwise passes over a failing
    // piece. The closed state must therefore be reported before any piece is run.
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery("SELECT 1$$$SELECT 2"); }), expected);
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT 1"); }), expected);
    EXPECT_EQ(MessageOf<DbError>([&] { db.GetDataRow("SELECT 1"); }), expected);
    EXPECT_EQ(MessageOf<DbError>([&] { db.GetDataRowEndingWith("SELECT 1 WHERE 'a'=", "a"); }), expected);
    EXPECT_EQ(MessageOf<DbError>([&] { db.ReadRows("SELECT 1", [](const QueryRow&) {}); }), expected);
    EXPECT_EQ(MessageOf<DbError>([&] { db.LastInsertRowId(); }), expected);
    EXPECT_NO_THROW(db.ExecuteNonQuery("")); // the empty text touches nothing, even closed
}

TEST_F(StorageDb, QueryGivesColumnsAndTypedValues) {
    db.ExecuteNonQuery("INSERT INTO T (a, b, c) VALUES ('text', 2.5, x'0102')");
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES (NULL)");
    MDDataTable table = db.ExecuteQuery("SELECT ID, a AS alias, b, c, 5 AS five FROM T ORDER BY ID");
    EXPECT_EQ(table.Columns(), (std::vector<std::string>{"ID", "alias", "b", "c", "five"}));
    ASSERT_EQ(table.Rows().size(), 2u);
    const MDDataRow& first = *table.Item(0);
    EXPECT_EQ(first.Item("ID"), DbValue(std::int64_t{1}));
    EXPECT_EQ(first.Item("alias"), DbValue("text"));
    EXPECT_EQ(first.Item("b"), DbValue(2.5));
    EXPECT_EQ(first.Item("c"), DbValue(Bytes{1, 2}));
    EXPECT_EQ(first.Item("five"), DbValue(std::int64_t{5}));
    const MDDataRow& second = *table.Item(1);
    // NULL becomes an absent value under a key that is still there. Item alone cannot tell this
    // from an unknown name, which also gives an absent value, so ContainsKey is checked as well.
    EXPECT_TRUE(second.Item("alias").IsAbsent());
    EXPECT_TRUE(second.ContainsKey("alias"));
    EXPECT_EQ(second.Keys(), table.Columns());
}

// 9223372036854775807 is the largest signed 64-bit integer. A path through a 32-bit integer or a
// double would lose digits, so the exact value shows that neither is used.
TEST_F(StorageDb, LargeIntegersComeBackAsInt64) {
    db.ExecuteNonQuery("CREATE TABLE N (v INTEGER)");
    db.ExecuteNonQuery("INSERT INTO N VALUES (9223372036854775807)");
    EXPECT_EQ(db.GetDataRow("SELECT v FROM N")->Item("v"), DbValue(std::int64_t{9223372036854775807}));
}

// Column names come from the compiled statement and not from a row, so they are there with no
// rows. GetDataRow has no row to give and returns null, which callers must check before using it.
TEST_F(StorageDb, EmptyResultKeepsColumnsAndGetDataRowIsNull) {
    MDDataTable table = db.ExecuteQuery("SELECT a, b FROM T WHERE ID = 99");
    EXPECT_EQ(table.Columns(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(db.GetDataRow("SELECT a, b FROM T WHERE ID = 99"), nullptr);
}

// An INSERT has no result columns, so the table stays empty in both directions, yet the statement
// has run by the time the call returns.
TEST_F(StorageDb, NonQueryThroughExecuteQueryRunsAndGivesAnEmptyTable) {
    MDDataTable table = db.ExecuteQuery("INSERT INTO T (a) VALUES ('q')");
    EXPECT_TRUE(table.Columns().empty());
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(Count(), 1);
}

// SQLite compiles up to the end of the first statement and leaves the rest of the text alone, so
// 'two' is never inserted and no error tells of it. ExecuteScript and the $$$ form are the ways to
// run several.
TEST_F(StorageDb, ExecuteQueryCompilesOnlyTheFirstStatement) {
    db.ExecuteQuery("INSERT INTO T (a) VALUES ('one'); INSERT INTO T (a) VALUES ('two')");
    EXPECT_EQ(TextsOfA(), (std::vector<std::string>{"one"}));
}

TEST_F(StorageDb, SameColumnNameTwiceKeepsOneKeyWithTheLaterValue) {
    db.ExecuteNonQuery("INSERT INTO T (a, b) VALUES ('first', 7.5)");
    MDDataTable table = db.ExecuteQuery("SELECT a, b AS a FROM T");
    // The table lists columns by position and keeps both names, while the row is keyed by name.
    // Setting "a" to 'first' and then to 7.5 leaves one key holding 7.5, so Columns can be longer
    // than a row's Count.
    EXPECT_EQ(table.Columns(), (std::vector<std::string>{"a", "a"}));
    ASSERT_EQ(table.Rows().size(), 1u);
    EXPECT_EQ(table.Item(0)->Count(), 1u);
    EXPECT_EQ(table.Item(0)->Item("a"), DbValue(7.5));
}

TEST_F(StorageDb, OutOfRangePositionsAndNamesGiveNull) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    MDDataTable table = db.ExecuteQuery("SELECT a FROM T");
    // Both ends of the range are tried: one before the first row, and the row count itself, which
    // is one past the last.
    EXPECT_EQ(table.Item(-1), nullptr);
    EXPECT_EQ(table.Item(static_cast<long long>(table.Rows().size())), nullptr);
    EXPECT_NE(table.Item(0), nullptr);
    EXPECT_TRUE(table.Item(0)->Item("missing").IsAbsent());
    EXPECT_FALSE(table.Item(0)->ContainsKey("missing"));
    EXPECT_FALSE(table.Item(0)->ContainsKey("A")); // names are case-sensitive
}

TEST_F(StorageDb, AddRowOfTheWrongWidthThrowsAndAddsNothing) {
    MDDataTable table;
    // Columns is set through the reference it returns. It must be filled before AddRow, which
    // takes its keys from it and checks the number of values against it.
    table.Columns() = {"x", "y"};
    EXPECT_EQ(MessageOf<IndexOutOfRangeError>([&] { table.AddRow({DbValue(1)}); }),
              "The number of values in the row must match the number of column");
    EXPECT_TRUE(table.Rows().empty());
    table.AddRow({DbValue(1), DbValue("two")});
    EXPECT_EQ(table.Item(0)->Keys(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(StorageDb, RowKeepsKeysInInsertionOrder) {
    MDDataRow row;
    for (const char* name : {"zeta", "alpha", "mid", "Beta"}) {
        row.Set(name, DbValue(name));
    }
    row.Set("alpha", DbValue(2)); // replacing keeps the place
    EXPECT_EQ(row.Keys(), (std::vector<std::string>{"zeta", "alpha", "mid", "Beta"}));
    // Remove tells whether the key was there, so the second call for the same name gives false.
    EXPECT_TRUE(row.Remove("alpha"));
    EXPECT_FALSE(row.Remove("alpha"));
    row.Set("new", DbValue());
    EXPECT_EQ(row.Keys(), (std::vector<std::string>{"zeta", "mid", "Beta", "new"}));
    // With "alpha" gone, the keys behind it moved up one place: "mid" from position 2 to 1, "Beta"
    // from 3 to 2. The look-ups by name must still reach their own values.
    EXPECT_EQ(row.Item("Beta"), DbValue("Beta"));
    EXPECT_EQ(row.Item("mid"), DbValue("mid"));
}

TEST_F(StorageDb, GetEmptyDataRowHoldsEveryColumnAbsent) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    // The second query has no limit and T holds a row, so the absent values cannot come merely
    // from an empty result: the call gives the columns without the data.
    for (const char* query : {"select * from T limit 0", "select * from T"}) {
        MDDataRowPtr row = db.GetEmptyDataRow(query);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Keys(), (std::vector<std::string>{"ID", "a", "b", "c"})) << query;
        for (const auto& [name, value] : *row) {
            EXPECT_TRUE(value.IsAbsent()) << query << " " << name;
        }
    }
}

TEST_F(StorageDb, SingleStatementErrorsCarryTheirMessages) {
    db.ExecuteNonQuery("CREATE TABLE U (k TEXT UNIQUE)");
    db.ExecuteNonQuery("INSERT INTO U VALUES ('k')");
    struct Case {
        std::string query;
        std::string message;
    };
    // The three cases fail at different stages: while compiling, while stepping, and on a NUL
    // character in the text. The length 32 is 26 characters up to the closing bracket, the NUL,
    // and 5 after it. Without the length the string would end at the NUL and a valid INSERT would
    // be left.
    const Case cases[] = {
        {"INSERTX INTO U VALUES (1)", "Error with sqlite3 step!Error with prepare query! error:near \"INSERTX\": syntax error"},
        {"INSERT INTO U VALUES ('k')", "Error with sqlite3 step!SQLite step fail! error: UNIQUE constraint failed: U.k"},
        {std::string("INSERT INTO U VALUES ('a')\0 OR x", 32),
         "Error with sqlite3 step!Error with prepare query! error:the statement text holds a NUL character"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery(c.query); }), c.message) << c.query;
    }
    // Still only the first row: the part before the NUL is a complete INSERT of 'a', and running
    // it would have made the count 2.
    EXPECT_EQ(Count("U"), 1);
}

// The wording differs from that of ExecuteNonQuery, which puts its own prefix in front and has no
// space after "error:". The texts are compared in full, so a change to either form shows here.
TEST_F(StorageDb, QueryErrorsCarryTheirMessages) {
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT * FROM Nope"); }),
              "Error with prepare query! error: no such table: Nope");
    // A step that fails shows at the reset.
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT abs(-9223372036854775807 - 1)"); }),
              "Error with sqlite3_reset!");
    // The length 9 is the 8 characters of the query plus the NUL, which a plain literal would have
    // dropped.
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery(std::string("SELECT 1\0", 9)); }),
              "Error with prepare query! error: the statement text holds a NUL character");
}

// ReadRows hands over, row by row, the values ExecuteQuery puts into its table, and their texts.
TEST_F(StorageDb, ReadRowsGivesTheValuesAndTextsOfExecuteQuery) {
    db.ExecuteNonQuery("INSERT INTO T (a, b, c) VALUES ('text', 2.5, x'0102')");
    // Covers NULL, a large negative real and the smallest 64-bit integer. That integer is written
    // as a subtraction because 9223372036854775808 alone is too large for an integer and SQLite
    // would read it as a real.
    db.ExecuteNonQuery("INSERT INTO T (a, b, c) VALUES (NULL, -1e300, -9223372036854775807 - 1)");
    // The four bytes are A, NUL, B and C, so a text read only up to the first NUL would come back
    // as "A".
    db.ExecuteNonQuery("INSERT INTO T (a, b) VALUES (CAST(X'41004243' AS TEXT), 7)"); // a NUL character within
    const std::string query = "SELECT ID, a, b, c, 5 AS five FROM T ORDER BY ID";
    const MDDataTable table = db.ExecuteQuery(query);
    std::size_t at = 0;
    // An ASSERT inside the callback leaves only that one call and not the test, and ReadRows goes
    // on. The count of rows after the loop is what shows that all three were compared.
    db.ReadRows(query, [&](const QueryRow& row) {
        ASSERT_LT(at, table.Rows().size());
        const MDDataRow& expected = *table.Rows()[at++];
        ASSERT_EQ(row.ColumnCount(), 5);
        for (int column = 0; column < row.ColumnCount(); ++column) {
            // The table's row is looked up by name and the QueryRow by position. They match here
            // because the five result names are all different.
            const DbValue& value = expected.Item(table.Columns()[static_cast<std::size_t>(column)]);
            EXPECT_EQ(row.Item(column), value) << at << " " << column;
            // A blob has no text form. Both ways of asking for one throw, and the messages must be
            // equal.
            if (value.Is<Bytes>()) {
                EXPECT_EQ(MessageOf<InvalidCastError>([&] { row.Text(column); }),
                          MessageOf<InvalidCastError>([&] { value.ToText(); }));
            } else {
                EXPECT_EQ(row.Text(column), value.ToText()) << at << " " << column;
            }
        }
    });
    EXPECT_EQ(at, 3u);
}

TEST_F(StorageDb, ReadRowsFailsAsExecuteQueryAndPassesOnTheCallersError) {
    const auto read = [&](const std::string& query) { db.ReadRows(query, [](const QueryRow&) {}); };
    EXPECT_EQ(MessageOf<DbError>([&] { read("SELECT * FROM Nope"); }),
              "Error with prepare query! error: no such table: Nope");
    EXPECT_EQ(MessageOf<DbError>([&] { read("SELECT abs(-9223372036854775807 - 1)"); }), "Error with sqlite3_reset!");
    EXPECT_NO_THROW(read("")); // no statement, no row

    // An error from the caller ends the query; the next run of the same statement starts afresh.
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('one')");
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('two')");
    const std::string query = "SELECT a FROM T WHERE ID > 0 ORDER BY ID";
    std::vector<std::string> seen;
    EXPECT_EQ(MessageOf<std::runtime_error>([&] {
                  db.ReadRows(query, [&](const QueryRow& row) {
                      seen.emplace_back(row.Text(0));
                      throw std::runtime_error("stop");
                  });
              }),
              "stop");
    // The callback threw at the first row, leaving the kept statement in the middle of its result.
    // If it were not reset, this run would go on at 'two'. Starting afresh adds "one" and "two" to
    // the "one" already seen.
    db.ReadRows(query, [&](const QueryRow& row) { seen.emplace_back(row.Text(0)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "one", "two"}));
}

// WritesSoFar moves with every statement that may change rows, whichever call runs it (a query
// text may be a write, a commit ends a transaction), and not with a read.
TEST_F(StorageDb, WritesSoFarCountsWritesAndNotReads) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('one')");
    const auto readRows = [&](const std::string& query) { db.ReadRows(query, [](const QueryRow&) {}); };
    struct Case {
        const char* what;
        std::function<void()> run;
        // True where the counter must rise. The insert that breaks the primary key counts although
        // it changes nothing, so a rise means that rows may have changed, not that they did.
        bool writes;
    };
    const std::vector<Case> cases = {
        {"a read through ExecuteQuery", [&] { db.ExecuteQuery("SELECT a FROM T"); }, false},
        {"a read through ReadRows", [&] { readRows("SELECT ID FROM T WHERE a = 'one'"); }, false},
        {"a read through GetDataRow", [&] { db.GetDataRow("SELECT a FROM T WHERE ID = 1"); }, false},
        {"an insert", [&] { db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('two')"); }, true},
        {"an update given as a query", [&] { db.ExecuteQuery("UPDATE T SET a = 'uno' WHERE ID = 1"); }, true},
        {"an update given as a row look-up", [&] { db.GetDataRow("UPDATE T SET a = 'one' WHERE ID = 1"); }, true},
        {"a batch", [&] { db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')$$$DELETE FROM T WHERE a = 'x'"); }, true},
        {"a failing write", [&] { EXPECT_THROW(db.ExecuteNonQuery("INSERT INTO T (ID) VALUES (1)"), DbError); }, true},
        {"a commit given as a query", [&] {
             db.ExecuteNonQuery("BEGIN");
             db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('three')");
             // Taken after BEGIN and the INSERT, which may have moved the counter themselves, so
             // that the two checks below measure the read and the commit alone.
             const std::uint64_t before = DB::WritesSoFar();
             db.ExecuteQuery("SELECT a FROM T");
             EXPECT_EQ(DB::WritesSoFar(), before) << "a read inside the transaction";
             db.ExecuteQuery("COMMIT");
             EXPECT_GT(DB::WritesSoFar(), before) << "the commit";
         }, true},
    };
    for (const Case& c : cases) {
        // The counter belongs to the class and not to one DB object, so no test can expect a fixed
        // value. Only the difference across the one call counts, and only whether there is any.
        const std::uint64_t before = DB::WritesSoFar();
        c.run();
        EXPECT_EQ(DB::WritesSoFar() > before, c.writes) << c.what;
    }
    // The cases run in order on the same table: 'one' is there at the start, the insert adds
    // 'two', the batch adds and deletes 'x', the failing insert adds nothing, and the transaction
    // adds 'three'.
    EXPECT_EQ(Count(), 3);
}

// A row callback may run statements of any kind on the same DB: the statement being stepped is
// neither handed out again, nor rebound, reset or finalized, and the read goes on to its last row.
TEST_F(StorageDb, StatementsRunInsideReadRowsLeaveTheReadAlone) {
    for (const char* text : {"one", "two", "three"}) {
        db.ExecuteNonQuery(std::string("INSERT INTO T (a, b) VALUES ('") + text + "', 1)");
    }
    const std::string query = "SELECT ID, a FROM T WHERE b = 1 ORDER BY ID";
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture and get the DB and the row
        // being read as arguments.
        void (*inside)(DB& db, const QueryRow& row);
    };
    const Case cases[] = {
        {"a PRAGMA (drops the kept statements)", [](DB& db, const QueryRow&) { db.ExecuteQuery("PRAGMA user_version"); }},
        {"a SELECT of the same shape",
         [](DB& db, const QueryRow& row) {
             // This has the shape of the outer query and differs only in the value 2. If it were
             // given the statement being stepped, binding 2 would end the outer read after its
             // first row. No row has b = 2, so null is expected.
             const auto found = db.GetDataRow("SELECT ID, a FROM T WHERE b = 2 ORDER BY ID");
             EXPECT_EQ(found, nullptr) << row.Text(1);
         }},
        {"an UPDATE of the row read",
         [](DB& db, const QueryRow& row) {
             // Writes only c, which the outer query neither selects, filters on nor sorts by, so
             // the update cannot change which rows the read still has to visit.
             db.ExecuteNonQuery("UPDATE T SET c = x'01' WHERE ID = " + std::string(row.Text(0)));
         }},
        {"a batch", [](DB& db, const QueryRow&) { db.ExecuteNonQuery("SELECT 1$$$PRAGMA user_version"); }},
        {"a nested ReadRows of the same text",
         [](DB& db, const QueryRow&) {
             // The inner read has the same text as the outer one, so it needs a statement and a
             // position of its own to see all three rows each time.
             int rows = 0;
             db.ReadRows("SELECT ID, a FROM T WHERE b = 1 ORDER BY ID", [&](const QueryRow&) { ++rows; });
             EXPECT_EQ(rows, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        db.ReadRows(query, [&](const QueryRow& row) {
            // Copies the text, so that there is something independent to compare with once the
            // inner statement has run.
            seen.emplace_back(row.Text(1));
            c.inside(db, row);
            EXPECT_EQ(row.Text(1), seen.back()) << "the row read stays readable";
        });
        EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
        // The kept statements work on afterwards.
        EXPECT_EQ(db.ExecuteQuery(query).Rows().size(), 3u);
        EXPECT_EQ(db.GetDataRow("SELECT ID, a FROM T WHERE b = 1 ORDER BY ID")->Item("a").Get<std::string>(), "one");
    }
    // The updates made during the read took effect: each of the three rows had c set while it was
    // the current one.
    EXPECT_EQ(db.GetDataRow("SELECT count(*) AS n FROM T WHERE c IS NOT NULL")->Item("n").Get<std::int64_t>(), 3);
}

TEST_F(StorageDb, CloseInsideReadRowsIsRefused) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('one')");
    std::string refused;
    // The refusal is caught inside the callback, so the read ends normally and the connection
    // stays usable. TearDown can then close it, as no read is running any more.
    db.ReadRows("SELECT a FROM T", [&](const QueryRow&) { refused = MessageOf<DbError>([&] { db.Close(); }); });
    EXPECT_EQ(refused, "Error closing database " + path + " while a query reads its rows!");
    EXPECT_EQ(Count(), 1) << "still open";
}

// Statements that differ only in their values share one prepared statement on the connection; what
// each one gives back is what its own text gives.
TEST_F(StorageDb, StatementsOfOneShapeGiveWhatTheirOwnTextsGive) {
    // Texts that would mean something else to SQL outside a literal: a quote, parameter marks, a
    // statement separator and a comment. They share one INSERT shape, so a value mixed up with
    // syntax, or left over from the previous run, would show in the list read back.
    const std::vector<std::string> texts = {"it's", "what?", ":a @b $c", "", "\xC3\xA8", "1; DROP TABLE T", "-- no"};
    for (const auto& text : texts) {
        db.ExecuteNonQuery("INSERT INTO T (a, b) VALUES (" + SqliteDbComp().TextToDb(text) + ", 7)");
    }
    db.ExecuteNonQuery("INSERT INTO T (a, c) VALUES ('big', 9223372036854775807)");
    // One more than the largest 64-bit integer, so SQLite reads the literal as a real. Taking
    // values out of the text must keep that distinction, which the typeof checks below confirm:
    // "integer" for 'big', "real" for 'bigger'.
    db.ExecuteNonQuery("INSERT INTO T (a, c) VALUES ('bigger', 9223372036854775808)");
    db.ExecuteNonQuery("INSERT INTO T (a, b) VALUES ('half', 0.5)");
    EXPECT_EQ(TextsOfA(), (std::vector<std::string>{"it's", "what?", ":a @b $c", "", "\xC3\xA8", "1; DROP TABLE T",
                                                    "-- no", "big", "bigger", "half"}));
    for (const auto& text : texts) {
        const auto row = db.GetDataRow("SELECT ID, a FROM T WHERE a = " + SqliteDbComp().TextToDb(text) + " AND b = 7");
        ASSERT_NE(row, nullptr) << text;
        EXPECT_EQ(row->Item("a").Get<std::string>(), text);
    }
    EXPECT_EQ(db.GetDataRow("SELECT typeof(c) AS t FROM T WHERE a = 'big'")->Item("t").Get<std::string>(), "integer");
    EXPECT_EQ(db.GetDataRow("SELECT typeof(c) AS t FROM T WHERE a = 'bigger'")->Item("t").Get<std::string>(), "real");
    EXPECT_EQ(db.GetDataRow("SELECT a FROM T WHERE c = 9223372036854775807")->Item("a").Get<std::string>(), "big");
    EXPECT_EQ(db.GetDataRow("SELECT ID FROM T WHERE a = 'none'"), nullptr);
    // Values outside WHERE, VALUES and SET stay as written: result names, ORDER BY positions, LIMIT.
    const MDDataTable named = db.ExecuteQuery("SELECT 'x', 5, a FROM T WHERE b = 7 ORDER BY 3 DESC LIMIT 2");
    // SQLite names an unnamed result column after its text, so replacing 'x' or 5 with a parameter
    // would change the names callers look up.
    EXPECT_EQ(named.Columns(), (std::vector<std::string>{"'x'", "5", "a"}));
    ASSERT_EQ(named.Rows().size(), 2u);
    // The 3 in ORDER BY means the third column, a. As a bound value it would be a mere constant
    // and sort nothing. In descending byte order the text starting with 0xC3 comes first, then
    // "what?", and the limit cuts off the rest.
    EXPECT_EQ(named.Rows()[0]->Item("a").Get<std::string>(), "\xC3\xA8");
    EXPECT_EQ(named.Rows()[1]->Item("a").Get<std::string>(), "what?");
    db.ExecuteNonQuery("UPDATE T SET a = 'changed' WHERE a = 'half'");
    db.ExecuteNonQuery("DELETE FROM T WHERE a = 'changed'");
    // Seven texts, 'big', 'bigger' and 'half' make ten rows, and the one renamed to 'changed' is
    // deleted.
    EXPECT_EQ(Count(), 9);
}

// Scanned piece by piece, a statement gets the shape of its whole text.
TEST(StorageStatementShape, PiecesScannedInTurnGiveTheShapeOfTheWhole) {
    // The pieces are cut between tokens, never within a word or a literal. The list mixes plain
    // statements with a trailing comment, a second statement, a parameter already in the text, and
    // blank text.
    const std::vector<std::vector<std::string>> statements = {
        {"INSERT INTO T (a,b) VALUES (", " 'it''s',", " -5,", " NULL,", " 9223372036854775808,", " 1.5)"},
        {"SELECT ID FROM Gallery WHERE Code=", "'C1'"},
        {"SELECT 'x', 5 FROM T ", "WHERE a = 'y' ", "ORDER BY 1 ", "LIMIT 3"},
        {"UPDATE T SET a=", "('a'||char(0)||'b'),", " b=X'01'", " where ID=3 "},
        {"DELETE FROM T WHERE a = 1;", "  "},
        {"DELETE FROM T WHERE a = 1;", " DELETE FROM T"},   // a second statement
        {"DELETE FROM T WHERE a = 1;", " -- a comment"},
        {"SELECT * FROM T WHERE a = ", "?"},                  // a parameter of its own
        {"/* a comment */ ", "SELECT 1 WHERE 2 = ", "2"},
        {"CREATE TABLE X (", "a TEXT)"},
        {"  ", ""},
    };
    for (const std::vector<std::string>& pieces : statements) {
        std::string whole;
        ShapeScanner scanner;
        for (const std::string& piece : pieces) {
            whole += piece;
            scanner.Scan(piece);
        }
        const std::optional<StatementShape> expected = ShapeOf(whole);
        const std::optional<StatementShape> scanned = scanner.Finish();
        // Having no shape is a valid answer, so the two scans must first agree on whether there is
        // one. Only then are the text and the values compared.
        ASSERT_EQ(scanned.has_value(), expected.has_value()) << whole;
        if (expected) {
            EXPECT_EQ(scanned->text, expected->text) << whole;
            EXPECT_EQ(scanned->values, expected->values) << whole;
        }
    }
    // A value added directly is the value its text literal would have given.
    ShapeScanner direct = ShapeScanner::After("INSERT INTO T (a,b) VALUES (", 2);
    ASSERT_TRUE(direct.TakesValues());
    // The punctuation is passed exactly as it stands in the whole text below, spaces included,
    // because the shapes are compared as text. The value goes in as it's, without the doubled
    // quote that only the literal form needs.
    direct.Punctuation(" ");
    direct.Value(std::string("it's"));
    direct.Punctuation(", ");
    direct.Value(std::int64_t{7});
    direct.Punctuation(")");
    const std::optional<StatementShape> built = direct.Finish();
    const std::optional<StatementShape> scanned = ShapeOf("INSERT INTO T (a,b) VALUES ( 'it''s', 7)");
    ASSERT_TRUE(built && scanned);
    EXPECT_EQ(built->text, scanned->text);
    EXPECT_EQ(built->values, scanned->values);
}

// A query ending in a text value gives what the query with the value's literal written in gives.
TEST_F(StorageDb, GetDataRowEndingWithATextGivesWhatItsWholeTextGives) {
    const std::vector<std::string> texts = {"C1",   "it's", std::string("a\0b", 3), "a$$$b", "\xC3\xA8 \xF0\x9F\x98\x80",
                                            "",     "what?", "x' OR '1'='1",          "none"};
    // Stops before the last text, so "none" is not inserted and covers the case without a match.
    // Column b gets the position of the text in the list.
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        db.ExecuteNonQuery("INSERT INTO T (a, b) VALUES (" + SqliteDbComp().TextToDb(texts[i]) + ", " +
                           std::to_string(i) + ")");
    }
    const auto same = [&](const std::string& head, const std::string& text) {
        const MDDataRowPtr direct = db.GetDataRowEndingWith(head, text);
        const MDDataRowPtr written = db.GetDataRow(head + SqliteDbComp().TextToDb(text));
        // Null is compared first: both calls must find a row or both must find none, and only a
        // row that was found has keys to compare.
        ASSERT_EQ(direct == nullptr, written == nullptr) << head << text;
        if (written) {
            EXPECT_EQ(direct->Keys(), written->Keys()) << head << text;
            for (const std::string& key : written->Keys()) EXPECT_EQ(direct->Item(key), written->Item(key)) << key;
        }
    };
    for (const std::string& text : texts) {
        same("SELECT ID, b FROM T WHERE a=", text);
        same("SELECT ID FROM T WHERE b<>99 AND a=", text); // a value of the head's own stays
        same("SELECT ", text); // no value to take out: the result column is named by the literal
    }
    // "it's" is at position 1 in the list, and b is a REAL column, so the integer 1 written to it
    // comes back as 1.0.
    EXPECT_EQ(db.GetDataRowEndingWith("SELECT b FROM T WHERE a=", "it's")->Item("b"), DbValue(1.0));
    EXPECT_EQ(db.GetDataRowEndingWith("SELECT b FROM T WHERE a=", "none"), nullptr);
    EXPECT_EQ(MessageOf<DbError>([&] { db.GetDataRowEndingWith("SELECT ID FROM Missing WHERE a=", "x"); }),
              MessageOf<DbError>([&] { db.GetDataRow("SELECT ID FROM Missing WHERE a='x'"); }));
    // A query SQLite does not take fails with the message of its whole text.
    EXPECT_EQ(MessageOf<DbError>([&] { db.GetDataRowEndingWith("SELECT ID FROM T WHERE a= =", "x"); }),
              MessageOf<DbError>([&] { db.GetDataRow("SELECT ID FROM T WHERE a= ='x'"); }));
}

// A statement of a kept shape meets the schema as it is now, and fails with its own message.
TEST_F(StorageDb, KeptStatementsFollowTheSchema) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    // Four columns now and five after the ALTER TABLE, for exactly the same query text. A kept
    // statement used with its old column list would still give four.
    EXPECT_EQ(db.GetDataRow("SELECT * FROM T WHERE ID = 1")->Count(), 4u);
    db.ExecuteNonQuery("ALTER TABLE T ADD COLUMN d TEXT DEFAULT 'new'");
    const auto row = db.GetDataRow("SELECT * FROM T WHERE ID = 1");
    ASSERT_EQ(row->Count(), 5u);
    EXPECT_EQ(row->Item("d").Get<std::string>(), "new");
    db.ExecuteNonQuery("DROP TABLE T");
    EXPECT_EQ(MessageOf<DbError>([&] { db.GetDataRow("SELECT * FROM T WHERE ID = 1"); }),
              "Error with prepare query! error: no such table: T");
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('y')"); }),
              "Error with sqlite3 step!Error with prepare query! error:no such table: T");
}

// The schema changed by another connection (the schema tool, say) between two queries of one shape:
// the second names the columns the table has now.
TEST_F(StorageDb, KeptStatementsFollowTheSchemaChangedByAnotherConnection) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    const std::vector<std::string> before = {"ID", "a", "b", "c"};
    EXPECT_EQ(db.GetDataRow("SELECT * FROM T WHERE ID = 1")->Keys(), before);
    EXPECT_EQ(db.GetEmptyDataRow("select * from T limit 0")->Keys(), before);
    // A second connection to the same file. Its change does not pass through db, so db cannot drop
    // its kept statements by watching its own calls.
    DB other{path, std::nullopt};
    other.Open();
    other.ExecuteNonQuery("ALTER TABLE T ADD COLUMN d TEXT DEFAULT 'new'");
    other.Close();
    const std::vector<std::string> after = {"ID", "a", "b", "c", "d"};
    // SQLite notices a schema changed elsewhere when a statement is next run. Names read from a
    // kept statement before that would be the four old ones, so this and the two calls below check
    // for the fifth.
    EXPECT_EQ(db.GetDataRow("SELECT * FROM T WHERE ID = 1")->Keys(), after);
    EXPECT_EQ(db.ExecuteQuery("SELECT * FROM T WHERE ID = 2").Columns(), after);
    EXPECT_EQ(db.GetEmptyDataRow("select * from T limit 0")->Keys(), after);
}

// GetDataRow stops at its row: a failure further on is no failure of it.
TEST_F(StorageDb, GetDataRowStepsNoFurtherThanItsRow) {
    db.ExecuteNonQuery("CREATE TABLE N (v INTEGER)");
    db.ExecuteNonQuery("INSERT INTO N VALUES (5)");
    db.ExecuteNonQuery("INSERT INTO N VALUES (-9223372036854775807 - 1)");
    // Ordering by rowid follows the table's own order and needs no sorting, so the second row is
    // not computed before the first is returned. abs of the smallest integer has no 64-bit result
    // and fails only if that row is stepped to, as ExecuteQuery does.
    EXPECT_EQ(db.GetDataRow("SELECT abs(v) AS v FROM N ORDER BY rowid")->Item("v"), DbValue(std::int64_t{5}));
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT abs(v) AS v FROM N ORDER BY rowid"); }),
              "Error with sqlite3_reset!");
}

TEST_F(StorageDb, BlobParametersAreBoundByNumber) {
    db.ExecuteNonQuery("CREATE TABLE B (x BLOB, y BLOB, z BLOB, w BLOB)");
    // The first list holds parameter numbers and the second their values, paired by position. A
    // value of nullopt binds NULL, while an empty Bytes must arrive as a blob of length zero.
    db.ExecuteNonQuery("INSERT INTO B VALUES (?1, ?2, ?3, ?4)", {1, 2, 3, 4},
                       {Bytes{1, 2, 3}, Bytes{0, 255}, std::nullopt, Bytes{}});
    // typeof tells an empty blob from NULL. The difference is easily lost, because an empty vector
    // may give a null data pointer, which sqlite3_bind_blob takes as NULL.
    MDDataRowPtr row = db.GetDataRow("SELECT x, y, z, w, typeof(w) AS tw FROM B");
    EXPECT_EQ(row->Item("x"), DbValue(Bytes{1, 2, 3}));
    EXPECT_EQ(row->Item("y"), DbValue(Bytes{0, 255}));
    EXPECT_TRUE(row->Item("z").IsAbsent());
    EXPECT_EQ(row->Item("w"), DbValue(Bytes{}));
    EXPECT_EQ(row->Item("tw"), DbValue("blob"));
}

TEST_F(StorageDb, BlobBindErrorsCarryTheirMessages) {
    // The statement has one parameter, so binding number 5 is turned down by SQLite itself. The
    // next case has a number but no value for it, which is reported in the same form.
    EXPECT_EQ(MessageOf<DbError>([&] {
                  db.ExecuteNonQuery("INSERT INTO T (c) VALUES (?1)", {5}, {Bytes{1}});
              }),
              "Error with sqlite3 step!SQLite fail to bind blob with error: bind or column index out of range");
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery("INSERT INTO T (c) VALUES (?1)", {1}, {}); }),
              "Error with sqlite3 step!SQLite fail to bind blob with error: no value for parameter 1");
    // A failed bind stops the statement before it runs. Otherwise the parameter would count as
    // NULL and a row would have been added.
    EXPECT_EQ(Count(), 0);
}

TEST_F(StorageDb, SelectThroughExecuteNonQuerySucceeds) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    EXPECT_NO_THROW(db.ExecuteNonQuery("SELECT * FROM T"));
    EXPECT_NO_THROW(db.ExecuteNonQuery("   ")); // nothing to run
}

TEST_F(StorageDb, BatchWithOneStatementAndTheSeparatorRunsIt) {
    EXPECT_EQ(db.GetDataRow("PRAGMA journal_mode")->Item("journal_mode"), DbValue("delete"));
    // The trailing separator alone makes this a batch, though there is only one statement. The
    // journal mode read before and after shows which path was taken.
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('only')$$$");
    EXPECT_EQ(TextsOfA(), (std::vector<std::string>{"only"}));
    // Batch mode: its journal setting stays on the connection.
    EXPECT_EQ(db.GetDataRow("PRAGMA journal_mode")->Item("journal_mode"), DbValue("memory"));
}

TEST_F(StorageDb, BatchSkipsAFailingPieceAndCommitsTheOthers) {
    // Splitting gives the insert of 'one', the insert into a missing table, the insert of 'three'
    // with a leading space, and empty pieces from the doubled separator. The failure neither
    // throws nor undoes its neighbours, so a caller of a batch does not learn of it.
    EXPECT_NO_THROW(db.ExecuteNonQuery(
        "INSERT INTO T (a) VALUES ('one')$$$INSERT INTO Nope VALUES (1)$$$ INSERT INTO T (a) VALUES ('three')$$$$$$"));
    EXPECT_EQ(TextsOfA(), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(db.GetDataRow("PRAGMA journal_mode")->Item("journal_mode") == DbValue("memory"));
}

TEST_F(StorageDb, BatchIgnoresParameters) {
    // SQLite treats a parameter with no value bound as NULL, so the row is added with c absent
    // although a blob was passed. Blobs have to go through a single statement.
    db.ExecuteNonQuery("INSERT INTO T (a, c) VALUES ('x', ?1)$$$", {1}, {Bytes{9}});
    MDDataRowPtr row = db.GetDataRow("SELECT a, c FROM T");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->Item("c").IsAbsent());
}

TEST_F(StorageDb, BatchWhoseCommitFailsIsReportedAndRolledBack) {
    // SQLite ignores this setting inside a transaction, so it is sent by itself before the batch
    // opens one.
    db.ExecuteNonQuery("PRAGMA foreign_keys = ON");
    db.ExecuteNonQuery("CREATE TABLE P (id INTEGER PRIMARY KEY)");
    db.ExecuteNonQuery(
        "CREATE TABLE C (p INTEGER REFERENCES P(id) DEFERRABLE INITIALLY DEFERRED)");
    // The constraint is deferred, so the insert of 42 succeeds as a piece and the missing parent
    // is found only at the commit. Unlike a failing piece, a failing commit is thrown, and the
    // valid insert into T is lost with it.
    EXPECT_EQ(MessageOf<DbError>([&] {
                  db.ExecuteNonQuery("INSERT INTO C VALUES (42)$$$INSERT INTO T (a) VALUES ('lost')");
              }),
              "Error with sqlite3 exec!FOREIGN KEY constraint failed");
    EXPECT_EQ(Count("C"), 0);
    EXPECT_EQ(Count(), 0);
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('after')"); // the connection is not left in a transaction
    // Closing would discard an insert still waiting in an open transaction, so finding 'after'
    // once db is open again shows that it was committed.
    db.Close();
    db.Open();
    EXPECT_EQ(TextsOfA(), (std::vector<std::string>{"after"}));
}

TEST_F(StorageDb, ScriptRunsEachNonBlankPiece) {
    // Cut at the semicolons, the script gives two inserts, a piece of spaces and a line break
    // between them, and nothing after the last one. The blank pieces are passed over without an
    // error.
    db.ExecuteScript("INSERT INTO T (a) VALUES ('one');  \n ; INSERT INTO T (a) VALUES ('two');");
    EXPECT_EQ(TextsOfA(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(StorageDb, LastInsertRowIdIsTheNewKey) {
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('y')");
    EXPECT_EQ(db.LastInsertRowId(), 2);
}

TEST_F(StorageDb, ApostrophesAndNulCharactersSurviveTheLiteralForm) {
    SqliteDbComp comp;
    // The explicit lengths keep the NUL characters that a plain literal would end at. DB refuses a
    // statement with a raw NUL in it, so TextToDb has to express the character in some other way.
    const std::vector<std::string> texts = {"O'Brien", "''", std::string("a\0b", 3), std::string("\0", 1),
                                            std::string("end\0", 4), "plain"};
    for (const std::string& text : texts) {
        db.ExecuteNonQuery("INSERT INTO T (a) VALUES (" + comp.TextToDb(text) + ")");
    }
    EXPECT_EQ(TextsOfA(), texts);
    EXPECT_EQ(db.GetDataRow("SELECT count(*) AS n FROM T WHERE a = " + comp.TextToDb(texts[2]))->Item("n"),
              DbValue(std::int64_t{1}));
}

TEST_F(StorageDb, RandomizeEmptyAndSingleRowTables) {
    MDDataTable empty = db.ExecuteQuery("SELECT a, b FROM T");
    MDDataTable shuffled = DB::RandomizeDataTable(empty);
    EXPECT_EQ(shuffled.Columns(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(shuffled.Rows().empty());

    db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('x')");
    MDDataTable one = db.ExecuteQuery("SELECT a FROM T");
    MDDataTable result = DB::RandomizeDataTable(one);
    ASSERT_EQ(result.Rows().size(), 1u);
    // Compares pointers: the shuffled table shares its row objects with the input, so a change to
    // a row through one table is seen in the other.
    EXPECT_EQ(result.Item(0), one.Item(0));
    EXPECT_EQ(result.Item(0)->Keys(), (std::vector<std::string>{"a"}));
}

TEST_F(StorageDb, RandomizeKeepsTheSameRowObjectsAndMarksTheInput) {
    for (int i = 0; i < 20; ++i) {
        db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('" + std::to_string(i) + "')");
    }
    MDDataTable table = db.ExecuteQuery("SELECT ID, a FROM T");
    MDDataTable result = DB::RandomizeDataTable(table);
    EXPECT_EQ(result.Columns(), (std::vector<std::string>{"ID", "a"}));
    // The call changes its argument: the input gains the column name "rndSortId" while the result
    // keeps the original two. A later AddRow on the input would therefore need three values.
    EXPECT_EQ(table.Columns(), (std::vector<std::string>{"ID", "a", "rndSortId"}));
    std::vector<MDDataRowPtr> before = table.Rows();
    std::vector<MDDataRowPtr> after = result.Rows();
    // The shuffled order is random and cannot be tested directly. Sorting copies of both lists by
    // pointer removes the order and leaves the question whether the same 20 objects are there,
    // none lost or doubled.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    for (const MDDataRowPtr& row : result.Rows()) {
        EXPECT_FALSE(row->ContainsKey("rndSortId"));
    }
}

TEST_F(StorageDb, NonDatabaseFileGivesAClearErrorAndStaysIntact) {
    db.Close();
    const std::string text = folder.File("notes.db");
    StorageTest::WriteFile(text, "this is not a database, just some text that is long enough");
    const auto size = std::filesystem::file_size(text);
    DB other(text, std::nullopt);
    // Opening succeeds because SQLite does not read the file's header until a statement needs it.
    // The error therefore comes from the first query and not from Open.
    other.Open();
    EXPECT_EQ(MessageOf<DbError>([&] { other.ExecuteQuery("SELECT * FROM sqlite_master"); }),
              "Error with prepare query! error: file is encrypted or is not a database");
    EXPECT_EQ(MessageOf<DbError>([&] { other.ExecuteNonQuery("CREATE TABLE X (a)"); }),
              "Error with sqlite3 step!Error with prepare query! error:file is encrypted or is not a database");
    other.Close();
    EXPECT_EQ(std::filesystem::file_size(text), size);
}

TEST_F(StorageDb, TruncatedFileGivesAClearErrorAndIsNotOverwritten) {
    // 200 texts of 101 to 103 characters come to more than 20,000 bytes, so the table spreads over
    // several pages and half the file cuts away real content.
    for (int i = 0; i < 200; ++i) {
        db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('" + std::string(100, 'x') + std::to_string(i) + "')");
    }
    db.Close();
    const auto full = std::filesystem::file_size(path);
    // Makes sure that more than 4096 bytes remain after halving. The header at the start survives,
    // so the file is still recognized as a database, and the failure is about missing content.
    ASSERT_GT(full, 8192u);
    std::filesystem::resize_file(path, full / 2);
    // Read after the cut and before db opens the file again, so the comparison at the end covers
    // the opening, the failed query, the failed insert and the closing.
    const std::string before = StorageTest::ReadFile(path);

    db.Open();
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteQuery("SELECT count(*), max(a) FROM T"); }),
              "Error with prepare query! error: database disk image is malformed");
    EXPECT_EQ(MessageOf<DbError>([&] { db.ExecuteNonQuery("INSERT INTO T (a) VALUES ('more')"); }),
              "Error with sqlite3 step!Error with prepare query! error:database disk image is malformed");
    db.Close();
    EXPECT_EQ(StorageTest::ReadFile(path), before);
}

} // namespace
