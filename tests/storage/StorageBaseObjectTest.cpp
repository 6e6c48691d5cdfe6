/*
 * Runs small record classes derived from BaseObject against a SQLite file in a temporary folder
 * and checks both the SQL text they build and the rows that end up stored. Each record class maps
 * its fields to columns in both directions, and the fixture gives every test a new database
 * holding table T, to which a test adds further tables as it needs them. A typical test fills
 * fields, calls FromObjectToRec to bring the row in line, compares the built text, then saves and
 * reads the table back with a separate query. The larger insert tests send one record down several
 * routes and require identical rows from all of them. The tests share no rows, but they do share
 * the static ActiveDB settings and the process-wide instance counter. The closing tests check who
 * opens, keeps and closes the one connection when scopes and transactions are nested.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "StatementShape.h"
#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/BaseObject.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"
#include "storage/Errors.h"
#include "storage/Transaction.h"

namespace {

using namespace Corvane::Tabula::Data;
using Engine::LogLevel;
using StorageTest::MessageOf;
using StorageTest::ReadFile;
using StorageTest::TempFolder;

// A shape's values with every text owned, so that a borrowed text compares with a copied one.
std::vector<std::variant<std::string, std::int64_t>> Owned(const std::vector<ShapeValue>& values) {
    std::vector<std::variant<std::string, std::int64_t>> owned;
    for (const ShapeValue& value : values) {
        // The order of the values is kept, since it decides which placeholder each one belongs to;
        // two shapes with the same values in another order must compare as different.
        std::visit(
            [&owned](const auto& held) {
                // Integers stay integers, so 7 and the text "7" remain different elements. Every
                // other alternative becomes a std::string, which makes a view and a string of the
                // same characters equal.
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::int64_t>) {
                    owned.emplace_back(held);
                } else {
                    owned.emplace_back(std::string(held));
                }
            },
            value);
    }
    return owned;
}

// A record of table T (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b TEXT).
class Sample : public BaseObject {
public:
    // With identity false the key belongs to the caller: inserts then name the ID column and store
    // the value set here instead of leaving it to the database.
    explicit Sample(std::shared_ptr<DB> db, bool identity = true)
        : BaseObject(std::move(db)), _identity(identity) {
        Clear();
    }
    // Load runs inside the constructor, where virtual calls resolve to Sample's own overrides. A
    // class derived from Sample that renames the table would still be loaded from T through this
    // constructor.
    Sample(const std::string& filter, std::shared_ptr<DB> db) : BaseObject(std::move(db)) {
        Clear();
        Load(filter);
    }

    // Needed beside key because an empty key already means "use ID"; this flag is the way to make
    // Key() return no value at all.
    bool keyAbsent = false;
    // When set, replaces the text of ID in Key() and stays in force after an insert has given ID a
    // new value.
    std::optional<std::string> key;
    std::int32_t ID = 0;
    std::string a;
    std::string b;
    bool valid = true;

    std::string Tablename() const override { return "T"; }
    // Precedence is keyAbsent, then key, then ID. With nothing set and ID at 5 the result is the
    // text "5".
    std::optional<std::string> Key() const override {
        if (keyAbsent) {
            return std::nullopt;
        }
        return key ? key : DbValue(ID).ToText();
    }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return _identity; }
    std::string ObjectName() const override { return "Sample"; }
    const PropertyTable& Properties() const override {
        // Built on the first call and shared by all Sample objects, which works because the
        // entries hold pointers to members and not addresses inside one object. The order matters:
        // the text form lists the properties in this order.
        static const PropertyTable properties = {Property("ID", &Sample::ID),
                                                 Property("a", &Sample::a),
                                                 Property("b", &Sample::b)};
        return properties;
    }
    // A row may hold fewer columns than the class has fields, as after a select of ID and b alone.
    // Asking for the absent column is no error, and the field ends up empty.
    void FromRecToObject() override {
        DB::GetDbValue(MoRow()->Item("ID"), ID);
        DB::GetDbValue(MoRow()->Item("a"), a);
        DB::GetDbValue(MoRow()->Item("b"), b);
    }
    // On a fresh record the row already has the table's columns, so these calls fill existing
    // places. A column that the row lacks is added at its end, which changes the column order of
    // the next INSERT text.
    void FromObjectToRec() override {
        MoRow()->Set("ID", DB::SetDbValue(ID, false));
        MoRow()->Set("a", DB::SetDbValue(a, false));
        MoRow()->Set("b", DB::SetDbValue(b, false));
    }
    void Clear() override {
        // The lowest integer marks a record not stored yet. Save inserts a record in this state,
        // and resetting a used record to it makes the next Save add a new row.
        ID = std::numeric_limits<std::int32_t>::min();
        a.clear();
        b.clear();
    }
    // Returning false makes Save and Insert log a message and return without touching the table.
    bool Validate() override { return valid; }

private:
    bool _identity = true;
};

// A record of a table whose only column is its key (K).
class KeyOnly : public BaseObject {
public:
    explicit KeyOnly(std::shared_ptr<DB> db) : BaseObject(std::move(db)) { Clear(); }
    std::int64_t ID = 0;
    std::string Tablename() const override { return "K"; }
    std::optional<std::string> Key() const override { return DbValue(ID).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "KeyOnly"; }
    const PropertyTable& Properties() const override {
        // With the key as the sole property, nothing is left to write once the database assigns
        // it. This leads to the DEFAULT VALUES insert and to the empty update text.
        static const PropertyTable properties = {Property("ID", &KeyOnly::ID)};
        return properties;
    }
    void FromRecToObject() override { DB::GetDbValue(MoRow()->Item("ID"), ID); }
    void FromObjectToRec() override { MoRow()->Set("ID", DB::SetDbValue(ID, false)); }
    // Uses the 64-bit minimum, matching the wider ID of this class; the lowest 32-bit value would
    // be an ordinary number here.
    void Clear() override { ID = std::numeric_limits<std::int64_t>::min(); }
    bool Validate() override { return true; }
};

// A record over every property type, of table M.
class Mixed : public BaseObject {
public:
    explicit Mixed(std::shared_ptr<DB> db) : BaseObject(std::move(db)) { Clear(); }
    std::int64_t ID = 0;
    bool flag = true;
    // The integer samples lie beyond the signed type of the same width: 200 is over 127, 60000
    // over 32767, 4000000000 over 2147483647 and 18000000000000000000 over 9223372036854775807. A
    // conversion through the signed type would show up as a wrong number in the SQL text.
    std::uint8_t small = 200;
    std::int16_t s16 = -5;
    std::uint16_t u16 = 60000;
    std::uint32_t u32 = 4000000000u;
    std::uint64_t u64 = 18000000000000000000ull;
    // Both 1.5 and 0.25 are exact in binary, so their expected texts do not depend on rounding.
    float f = 1.5f;
    double d = 0.25;
    // A lone apostrophe has to be doubled inside its quotes, so the expected literal is four
    // apostrophes in a row.
    char16_t ch = u'\'';
    // Digits 250 with two decimals make 2.50; the trailing zero is expected to survive in the SQL
    // text.
    Decimal dec = Decimal::FromDigits(false, "250", 2);
    DbValue obj = DbValue(std::string("it's"));
    Corvane::Helpers::DateTime when{2024, 1, 31};
    // Left empty so that the expected texts contain a NULL.
    std::optional<std::int32_t> opt;
    // Two byte arrays of different content, so that a mix-up between their parameters can be
    // noticed.
    Bytes p{1, 2, 3};
    Bytes q{9};

    std::string Tablename() const override { return "M"; }
    std::optional<std::string> Key() const override { return DbValue(ID).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "Mixed"; }
    const PropertyTable& Properties() const override {
        // Property names must equal the column names, not the field names: column stamp is served
        // by the field when.
        static const PropertyTable properties = {
            Property("ID", &Mixed::ID),       Property("flag", &Mixed::flag),
            Property("small", &Mixed::small), Property("s16", &Mixed::s16),
            Property("u16", &Mixed::u16),     Property("u32", &Mixed::u32),
            Property("u64", &Mixed::u64),     Property("f", &Mixed::f),
            Property("d", &Mixed::d),         Property("ch", &Mixed::ch),
            Property("dec", &Mixed::dec),     Property("obj", &Mixed::obj),
            Property("stamp", &Mixed::when),   Property("opt", &Mixed::opt),
            Property("p", &Mixed::p),         Property("q", &Mixed::q)};
        return properties;
    }
    // A reload refreshes these five fields and leaves the rest as the test set them. ID has to be
    // among them, because a second Save finds its row through it.
    void FromRecToObject() override {
        DB::GetDbValue(MoRow()->Item("ID"), ID);
        DB::GetDbValue(MoRow()->Item("p"), p);
        DB::GetDbValue(MoRow()->Item("q"), q);
        DB::GetDbValue(MoRow()->Item("dec"), dec);
        DB::GetDbValue(MoRow()->Item("ch"), ch);
    }
    void FromObjectToRec() override {
        MoRow()->Set("ID", DB::SetDbValue(ID, false));
        MoRow()->Set("flag", DB::SetDbValue(flag, false));
        MoRow()->Set("small", DB::SetDbValue(small, false));
        MoRow()->Set("s16", DB::SetDbValue(s16, false));
        MoRow()->Set("u16", DB::SetDbValue(u16, false));
        MoRow()->Set("u32", DB::SetDbValue(u32, false));
        MoRow()->Set("u64", DB::SetDbValue(u64, false));
        MoRow()->Set("f", DB::SetDbValue(f, false));
        MoRow()->Set("d", DB::SetDbValue(d, false));
        MoRow()->Set("ch", DB::SetDbValue(ch, false));
        MoRow()->Set("dec", DB::SetDbValue(dec, false));
        MoRow()->Set("obj", DB::SetDbValue(obj, false));
        MoRow()->Set("stamp", DB::SetDbValue(when, false));
        MoRow()->Set("opt", DB::SetDbValue(opt, false));
        MoRow()->Set("p", DB::SetDbValue(p, false));
        MoRow()->Set("q", DB::SetDbValue(q, false));
    }
    // Resets the key alone. The constructor calls this after the member initialisers have run, so
    // resetting more would wipe the sample values the tests expect in the SQL.
    void Clear() override { ID = std::numeric_limits<std::int64_t>::min(); }
    bool Validate() override { return true; }
};

// A record of a table of untyped columns (so each keeps the exact value stored), of every property
// type but byte arrays, whose table is chosen per object.
class Literals : public BaseObject {
public:
    // The table name is held per object, so Tablename() is valid once the member initialisers are
    // done and before any query is built.
    Literals(std::shared_ptr<DB> db, std::string table) : BaseObject(std::move(db)), _table(std::move(table)) {
        Clear();
    }
    std::int64_t ID = 0;
    std::string text;
    char16_t ch = u'a';
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    bool flag = false;
    Decimal dec;
    double d = 0;
    float f = 0;
    Corvane::Helpers::DateTime when{2024, 1, 31};
    std::optional<std::int32_t> opt;
    DbValue obj;

    // Lets one filled record write its values to several tables in turn. The tables must have the
    // same columns, because the row is kept when the name changes.
    void Table(std::string table) { _table = std::move(table); }
    std::string Tablename() const override { return _table; }
    std::optional<std::string> Key() const override { return DbValue(ID).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "Literals"; }
    const PropertyTable& Properties() const override {
        static const PropertyTable properties = {
            Property("ID", &Literals::ID),     Property("text", &Literals::text), Property("ch", &Literals::ch),
            Property("i32", &Literals::i32),   Property("i64", &Literals::i64),   Property("u64", &Literals::u64),
            Property("flag", &Literals::flag), Property("dec", &Literals::dec),   Property("d", &Literals::d),
            Property("f", &Literals::f),       Property("stamp", &Literals::when), Property("opt", &Literals::opt),
            Property("obj", &Literals::obj)};
        return properties;
    }
    // Reads back the key and nothing else, so the values a test case filled in cannot be replaced
    // by what the database returns.
    void FromRecToObject() override { DB::GetDbValue(MoRow()->Item("ID"), ID); }
    void FromObjectToRec() override {
        MoRow()->Set("ID", DB::SetDbValue(ID, false));
        MoRow()->Set("text", DB::SetDbValue(text, false));
        MoRow()->Set("ch", DB::SetDbValue(ch, false));
        MoRow()->Set("i32", DB::SetDbValue(i32, false));
        MoRow()->Set("i64", DB::SetDbValue(i64, false));
        MoRow()->Set("u64", DB::SetDbValue(u64, false));
        MoRow()->Set("flag", DB::SetDbValue(flag, false));
        MoRow()->Set("dec", DB::SetDbValue(dec, false));
        MoRow()->Set("d", DB::SetDbValue(d, false));
        MoRow()->Set("f", DB::SetDbValue(f, false));
        MoRow()->Set("stamp", DB::SetDbValue(when, false));
        MoRow()->Set("opt", DB::SetDbValue(opt, false));
        MoRow()->Set("obj", DB::SetDbValue(obj, false));
    }
    // Leaves the value fields at their initial or filled values; a test case changes just the
    // fields it is about.
    void Clear() override { ID = std::numeric_limits<std::int64_t>::min(); }
    bool Validate() override { return true; }

private:
    std::string _table;
};

// A record of the column types whose values Insert can bind straight from the fields, of a table
// of untyped columns chosen per object.
class Plain : public BaseObject {
public:
    // Clear runs last, after _table is set, and gives the numbers and the text a known start.
    Plain(std::shared_ptr<DB> db, std::string table) : BaseObject(std::move(db)), _table(std::move(table)) { Clear(); }

    void Table(std::string table) { _table = std::move(table); }

    std::int64_t ID = 0;
    std::string text;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    bool flag = false;
    std::int16_t s16 = 0;
    std::uint8_t small = 0;

    std::string Tablename() const override { return _table; }
    std::optional<std::string> Key() const override { return DbValue(ID).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "Plain"; }
    const PropertyTable& Properties() const override {
        static const PropertyTable properties = {
            Property("ID", &Plain::ID),     Property("text", &Plain::text), Property("i32", &Plain::i32),
            Property("i64", &Plain::i64),   Property("u64", &Plain::u64),   Property("flag", &Plain::flag),
            Property("s16", &Plain::s16),   Property("small", &Plain::small)};
        return properties;
    }
    // Unlike Literals, reads every column back, so a reload would overwrite all fields with the
    // stored values.
    void FromRecToObject() override {
        DB::GetDbValue(MoRow()->Item("ID"), ID);
        DB::GetDbValue(MoRow()->Item("text"), text);
        DB::GetDbValue(MoRow()->Item("i32"), i32);
        DB::GetDbValue(MoRow()->Item("i64"), i64);
        DB::GetDbValue(MoRow()->Item("u64"), u64);
        DB::GetDbValue(MoRow()->Item("flag"), flag);
        DB::GetDbValue(MoRow()->Item("s16"), s16);
        DB::GetDbValue(MoRow()->Item("small"), small);
    }
    void FromObjectToRec() override {
        MoRow()->Set("ID", DB::SetDbValue(ID, false));
        MoRow()->Set("text", DB::SetDbValue(text, false));
        MoRow()->Set("i32", DB::SetDbValue(i32, false));
        MoRow()->Set("i64", DB::SetDbValue(i64, false));
        MoRow()->Set("u64", DB::SetDbValue(u64, false));
        MoRow()->Set("flag", DB::SetDbValue(flag, false));
        MoRow()->Set("s16", DB::SetDbValue(s16, false));
        MoRow()->Set("small", DB::SetDbValue(small, false));
    }
    // Resets the values as well as the key, so that filling the record again starts from the same
    // state as a new one.
    void Clear() override {
        ID = std::numeric_limits<std::int64_t>::min();
        text.clear();
        i32 = i64 = 0;
        u64 = 0;
        flag = false;
        s16 = 0;
        small = 0;
    }
    bool Validate() override { return true; }

private:
    std::string _table;
};

// The names after the key are columns without a type, including the one called text. SQLite
// converts nothing on its way into such a column, so a number bound as an integer and one written
// as a literal can be compared exactly.
std::string PlainTable(const std::string& name) {
    return "CREATE TABLE " + name + " (ID INTEGER PRIMARY KEY AUTOINCREMENT, text, i32, i64, u64, flag, s16, small)";
}

// The columns stand in the same order as FromObjectToRec sets them, and without types for the same
// reason as in PlainTable: a conversion by the column could hide a difference between two insert
// routes.
std::string LiteralsTable(const std::string& name) {
    return "CREATE TABLE " + name +
           " (ID INTEGER PRIMARY KEY AUTOINCREMENT, text, ch, i32, i64, u64, flag, dec, d, f, stamp, opt, obj)";
}

// Here the columns do have types, and SQLite applies them: the literal 2.50 goes into NUMERIC and
// comes back as the number 2.5.
const std::string MIXED_TABLE =
    "CREATE TABLE M (ID INTEGER PRIMARY KEY AUTOINCREMENT, flag NUMERIC, small NUMERIC, s16 NUMERIC, "
    "u16 NUMERIC, u32 INTEGER, u64 INTEGER, f REAL, d REAL, ch TEXT, dec NUMERIC, obj BLOB, "
    "stamp TEXT, opt INTEGER, p BLOB, q BLOB)";

// Gives each test its own folder and database file. The helpers open and close the connection
// themselves, so a test can check afterwards that the code under test left it closed.
class StorageBaseObject : public ::testing::Test {
protected:
    StorageBaseObject() {
        // ActiveDB is static and outlives a single test, so it is reset before use. The date
        // format has to be set before any record is written, because date literals such as
        // '31/01/2024' follow it.
        ActiveDB::Reset();
        ActiveDB::DateTimeFormat = "dd/MM/yyyy";
        db = std::make_shared<DB>(folder.File("test.db"), std::nullopt);
        Run("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b TEXT)");
    }
    // Resets the static settings again, so the date format chosen here does not carry over into
    // other tests of the same process.
    ~StorageBaseObject() override { ActiveDB::Reset(); }

    // Closes the connection before returning. Tests that want several statements on one connection
    // call Open and Close on db themselves.
    void Run(const std::string& statement) {
        db->Open();
        db->ExecuteNonQuery(statement);
        db->Close();
    }
    MDDataTable Query(const std::string& query) {
        db->Open();
        // The result is taken into a table before the connection closes, and the caller works on
        // that table alone.
        MDDataTable table = db->ExecuteQuery(query);
        db->Close();
        return table;
    }
    std::int64_t Count(const std::string& table) {
        // COUNT(*) yields one row even for an empty table, so taking the first row is valid
        // whenever the table exists.
        return Query("SELECT COUNT(*) AS n FROM " + table).Rows()[0]->Item("n").Get<std::int64_t>();
    }

    // Declared before db because members are destroyed in reverse order: the fixture lets go of
    // the database first and the folder second.
    TempFolder folder;
    std::shared_ptr<DB> db;
};

TEST_F(StorageBaseObject, InstanceNumbersCountUpFromOneObjectToTheNext) {
    Sample first(db);
    Sample second(db);
    // The counter is shared by the whole process and tests may run in any selection, so the first
    // number is merely required to be positive; the exact checks are on the differences.
    EXPECT_GE(first.InstanceID(), 1);
    EXPECT_EQ(second.InstanceID(), first.InstanceID() + 1);
    // Asking for a number uses it up, just as creating an object does, which is why the expected
    // value is one past the second record.
    EXPECT_EQ(BaseObject::NewInstanceID(), second.InstanceID() + 1);
}

TEST_F(StorageBaseObject, InsertAndUpdateTextsFollowTheRowsColumns) {
    Sample record(db);
    record.a = "A";
    record.b = "B";
    // The key is still the lowest integer here and is left out of the INSERT, as the database
    // assigns it.
    record.FromObjectToRec();
    EXPECT_EQ(record.BuildUpdateQuery(true), "INSERT INTO T (a,b) VALUES ( 'A', 'B')");
    record.ID = 3;
    record.FromObjectToRec();
    // The double space after SET fits the single-field form checked below: each piece starts with
    // a space and ends with a comma, and the last comma is gone from the full text.
    EXPECT_EQ(record.BuildUpdateQuery(false), "UPDATE T SET  a='A', b='B' where ID=3 ");
    EXPECT_EQ(record.StringUpdateField("a"), " a='A',");
    // Building text may need the table's columns, but it must not leave a connection open behind
    // it.
    EXPECT_FALSE(db->IsConnectionOpen());
}

TEST_F(StorageBaseObject, WithoutDatabaseAssignedKeyTheInsertNamesTheKey) {
    Sample record(db, false);
    record.ID = 77;
    record.a = "x";
    record.FromObjectToRec();
    // The key is named because this record was made with identity false. The empty field b is
    // written as '' and not as NULL.
    EXPECT_EQ(record.BuildUpdateQuery(true), "INSERT INTO T (ID,a,b) VALUES ( 77, 'x', '')");
    // No row has key 77 yet, so Save inserts; the given key then survives the reload instead of
    // being replaced by a database number.
    record.Save();
    EXPECT_EQ(record.ID, 77);
    EXPECT_EQ(Query("SELECT ID, a FROM T").Rows()[0]->Item("ID").Get<std::int64_t>(), 77);
}

struct WhereCase {
    // No value here stands for an absent key, which the loop has to pass on through keyAbsent.
    std::optional<std::string> key;
    std::string where;
};

TEST_F(StorageBaseObject, WhereConditionQuotesKeysBelowOne) {
    // Keys of 1 and above appear as bare numbers, without surrounding blanks or a plus sign. 0 and
    // negative keys are quoted, and an absent key becomes NULL, a comparison that matches no row
    // in SQL.
    const WhereCase cases[] = {
        {"5", "ID=5"},
        {" 12 ", "ID=12"},
        {"+7", "ID=7"},
        {"0", "ID='0'"},
        {"-3", "ID='-3'"},
        {std::nullopt, "ID=NULL"},
        {"3000000000", "ID=3000000000"}, // a 64-bit key past the 32-bit range
    };
    Sample record(db);
    for (const auto& c : cases) {
        record.key = c.key;
        // Without this flag an absent key would fall back to the text of ID and the NULL case
        // would never be reached.
        record.keyAbsent = !c.key;
        EXPECT_EQ(record.WhereCondition(), c.where) << c.key.value_or("(absent)");
    }
}

TEST_F(StorageBaseObject, WhereConditionOfAKeyThatIsNoIntegerIsAFormatError) {
    Sample record(db);
    // The whole text has to be a number: "12x" fails even though it starts with one, and "1.5" is
    // not cut to 1.
    for (const char* key : {"", "abc", "1.5", "12x"}) {
        record.key = key;
        EXPECT_EQ(MessageOf<FormatError>([&] { record.WhereCondition(); }),
                  "The key " + std::string(key) + " of Sample is not an integer");
    }
    // Twenty nines are well formed but exceed 9223372036854775807, so this is a different error
    // type from the malformed keys above.
    record.key = "99999999999999999999";
    EXPECT_EQ(MessageOf<OverflowError>([&] { record.WhereCondition(); }),
              "The key 99999999999999999999 of Sample is outside the 64-bit integer range");
}

TEST_F(StorageBaseObject, SavingANewRecordInsertsItAndReadsTheKeyBack) {
    Sample record(db);
    record.a = "first";
    // The key is at its lowest value, so this Save inserts, reads the assigned key and then
    // reloads the row.
    record.Save();
    EXPECT_GE(record.ID, 1);
    EXPECT_EQ(Count("T"), 1);
    // Reloaded: the row is what the database stored.
    EXPECT_EQ(record.MoRow()->Item("ID"), DbValue(std::int64_t{record.ID}));
    EXPECT_EQ(record.MoRow()->Item("a"), DbValue("first"));
    EXPECT_FALSE(db->IsConnectionOpen());

    record.b = "second";
    // The key now belongs to a stored row, so this Save updates it: the count stays at 1 and b
    // changes in place.
    record.Save();
    EXPECT_EQ(Count("T"), 1);
    auto row = Query("SELECT * FROM T").Rows()[0];
    EXPECT_EQ(row->Item("b"), DbValue("second"));
}

// Insert adds a row and reads the new key back, without the reload: the fields stay as set, not as
// the database made them. A cleared record is a new row again.
TEST_F(StorageBaseObject, InsertAddsARowWithoutReloadingIt) {
    // The trigger changes b right after the insert, so the stored value differs from the field. If
    // Insert reloaded the row, b would read 'filled' instead of the empty text expected below.
    Run("CREATE TRIGGER fill AFTER INSERT ON T BEGIN UPDATE T SET b = 'filled' WHERE ID = NEW.ID; END");
    Sample record(db);
    record.a = "first";
    record.Insert();
    const std::int32_t first = record.ID;
    EXPECT_GE(first, 1);
    EXPECT_EQ(record.b, "");
    EXPECT_FALSE(db->IsConnectionOpen());
    // Insert, unlike Save, does not look for a row with the current key. The key is left out of
    // the statement, so the database assigns another one.
    record.Insert(); // its key set: a new row all the same
    EXPECT_NE(record.ID, first);
    record.Clear();
    record.a = "third";
    record.Insert();
    const MDDataTable rows = Query("SELECT a, b FROM T ORDER BY ID");
    // One row from each of the three Insert calls. The size is asserted first, as the next lines
    // index the third row.
    ASSERT_EQ(rows.Rows().size(), 3u);
    EXPECT_EQ(rows.Rows()[2]->Item("a"), DbValue("third"));
    EXPECT_EQ(rows.Rows()[2]->Item("b"), DbValue("filled"));

    record.valid = false;
    // The capture begins after the successful inserts, and the check expects the refusal to be the
    // one information message since then.
    Engine::LogCapture log;
    record.Insert();
    EXPECT_EQ(log.Messages(LogLevel::Info),
              std::vector<std::string>{"Can't save Sample. The object did not pass validation checks."});
    EXPECT_EQ(Count("T"), 3);
}

TEST_F(StorageBaseObject, InsertOfAKeyAlreadyStoredFailsAndClosesTheConnection) {
    Sample record(db, false);
    record.ID = 9;
    // This record names its key, so 9 is stored as given and the second Insert collides with it,
    // where a database-assigned key would simply have moved on.
    record.Insert();
    record.a = "again";
    EXPECT_EQ(MessageOf<DbError>([&] { record.Insert(); }),
              "Error with sqlite3 step!SQLite step fail! error: UNIQUE constraint failed: T.ID");
    // Insert opened the connection itself and has to close it on the failure path too, or the next
    // Count would start from an open connection.
    EXPECT_FALSE(db->IsConnectionOpen());
    EXPECT_EQ(Count("T"), 1);
}

TEST_F(StorageBaseObject, AKeyOfZeroIsAlwaysInserted) {
    Sample record(db);
    record.ID = 0;
    record.Save();
    // After the first Save, ID holds the assigned key. Setting it to 0 again turns the same object
    // back into a new record, so two rows result.
    record.ID = 0;
    record.Save();
    EXPECT_EQ(Count("T"), 2);
}

TEST_F(StorageBaseObject, AKeyNoRowHasIsInserted) {
    Sample record(db);
    record.ID = 40;
    record.a = "x";
    // Save finds no row with key 40 and inserts instead of updating nothing. The INSERT leaves the
    // key out, so the 40 is lost and the table's first number is assigned.
    record.Save();
    EXPECT_EQ(Count("T"), 1);
    EXPECT_NE(record.ID, 40); // database-assigned
}

TEST_F(StorageBaseObject, AFailedReloadAfterSavingIsLoggedAndRaised) {
    Sample record(db);
    // A cleared float key: inserted as new, then reloaded by a key that is no integer.
    const std::string key = DbValue(std::numeric_limits<float>::lowest()).ToText();
    // The override stays in place after the insert, whatever key was assigned, so the reload
    // builds its condition from this text and fails.
    record.key = key;
    record.a = "kept";
    Engine::LogCapture log;
    const std::string message = MessageOf<FormatError>([&] { record.Save(); });
    EXPECT_EQ(message, "The key " + key + " of Sample is not an integer");
    // The same message is both logged and thrown, and it is logged once.
    EXPECT_EQ(log.Messages(LogLevel::Error), std::vector<std::string>{message});
    // The insert came before the failing reload and nothing takes it back, so the row stays
    // although Save threw.
    EXPECT_EQ(Count("T"), 1);
    EXPECT_FALSE(db->IsConnectionOpen());
}

TEST_F(StorageBaseObject, AnInvalidRecordIsNotSaved) {
    Sample record(db);
    record.valid = false;
    Engine::LogCapture log;
    // Returns normally: a failed validation is reported through the log, not by an exception, so a
    // caller cannot tell from the call itself.
    record.Save();
    EXPECT_EQ(log.Messages(LogLevel::Info),
              std::vector<std::string>{"Can't save Sample. The object did not pass validation checks."});
    EXPECT_EQ(Count("T"), 0);
}

TEST_F(StorageBaseObject, ApostrophesAndNulCharactersAreStoredAsTheyAre) {
    Sample record(db);
    record.a = "O'Brien's";
    // The length is given because a string made from the bare literal would end at the NUL and
    // hold just "a".
    record.b = std::string("a\0b", 3);
    record.FromObjectToRec();
    EXPECT_EQ(record.StringUpdateField("a"), " a='O''Brien''s',");
    record.Save();
    // Loads into a second object, so the comparison is with what the database holds and not with
    // fields that were never changed.
    Sample loaded("ID=" + std::to_string(record.ID), db);
    EXPECT_EQ(loaded.a, "O'Brien's");
    EXPECT_EQ(loaded.b, std::string("a\0b", 3));
    // Injection attempt is just text.
    Sample evil(db);
    evil.a = "x'); DROP TABLE T; --";
    evil.Save();
    // Both records are there and the table still exists, so the text was stored as a value and not
    // run as SQL.
    EXPECT_EQ(Count("T"), 2);
}


TEST_F(StorageBaseObject, TextsHoldingTheBatchSeparatorAreStoredAsTheyAre) {
    // This row is the witness: a DELETE run out of one of the texts would remove it and lower the
    // final count.
    Run("INSERT INTO T (a, b) VALUES ('kept', 'kept')");
    // Read as a batch, the first text would run its middle piece as a statement of its own.
    const std::vector<std::string> texts = {"x$$$DELETE FROM T$$$y", "$$$", "$$", "a$$$$b", "$$$$$$$", "'$$$'"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        Sample record(db);
        record.a = text;
        record.b = text;
        record.Save();
        Sample loaded("ID=" + std::to_string(record.ID), db);
        EXPECT_EQ(loaded.a, text);
        loaded.b = text + "!";
        // UpdateField builds its own statement, so the separator has to survive there as well as
        // in the INSERT of Save.
        loaded.UpdateField("b");
        EXPECT_EQ(Sample("ID=" + std::to_string(record.ID), db).b, text + "!");
    }
    // Six texts plus the witness row make seven; an UpdateField that changed or added other rows
    // would not fit the checks in the loop.
    EXPECT_EQ(Count("T"), static_cast<std::int64_t>(texts.size()) + 1);
}
TEST_F(StorageBaseObject, LoadByFilterRunsAWholeSelectUnchanged) {
    Run("INSERT INTO T (a, b) VALUES ('one', 'x'), ('two', 'y')");
    // A bare condition is completed to a select over the table, so the row gets all three columns.
    Sample bare("a='two'", db);
    EXPECT_EQ(bare.b, "y");
    EXPECT_EQ(bare.MoRow()->Keys(), (std::vector<std::string>{"ID", "a", "b"}));

    // A filter that begins with SELECT in any letter case is run as it stands. The alias puts the
    // value of column a under the name b, so field b becomes "one", while a has no column and
    // stays empty.
    Sample whole("SeLeCt ID, a AS b FROM T WHERE a='one'", db);
    EXPECT_EQ(whole.MoRow()->Keys(), (std::vector<std::string>{"ID", "b"}));
    EXPECT_EQ(whole.b, "one");
    EXPECT_EQ(whole.a, "");
}

TEST_F(StorageBaseObject, LoadFindingNothingLogsAndTakesTheTableShape) {
    Engine::LogCapture log;
    Sample record("a='none'", db);
    // Finding nothing is no exception: the constructor completes, a message is logged, and the
    // caller recognises the case by the key still being the lowest integer.
    EXPECT_EQ(log.Messages(LogLevel::Info),
              std::vector<std::string>{"Impossibile trovare il Sample con a='none'"});
    EXPECT_EQ(record.MoRow()->Keys(), (std::vector<std::string>{"ID", "a", "b"}));
    EXPECT_EQ(record.ID, std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(db->IsConnectionOpen());

    log.Clear();
    record.ID = 99;
    // Load without a filter builds its condition from the key and logs a different message from
    // the filtered form.
    record.Load();
    EXPECT_EQ(log.Messages(LogLevel::Info),
              std::vector<std::string>{"Can't found object: Sample where ID=99"});
}

TEST_F(StorageBaseObject, AClassWithOnlyItsKeyHasNoUpdateAndInsertsDefaultValues) {
    Run("CREATE TABLE K (ID INTEGER PRIMARY KEY AUTOINCREMENT)");
    KeyOnly record(db);
    record.FromObjectToRec();
    // Leaving out the key leaves no column at all, and a column list may not be empty in SQL,
    // hence the DEFAULT VALUES form.
    EXPECT_EQ(record.BuildUpdateQuery(true), "INSERT INTO K DEFAULT VALUES");
    record.Save();
    EXPECT_EQ(record.ID, 1);
    record.FromObjectToRec();
    // The key goes into the WHERE part and never into SET, so there is nothing to assign and the
    // text is empty instead of half a statement.
    EXPECT_EQ(record.BuildUpdateQuery(false), "");
    record.Save(); // nothing to update: nothing executed
    EXPECT_EQ(Count("K"), 1);
}

TEST_F(StorageBaseObject, EveryPropertyTypeGetsItsLiteralAndBlobsTheirOwnParameters) {
    Run(MIXED_TABLE);
    Mixed record(db);
    record.FromObjectToRec();
    // The byte arrays are not written into the text. An INSERT numbers their placeholders in
    // column order, BLOBParam1 for p and BLOBParam2 for q, while the UPDATE below names them after
    // the column.
    EXPECT_EQ(record.BuildUpdateQuery(true),
              "INSERT INTO M (flag,small,s16,u16,u32,u64,f,d,ch,dec,obj,stamp,opt,p,q) VALUES ( 1, "
              "200, -5, 60000, 4000000000, 18000000000000000000, 1.5, 0.25, '''', 2.50, 'it''s', "
              "'31/01/2024', NULL, @BLOBParam1, @BLOBParam2)");
    // Any key of 1 or more appears unquoted in the WHERE part; no row with key 4 is needed, as the
    // text is built and never executed.
    record.ID = 4;
    record.FromObjectToRec();
    EXPECT_EQ(record.BuildUpdateQuery(false),
              "UPDATE M SET  flag=1, small=200, s16=-5, u16=60000, u32=4000000000, "
              "u64=18000000000000000000, f=1.5, d=0.25, ch='''', dec=2.50, obj='it''s', "
              "stamp='31/01/2024', opt=NULL, p= @BLOB_p, q= @BLOB_q where ID=4 ");
}

// The INSERT that Save and Insert run as a shape built without its text: the shape the scanner takes
// out of BuildUpdateQuery(true)'s text, and the row that text adds, whether shaped or run as written.
TEST_F(StorageBaseObject, AnInsertShapedWithoutItsTextIsTheShapeAndTheRowOfItsText) {
    // The three tables have identical columns and receive the same records in the same order, so
    // their rows, keys included, can be compared one to one.
    for (const std::string table : {"L", "LShaped", "LWritten"}) Run(LiteralsTable(table));
    const std::vector<std::pair<std::string, std::function<void(Literals&)>>> cases = {
        {"plain", [](Literals& r) {
             r.text = "Log Flume";
             r.i32 = 1000;
             r.i64 = 7;
             r.u64 = 3;
             r.flag = true;
             r.dec = Decimal::FromDigits(false, "250", 2);
             r.d = 0.25;
             r.f = 1.5f;
             r.opt = 42;
             r.obj = DbValue(std::string("x"));
         }},
        {"quotes", [](Literals& r) {
             r.text = "it's ''twice''";
             // A lone apostrophe must be doubled in the text, but the value in the shape is the
             // single character; both forms have to store the same thing.
             r.ch = u'\'';
             r.obj = DbValue(std::string("o'k"));
         }},
        {"empty and zero", [](Literals& r) {
             r.text = "";
             r.dec = Decimal::FromDigits(false, "0", 0);
             r.obj = DbValue();
         }},
        {"lowest numbers", [](Literals& r) {
             r.i32 = std::numeric_limits<std::int32_t>::min();
             r.i64 = std::numeric_limits<std::int64_t>::min();
             // This maximum does not fit SQLite's signed 64-bit integer, so no route can store it
             // as one; the check is that all routes store it alike.
             r.u64 = std::numeric_limits<std::uint64_t>::max();
             r.dec = Decimal::FromDigits(true, "150", 2);
             r.d = -1e300;
             r.f = -3.25f;
             r.opt = -1;
         }},
        {"highest numbers", [](Literals& r) {
             r.i64 = std::numeric_limits<std::int64_t>::max();
             // One above the highest signed 64-bit value, the first number that no longer fits a
             // SQLite integer.
             r.u64 = 9223372036854775808ull;
             // Infinity and NaN have no ordinary decimal form, so they test that the value put in
             // the shape agrees with the one scanned from the text.
             r.d = std::numeric_limits<double>::infinity();
             r.f = std::nanf("");
             r.obj = DbValue(std::int64_t{-9});
         }},
        {"NUL and batch separator", [](Literals& r) {
             // Seven characters: a, NUL, b, three dollar signs, c. The explicit length keeps what
             // follows the NUL.
             r.text = std::string("a\0b$$$c", 7);
             r.ch = u'\0';
             // Bytes held in a DbValue still have a shape, while a property that is itself a byte
             // array has none.
             r.obj = DbValue(Bytes{0, 1, 255});
         }},
        {"non-ASCII", [](Literals& r) {
             // One character of two UTF-8 bytes and one of four, so lengths counted in characters
             // instead of bytes would give a wrong text.
             r.text = "Caff\xC3\xA8 \xF0\x9F\x98\x80";
             r.ch = u'\u00E8';
             r.obj = DbValue(1.5);
         }},
        {"statement-like text", [](Literals& r) {
             // Comment marks, placeholders of every style and clause keywords inside a quoted text
             // must be read as text and not change how the statement is split into shape and
             // values.
             r.text = "x'); DROP TABLE L; -- ? :a @b $c ORDER BY 1 LIMIT";
             r.obj = DbValue(true);
         }},
        {"dates", [](Literals& r) {
             r.when = Corvane::Helpers::DateTime(1999, 12, 31, 23, 59, 59);
             r.obj = DbValue(Corvane::Helpers::DateTime(2024, 2, 29));
         }},
    };
    for (const auto& [name, fill] : cases) {
        Literals record(db, "L");
        fill(record);
        // Brings the row in line with the filled fields before the shape and the text are both
        // derived from the record.
        record.FromObjectToRec();
        StatementShape shape;
        ASSERT_TRUE(record.InsertShape(shape)) << name;
        const std::optional<StatementShape> scanned = ShapeOf(record.BuildUpdateQuery(true));
        ASSERT_TRUE(scanned) << name;
        // Placeholder text and values are compared separately: the first shows that both forms are
        // the same statement, the second that the same values go to the same places.
        EXPECT_EQ(shape.text, scanned->text) << name;
        EXPECT_EQ(Owned(shape.values), Owned(scanned->values)) << name;

        record.Insert();
        // Keys count up from 1 and no row is ever deleted from L, so the newest key equals the
        // number of rows.
        EXPECT_EQ(record.ID, Count("L")) << name;
        record.Table("LShaped");
        record.FromObjectToRec();
        const std::string shaped = record.BuildUpdateQuery(true);
        record.Table("LWritten");
        // The row does not need filling again: the record changed its table name and nothing else,
        // so the two texts differ in that name alone.
        const std::string written = record.BuildUpdateQuery(true);
        db->Open();
        db->ExecuteNonQuery(shaped);
        // The added separator makes the text a batch, which is what sends the same INSERT past the
        // shaping step.
        db->ExecuteNonQuery(written + "$$$"); // a batch runs its pieces as written
        db->Close();
    }
    const auto stored = [&](const std::string& table) {
        std::vector<std::string> rows;
        // The type is shown with the text because quoting alone would not show everything: hex
        // prints each byte, including those after a NUL. For the other columns quote() tells
        // numbers, texts, blobs and NULL apart.
        const MDDataTable found =
            Query("SELECT ID, typeof(text) || hex(text), typeof(ch) || hex(ch), quote(i32), quote(i64), quote(u64), quote(flag), quote(dec), "
                  "quote(d), quote(f), quote(stamp), quote(opt), quote(obj) FROM " + table + " ORDER BY ID");
        for (const MDDataRowPtr& row : found.Rows()) {
            std::string line;
            for (const auto& [column, value] : *row) line += value.ToText() + "|";
            rows.push_back(line);
        }
        return rows;
    };
    const std::vector<std::string> rows = stored("L");
    // Must hold before the rows are indexed below; it also shows that each case added exactly one
    // row.
    ASSERT_EQ(rows.size(), cases.size());
    EXPECT_EQ(rows, stored("LShaped"));
    EXPECT_EQ(rows, stored("LWritten"));
    // The sixth case decoded: 61 00 62 24 24 24 63 is the seven-character text, and 00 is the NUL
    // character field. The numbers d and f read 0 and not 0.0, since an untyped column keeps the
    // whole number it was given.
    EXPECT_EQ(rows[5], "6|text61006224242463|text00|0|0|0|0|0|0|0|'31/01/2024'|NULL|X'0001FF'|");
}

// Insert binds the values straight from the fields when each is a text quoted as it stands or a
// whole number of 0 or more: the shape of its text and the row that text adds (run as written); any
// other value goes through the row, to the same row.
TEST_F(StorageBaseObject, AnInsertBoundFromTheFieldsIsTheShapeAndTheRowOfItsText) {
    for (const std::string table : {"P", "PWritten"}) Run(PlainTable(table));
    struct Case {
        std::string name;
        std::function<void(Plain&)> fill;
        // What FieldsShape must return: true if the values can be bound straight from the fields,
        // false if the insert has to take the way through the row.
        bool fromFields;
    };
    const std::vector<Case> cases = {
        {"texts and whole numbers", [](Plain& r) {
             r.text = "Log Flume";
             r.i32 = 1000;
             r.i64 = 7;
             r.u64 = 3;
             r.flag = true;
             r.s16 = 12;
             r.small = 200;
         }, true},
        {"cleared", [](Plain&) {}, true},
        {"highest numbers", [](Plain& r) {
             r.i32 = std::numeric_limits<std::int32_t>::max();
             r.i64 = std::numeric_limits<std::int64_t>::max();
             // The signed maximum is used on purpose: it is the highest unsigned value that can
             // still be bound as a signed 64-bit integer. The case named "beyond 63 bits" is
             // exactly one higher and is expected to fall back.
             r.u64 = std::numeric_limits<std::int64_t>::max();
             r.s16 = std::numeric_limits<std::int16_t>::max();
             r.small = std::numeric_limits<std::uint8_t>::max();
         }, true},
        {"quotes and statement-like text", [](Plain& r) { r.text = "x'); DROP TABLE P; -- ? :a @b $c $$ ''"; }, true},
        {"non-ASCII", [](Plain& r) { r.text = "Caff\xC3\xA8 \xF0\x9F\x98\x80"; }, true},
        {"a negative number", [](Plain& r) {
             r.text = "n";
             // One negative number is enough to send the whole record through the row, even though
             // its text and its other numbers would qualify.
             r.i32 = -1;
         }, false},
        {"the lowest numbers", [](Plain& r) {
             r.i64 = std::numeric_limits<std::int64_t>::min();
             r.s16 = std::numeric_limits<std::int16_t>::min();
         }, false},
        {"beyond 63 bits", [](Plain& r) { r.u64 = 9223372036854775808ull; }, false},
        {"NUL", [](Plain& r) { r.text = std::string("a\0b", 3); }, false},
        {"batch separator", [](Plain& r) { r.text = "a$$$b"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain record(db, "P");
        c.fill(record);
        StatementShape fromFields;
        db->Open();
        // Called before FromObjectToRec, while the row does not hold this case's values yet, so a
        // matching shape can have come from nowhere but the fields.
        EXPECT_EQ(record.FieldsShape(fromFields), c.fromFields);
        db->Close();
        if (c.fromFields) {
            record.FromObjectToRec();
            const std::optional<StatementShape> scanned = ShapeOf(record.BuildUpdateQuery(true));
            ASSERT_TRUE(scanned);
            EXPECT_EQ(fromFields.text, scanned->text);
            EXPECT_EQ(Owned(fromFields.values), Owned(scanned->values));
            // Puts the fields back to their state before the comparison, so that the Insert below
            // starts from a cleared and refilled record as a caller would.
            record.Clear();
            c.fill(record);
        }
        // Runs for every case, including those that do not qualify, because the fallback has to
        // store the same row.
        record.Insert();
        EXPECT_EQ(record.ID, Count("P"));
        record.Table("PWritten");
        // Insert may have worked without filling the row, so the row is filled here before a text
        // is built from it for the second table.
        record.FromObjectToRec();
        const std::string written = record.BuildUpdateQuery(true);
        db->Open();
        db->ExecuteNonQuery(written + "$$$"); // a batch runs its pieces as written
        db->Close();
    }
    const auto stored = [&](const std::string& table) {
        std::vector<std::string> rows;
        const MDDataTable found =
            Query("SELECT ID, typeof(text) || hex(text), quote(i32), quote(i64), quote(u64), quote(flag), quote(s16), "
                  "quote(small) FROM " + table + " ORDER BY ID");
        for (const MDDataRowPtr& row : found.Rows()) {
            std::string line;
            for (const auto& [column, value] : *row) line += value.ToText() + "|";
            rows.push_back(line);
        }
        return rows;
    };
    const std::vector<std::string> rows = stored("P");
    ASSERT_EQ(rows.size(), cases.size());
    EXPECT_EQ(rows, stored("PWritten"));
    // The third case: an empty text shows as its type with no bytes after it, i64 and u64 both
    // hold the signed maximum, flag is 0, and s16 and small are at 32767 and 255.
    EXPECT_EQ(rows[2], "3|text|2147483647|9223372036854775807|9223372036854775807|0|32767|255|");
}

// Insert from the fields leaves the row as it was: the key is read back into its field, the others
// keep their values, and a later Save or a row of other columns works from the fields again.
TEST_F(StorageBaseObject, AnInsertFromTheFieldsKeepsTheFieldsAndFollowsTheRowsColumns) {
    Sample record(db);
    record.a = "first";
    record.b = "x";
    record.Insert();
    const std::int32_t first = record.ID;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(record.a, "first");
    record.b = "changed";
    // The insert bound its values from the fields, so the row may be behind them. Save has to take
    // b from the field, or the old "x" would be written again.
    record.Save(); // an update of the row with that key
    EXPECT_EQ(Count("T"), 1);
    EXPECT_EQ(Query("SELECT b FROM T").Rows()[0]->Item("b"), DbValue("changed"));

    // The row loses a column in place: the next insert leaves it out.
    record.MoRow()->Remove("b");
    // The row now lists ID and a. The insert must follow that list and not reuse the statement of
    // the first insert, which named b as well.
    record.a = "second";
    record.Insert();
    EXPECT_EQ(record.ID, 2);
    const MDDataTable rows = Query("SELECT a, b FROM T ORDER BY ID");
    ASSERT_EQ(rows.Rows().size(), 2u);
    EXPECT_EQ(rows.Rows()[1]->Item("a"), DbValue("second"));
    // The column was not named in the INSERT, so SQLite stored its default, NULL, which reads back
    // as a missing value although field b still holds "changed".
    EXPECT_TRUE(rows.Rows()[1]->Item("b").IsMissing());
}

// One record inserted again and again: each insert has the shape of its own text, whether its values
// are of the kinds the one before had or not, and when its row's columns change order.
TEST_F(StorageBaseObject, EachInsertOfOneRecordHasTheShapeOfItsOwnText) {
    struct Step {
        std::int32_t id;
        std::string a, b;
        bool reorder; // the row made anew with b and ID before a
    };
    // The steps alternate on purpose: -3 lies between records whose numbers are 0 or more, step 5
    // has an empty text, and step 6 changes the column order, which then stays for steps 7 and 8.
    const std::vector<Step> steps = {{1, "x", "y", false},   {2, "it's", "z", false}, {-3, "p", "q", false},
                                     {4, "p", "q", false},   {5, "", "r", false},      {6, "s", "t", true},
                                     {7, "u", "it's", false}, {8, "v", "w", false}};
    // The key is set by the test, so it is part of every INSERT and even -3 is stored as given.
    Sample record(db, false);
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        if (step.reorder) {
            // The new row starts with b and ID; FromObjectToRec then adds a at the end, giving the
            // order b, ID, a. A statement kept from an earlier insert would put the values in the
            // wrong columns.
            auto row = std::make_shared<MDDataRow>();
            row->Set("b", DbValue());
            row->Set("ID", DbValue());
            record.MoRow(row);
        }
        record.ID = step.id;
        record.a = step.a;
        record.b = step.b;
        record.FromObjectToRec();
        StatementShape shape;
        ASSERT_TRUE(record.InsertShape(shape)) << step.id;
        const std::optional<StatementShape> scanned = ShapeOf(record.BuildUpdateQuery(true));
        ASSERT_TRUE(scanned) << step.id;
        EXPECT_EQ(shape.text, scanned->text) << step.id;
        EXPECT_EQ(Owned(shape.values), Owned(scanned->values)) << step.id;
        record.Insert();
        expected.push_back(std::to_string(step.id) + "|" + step.a + "|" + step.b);
    }
    // The list is in insert order while the query sorts by key. Rotating the first three entries
    // turns 1, 2, -3 into -3, 1, 2; the rest is already ascending.
    std::rotate(expected.begin(), expected.begin() + 2, expected.begin() + 3); // -3 comes first
    std::vector<std::string> rows;
    const MDDataTable stored = Query("SELECT ID, a, b FROM T ORDER BY ID");
    for (const MDDataRowPtr& row : stored.Rows()) {
        rows.push_back(row->Item("ID").ToText() + "|" + row->Item("a").ToText() + "|" + row->Item("b").ToText());
    }
    EXPECT_EQ(rows, expected);
}

// A row with a BLOB value is written with parameters of its own: no shape, the text runs.
TEST_F(StorageBaseObject, AnInsertWithABlobHasNoShape) {
    Run(MIXED_TABLE);
    Mixed record(db);
    record.FromObjectToRec();
    StatementShape shape;
    // Mixed has two byte-array properties whose content is bound under named parameters, so there
    // is no shape to build from its values, and the scanner agrees by rejecting the text.
    EXPECT_FALSE(record.InsertShape(shape));
    EXPECT_FALSE(ShapeOf(record.BuildUpdateQuery(true)));
}

// An INSERT SQLite does not take fails with the message of its text.
TEST_F(StorageBaseObject, AnInsertSQLiteRefusesFailsWithTheMessageOfItsText) {
    Run(LiteralsTable("L"));
    Literals record(db, "L");
    record.FromObjectToRec();
    // The text is built while the table still exists, which also gives the record its row. The
    // later Insert can thus get as far as running its statement instead of failing on the missing
    // columns.
    const std::string text = record.BuildUpdateQuery(true);
    Run("DROP TABLE L");
    db->Open();
    const std::string expected = MessageOf<DbError>([&] { db->ExecuteNonQuery(text); });
    db->Close();
    EXPECT_EQ(expected, "Error with sqlite3 step!Error with prepare query! error:no such table: L");
    // The expected message comes from running the plain text, so a caller sees the same error
    // whichever route the insert took.
    EXPECT_EQ(MessageOf<DbError>([&] { record.Insert(); }), expected);
    EXPECT_FALSE(db->IsConnectionOpen());
}

TEST_F(StorageBaseObject, TwoBlobsInOneInsertAreEachBoundToTheirPlaceholder) {
    Run(MIXED_TABLE);
    Mixed record(db);
    // The arrays differ in length and content, so swapped parameters would be noticed; the bytes 0
    // and 255 check that neither end of the range is altered.
    record.p = {0, 1, 2, 255};
    record.q = {7, 7};
    record.Save();
    auto row = Query("SELECT * FROM M").Rows()[0];
    EXPECT_EQ(row->Item("p"), DbValue(Bytes{0, 1, 2, 255}));
    EXPECT_EQ(row->Item("q"), DbValue(Bytes{7, 7}));
    EXPECT_EQ(row->Item("dec"), DbValue(2.5));
    // The second Save is an update, which uses the placeholders named after the columns, so this
    // covers the other way of binding.
    record.p = {5};
    record.q = {};
    record.Save();
    row = Query("SELECT * FROM M").Rows()[0];
    EXPECT_EQ(row->Item("p"), DbValue(Bytes{5}));
    EXPECT_EQ(Count("M"), 1);
}

TEST_F(StorageBaseObject, AColumnWithoutPropertyIsAnErrorAndNothingIsExecuted) {
    // The column is added before the record exists, so the row taken from the table includes it
    // while the property list does not.
    Run("ALTER TABLE T ADD COLUMN extra TEXT");
    Sample record(db);
    record.FromObjectToRec();
    EXPECT_EQ(MessageOf<NullReferenceError>([&] { record.Save(); }),
              "Object Sample has no property for column extra");
    // Asking for a single field gives a slightly different message from the one raised while a
    // whole statement is built.
    EXPECT_EQ(MessageOf<NullReferenceError>([&] { record.StringUpdateField("extra"); }),
              "Object Sample has no property extra");
    EXPECT_EQ(Count("T"), 0);
    EXPECT_FALSE(db->IsConnectionOpen());
}

TEST_F(StorageBaseObject, AFailedStatementIsRaisedClosesTheConnectionAndLeavesTheFile) {
    // The check on column a refuses the empty text that a cleared record holds, which makes the
    // first Save below fail inside SQLite and not in the record's own validation.
    Run("CREATE TABLE N (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT NOT NULL CHECK (a <> ''), b TEXT)");
    class Strict : public Sample {
    public:
        using Sample::Sample;
        std::string Tablename() const override { return "N"; }
    };
    Run("INSERT INTO N (a) VALUES ('kept')");
    // Taken with the connection closed, so the bytes on disk are complete and can be compared with
    // those after the failure.
    const std::string before = ReadFile(folder.File("test.db"));
    Strict record(db);
    const std::string message = MessageOf<DbError>([&] { record.Save(); }); // a = '' breaks the check
    // Searching backwards from position 0 can match at the start alone, so this tests the
    // beginning of the message and leaves the rest of SQLite's wording open.
    EXPECT_EQ(message.rfind("Error with sqlite3 step!SQLite step fail! error: CHECK constraint failed", 0), 0u)
        << message;
    EXPECT_FALSE(db->IsConnectionOpen());
    EXPECT_EQ(ReadFile(folder.File("test.db")), before);
    EXPECT_EQ(Count("N"), 1);
    record.a = "fine";
    record.Save(); // the record is usable again: no parameters left over
    EXPECT_EQ(Count("N"), 2);
}

TEST_F(StorageBaseObject, UpdateFieldWritesOneColumn) {
    Sample record(db);
    record.a = "a1";
    record.b = "b1";
    record.Save();
    record.a = "a2";
    record.b = "b2";
    // Both fields have changed by now, but the statement names b alone, so the stored a must still
    // be "a1".
    record.UpdateField("b");
    auto row = Query("SELECT * FROM T").Rows()[0];
    EXPECT_EQ(row->Item("a"), DbValue("a1"));
    EXPECT_EQ(row->Item("b"), DbValue("b2"));
    EXPECT_EQ(MessageOf<NullReferenceError>([&] { record.UpdateField("zz"); }),
              "Table T of object Sample doesn't contains field: zz");
}

TEST_F(StorageBaseObject, UpdateFieldOnAFreshRecordFetchesTheShape) {
    Sample record(db);
    record.ID = 1;
    record.a = "new";
    // The row has never been filled, yet UpdateField has to know whether the table has the column,
    // so it gets the columns from the table first. An UPDATE that matches no row is not an error
    // in SQL.
    record.UpdateField("a"); // no such row: nothing changes, no error
    EXPECT_EQ(Count("T"), 0);
}

TEST_F(StorageBaseObject, DeleteRemovesTheRowAndKeepsTheObject) {
    Sample record(db);
    record.a = "gone";
    record.Save();
    // Affects the table alone: the fields and the row stay readable, so a caller can still show or
    // reuse what was deleted.
    record.Delete();
    EXPECT_EQ(Count("T"), 0);
    EXPECT_EQ(record.a, "gone");
    EXPECT_NE(record.MoRow(), nullptr);

    // Removing the table makes the next Delete fail, to check that its error is logged once,
    // thrown with the same text, and leaves the connection closed.
    Run("DROP TABLE T");
    Engine::LogCapture log;
    const std::string message = MessageOf<DbError>([&] { record.Delete(); });
    EXPECT_EQ(message, "Error with sqlite3 step!Error with prepare query! error:no such table: T");
    EXPECT_EQ(log.Messages(LogLevel::Error), std::vector<std::string>{message});
    EXPECT_FALSE(db->IsConnectionOpen());
}

TEST_F(StorageBaseObject, TextFormsListThePropertiesInOrder) {
    Sample record(db);
    record.ID = 9;
    record.a = "x";
    // One line per property in the form name = value, each ending in a line break; the empty b
    // leaves a blank after the equals sign.
    EXPECT_EQ(BaseObject::Base_Object_ToString(record), "Object: Sample\nID = 9\na = x\nb = \n");
    // The debug text is the full type name, which includes the unnamed namespace this class is
    // declared in. Moving the class would change the expected text.
    EXPECT_EQ(record.TostringDebug(), "(anonymous namespace)::Sample");
    // A value that is missing and one that is a database null both print as NULL.
    EXPECT_EQ(BaseObject::IsNull(DbValue()), "NULL");
    EXPECT_EQ(BaseObject::IsNull(DbValue(DB_NULL)), "NULL");
    EXPECT_EQ(BaseObject::IsNull(DbValue(std::int32_t{5})), "5");
    EXPECT_EQ(BaseObject::IsNull(DbValue("t")), "t");
}

TEST_F(StorageBaseObject, ADisposedRecordHasNoRow) {
    Sample record(db);
    record.FromObjectToRec();
    record.Dispose();
    // After Dispose, asking for the row throws instead of returning an empty pointer or fetching a
    // new row.
    EXPECT_EQ(MessageOf<NullReferenceError>([&] { record.MoRow(); }), "Object Sample is disposed");
}

TEST_F(StorageBaseObject, ARecordWithoutDatabaseSaysSo) {
    // Constructing the record without a database is allowed, as clearing the fields needs none;
    // the error comes with the first operation that does.
    Sample record(nullptr);
    EXPECT_EQ(MessageOf<NullReferenceError>([&] { record.Save(); }), "Object Sample has no database");
}

TEST_F(StorageBaseObject, TheOlderInsertBuilderUsesPrefixedPropertiesAndReportsTheChanges) {
    // Property names here carry a prefix of two letters before the column name, such as mnID for
    // ID. Lookup by the bare column name would not find them, so this builder has to match them
    // differently from BuildUpdateQuery.
    class Prefixed : public Sample {
    public:
        using Sample::Sample;
        const PropertyTable& Properties() const override {
            static const PropertyTable properties = {Property("mnID", &Sample::ID),
                                                     Property("msa", &Sample::a),
                                                     Property("msb", &Sample::b)};
            return properties;
        }
    };
    Prefixed record(db);
    record.ID = 2;
    record.a = "x";
    record.FromObjectToRec();
    // This row decides which columns are written and supplies the text of the changes, while the
    // values in the statement come from the record: a is NULL here but 'x' in the INSERT.
    MDDataRow shown;
    shown.Set("ID", DbValue(std::int32_t{2}));
    shown.Set("a", DbValue(DB_NULL));
    std::string changes;
    // The key is named although the database could assign it, unlike in BuildUpdateQuery(true).
    // Column b appears in neither output; it is passed in the list and is absent from the row.
    EXPECT_EQ(record.BuildInsertQuery(*db, shown, {"b"}, changes), "INSERT INTO T (ID,a) VALUES ( 2, 'x')");
    EXPECT_EQ(changes, "ID = 2\na = NULL\n");
}

// ---- connection scopes and transactions ----

TEST_F(StorageBaseObject, AnInnerScopeLeavesTheOuterScopesConnectionOpen) {
    {
        ConnectionScope outer(db);
        Sample record(db);
        record.a = "inside";
        record.Save(); // opens and ends scopes of its own
        {
            ConnectionScope inner(*db);
            // Closing the inner scope explicitly must do no more than its destructor would: the
            // connection belongs to the scope that opened it.
            inner.Close();
        }
        // Asserted and not merely expected, because the query that follows needs the open
        // connection.
        ASSERT_TRUE(db->IsConnectionOpen());
        EXPECT_EQ(outer->GetDataRow("SELECT a FROM T")->Item("a"), DbValue("inside"));
    }
    EXPECT_FALSE(db->IsConnectionOpen());

    // A connection opened before any scope is the opener's to close.
    db->Open();
    { ConnectionScope scope(db); }
    // The scope found the connection already open, so its end leaves it open; the explicit Close
    // after it is what releases it.
    EXPECT_TRUE(db->IsConnectionOpen());
    db->Close();
}

TEST_F(StorageBaseObject, ATransactionKeepsWhatItCommitsAndRollsBackTheRest) {
    {
        Transaction transaction(db);
        for (const char* text : {"one", "two"}) {
            Sample record(db);
            record.a = text;
            // Save opens and ends scopes of its own, which must neither commit the surrounding
            // transaction nor close its connection.
            record.Save();
        }
        EXPECT_TRUE(db->IsConnectionOpen());
        transaction.Commit();
    }
    // The transaction opened the connection, so its end closes it again, here after a commit and
    // further down after a rollback.
    EXPECT_FALSE(db->IsConnectionOpen());
    EXPECT_EQ(Count("T"), 2);

    {
        Transaction transaction(db);
        Sample record(db);
        record.a = "dropped";
        // Save returns as if all were well, but the row lasts only as long as the transaction;
        // leaving the block without a commit removes it.
        record.Save();
    } // not committed
    EXPECT_EQ(Count("T"), 2);

    {
        Transaction transaction(db);
        transaction->ExecuteNonQuery("INSERT INTO T (a) VALUES ('batch')$$$INSERT INTO T (a) VALUES ('batch')");
    } // a batch inside a transaction is part of it, not committed on its own
    EXPECT_EQ(Count("T"), 2);

    // The first insert succeeds and the second one throws, so Commit is never reached. Leaving the
    // block destroys the transaction, which takes the first insert back, and the count stays at 2.
    EXPECT_THROW(
        {
            Transaction transaction(db);
            transaction->ExecuteNonQuery("INSERT INTO T (a) VALUES ('dropped')");
            transaction->ExecuteNonQuery("INSERT INTO Missing (a) VALUES ('x')");
            transaction.Commit();
        },
        DbError);
    EXPECT_FALSE(db->IsConnectionOpen());
    EXPECT_EQ(Count("T"), 2);
}

TEST_F(StorageBaseObject, ATransactionInsideAnOpenScopeLeavesTheConnectionOpen) {
    // The scope opens the connection before any transaction starts, so neither a commit nor a
    // rollback may close it.
    ConnectionScope scope(db);
    {
        Transaction transaction(db);
        transaction->ExecuteNonQuery("INSERT INTO T (a) VALUES ('kept')");
        transaction.Commit();
    }
    ASSERT_TRUE(db->IsConnectionOpen());
    EXPECT_EQ(scope->GetDataRow("SELECT count(*) AS n FROM T")->Item("n"), DbValue(std::int64_t{1}));
    {
        Transaction transaction(db);
        transaction->ExecuteNonQuery("INSERT INTO T (a) VALUES ('dropped')");
    } // not committed: the destructor rolls back, as the connection stays open
    ASSERT_TRUE(db->IsConnectionOpen());
    EXPECT_EQ(scope->GetDataRow("SELECT count(*) AS n FROM T")->Item("n"), DbValue(std::int64_t{1}));
    // Starting another transaction would fail if the rolled-back one were still active on this
    // connection. The new one ends at once, uncommitted, and makes room for the next.
    EXPECT_NO_THROW(Transaction next(db)); // nothing was left begun
    // Transactions do not nest.
    Transaction outer(db);
    // The outer transaction is still active, and SQLite refuses a second BEGIN on the same
    // connection.
    EXPECT_THROW(Transaction inner(db), DbError);
}

TEST_F(StorageBaseObject, ATransactionOverNoDatabaseSaysSo) {
    // The constructor itself throws, so no transaction object comes into being and there is
    // nothing to roll back.
    EXPECT_EQ(MessageOf<NullReferenceError>([] { Transaction transaction(std::shared_ptr<DB>{}); }),
              "Database not available");
}

} // namespace
