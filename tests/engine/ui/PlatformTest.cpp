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

struct PlatformFixture : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;
    void SetUp() override { Settings::Clear(); }
    void TearDown() override { Settings::Clear(); }
};

using EnginePreferences = PlatformFixture;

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
        Preferences prefs(installation.Data() / "preferences.json");
        prefs.SetInt("InfoPanel", 1);
        prefs.SetString("VideoName", "clip \"one\".mp4");
        prefs.SetString("TrailerName", "gone");
        prefs.DeleteKey("TrailerName");
    }
    Preferences again(installation.Data() / "preferences.json");
    EXPECT_EQ(again.GetInt("InfoPanel"), 1);
    EXPECT_EQ(again.GetString("VideoName"), "clip \"one\".mp4");
    EXPECT_FALSE(again.HasKey("TrailerName"));
    EXPECT_EQ(again.Describe(), "InfoPanel = 1\nVideoName = \"clip \\\"one\\\".mp4\"\n");
    EXPECT_FALSE(std::filesystem::exists(installation.Data() / "preferences.json.tmp"));
}

TEST_F(EnginePreferences, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    const auto file = installation.Data() / "preferences.json";
    const char* damaged[] = {"{\"InfoPanel\": 1", "[1, 2]", "{\"InfoPanel\": 1.5}", "{\"A\": [1]}"};
    for (const char* text : damaged) {
        WriteFile(file, text);
        LogCapture log;
        Preferences prefs(file);
        EXPECT_EQ(prefs.GetInt("InfoPanel"), 0) << text;
        EXPECT_EQ(ReadFile(installation.Data() / "preferences.json.damaged"), text);
        EXPECT_EQ(log.Messages(LogLevel::Warning),
                  (std::vector<std::string>{"The preferences file " + file.string() + " is damaged; it was kept as " +
                                            file.string() + ".damaged and the preferences start empty"}));
    }
}

TEST_F(EnginePreferences, DamagedFileThatCannotBeKeptAsideSaysSo) {
    const auto file = installation.Data() / "preferences.json";
    WriteFile(file, "{\"InfoPanel\": ");
    WriteFile(installation.Data() / "preferences.json.damaged" / "in the way", "x");
    LogCapture log;
    Preferences prefs(file);
    EXPECT_EQ(prefs.GetInt("InfoPanel"), 0);
    ASSERT_EQ(log.Messages(LogLevel::Warning).size(), 1u);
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
        prefs.SetString("FotoCode", "AB\xff\xfe" "C");
        prefs.SetInt("Key\xc3", 7);
        EXPECT_EQ(prefs.GetString("FotoCode"), "AB\xef\xbf\xbd\xef\xbf\xbd" "C");
        EXPECT_EQ(prefs.GetInt("Key\xc3"), 7);
        prefs.SetString("VideoName", "clip.mp4");
        EXPECT_EQ(prefs.Describe(), "FotoCode = \"AB\xef\xbf\xbd\xef\xbf\xbd" "C\"\nKey\xef\xbf\xbd = 7\nVideoName = \"clip.mp4\"\n");
    }
    Preferences again(file);
    EXPECT_EQ(again.GetString("VideoName"), "clip.mp4") << "later changes are still written";
    EXPECT_EQ(again.GetString("FotoCode"), "AB\xef\xbf\xbd\xef\xbf\xbd" "C");
}

TEST_F(EnginePreferences, WholeNumbersBeyondIntReadAsTheFallback) {
    const auto file = installation.Data() / "preferences.json";
    WriteFile(file, R"({"Big": 5000000000, "Huge": 18446744073709551615, "Low": -2147483649,
                        "Max": 2147483647, "Min": -2147483648})");
    Preferences prefs(file);
    EXPECT_EQ(prefs.GetInt("Big", -1), -1);
    EXPECT_EQ(prefs.GetInt("Huge", -1), -1);
    EXPECT_EQ(prefs.GetInt("Low", -1), -1);
    EXPECT_EQ(prefs.GetInt("Max"), 2147483647);
    EXPECT_EQ(prefs.GetInt("Min"), -2147483647 - 1);
}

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

    Device::SetOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(Device::CurrentScreenOrientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Device::ScreenWidth(), 1920);
    Device::SetOrientation(DeviceOrientation::FaceUp); // flat: the screen stays
    EXPECT_EQ(Device::ScreenWidth(), 1920);

    Device::SetOrientation(DeviceOrientation::Portrait);
    Device::SetAutorotateToLandscapeLeft(false);
    Device::SetAutorotateToLandscapeRight(false);
    Device::SetOrientation(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(Device::Orientation(), DeviceOrientation::LandscapeRight);
    EXPECT_EQ(Device::CurrentScreenOrientation(), ScreenOrientation::Portrait);
    EXPECT_EQ(Device::ScreenWidth(), 1080);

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
    for (const double bad : {1e10, -5.0, 0.0, 719.5}) {
        Settings::SetNumber("ScreenWidth", bad);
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
    album.SaveVideo(installation.Data() / "Images" / "ABC.jpg", "Tavolark", "clip.mp4");
    EXPECT_EQ(ReadFile(installation.Data() / "Pictures" / "Tavolark" / "ABC.jpg"), "jpeg bytes");
    EXPECT_EQ(ReadFile(installation.Data() / "Pictures" / "Tavolark" / "clip.mp4"), "jpeg bytes");
    // The user's own, as the photos in the media folder are.
    namespace fs = std::filesystem;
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
    EXPECT_FALSE(std::filesystem::exists(pictures / "escape.jpg"));
}

using EngineShareSheet = PlatformFixture;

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
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() + "'\n");
    chmod(script.c_str(), 0755);
    WriteFile(installation.Data() / "a b.jpg", "x");
    CommandShareSheet sheet(script.string());
    sheet.Share({{installation.Data() / "a b.jpg"}, "My AR Experience!; rm -rf /", ""});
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
    EXPECT_TRUE(broken.Shared().empty());
}

