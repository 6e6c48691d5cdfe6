/*
 * Checks the operations that change the list of databases in the stored configuration: detaching
 * an entry, choosing the configured one and updating its page size and keys. The fixture writes a
 * configuration file into a temporary installation folder, and a DbManager built afterwards reads
 * it. Building a second DbManager is how the tests see what is really on disk, as opposed to what
 * the first one holds in memory. DetachDatabase needs a later Save, whereas UpdateConfiguration
 * stores its result itself.
 */
#include "tooling/ConfigurationTools.h"

#include <array>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Folders.h"
#include "storage/DbData.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;
using namespace ToolingTest;

namespace {

// An installation folder whose configuration lists three databases, the first configured.
class ToolingConfiguration : public ::testing::Test {
protected:
    // The installation folder must be set before a test builds its first DbManager, since that is
    // where the configuration is looked up.
    ToolingConfiguration() {
        Engine::Folders::SetInstallation(_folder.Path());
        WriteConfiguration();
    }

    void WriteConfiguration() {
        DbData data("Data.db", 100, "", "", false, "dd/MM/yyyy");
        // The three lists run in parallel: index 1 means Other.sqlite, its key pair and its
        // encrypted flag. An entry added to one needs a partner in the others.
        data.Dbs = {"Data.db", "Other.sqlite", "Third.db"};
        data.Passwords = {{"", ""}, {"6b", "6b"}, {"", ""}};
        data.DbEncryptedList = {false, true, false};
        WriteFile(_folder / "dbConfing.config", SerializeDbData(data));
    }

    TempFolder _folder;
};

TEST_F(ToolingConfiguration, DetachRemovesTheEntryFromEveryList) {
    DbManager manager;
    DetachDatabase(manager, 1);
    // Removing index 1 moves Third.db from 2 to 1, and its flag and key pair must move along with
    // it.
    EXPECT_EQ(manager.DbList(), (std::vector<std::string>{"Data.db", "Third.db"}));
    EXPECT_EQ(manager.PasswordList().size(), 2u);
    EXPECT_EQ(manager.EncryptedDbList(), (std::vector<bool>{false, false}));
    EXPECT_EQ(manager.DbName(), "Data.db");
    // Not saved until asked.
    EXPECT_EQ(DbManager().DbList().size(), 3u);
    manager.Save();
    EXPECT_EQ(DbManager().DbList().size(), 2u);
}

TEST_F(ToolingConfiguration, DetachRefusesTheConfiguredDatabaseAndUnknownIndexes) {
    DbManager manager;
    EXPECT_EQ(MessageOf([&] { DetachDatabase(manager, 0); }),
              "Can't detach Data.db: it is the configured database; switch to another one first");
    // With three entries the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(MessageOf([&] { DetachDatabase(manager, 3); }), "No database at index 3 (the configuration lists 3)");
    EXPECT_EQ(MessageOf([&] { DetachDatabase(manager, -1); }), "No database at index -1 (the configuration lists 3)");
    EXPECT_EQ(manager.DbList().size(), 3u);
}

TEST_F(ToolingConfiguration, ConfiguredDatabaseByNameWithTheEndingRule) {
    DbManager manager;
    // A name without an ending gets .db added, so Third finds Third.db. By the same rule Other
    // becomes Other.db, which is not listed even though Other.sqlite is.
    EXPECT_EQ(SetConfiguredDatabase(manager, "Third"), "Third.db");
    EXPECT_EQ(manager.DbName(), "Third.db");
    EXPECT_EQ(SetConfiguredDatabase(manager, "Other.sqlite"), "Other.sqlite");
    EXPECT_EQ(MessageOf([&] { SetConfiguredDatabase(manager, "Other"); }), "No Database found with name: Other.db");
    // The failed lookup leaves the earlier choice in place.
    EXPECT_EQ(manager.DbName(), "Other.sqlite");
}

TEST_F(ToolingConfiguration, AnUpdateKeepsOrChangesTheKeyPairAsAsked) {
    using Pair = std::array<std::string, 2>;
    // A pair holds the current key first and the previous one second, each as hex of its
    // characters: n is stored as 6e and o as 6f. A database that was not encrypted before gets the
    // new key in both places.
    const struct {
        int index;
        ConfigurationChange change;
        bool encrypted;
        Pair pair;
    } cases[] = {
        {1, {.PageSize = 20}, true, {"6b", "6b"}},                                // neither flag: kept
        {1, {.Plain = true}, false, {"", ""}},                                    // plain: cleared
        {0, {.Encrypt = true, .NewKey = "n"}, true, {"6e", "6e"}},                // never encrypted
        {1, {.Encrypt = true, .NewKey = "n"}, true, {"6e", "6b"}},                // from the configured key
        {1, {.Encrypt = true, .NewKey = "n", .OldKey = "o"}, true, {"6e", "6f"}}, // from the given key
    };
    for (const auto& each : cases) {
        DbManager manager;
        UpdateConfiguration(manager, each.index, each.change);
        // Save is not called here, so these values can only be right if the update wrote them.
        const DbManager saved;
        const auto at = static_cast<std::size_t>(each.index);
        EXPECT_EQ(saved.EncryptedDbList()[at], each.encrypted) << each.index;
        EXPECT_EQ(saved.PasswordList()[at], each.pair) << each.index;
        EXPECT_EQ(saved.PaginationSize(), each.change.PageSize.value_or(100));
        EXPECT_EQ(saved.DateTimeFormat(), "dd/MM/yyyy");
        WriteConfiguration(); // the next case starts from the same configuration
    }
}

TEST_F(ToolingConfiguration, AnUpdateWithoutAKeyOrAtAnUnknownIndexIsRefused) {
    DbManager manager;
    EXPECT_EQ(MessageOf<ToolingError>([&] { UpdateConfiguration(manager, 0, {.Encrypt = true}); }),
              "Encryption requires password.");
    EXPECT_EQ(MessageOf<ToolingError>([&] { UpdateConfiguration(manager, 3, {}); }),
              "No database at index 3 (the configuration lists 3)");
    // A fresh manager reads the file, which shows that the refused update stored nothing.
    EXPECT_FALSE(DbManager().EncryptedDbList()[0]);
}

} // namespace
