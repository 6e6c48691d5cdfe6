/*
 * Runs the app's start-up against a temporary installation and checks what it leaves behind: the
 * working copy of the database, the media folder, the paths in Globals, the device settings, the
 * log and the first state of the Home screen. A typical test prepares files, rows or preferences,
 * calls Start or Restart, and lets the intro run out with RunToHome. Files and settings that
 * start-up reads must be in place before Start, while rows and preferences are added to a running
 * app and take effect after Restart or on reaching Home.
 */
#include "AppTestSupport.h"

#include "engine/CameraPermission.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Platform.h"
#include "engine/Preferences.h"
#include "records/Gallery.h"

using namespace AppTest;
using Corvane::Tabula::Data::ActiveDB;
using TavoLark::Globals;

namespace {

using AppStartUp = AppFixture;

TEST_F(AppStartUp, FirstStartMakesTheWorkingCopyAndOpensHomeWithTheInformationPanel) {
    Start();
    // The start-up components did their work when the first screen started, before any frame.
    EXPECT_TRUE(ActiveDB::DbAvailable);
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Data.db"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "Images"));
    // This path ends in a slash and StreamingDataPath does not, which matters to code that joins
    // file names to them.
    EXPECT_EQ(Globals::PersistentDataPath, data.string() + "/Images/");
    EXPECT_EQ(Globals::StreamingDataPath, install.string());
    EXPECT_FALSE(Engine::Device::AutorotateToLandscapeLeft());
    EXPECT_FALSE(Engine::Device::AutorotateToLandscapeRight());
    EXPECT_TRUE(Engine::Device::AutorotateToPortrait());

    // Stops 0.1 seconds before the end of the intro, so an intro that became shorter fails here.
    loop->RunFor(2.9);
    EXPECT_EQ(loop->CurrentScreenName(), "Start") << "the intro lasts 3 seconds";
    RunToHome();
    EXPECT_TRUE(Object("PanelInfo").ActiveSelf());
    EXPECT_FALSE(Object("IconKeepcard").ActiveSelf());
    EXPECT_FALSE(Object("PanelHelp").ActiveSelf());
    EXPECT_EQ(Globals::TotKeepcard, 0);
    EXPECT_EQ(Globals::TotGallery, 0);
}

TEST_F(AppStartUp, SecondStartKeepsThePanelClosedAndTheData) {
    Start();
    RunToHome();
    loop->Tap("CloseInfo");
    EXPECT_FALSE(Object("PanelInfo").ActiveSelf());
    EXPECT_EQ(Engine::Preferences::Current().GetInt("InfoPanel"), 1);
    // Written before the restart so that the recount on reaching Home finds one keepcard and shows
    // its icon.
    Sql("INSERT INTO Keepcard (customer, code, expiration, credits) VALUES ('anna', 'k1', '31/12/2027', 10)");

    Restart();
    RunToHome();
    EXPECT_FALSE(Object("PanelInfo").ActiveSelf());
    EXPECT_TRUE(Object("IconKeepcard").ActiveSelf());
    EXPECT_EQ(Globals::TotKeepcard, 1);
}

TEST_F(AppStartUp, ExistingWorkingCopyIsNeverReplaced) {
    Start();
    Sql("INSERT INTO Gallery (Code, Deleted) VALUES ('A1', 0)");
    // A newer shipped database does not replace the copy in use.
    std::filesystem::copy_file(data / "Data.db", install / "Data.db", std::filesystem::copy_options::overwrite_existing);
    // The shipped file now holds row A1. The row is deleted from the working copy and the app
    // starts once more: a start that copied the shipped file again would bring A1 back, and the
    // count would be 1 instead of 0.
    Restart();
    Sql("DELETE FROM Gallery");
    Restart();
    EXPECT_EQ(Rows("SELECT ID FROM Gallery"), 0u);
}

TEST_F(AppStartUp, EncryptedConfigurationEncryptsTheWorkingCopyAndOpensItAgain) {
    // "secret" in the configuration's hexadecimal form.
    WriteFile(install / "dbConfing.config", R"({"DbName": "Data.db", "Password": "", "ClassPath": "",
        "PaginationSize": 100, "DateTimeFormat": "dd/MM/yyyy", "Crypted": false, "Dbs": ["Data.db"],
        "Passwords": [["736563726574", "736563726574"]], "DbEncryptedList": [true]})");
    Start();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    // An unencrypted SQLite file begins with these 15 characters, so their absence shows that the
    // file is not stored plain.
    EXPECT_NE(ReadFile(data / "Data.db").substr(0, 15), "SQLite format 3") << "the working copy is encrypted";
    EXPECT_EQ(ReadFile(install / "Data.db").substr(0, 15), "SQLite format 3") << "the shipped one is left plain";
    Sql("INSERT INTO Keepcard (customer, code) VALUES ('anna', 'k1')");
    RunToHome();
    EXPECT_EQ(Globals::TotKeepcard, 1);

    // This start meets a file that is already encrypted. It has to open it with the configured
    // password, and the row stored earlier proves that the data survived.
    Restart();
    ASSERT_TRUE(ActiveDB::DbAvailable);
    RunToHome();
    EXPECT_EQ(Globals::TotKeepcard, 1);
    EXPECT_TRUE(Object("IconKeepcard").ActiveSelf());
}

TEST_F(AppStartUp, MissingShippedDatabaseLeavesTheDatabaseUnavailable) {
    std::filesystem::remove(install / "Data.db");
    // Made before Start, because the first of the expected errors is logged during start-up and
    // the last one on reaching Home.
    Engine::LogCapture log;
    Start();
    EXPECT_FALSE(ActiveDB::DbAvailable);
    RunToHome();
    // The home screen's start stops at the recount; the panels keep their layout state, which
    // leaves "My keepcards" hidden.
    const auto errors = log.Messages(Engine::LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "No Database found with name: Data.db");
    EXPECT_EQ(errors.back(), "Database not available");
    EXPECT_FALSE(Object("IconKeepcard").ActiveSelf());
}

