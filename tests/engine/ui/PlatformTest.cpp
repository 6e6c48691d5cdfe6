/*
 * Checks the engine's preferences, device state, input, camera permission, photo album, sharing,
 * browser and animator against an installation set up for each test. The suite names are aliases
 * of one fixture, so all tests start alike: settings cleared, an installation in place and a frame
 * loop ready to step. Key presses, input events and the answer to a permission request wait in a
 * queue, so those tests push or request first, call Step, and look afterwards. Services that work
 * on files are judged by what they leave on disk, and many failures by the wording of the error or
 * warning.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "engine/Animator.h"
#include "engine/Browser.h"
#include "engine/CameraPermission.h"
#include "engine/Device.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "engine/Platform.h"
#include "engine/Preferences.h"
#include "engine/Settings.h"
#include "engine/ShareSheet.h"
#include "engine/VideoPlayer.h"

using namespace Engine;
using EngineTest::ReadFile;
using EngineTest::WriteFile;

namespace {

// Members are built in the order written and destroyed in reverse, so the installation is there
// before the loop and outlasts it. Googletest makes a new fixture for each test, but Settings is
// reached through static calls and would carry values into the next one, so it is cleared on both
// sides of the test body.
struct PlatformFixture : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;
    void SetUp() override { Settings::Clear(); }
    void TearDown() override { Settings::Clear(); }
};

using EnginePreferences = PlatformFixture;

// Reading an absent key gives a neutral value and must not create the key, which is why HasKey is
// asked after GetInt. The shared store has to use the file in this test's own installation, which
// the last check confirms.
TEST_F(EnginePreferences, AbsentKeysReadZeroAndEmpty) {
    Preferences& prefs = Preferences::Current();
    EXPECT_EQ(prefs.GetInt("InfoPanel"), 0);
    EXPECT_EQ(prefs.GetString("FotoCode"), "");
    EXPECT_FALSE(prefs.HasKey("InfoPanel"));
    prefs.SetString("FotoCode", "ABC");
    EXPECT_EQ(prefs.GetInt("FotoCode"), 0) << "a text under the key reads 0 as a number";
    EXPECT_EQ(prefs.File(), installation.Data() / "preferences.json");
}

TEST_F(EnginePreferences, ValuesSurviveARestart) {
    {
        // The inner scope ends the first store before the second one opens the same path, so the
        // values checked below can only have come through the file.
        Preferences prefs(installation.Data() / "preferences.json");
        prefs.SetInt("InfoPanel", 1);
        // Quotes inside the text must be escaped when written and restored when read. Describe
        // escapes them too, so its expected text below holds a backslash before each inner quote.
        prefs.SetString("VideoName", "clip \"one\".mp4");
        prefs.SetString("TrailerName", "gone");
        prefs.DeleteKey("TrailerName");
    }
    Preferences again(installation.Data() / "preferences.json");
    EXPECT_EQ(again.GetInt("InfoPanel"), 1);
    EXPECT_EQ(again.GetString("VideoName"), "clip \"one\".mp4");
    EXPECT_FALSE(again.HasKey("TrailerName"));
    EXPECT_EQ(again.Describe(), "InfoPanel = 1\nVideoName = \"clip \\\"one\\\".mp4\"\n");
    // No temporary file may stay beside the store once its changes are written.
    EXPECT_FALSE(std::filesystem::exists(installation.Data() / "preferences.json.tmp"));
}

TEST_F(EnginePreferences, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    const auto file = installation.Data() / "preferences.json";
    // Four ways to be damaged: JSON cut off before its closing brace, a list where an object is
    // needed, a number with a fraction, and a value that is a list. The last two are valid JSON,
    // so parsing alone is not enough to accept a file.
    const char* damaged[] = {"{\"InfoPanel\": 1", "[1, 2]", "{\"InfoPanel\": 1.5}", "{\"A\": [1]}"};
    for (const char* text : damaged) {
        WriteFile(file, text);
        // The capture has to exist before the store opens the file, or the warning would be
        // missed. A new one in each round also lets the check demand exactly one warning.
        LogCapture log;
        Preferences prefs(file);
        EXPECT_EQ(prefs.GetInt("InfoPanel"), 0) << text;
        // The kept copy must hold the damaged text byte for byte. From the second round on, a copy
        // from the round before is already there and has to be replaced.
        EXPECT_EQ(ReadFile(installation.Data() / "preferences.json.damaged"), text);
        EXPECT_EQ(log.Messages(LogLevel::Warning),
                  (std::vector<std::string>{"The preferences file " + file.string() + " is damaged; it was kept as " +
                                            file.string() + ".damaged and the preferences start empty"}));
    }
}

TEST_F(EnginePreferences, DamagedFileThatCannotBeKeptAsideSaysSo) {
    const auto file = installation.Data() / "preferences.json";
    WriteFile(file, "{\"InfoPanel\": ");
    // Writing a file below this path turns "preferences.json.damaged" into a folder with something
    // in it, so the damaged file cannot be moved to that name. The store must still open empty and
    // report the failure.
    WriteFile(installation.Data() / "preferences.json.damaged" / "in the way", "x");
    LogCapture log;
    Preferences prefs(file);
    EXPECT_EQ(prefs.GetInt("InfoPanel"), 0);
    // An ASSERT, because the next check indexes the first message and must not run on an empty
    // list.
    ASSERT_EQ(log.Messages(LogLevel::Warning).size(), 1u);
    // rfind with position 0 finds the text only at the very start, so a result of 0 means "begins
    // with". The reason that follows the opening bracket is left open, as its wording depends on
    // the system.
    EXPECT_EQ(log.Messages(LogLevel::Warning)[0].rfind("The preferences file " + file.string() +
                                                           " is damaged and could not be kept as " + file.string() +
                                                           ".damaged (",
                                                       0),
              0u)
        << log.Messages(LogLevel::Warning)[0];
}

TEST_F(EnginePreferences, TextsThatAreNotUtf8AreKeptWithReplacementCharacters) {
    const auto file = installation.Data() / "preferences.json";
    {
        Preferences prefs(file);
        // The literal is split before the C because a hex escape takes in every hex digit that
        // follows, and C is one. The bytes ff and fe can't occur in UTF-8, and each becomes its
        // own replacement character, ef bf bd.
        prefs.SetString("FotoCode", "AB\xff\xfe" "C");
        prefs.SetInt("Key\xc3", 7);
        EXPECT_EQ(prefs.GetString("FotoCode"), "AB\xef\xbf\xbd\xef\xbf\xbd" "C");
        // The key ends in the first byte of a two-byte character with nothing after it. It is
        // stored with a replacement character, as Describe shows below, yet asking with the
        // original bytes must still find the 7.
        EXPECT_EQ(prefs.GetInt("Key\xc3"), 7);
        prefs.SetString("VideoName", "clip.mp4");
        EXPECT_EQ(prefs.Describe(), "FotoCode = \"AB\xef\xbf\xbd\xef\xbf\xbd" "C\"\nKey\xef\xbf\xbd = 7\nVideoName = \"clip.mp4\"\n");
    }
    // A text that could not be written as JSON would block every later save, so the value set
    // after the bad ones is the one that proves the file is still being written.
    Preferences again(file);
    EXPECT_EQ(again.GetString("VideoName"), "clip.mp4") << "later changes are still written";
    EXPECT_EQ(again.GetString("FotoCode"), "AB\xef\xbf\xbd\xef\xbf\xbd" "C");
}

// Whole numbers outside int don't make the file damaged; they just can't be returned by GetInt.
// Big is beyond 32 bits, Huge is the largest unsigned 64-bit number, and Low is one below the
// smallest int. The fallback -1 tells this case from a plain 0, and Max and Min show that both
// limits themselves still read correctly.
TEST_F(EnginePreferences, WholeNumbersBeyondIntReadAsTheFallback) {
    const auto file = installation.Data() / "preferences.json";
    WriteFile(file, R"({"Big": 5000000000, "Huge": 18446744073709551615, "Low": -2147483649,
                        "Max": 2147483647, "Min": -2147483648})");
    Preferences prefs(file);
    EXPECT_EQ(prefs.GetInt("Big", -1), -1);
    EXPECT_EQ(prefs.GetInt("Huge", -1), -1);
    EXPECT_EQ(prefs.GetInt("Low", -1), -1);
    EXPECT_EQ(prefs.GetInt("Max"), 2147483647);
    // Written as a subtraction because 2147483648 without its sign doesn't fit an int.
    EXPECT_EQ(prefs.GetInt("Min"), -2147483647 - 1);
}

// A regular file stands where the parent folder would have to be, so the folder can't be made.
// Opening the store there is allowed; the error comes from the first change, which has to be
// written.
TEST_F(EnginePreferences, FileInTheWayOfTheFolderIsAnError) {
    WriteFile(installation.Data() / "blocker", "x");
    Preferences prefs(installation.Data() / "blocker" / "preferences.json");
    EXPECT_THROW(prefs.SetInt("InfoPanel", 1), PreferencesError);
}

using EngineDevice = PlatformFixture;

TEST_F(EngineDevice, ScreenFollowsTheDeviceWhereAllowed) {
    EXPECT_EQ(Device::Orientation(), DeviceOrientation::Portrait);
    EXPECT_EQ(Device::ScreenWidth(), 1080);
    EXPECT_EQ(Device::ScreenHeight(), 1920);

    // Turning the device swaps the sides: 1080 x 1920 becomes 1920 wide. A flat position such as
    // FaceUp says nothing about which side is up, so the last screen orientation stays.
    Device::SetOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(Device::CurrentScreenOrientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Device::ScreenWidth(), 1920);
    Device::SetOrientation(DeviceOrientation::FaceUp); // flat: the screen stays
    EXPECT_EQ(Device::ScreenWidth(), 1920);

    // Back to portrait before landscape is forbidden, so that the refused turn has a portrait
    // screen to stay on. After it the device reports LandscapeRight while the screen keeps
    // Portrait and its width of 1080.
    Device::SetOrientation(DeviceOrientation::Portrait);
    Device::SetAutorotateToLandscapeLeft(false);
    Device::SetAutorotateToLandscapeRight(false);
    Device::SetOrientation(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(Device::Orientation(), DeviceOrientation::LandscapeRight);
    EXPECT_EQ(Device::CurrentScreenOrientation(), ScreenOrientation::Portrait);
    EXPECT_EQ(Device::ScreenWidth(), 1080);

    // Allowing the direction must turn the screen at once, without another SetOrientation. Setting
    // the screen orientation directly then overrides the device, which still lies in landscape.
    Device::SetAutorotateToLandscapeRight(true);
    EXPECT_EQ(Device::ScreenWidth(), 1920) << "allowed again while the device lies that way";
    Device::SetScreenOrientation(ScreenOrientation::Portrait);
    EXPECT_EQ(Device::ScreenWidth(), 1080);
    EXPECT_EQ(DeviceOrientationName(DeviceOrientation::PortraitUpsideDown), "PortraitUpsideDown");
    EXPECT_EQ(DeviceOrientationFromNumber(7), std::nullopt);
}

TEST_F(EngineDevice, ScreenSizeSettingsOutsideWholePixelsAreRefused) {
    Settings::SetNumber("ScreenWidth", 720);
    Settings::SetNumber("ScreenHeight", 1280);
    EXPECT_EQ(Device::ScreenWidth(), 720);
    EXPECT_EQ(Device::ScreenHeight(), 1280);
    // Too large, negative, zero and fractional. SetNumber accepts them all; the refusal comes when
    // the width is read, so that is the call inside the try.
    for (const double bad : {1e10, -5.0, 0.0, 719.5}) {
        Settings::SetNumber("ScreenWidth", bad);
        // The message shows the number as a stream prints it by default, so 1e10 has to appear as
        // 1e+10. Building the expected text the same way keeps the two alike.
        std::ostringstream text;
        text << bad;
        try {
            Device::ScreenWidth();
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The setting \"ScreenWidth\" must be a whole number of pixels from 1 to 100000, not " + text.str());
        }
    }
}

// A key change is queued until the next Step. GetKey then stays true for as long as the key is
// held, while GetKeyDown is true just in the frame where the press arrived.
TEST_F(EngineDevice, BackKeyHeldFromTheNextFrame) {
    Input::SetKey(Key::Back, true);
    EXPECT_FALSE(Input::GetKey(Key::Back));
    loop.Step();
    EXPECT_TRUE(Input::GetKey(Key::Back));
    EXPECT_TRUE(Input::GetKeyDown(Key::Back));
    loop.Step();
    EXPECT_TRUE(Input::GetKey(Key::Back));
    EXPECT_FALSE(Input::GetKeyDown(Key::Back));
    Input::SetKey(Key::Back, false);
    loop.Step();
    EXPECT_FALSE(Input::GetKey(Key::Back));
}

TEST_F(EngineDevice, InputEventsArriveInTheNextFrameInTheOrderPushed) {
    Input::Push(PointerEvent{PointerAction::Down, 10, 20});
    Input::Push(DecodedTextEvent{"https://qr.example/a b"});
    Input::Push(PointerEvent{PointerAction::Scroll, 10, 20, 0, -120});
    EXPECT_TRUE(Input::Events().empty()) << "not before the next frame";
    loop.Step();
    ASSERT_EQ(Input::Events().size(), 3u);
    // EventsOf picks the events of one type and keeps their order: the scroll was pushed third but
    // is the second pointer event, so it is found at index 1.
    const auto pointers = Input::EventsOf<PointerEvent>();
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].Action, PointerAction::Down);
    EXPECT_EQ(pointers[0].X, 10);
    EXPECT_EQ(pointers[1].Action, PointerAction::Scroll);
    EXPECT_EQ(pointers[1].DeltaY, -120);
    ASSERT_EQ(Input::EventsOf<DecodedTextEvent>().size(), 1u);
    EXPECT_EQ(Input::EventsOf<DecodedTextEvent>()[0].Text, "https://qr.example/a b");
    loop.Step();
    EXPECT_TRUE(Input::Events().empty()) << "an event belongs to one frame";
}

// Were only the state at the end of the frame looked at, a quick press would be lost, since the
// key is up again by then. The frame that holds both events must report the key as down and held,
// and the frame after it as released. The last press checks that the release was really taken in,
// as it has to count as a new one.
TEST_F(EngineDevice, APressDownAndUpWithinOneFrameCountsForThatFrame) {
    Input::Push(KeyEvent{Key::Back, true});
    Input::Push(KeyEvent{Key::Back, false});
    loop.Step();
    EXPECT_TRUE(Input::GetKeyDown(Key::Back));
    EXPECT_TRUE(Input::GetKey(Key::Back));
    EXPECT_EQ(Input::EventsOf<KeyEvent>().size(), 2u);
    loop.Step();
    EXPECT_FALSE(Input::GetKey(Key::Back)) << "up by the end of that frame";
    EXPECT_FALSE(Input::GetKeyDown(Key::Back));
    Input::Push(KeyEvent{Key::Back, true});
    loop.Step();
    EXPECT_TRUE(Input::GetKeyDown(Key::Back));
}

using EngineCameraPermission = PlatformFixture;

// With no "CameraPermission" setting there is no permission to ask for. IsGranted is then true, so
// a caller that checks it alone can go on.
TEST_F(EngineCameraPermission, LinuxHasNone) {
    CameraPermission& camera = CameraPermission::Current();
    EXPECT_FALSE(camera.Exists());
    EXPECT_TRUE(camera.IsGranted());
}

TEST_F(EngineCameraPermission, RequestIsAnsweredInTheNextFrame) {
    Settings::SetText("CameraPermission", "denied");
    Settings::SetText("CameraPermissionAnswer", "granted");
    CameraPermission& camera = CameraPermission::Current();
    EXPECT_TRUE(camera.Exists());
    EXPECT_FALSE(camera.IsGranted());
    // The request must not change the answer while the caller is still running; the configured
    // answer "granted" replaces "denied" during the next Step.
    camera.Request();
    EXPECT_FALSE(camera.IsGranted());
    loop.Step();
    EXPECT_TRUE(camera.IsGranted());
    EXPECT_EQ(camera.Requests(), 1);
}

using EnginePhotoAlbum = PlatformFixture;

TEST_F(EnginePhotoAlbum, SavesIntoAFolderPerAlbum) {
    WriteFile(installation.Data() / "Images" / "ABC.jpg", "jpeg bytes");
    PhotoAlbum& album = PhotoAlbum::Current();
    EXPECT_EQ(album.CheckPermission(), AlbumPermission::Granted);
    album.SaveImage(installation.Data() / "Images" / "ABC.jpg", "Tavolark", "ABC.jpg");
    // The same JPEG serves as the video, since saving copies the bytes under the new name without
    // looking at what they are.
    album.SaveVideo(installation.Data() / "Images" / "ABC.jpg", "Tavolark", "clip.mp4");
    EXPECT_EQ(ReadFile(installation.Data() / "Pictures" / "Tavolark" / "ABC.jpg"), "jpeg bytes");
    EXPECT_EQ(ReadFile(installation.Data() / "Pictures" / "Tavolark" / "clip.mp4"), "jpeg bytes");
    // The user's own, as the photos in the media folder are.
    namespace fs = std::filesystem;
    // Masking with perms::all leaves the nine read, write and execute bits. The folder must come
    // out as 0700 and the file as 0600, whatever the umask of the process would have allowed.
    EXPECT_EQ(fs::status(installation.Data() / "Pictures" / "Tavolark").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(installation.Data() / "Pictures" / "Tavolark" / "ABC.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(AlbumPermissionName(AlbumPermission::ShouldAsk), "ShouldAsk");
}

TEST_F(EnginePhotoAlbum, FailuresSayWhy) {
    WriteFile(installation.Data() / "a.jpg", "x");
    const auto pictures = installation.Data() / "Pictures";
    FolderPhotoAlbum album(pictures);
    FolderPhotoAlbum denied(pictures, AlbumPermission::Denied);
    struct Case {
        FolderPhotoAlbum* album;
        std::filesystem::path file;
        std::string albumName;
        std::string fileName;
        std::string message;
    };
    // Each case breaks one thing and keeps the rest valid, so the message must come from that one
    // check: a missing source, a file name with a folder in it, an album name that leads upwards,
    // and a refused permission.
    const Case cases[] = {
        {&album, installation.Data() / "missing.jpg", "Tavolark", "m.jpg",
         "File not found: " + (installation.Data() / "missing.jpg").string()},
        {&album, installation.Data() / "a.jpg", "Tavolark", "../escape.jpg", "Not a file name: \"../escape.jpg\""},
        {&album, installation.Data() / "a.jpg", "..", "a.jpg", "Not an album name: \"..\""},
        {&denied, installation.Data() / "a.jpg", "Tavolark", "a.jpg", "Permission to write to the photo album: Denied"},
    };
    for (const Case& c : cases) {
        try {
            c.album->SaveImage(c.file, c.albumName, c.fileName);
            ADD_FAILURE() << c.message;
        } catch (const AlbumError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // Joined without a check, Pictures/Tavolark/../escape.jpg would end up as Pictures/escape.jpg,
    // so that is where a stray file is looked for.
    EXPECT_FALSE(std::filesystem::exists(pictures / "escape.jpg"));
}

using EngineShareSheet = PlatformFixture;

// With no command configured, Share keeps the request in a list the test can read. The files are
// still checked, so a missing one throws here as well.
TEST_F(EngineShareSheet, RecordsWithoutACommand) {
    WriteFile(installation.Data() / "a.jpg", "x");
    ShareSheet::Current().Share({{installation.Data() / "a.jpg"}, "TAVOLARK", ""});
    auto& sheet = dynamic_cast<CommandShareSheet&>(ShareSheet::Current());
    EXPECT_EQ(sheet.Shared(), (std::vector<ShareRequest>{{{installation.Data() / "a.jpg"}, "TAVOLARK", ""}}));
    EXPECT_THROW(sheet.Share({{installation.Data() / "none.jpg"}, "x", ""}), ShareError);
}

TEST_F(EngineShareSheet, HandsTheRequestToTheCommand) {
    const auto script = installation.Data() / "share.sh";
    const auto record = installation.Data() / "shared.txt";
    // The script writes each argument it gets on a line of its own, which makes the split between
    // arguments visible in the record.
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() + "'\n");
    chmod(script.c_str(), 0755);
    WriteFile(installation.Data() / "a b.jpg", "x");
    CommandShareSheet sheet(script.string());
    sheet.Share({{installation.Data() / "a b.jpg"}, "My AR Experience!; rm -rf /", ""});
    // The subject, with its spaces and semicolon, must arrive as one argument and not be read by a
    // shell, and so must the file name with a space. The empty third field adds no argument, or
    // there would be a blank line. Reading the record straight away relies on Share waiting for
    // the command to end.
    EXPECT_EQ(ReadFile(record), "My AR Experience!; rm -rf /\n" + (installation.Data() / "a b.jpg").string() + "\n");

    const auto failing = installation.Data() / "fail.sh";
    WriteFile(failing, "#!/bin/sh\nexit 3\n");
    chmod(failing.c_str(), 0755);
    CommandShareSheet broken(failing.string());
    try {
        broken.Share({{}, "s", ""});
        ADD_FAILURE();
    } catch (const ShareError& error) {
        EXPECT_EQ(error.what(), "Sharing failed: " + failing.string() + " exited with status 3");
    }
    // A request goes into the list only if the command succeeded; this one ended with status 3.
    EXPECT_TRUE(broken.Shared().empty());
}

using EngineBrowser = PlatformFixture;

// An address with another scheme is refused before anything is opened and is not recorded. The
// last check uses an accepted scheme with a command that doesn't exist, and expects runtime_error.
// As invalid_argument doesn't derive from that, the two failures can't be confused.
TEST_F(EngineBrowser, OpensWebAddressesOnly) {
    auto& browser = dynamic_cast<CommandBrowser&>(Browser::Current());
    browser.Open("https://127.0.0.1/terms");
    EXPECT_THROW(browser.Open("file:///etc/passwd"), std::invalid_argument);
    EXPECT_THROW(browser.Open("javascript:alert(1)"), std::invalid_argument);
    EXPECT_EQ(browser.Opened(), (std::vector<std::string>{"https://127.0.0.1/terms"}));
    CommandBrowser missing("/nonexistent/browser");
    EXPECT_THROW(missing.Open("http://127.0.0.1/"), std::runtime_error);
}

using EngineAnimator = PlatformFixture;

TEST_F(EngineAnimator, TriggersChooseTheClip) {
    installation.AddScreen("Menu", R"({"objects": [{"name": "Menu", "type": "panel", "components": [
        {"type": "Animator", "settings": {"Triggers": ["MoveIn", "MoveOut"]}}]},
        {"name": "Open", "type": "button", "text": "Menu",
         "onClick": {"object": "Menu", "component": "Animator", "operation": "SetTrigger", "argument": "MoveIn"}}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Menu"));
    auto* animator = loop.CurrentScreen()->Get("Menu").GetComponent<Animator>();
    // The tap runs the button's onClick, which calls SetTrigger with "MoveIn" on the panel's
    // Animator. That is why "MoveIn" comes first in the fired list, though the test never sets it
    // itself.
    loop.Tap("Open");
    LogCapture log;
    // "Spin" is not among the declared triggers, so it is warned about and left out of the list.
    // Describe shows the trigger fired last, "MoveOut".
    animator->SetTrigger("Spin");
    animator->SetTrigger("MoveOut");
    EXPECT_EQ(animator->FiredTriggers(), (std::vector<std::string>{"MoveIn", "MoveOut"}));
    EXPECT_EQ(log.Messages(LogLevel::Warning), (std::vector<std::string>{"Animator of \"Menu\": no trigger \"Spin\""}));
    EXPECT_EQ(loop.CurrentScreen()->Describe(),
              "screen: Menu\nMenu panel [Animator: MoveOut]\nOpen button \"Menu\"\n");
}

} // namespace
