#include "tooling/ConfigurationTools.h"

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
    ToolingConfiguration() {
        Engine::Folders::SetInstallation(_folder.Path());
        DbData data("Data.db", 100, "", "", false, "dd/MM/yyyy");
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
    EXPECT_EQ(MessageOf([&] { DetachDatabase(manager, 3); }), "No database at index 3 (the configuration lists 3)");
    EXPECT_EQ(MessageOf([&] { DetachDatabase(manager, -1); }), "No database at index -1 (the configuration lists 3)");
    EXPECT_EQ(manager.DbList().size(), 3u);
}

TEST_F(ToolingConfiguration, ConfiguredDatabaseByNameWithTheEndingRule) {
    DbManager manager;
    EXPECT_EQ(SetConfiguredDatabase(manager, "Third"), "Third.db");
    EXPECT_EQ(manager.DbName(), "Third.db");
    EXPECT_EQ(SetConfiguredDatabase(manager, "Other.sqlite"), "Other.sqlite");
    EXPECT_EQ(MessageOf([&] { SetConfiguredDatabase(manager, "Other"); }), "No Database found with name: Other.db");
    EXPECT_EQ(manager.DbName(), "Other.sqlite");
}

} // namespace
