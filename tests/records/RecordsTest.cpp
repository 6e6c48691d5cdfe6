/*
 * Runs the record classes against a real database file, copied with its configuration into a fresh
 * temporary folder for each test. The tests write through the records' own methods, then check the
 * SQL text, the raw value that Stored reads, or a record loaded again. They all share the
 * connection in ActiveDB::Db, so the fixture resets it before and after a test, and one test
 * changes the current culture, which the fixture puts back.
 */
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "helpers/Culture.h"
#include "records/Gallery.h"
#include "records/Keepcard.h"
#include "records/Test.h"
#include "records/TestScript.h"
#include "storage/ActiveDB.h"
#include "storage/DbInitializer.h"

namespace {

namespace fs = std::filesystem;
using Corvane::Helpers::Culture;
using Corvane::Helpers::DateTime;
using Engine::LogLevel;

// The application's folders in a temporary place, with the shipped database and configuration
// installed and activated.
class Records : public ::testing::Test {
protected:
    Records() : _culture(Culture::Current().Name()) {
        // Two random numbers in the folder name keep test processes that run at the same time out
        // of each other's files.
        std::random_device seed;
        _root = fs::temp_directory_path() /
                ("records-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        fs::create_directories(_root / "install");
        fs::create_directories(_root / "private");
        const fs::path assets = fs::path(TAVOLARK_BINARY_DIR) / "assets";
        fs::copy_file(assets / "Data.db", _root / "install/Data.db");
        fs::copy_file(assets / "dbConfing.config", _root / "install/dbConfing.config");
        // The copies are in place and the folders set before InitializeDatabase runs. Reset comes
        // first so that no database activated by an earlier test stays in use.
        Engine::Folders::SetInstallation(_root / "install");
        Engine::Folders::SetPrivate(_root / "private");
        ActiveDB::Reset();
        Corvane::Tabula::InitializeDatabase();
    }
    ~Records() override {
        // The database is let go before its folder is deleted.
        ActiveDB::Reset();
        Culture::SetCurrent(_culture);
        // With an error code remove_all reports a failure instead of throwing, which matters
        // because an exception leaving a destructor ends the program.
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }

    // One column of one row, read straight from the database.
    static DbValue Stored(const std::string& query) {
        // Opens and closes the connection itself, so it can be called between any two record
        // operations. It gives the first column of the row, or a default DbValue if the query
        // finds no row.
        ActiveDB::Db->Open();
        MDDataRowPtr row = ActiveDB::Db->GetDataRow(query);
        ActiveDB::Db->Close();
        return row == nullptr ? DbValue() : row->begin()->second;
    }

    static Keepcard MakeKeepcard(const std::string& customer, const std::string& code, double credits,
                                 DateTime expiration) {
        // The card is filled but not saved, so its ID keeps the cleared value until a test calls
        // Save.
        Keepcard keepcard(ActiveDB::Db);
        keepcard.customer(customer);
        keepcard.code(code);
        keepcard.credits(credits);
        keepcard.expiration(expiration);
        return keepcard;
    }

    static Gallery MakeImage(const std::string& code) {
        // Leaves RemoteId, Expired and Deleted at their cleared values and derives the path from
        // the code: "P1" gives "P1.jpg".
        Gallery image(ActiveDB::Db);
        image.Code(code);
        image.Attraction("Rapids");
        image.Creation("2024-01-31");
        image.ImagePath(code + ".jpg");
        image.Park("Lakeside");
        return image;
    }

private:
    std::string _culture;
    fs::path _root;
};

TEST_F(Records, BlankRecordsHoldTheirClearedValues) {
    Keepcard keepcard(ActiveDB::Db);
    // Keepcard keys are 32 bits wide, while those of Gallery and Test have 64, so the cleared
    // value differs by class.
    EXPECT_EQ(keepcard.ID(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(keepcard.customer(), "");
    EXPECT_EQ(keepcard.code(), "");
    EXPECT_EQ(keepcard.expiration(), DateTime::MinValue());
    // For double, lowest() is the most negative value; min() would be the smallest positive one.
    EXPECT_EQ(keepcard.credits(), std::numeric_limits<double>::lowest());

    Gallery gallery(ActiveDB::Db);
    EXPECT_EQ(gallery.ID(), std::numeric_limits<std::int64_t>::min());
    // Unlike the key, these two numbers clear to 0 rather than to the type's minimum.
    EXPECT_EQ(gallery.RemoteId(), 0);
    EXPECT_EQ(gallery.Expired(), 0);
    EXPECT_EQ(gallery.Code(), "");
    EXPECT_FALSE(gallery.Deleted());

    ::Test test(ActiveDB::Db);
    EXPECT_EQ(test.ID(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(test.DateTest(), DateTime::MinValue());
}

TEST_F(Records, NamesAndKeys) {
    EXPECT_EQ(Keepcard::GetObjectKey(), "ID");
    EXPECT_EQ(Keepcard::GetTablekey(), "ID");
    EXPECT_EQ(Keepcard::GetObjectName(), "Keepcard");
    EXPECT_EQ(Keepcard::GetTablename(), "Keepcard");
    EXPECT_EQ(Gallery::GetTablename(), "Gallery");
    // The leading :: is needed: inside a test body plain Test means the GoogleTest base class, not
    // the record.
    EXPECT_EQ(::Test::GetObjectName(), "Test");
    Gallery gallery(ActiveDB::Db);
    // Setting the ID is enough for the key text and the condition; nothing is read from or written
    // to the database here.
    gallery.ID(42);
    EXPECT_EQ(gallery.Key(), "42");
    EXPECT_EQ(gallery.Tablekey(), "ID");
    EXPECT_TRUE(gallery.isPkIdentity());
    EXPECT_EQ(gallery.ObjectName(), "Gallery");
    EXPECT_EQ(gallery.WhereCondition(), "ID=42");
}

TEST_F(Records, ANewKeepcardIsInsertedWithoutItsIdAndReloaded) {
    Keepcard keepcard = MakeKeepcard("anna", "abc123", 12.5, DateTime(2024, 1, 31, 23, 59, 59));
    // The fields are copied to the record's row before the query text is asked for. Save needs no
    // such call beforehand, as the German locale test shows.
    keepcard.FromObjectToRec();
    // True asks for the insert, which leaves ID out so that the database assigns it. The time
    // 23:59:59 does not appear in the text.
    EXPECT_EQ(keepcard.BuildUpdateQuery(true),
              "INSERT INTO Keepcard (customer,code,expiration,credits) VALUES ( 'anna', 'abc123', "
              "'31/01/2024', 12.5)");
    keepcard.Save();
    EXPECT_GE(keepcard.ID(), 1);
    // Stored in the configured day-first form, so it reads back at midnight of the day.
    EXPECT_EQ(Stored("SELECT expiration FROM Keepcard"), DbValue("31/01/2024"));
    EXPECT_EQ(keepcard.expiration(), DateTime(2024, 1, 31));
    // The row holds the key as a 64-bit integer although the property has 32 bits, hence the
    // conversion before comparing.
    EXPECT_EQ(keepcard.MoRow()->Item("ID"), DbValue(std::int64_t{keepcard.ID()}));

    // The record has an ID now, so the second Save updates its row: the count stays 1 and the
    // stored credits become 3.
    keepcard.credits(3);
    keepcard.FromObjectToRec();
    EXPECT_EQ(keepcard.BuildUpdateQuery(false),
              "UPDATE Keepcard SET  customer='anna', code='abc123', expiration='31/01/2024', "
              "credits=3 where ID=" + std::to_string(keepcard.ID()) + " ");
    keepcard.Save();
    EXPECT_EQ(Keepcard::GetRecordsNumber(), 1);
    EXPECT_EQ(Stored("SELECT credits FROM Keepcard"), DbValue(3.0));
}

// The insert of an image of a list: its text, and the row it adds with the key read back.
TEST_F(Records, AGalleryImageIsInsertedByTheTextOfItsFields) {
    Gallery image(ActiveDB::Db);
    image.RemoteId(11);
    image.Code("C1");
    image.Creation("2024-01-02 10:00");
    image.Expired(1);
    image.Attraction("Slide");
    image.Park("North");
    image.ImagePath("k/c1.jpg");
    image.FromObjectToRec();
    EXPECT_EQ(image.BuildUpdateQuery(true),
              "INSERT INTO Gallery (RemoteId,Code,Creation,Expired,Attraction,Park,ImagePath,Deleted) VALUES ( 11, "
              "'C1', '2024-01-02 10:00', 1, 'Slide', 'North', 'k/c1.jpg', 0)");
    image.Insert();
    // GetIdByCode returns an optional, so this also fails when no row has the code.
    EXPECT_EQ(Gallery::GetIdByCode("C1"), image.ID());
    // Loading by key into a second object proves that the values come from the table and not from
    // the fields set above.
    const Gallery stored(image.ID(), ActiveDB::Db);
    EXPECT_EQ(stored.ImagePath(), "k/c1.jpg");
    EXPECT_EQ(stored.Expired(), 1);
    EXPECT_FALSE(stored.Deleted());
}

TEST_F(Records, ExpiryIsStoredDayFirstUnderAGermanLocaleToo) {
    // German dates are usually written with dots, as in 31.01.2024, so a date formatted by the
    // current culture would fail here.
    Culture::SetCurrent("de-DE");
    Keepcard keepcard = MakeKeepcard("anna", "k1", 1, DateTime(2024, 1, 31, 23, 59, 59));
    keepcard.Save();
    EXPECT_EQ(Stored("SELECT expiration FROM Keepcard"), DbValue("31/01/2024"));
    Keepcard loaded(keepcard.ID(), ActiveDB::Db);
    EXPECT_EQ(loaded.expiration(), DateTime(2024, 1, 31));
}

TEST_F(Records, AddKeepcardUpdatesOnlyExpiryAndCreditsOfTheStoredPair) {
    Keepcard::AddKeepcard(MakeKeepcard("anna", "abc", 10, DateTime(2024, 1, 31)));
    const std::int32_t id = Keepcard::GetByCode("anna", "abc")->ID();
    // Customer and code together identify a card. The same pair with new credits and expiry must
    // change the stored row and keep its ID.
    Keepcard argument = MakeKeepcard("anna", "abc", 4.5, DateTime(2025, 6, 1));
    Keepcard::AddKeepcard(argument);
    EXPECT_EQ(argument.ID(), std::numeric_limits<std::int32_t>::min()); // never saved itself
    EXPECT_EQ(Keepcard::GetRecordsNumber(), 1);
    auto stored = Keepcard::GetByCode("anna", "abc");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ID(), id);
    EXPECT_EQ(stored->credits(), 4.5);
    EXPECT_EQ(stored->expiration(), DateTime(2025, 6, 1));

    // The same code under another customer is a different pair, so it adds a second row.
    Keepcard::AddKeepcard(MakeKeepcard("bruno", "abc", 1, DateTime(2024, 1, 1)));
    EXPECT_EQ(Keepcard::GetRecordsNumber(), 2);
    EXPECT_NE(Keepcard::GetByCode("bruno", "abc")->ID(), id);
}

TEST_F(Records, GetByCodeMatchesQuotesLiterallyAndReturnsNullWhenNothingMatches) {
    Keepcard::AddKeepcard(MakeKeepcard("o'neil", "it's", 1, DateTime(2024, 1, 1)));
    EXPECT_NE(Keepcard::GetByCode("o'neil", "it's"), nullptr);
    EXPECT_EQ(Keepcard::GetByCode("o'neil", "its"), nullptr);
    // Read as SQL, these values would close the quotes and make the condition true for every row.
    // Compared as plain text they match nothing.
    EXPECT_EQ(Keepcard::GetByCode("x' OR '1'='1", "y' OR '1'='1"), nullptr);

    Gallery::AddImage(MakeImage("PH'1"));
    auto found = Gallery::GetByCode("PH'1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ImagePath(), "PH'1.jpg");
    EXPECT_EQ(Gallery::GetByCode("PH"), nullptr);
    EXPECT_EQ(Gallery::GetByCode("' OR ''='"), nullptr);
    EXPECT_EQ(Gallery::GetIdByCode("PH'1"), found->ID());
    // A missing code gives an empty optional here, where GetByCode gives a null pointer.
    EXPECT_EQ(Gallery::GetIdByCode("' OR ''='"), std::nullopt);
}

TEST_F(Records, AFreshlySavedBlankGalleryRecord) {
    Gallery gallery(ActiveDB::Db);
    // The cleared ID marks the record as new, so Save inserts it and reads back a key above 0.
    gallery.Save();
    EXPECT_GT(gallery.ID(), 0);
    EXPECT_EQ(gallery.RemoteId(), 0);
    EXPECT_EQ(gallery.Expired(), 0);
    EXPECT_FALSE(gallery.Deleted());
    // The flag is stored as the integer 0, not as a null column.
    EXPECT_EQ(Stored("SELECT Deleted FROM Gallery"), DbValue(std::int64_t{0}));
}

TEST_F(Records, AddImageCopiesTheDescriptionAndLeavesTheFlagsCleared) {
    Gallery image = MakeImage("P1");
    // These three values differ from the cleared ones on purpose: the stored row must show 0, 0
    // and false, since AddImage does not take them over.
    image.RemoteId(77);
    image.Expired(1);
    image.Deleted(true);
    Gallery::AddImage(image);
    auto stored = Gallery::GetByCode("P1");
    ASSERT_NE(stored, nullptr);
    EXPECT_GT(stored->ID(), 0);
    EXPECT_EQ(stored->Attraction(), "Rapids");
    EXPECT_EQ(stored->Creation(), "2024-01-31");
    EXPECT_EQ(stored->ImagePath(), "P1.jpg");
    EXPECT_EQ(stored->Park(), "Lakeside");
    EXPECT_EQ(stored->RemoteId(), 0);
    EXPECT_EQ(stored->Expired(), 0);
    EXPECT_FALSE(stored->Deleted());
}

TEST_F(Records, AddImageOfAStoredCodeChangesNothingEvenWhenDeleted) {
    Gallery::AddImage(MakeImage("P1"));
    auto stored = Gallery::GetByCode("P1");
    stored->Deleted(true);
    // Writes the one named column of the stored row, which the raw read below confirms.
    stored->UpdateField("Deleted");
    EXPECT_EQ(Stored("SELECT Deleted FROM Gallery"), DbValue(std::int64_t{1}));

    Gallery again = MakeImage("P1");
    // A different park under the same code would show up if AddImage overwrote the row.
    again.Park("Elsewhere");
    Gallery::AddImage(again);
    EXPECT_EQ(Gallery::GetRecordsNumber(), 1);
    auto after = Gallery::GetByCode("P1");
    // GetByCode still finds a row marked as deleted, and adding its code again does not revive it.
    EXPECT_TRUE(after->Deleted());
    EXPECT_EQ(after->Park(), "Lakeside");
}

TEST_F(Records, GalleryLoadRunsAWholeSelectUnchangedAndABareConditionOnItsTable) {
    Gallery::AddImage(MakeImage("P1"));
    Gallery::AddImage(MakeImage("P2"));
    Gallery bare(ActiveDB::Db);
    // A bare condition is completed to a select on the record's own table, so the row holds all
    // nine columns.
    bare.Load("Code='P2'");
    EXPECT_EQ(bare.Code(), "P2");
    EXPECT_EQ(bare.MoRow()->Keys(),
              (std::vector<std::string>{"ID", "RemoteId", "Code", "Creation", "Expired", "Attraction",
                                        "Park", "ImagePath", "Deleted"}));
    Gallery whole(ActiveDB::Db);
    whole.Load("select Code, 'Elsewhere' AS Park FROM Gallery WHERE Code='P1'");
    // Only the two selected columns are in the row. "Elsewhere" is stored nowhere, so it can come
    // only from the select having run as written.
    EXPECT_EQ(whole.MoRow()->Keys(), (std::vector<std::string>{"Code", "Park"}));
    EXPECT_EQ(whole.Code(), "P1");
    EXPECT_EQ(whole.Park(), "Elsewhere");
}

TEST_F(Records, AnIdNoRowHasLeavesTheClearedValues) {
    // The capture has to exist before the constructor below, which is what logs the message. A
    // missing row is reported there and raises no error.
    Engine::LogCapture log;
    Keepcard keepcard(99, ActiveDB::Db);
    EXPECT_EQ(log.Messages(LogLevel::Info),
              std::vector<std::string>{"Impossibile trovare il Keepcard con ID=99"});
    EXPECT_EQ(keepcard.ID(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(keepcard.customer(), "");
}

TEST_F(Records, TableUtilities) {
    EXPECT_EQ(Gallery::GetRecordsNumber(), 0);
    EXPECT_TRUE(Gallery::ListFromDataTable(nullptr).empty());
    Gallery::AddImage(MakeImage("A"));
    Gallery::AddImage(MakeImage("B"));
    MDDataTable table = Gallery::GetFullDataTable();
    ASSERT_EQ(table.Rows().size(), 2u);
    // A null row and a row without columns are skipped: four rows in the table give two records.
    table.Rows().push_back(nullptr);
    table.Rows().push_back(std::make_shared<MDDataRow>());
    std::vector<Gallery> list = Gallery::ListFromDataTable(&table);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Code(), "A");
    EXPECT_EQ(list[1].Code(), "B");
    MDDataTable empty;
    EXPECT_TRUE(Gallery::ListFromDataTable(&empty).empty());
    Gallery::EmptyTable();
    EXPECT_EQ(Gallery::GetRecordsNumber(), 0);
    // The calls above leave the connection closed behind them.
    EXPECT_FALSE(ActiveDB::Db->IsConnectionOpen());
}

TEST_F(Records, TestScriptSavesOneStampedTestRow) {
    // Date() drops the time. A row saved at 15:00 reads back as 00:00 of that day and would
    // compare as earlier than a plain Now(). Greater-or-equal also holds if midnight passes during
    // the test.
    const DateTime before = DateTime::Now().Date();
    ::Test saved = TavoLark::SaveTestRecord();
    EXPECT_GT(saved.ID(), 0);
    EXPECT_EQ(::Test::GetRecordsNumber(), 1);
    EXPECT_GE(saved.DateTest(), before); // stored day-first, read back at midnight
    const std::string text = Stored("SELECT DateTest FROM Test").ToText();
    // Day, month and four-digit year with two separators make ten characters, the first separator
    // at index 2.
    EXPECT_EQ(text.size(), 10u);
    EXPECT_EQ(text[2], '/');
}

TEST_F(Records, TheTextFormListsTheProperties) {
    Keepcard keepcard = MakeKeepcard("anna", "c", 2.5, DateTime(2024, 1, 31));
    keepcard.ID(7);
    // The date's text is taken from DbValue rather than spelled out, so this fixes the names and
    // order of the lines but not the date format.
    EXPECT_EQ(BaseObject::Base_Object_ToString(keepcard),
              "Object: Keepcard\nID = 7\ncustomer = anna\ncode = c\nexpiration = " +
                  DbValue(DateTime(2024, 1, 31)).ToText() + "\ncredits = 2.5\n");
    EXPECT_EQ(keepcard.TostringDebug(), "Keepcard");
}

TEST_F(Records, WithoutAnActiveDatabaseTheUtilitiesRaiseAClearError) {
    ActiveDB::Reset();
    // Lambdas without captures convert to plain function pointers, which lets four unrelated calls
    // share one loop.
    for (auto call : std::vector<void (*)()>{[] { Keepcard::GetRecordsNumber(); },
                                             [] { Gallery::GetByCode("x"); },
                                             [] { ::Test::EmptyTable(); },
                                             [] { TavoLark::SaveTestRecord(); }}) {
        try {
            call();
            // Reached only when the call returns normally. An exception of another type is not
            // caught here and fails the test through GoogleTest.
            ADD_FAILURE() << "no error";
        } catch (const NullReferenceError& error) {
            EXPECT_STREQ(error.what(), "Database not available");
        }
    }
}

} // namespace