using EngineBrowser = PlatformFixture;

TEST_F(EngineBrowser, OpensWebAddressesOnly) {
    auto& browser = dynamic_cast<CommandBrowser&>(Browser::Current());
    browser.Open("https://127.0.0.1/terms");
    EXPECT_THROW(browser.Open("file:///etc/passwd"), std::invalid_argument);
    EXPECT_THROW(browser.Open("javascript:alert(1)"), std::invalid_argument);
    EXPECT_EQ(browser.Opened(), (std::vector<std::string>{"https://127.0.0.1/terms"}));
    CommandBrowser missing("/nonexistent/browser");
    EXPECT_THROW(missing.Open("http://127.0.0.1/"), std::runtime_error);
}

using EngineVideoPlayer = PlatformFixture;

TEST_F(EngineVideoPlayer, ReadsTheDurationFromTheBoxes) {
    struct Case {
        std::string bytes;
        std::optional<double> duration;
    };
    const Case cases[] = {
        {EngineTest::Mp4Bytes(1000, 3000), 3.0},
        {EngineTest::Mp4Bytes(600, 900, 1), 1.5},
        {EngineTest::Mp4Bytes(0, 900), std::nullopt},
        {EngineTest::Mp4Bytes(1000, 0xFFFFFFFFu), std::nullopt},
        {EngineTest::Mp4Bytes(1000, 3000).substr(0, 40), std::nullopt},
        {"\xFF\xD8\xFF\xE0 not a video", std::nullopt},
        {"", std::nullopt},
        {std::string("\0\0\0\x01" "ftyp", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        WriteFile(installation.Data() / "v.mp4", c.bytes);
        EXPECT_EQ(ReadMp4Duration(installation.Data() / "v.mp4"), c.duration) << c.bytes.size();
    }
    EXPECT_EQ(ReadMp4Duration(installation.Data() / "missing.mp4"), std::nullopt);
}

TEST_F(EngineVideoPlayer, MalformedBoxSizesAreNeverReadPastTheirSpace) {
    auto be = [](unsigned long long value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    };
    const std::string ftyp = be(20, 4) + "ftypisom" + be(512, 4) + "mp41";
    // version 0, flags, creation, modification, timescale 1000, duration 2000
    const std::string mvhdContent = std::string(4, '\0') + be(0, 4) + be(0, 4) + be(1000, 4) + be(2000, 4);
    const std::string mvhd = be(8 + mvhdContent.size(), 4) + "mvhd" + mvhdContent;
    const std::string moov = be(8 + mvhd.size(), 4) + "moov" + mvhd;
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<double> duration;
    };
    const Case cases[] = {
        {"well formed", ftyp + moov, 2.0},
        {"moov to the end of the file (size 0)", ftyp + be(0, 4) + "moov" + mvhd, 2.0},
        {"moov with a 64-bit size", ftyp + be(1, 4) + "moov" + be(16 + mvhd.size(), 8) + mvhd, 2.0},
        {"ftyp larger than the file", be(4000, 4) + "ftypisom" + be(512, 4) + "mp41" + moov, std::nullopt},
        {"ftyp smaller than its header", be(7, 4) + "ftypisom" + be(512, 4) + "mp41" + moov, std::nullopt},
        {"moov larger than the file", ftyp + be(0xFFFFFFFFu, 4) + "moov" + mvhd, std::nullopt},
        {"moov with a huge 64-bit size", ftyp + be(1, 4) + "moov" + be(~0ULL, 8) + mvhd, std::nullopt},
        {"64-bit size smaller than its header", ftyp + be(1, 4) + "moov" + be(15, 8) + mvhd, std::nullopt},
        {"64-bit size cut short", ftyp + be(1, 4) + "moov" + be(0, 4), std::nullopt},
        {"mvhd beyond its moov", ftyp + be(8 + 8, 4) + "moov" + mvhd, std::nullopt},
        {"mvhd too short for its fields", ftyp + be(8 + 8 + 12, 4) + "moov" + be(8 + 12, 4) + "mvhd" + mvhdContent.substr(0, 12),
         std::nullopt},
        {"version 1 mvhd too short", ftyp + be(8 + 8 + 24, 4) + "moov" + be(8 + 24, 4) + "mvhd" + "\x01" + mvhdContent.substr(1) + be(0, 4),
         std::nullopt},
        {"unknown mvhd version", ftyp + be(8 + mvhd.size(), 4) + "moov" + mvhd.substr(0, 8) + "\x02" + mvhdContent.substr(1),
         std::nullopt},
        {"moov before ftyp", moov + ftyp, std::nullopt},
        {"no moov", ftyp + be(8, 4) + "mdat", std::nullopt},
        {"header cut short", ftyp + be(100, 4) + "mo", std::nullopt},
    };
    for (const Case& c : cases) {
        WriteFile(installation.Data() / "v.mp4", c.bytes);
        EXPECT_EQ(ReadMp4Duration(installation.Data() / "v.mp4"), c.duration) << c.what;
    }
}

TEST_F(EngineVideoPlayer, PlaysItsDurationOfEngineTimeThenEnds) {
    WriteFile(installation.Install() / "intro.mp4", EngineTest::Mp4Bytes(1000, 500));
    installation.AddScreen("Video", R"({"objects": [{"name": "Player", "components": [
        {"type": "VideoPlayer", "settings": {"url": "intro.mp4", "playOnAwake": true}}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Video"));
    auto* player = loop.CurrentScreen()->Get("Player").GetComponent<VideoPlayer>();
    std::vector<std::string> events;
    player->AddPreparedHandler([&](VideoPlayer&) { events.push_back("prepared@" + std::to_string(loop.FrameCount())); });
    player->AddEndHandler([&](VideoPlayer&) { events.push_back("end@" + std::to_string(loop.FrameCount())); });
    EXPECT_EQ(player->State(), "not prepared");
    loop.Step(); // prepared; playing from the next frame
    EXPECT_TRUE(player->IsPrepared());
    loop.Step(15);
    EXPECT_EQ(player->State(), "playing 0.25/0.50");
    loop.Step(20);
    EXPECT_EQ(events, (std::vector<std::string>{"prepared@1", "end@31"}));
    EXPECT_EQ(player->State(), "ended");
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(loop.CurrentScreen()->Describe(), "screen: Video\nPlayer object [VideoPlayer: ended]\n");
}

TEST_F(EngineVideoPlayer, LoopsAndPauses) {
    WriteFile(installation.Data() / "frame.mp4", EngineTest::Mp4Bytes(60, 30));
    installation.AddScreen("Empty", R"({"objects": []})");
    ASSERT_TRUE(loop.LoadScreenNow("Empty"));
    auto& player = loop.CurrentScreen()->CreateObject("P").AddComponent<VideoPlayer>();
    int ends = 0;
    player.AddEndHandler([&](VideoPlayer&) { ++ends; });
    player.SetUrl(installation.Data() / "frame.mp4");
    player.IsLooping = true;
    loop.Step(); // Start plays on awake: prepared in this frame, playing from the next
    EXPECT_TRUE(player.IsPrepared());
    loop.Step(75);
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(player.IsPlaying());
    player.Pause();
    loop.Step(60);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(player.State(), "paused 0.25/0.50");
    player.Stop();
    EXPECT_EQ(player.State(), "prepared");
}

TEST_F(EngineVideoPlayer, VideoShorterThanAFrameLoopsOnceAFrame) {
    installation.AddScreen("Empty", R"({"objects": []})");
    ASSERT_TRUE(loop.LoadScreenNow("Empty"));
    for (const unsigned duration : {1u, 0u}) { // 1/1000 s, and no length at all
        WriteFile(installation.Data() / "short.mp4", EngineTest::Mp4Bytes(1000, duration));
        auto& player = loop.CurrentScreen()->CreateObject("P" + std::to_string(duration)).AddComponent<VideoPlayer>();
        int ends = 0;
        player.AddEndHandler([&](VideoPlayer&) { ++ends; });
        player.SetUrl(installation.Data() / "short.mp4");
        player.IsLooping = true;
        loop.Step();
        loop.Step(100);
        EXPECT_EQ(ends, 100) << duration;
        EXPECT_TRUE(player.IsPlaying()) << duration;
        EXPECT_LT(player.Position(), 0.001 + 1e-12) << duration;
        player.Stop();
    }
}

TEST_F(EngineVideoPlayer, FileThatIsNotAnMp4IsNeverPrepared) {
    WriteFile(installation.Data() / "photo.mp4", "\xFF\xD8\xFF\xE0 a JPEG really");
    installation.AddScreen("Empty", R"({"objects": [{"name": "P", "components": [{"type": "VideoPlayer"}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Empty"));
    auto* player = loop.CurrentScreen()->Get("P").GetComponent<VideoPlayer>();
    bool prepared = false;
    player->AddPreparedHandler([&](VideoPlayer&) { prepared = true; });
    player->SetUrl(installation.Data() / "photo.mp4");
    LogCapture log;
    player->Play();
    loop.Step(30);
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"VideoPlayer of \"P\" cannot prepare " +
                                        (installation.Data() / "photo.mp4").string() + ": not an MP4 file"}));

    player->SetUrl(installation.Data() / "gone.mp4");
    LogCapture missing;
    player->Prepare();
    loop.Step();
    EXPECT_FALSE(player->IsPrepared());
    EXPECT_EQ(missing.Messages(LogLevel::Error),
              (std::vector<std::string>{"VideoPlayer of \"P\" cannot prepare " +
                                        (installation.Data() / "gone.mp4").string() + ": no such file"}));
}