TEST_F(AppStartUp, ExistingMediaFolderIsLeftAlone) {
    // The folder exists before the very first start, so start-up meets a media folder without a
    // working database beside it.
    WriteFile(data / "Images" / "A1.jpg", "photo");
    Start();
    EXPECT_EQ(ReadFile(data / "Images" / "A1.jpg"), "photo");
}

TEST_F(AppStartUp, DebugLinesOnlyWithIsDebug) {
    {
        Engine::LogCapture log;
        Start();
        EXPECT_TRUE(log.Messages(Engine::LogLevel::Info).empty());
    }
    // The first app is taken down before the shared state is reset, and the flag is set after the
    // reset and before Start, so the whole second start-up runs with it.
    loop.reset();
    ResetState();
    Globals::IsDebug = true;
    Engine::LogCapture log;
    Start();
    const auto lines = log.Messages(Engine::LogLevel::Info);
    // Searches for single lines instead of comparing the whole list, so further debug lines do not
    // break the test.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PersistentDataPath: " + data.string() + "/Images/"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "StreamingDataPath: " + install.string()), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PERMISSIONS: Granted"), lines.end());
}

TEST_F(AppStartUp, CameraPermissionAskedOnlyWhereThePlatformHasOne) {
    struct Case {
        const char* state; // the setting "CameraPermission"
        int requests;
        std::vector<std::string> lines;
    };
    // An empty state stands for a platform without such a permission, and neither it nor "granted"
    // leads to a request. The line for "denied" appears although IsDebug is off. That row has to
    // stay last, because the check after the loop needs the app it started.
    const Case cases[] = {
        {"", 0, {}},
        {"granted", 0, {}},
        {"denied", 1, {"PERMISSIONS CAMERA: False"}},
    };
    for (const Case& c : cases) {
        // Both settings are written before Start, which is when the permission is looked at.
        Engine::Settings::SetText("CameraPermission", c.state);
        Engine::Settings::SetText("CameraPermissionAnswer", "granted");
        Engine::LogCapture log;
        loop.reset();
        ResetState();
        Start();
        EXPECT_EQ(Engine::CameraPermission::Current().Requests(), c.requests) << c.state;
        EXPECT_EQ(log.Messages(Engine::LogLevel::Info), c.lines) << c.state;
    }
    loop->Step();
    EXPECT_TRUE(Engine::CameraPermission::Current().IsGranted()) << "the answer came in the next frame";
}

TEST_F(AppStartUp, EndOfTheIntroRestoresTheLastPhotoAndVideo) {
    Start();
    // The code "P7" in the preferences is looked up in this row, and that is where the expected
    // ImagePath comes from.
    Sql("INSERT INTO Gallery (Code, ImagePath, Deleted) VALUES ('P7', 'P7.jpg', 0)");
    auto& prefs = Engine::Preferences::Current();
    prefs.SetString("FotoCode", "P7");
    prefs.SetString("FrameName", "frame7.mp4");
    prefs.SetString("TrailerName", "trailer.mp4");
    prefs.SetString("VideoName", "video.mp4");
    Restart();
    RunToHome();
    ASSERT_NE(Globals::LastARFoto, nullptr);
    EXPECT_EQ(Globals::LastARFoto->ImagePath(), "P7.jpg");
    EXPECT_EQ(Globals::FrameName, "frame7.mp4");
    EXPECT_EQ(Globals::TrailerName, "trailer.mp4");
    EXPECT_EQ(Globals::VideoName, "video.mp4");
}

TEST_F(AppStartUp, IntroWithoutAPhotoCodeRestoresOnlyTheVideoNames) {
    Start();
    // A frame name is stored but no photo code. The frame name therefore stays empty after the
    // intro, while the video name is restored without needing a code.
    Engine::Preferences::Current().SetString("FrameName", "frame7.mp4");
    Engine::Preferences::Current().SetString("VideoName", "video.mp4");
    Restart();
    RunToHome();
    EXPECT_EQ(Globals::LastARFoto, nullptr);
    EXPECT_EQ(Globals::FrameName, "");
    EXPECT_EQ(Globals::TrailerName, "");
    EXPECT_EQ(Globals::VideoName, "video.mp4");
}

TEST_F(AppStartUp, TestScriptStoresARowOnceTheDatabaseIsAvailable) {
    WriteFile(install / "screens" / "Diagnostics.json", R"({"objects": [
        {"name": "Probe", "components": [{"type": "TestScript"}]}]})");
    Start();
    ASSERT_EQ(Rows("SELECT ID FROM Test"), 0u);
    // Loading the screen is enough to store the row when the database is available; no frame has
    // to run.
    ASSERT_TRUE(loop->LoadScreenNow("Diagnostics"));
    EXPECT_EQ(Rows("SELECT ID FROM Test"), 1u);

    // With the database not yet available it waits, checking once a frame.
    ActiveDB::DbAvailable = false;
    ASSERT_TRUE(loop->LoadScreenNow("Diagnostics"));
    loop->Step(5);
    EXPECT_EQ(Rows("SELECT ID FROM Test"), 1u);
    // One frame after the flag comes back there is exactly one more row, so the five waiting
    // frames did not pile up inserts.
    ActiveDB::DbAvailable = true;
    loop->Step();
    EXPECT_EQ(Rows("SELECT ID FROM Test"), 2u);
}

} // namespace
