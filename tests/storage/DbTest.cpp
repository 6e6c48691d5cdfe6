#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "storage/DB.h"

using namespace Corvane::Tabula::Data;
using StorageTest::MessageOf;

namespace {

class StorageDb : public ::testing::Test {
protected:
    StorageTest::TempFolder folder;
    std::string path = folder.File("test.db");
    DB db{path, std::nullopt};

    void SetUp() override {
        db.Open();
        db.ExecuteNonQuery("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b REAL, c BLOB)");
    }
    void TearDown() override { db.Close(); }

    std::int64_t Count(const std::string& table = "T") {
        return db.GetDataRow("SELECT count(*) AS n FROM " + table)->Item("n").Get<std::int64_t>();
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

TEST_F(StorageDb, OpenTwiceThenOneCloseCloses) {
    db.Open();
    db.Close();
    EXPECT_FALSE(db.IsConnectionOpen());
    db.Close(); // closing a closed DB does nothing
    EXPECT_FALSE(db.IsConnectionOpen());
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
    EXPECT_TRUE(second.Item("alias").IsAbsent());
    EXPECT_TRUE(second.ContainsKey("alias"));
    EXPECT_EQ(second.Keys(), table.Columns());
}

TEST_F(StorageDb, EmptyResultKeepsColumnsAndGetDataRowIsNull) {
    MDDataTable table = db.ExecuteQuery("SELECT a, b FROM T WHERE ID = 99");
    EXPECT_EQ(table.Columns(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(db.GetDataRow("SELECT a, b FROM T WHERE ID = 99"), nullptr);
}

} // namespace