TEST_F(EngineVideoPlayer, FullScreenPlayerPlaysAnMp4AndSaysWhy) {
    WriteFile(installation.Data() / "full.mp4", EngineTest::Mp4Bytes(1000, 45000));
    WriteFile(installation.Data() / "photo.mp4", "\xFF\xD8\xFF\xE0 a JPEG really");
    const std::string folder = installation.Data().string();
    struct Case {
        std::string address;
        bool played;
        LogEntry line;
    };
    const Case cases[] = {
        {"file://" + folder + "/full.mp4", true,
         {LogLevel::Info, "Full-screen player: playing " + folder +
                              "/full.mp4 (45.00 s), black background, full controls, aspect fit"}},
        {folder + "/gone.mp4", false, {LogLevel::Error, "Full-screen player cannot play " + folder + "/gone.mp4: no such file"}},
        {"file://" + folder + "/photo.mp4", false,
         {LogLevel::Error, "Full-screen player cannot play " + folder + "/photo.mp4: not an MP4 file"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(PlayFullScreenMovie(c.address), c.played) << c.address;
        EXPECT_EQ(log.Entries(), std::vector<LogEntry>{c.line});
    }
}

TEST_F(EngineVideoPlayer, MadeByCodeItWaitsToBeToldAndSendsItsSoundToAnOutput) {
    WriteFile(installation.Data() / "trailer.mp4", EngineTest::Mp4Bytes(1000, 8000));
    installation.AddScreen("Empty", R"({"objects": []})");
    ASSERT_TRUE(loop.LoadScreenNow("Empty"));
    ScreenObject& object = loop.CurrentScreen()->CreateObject("Trailer");
    auto& sound = object.AddComponent<AudioSource>();
    sound.PlayOnAwake = false;
    auto& player = object.AddComponent<VideoPlayer>();
    player.PlayOnAwake = false;
    player.SetUrl(installation.Data() / "trailer.mp4");
    player.SetAudioOutput(&sound);
    loop.Step(3);
    EXPECT_EQ(player.State(), "not prepared");
    EXPECT_EQ(sound.State(), "paused");
    EXPECT_EQ(player.AudioOutput(), &sound);
}

using EngineAnimator = PlatformFixture;

TEST_F(EngineAnimator, TriggersChooseTheClip) {
    installation.AddScreen("Menu", R"({"objects": [{"name": "Menu", "type": "panel", "components": [
        {"type": "Animator", "settings": {"Triggers": ["MoveIn", "MoveOut"]}}]},
        {"name": "Open", "type": "button", "text": "Menu",
         "onClick": {"object": "Menu", "component": "Animator", "operation": "SetTrigger", "argument": "MoveIn"}}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Menu"));
    auto* animator = loop.CurrentScreen()->Get("Menu").GetComponent<Animator>();
    loop.Tap("Open");
    LogCapture log;
    animator->SetTrigger("Spin");
    animator->SetTrigger("MoveOut");
    EXPECT_EQ(animator->FiredTriggers(), (std::vector<std::string>{"MoveIn", "MoveOut"}));
    EXPECT_EQ(log.Messages(LogLevel::Warning), (std::vector<std::string>{"Animator of \"Menu\": no trigger \"Spin\""}));
    EXPECT_EQ(loop.CurrentScreen()->Describe(),
              "screen: Menu\nMenu panel [Animator: MoveOut]\nOpen button \"Menu\"\n");
}

} // namespace
