/*
 * Runs the photo and video loading screens against the sample service's local server and checks
 * what each run leaves behind. A test writes the served folder first, opens the screen with the
 * pieces of a scanned code, then steps the loop until the run settles or the next screen appears.
 * The outcome is read from the Gallery table, the media folder, the preferences, Globals, the log
 * and the server's request list. These all outlast a single run, so tests seed old values or clear
 * the request list before the run they measure.
 */
#include "LoadingFixture.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Preferences.h"
#include "helpers/DateTime.h"
#include "loading/LoadingScreens.h"
#include "photoservice/Sample.h"
#include "records/Gallery.h"
#include "services/Globals.h"
#include "support/Files.h"

namespace LoadingTest {
namespace {

using Engine::LogLevel;
using TavoLark::Globals;

// Opens LoadFoto with a single parameter, the photo folder. The other names a run needs come from
// the config.ini served in that folder.
class LoadingPhoto : public LoadingFixture {
protected:
    // A photo folder of the server: its config.ini, and the photo and frame named there.
    static void ServePhotoFolder(const std::string& folder, const std::string& config, const std::string& code,
                                 const std::string& frame) {
        // The config is written exactly as given, so a test can serve malformed text. It has to
        // name the same code and frame as the other arguments for a run to succeed.
        TestSupport::WriteFile(SampleService::Files() / "photos" / folder / "config.ini", config);
        PhotoService::WriteJpegPhoto(SampleService::Files() / "photos" / folder / (code + ".jpg"), 64, 48, 7);
        // Frames lie in one folder beside the photo folders, not inside them. The config gives the
        // bare name, so frame=F1 stands for frames/F1.mp4.
        PhotoService::WriteRideVideo(SampleService::Files() / "frames" / (frame + ".mp4"), 1.0, 64, 48, 1);
    }
    static std::string Preference(const std::string& key) { return Engine::Preferences::Current().GetString(key); }
};

// The doubled backslash puts a real backslash before each slash of the served date, as in
// 05\/07\/2023. The last line has no equals sign and must not stop the lines before it from
// counting.
const std::string EXAMPLE = "code=ABC123\nframe=F1\npark=North\nattraction=Slide\n"
                            "dateCreation=05\\/07\\/2023 10:00\nno key on this line\n";

TEST_F(LoadingPhoto, RecordsThePhotoAndRemembersItForTheARView) {
    ServePhotoFolder("abc", EXAMPLE, "ABC123", "F1");
    Engine::LogCapture log;
    Open("LoadFoto", {"abc"});
    ASSERT_TRUE(StepUntilSettled());
    ASSERT_TRUE(Shown("PanelOK"));
    EXPECT_FALSE(Shown("PanelNetworkError"));
    // The date is read month first and loses its time: 05\/07\/2023 10:00 becomes 2023-05-07.
    EXPECT_EQ(Rows("SELECT Code, Park, Attraction, Creation, ImagePath, Deleted FROM Gallery"),
              (std::vector<std::vector<std::string>>{{"ABC123", "North", "Slide", "2023-05-07", "ABC123.jpg", "0"}}));
    // The configuration is kept under its folder's name, abc_config.ini, so those of different
    // photo folders do not overwrite each other. The tn_ file is the photo's thumbnail.
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"ABC123.jpg", "F1.mp4", "abc_config.ini", "tn_ABC123.jpg"}));
    EXPECT_EQ(Preference("FrameName"), "F1.mp4");
    EXPECT_EQ(Preference("FotoCode"), "ABC123");
    EXPECT_EQ(Preference("FotoName"), "ABC123.jpg");
    EXPECT_EQ(Preference("ParkName"), "North");
    EXPECT_EQ(Globals::FrameName, "F1.mp4");
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(Globals::LastARFoto, nullptr);
    EXPECT_EQ(Globals::LastARFoto->ImagePath(), "ABC123.jpg");
    EXPECT_EQ(Globals::TotGallery, 1);
    // Every line is logged, whatever the debug switch says.
    EXPECT_TRUE(log.Contains(LogLevel::Info, "no key on this line"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "code=ABC123"));

    // The second scan fetches only the configuration (it describes the code), adds no row, and
    // refreshes the preferences.
    Engine::Preferences::Current().DeleteKey("FotoCode");
    SampleService::Server().ClearRequests();
    Open("LoadFoto", {"abc"});
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_TRUE(Shown("PanelOK"));
    // One request in total and one for config.ini together prove that neither the frame nor the
    // photo was fetched again.
    EXPECT_EQ(SampleService::Server().Requests().size(), 1u);
    EXPECT_EQ(RequestsTo("/photos/abc/config.ini").size(), 1u);
    EXPECT_EQ(Rows("SELECT Code FROM Gallery").size(), 1u);
    // The key was deleted before this run, so its value can only come from the second scan.
    EXPECT_EQ(Preference("FotoCode"), "ABC123");

    loop->Tap("GoToAR");
    loop->Step();
    EXPECT_EQ(ScreenName(), "ARFoto");
}

TEST_F(LoadingPhoto, APhotoAlreadyInTheGalleryKeepsItsRow) {
    ServePhotoFolder("abc", EXAMPLE, "ABC123", "F1");
    // The row shares just its code with the served photo; park, attraction and path all differ.
    // Finding it unchanged and alone afterwards shows that the match is made on Code, and that a
    // match neither overwrites the row nor adds another.
    Sql("INSERT INTO Gallery (Code, Park, Attraction, ImagePath, Deleted) VALUES ('ABC123', 'Keep', 'Card', "
        "'keepcards/x/ABC123.jpg', 0)");
    Open("LoadFoto", {"abc"});
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_TRUE(Shown("PanelOK"));
    EXPECT_EQ(Rows("SELECT Code, Park, Attraction, ImagePath FROM Gallery"),
              (std::vector<std::vector<std::string>>{{"ABC123", "Keep", "Card", "keepcards/x/ABC123.jpg"}}));
}

TEST_F(LoadingPhoto, FailuresShowTheNetworkPanelOrEndTheRunAndRetryStartsAgain) {
    struct Case {
        std::string name;
        std::string folder;
        std::string config;
        bool panel;              // the network-error panel, else neither panel
        std::string errorLine;   // "" when none is expected
    };
    // The short date has six digits where EXAMPLE's has eight. The NUL case passes its length, 18,
    // because building the string from the bare literal would stop at the NUL and serve just
    // "code=N".
    const std::vector<Case> cases = {
        {"a frame that cannot be downloaded", "noframe", "code=NF1\nframe=Missing\n", true, ""},
        {"no configuration", "nofolder", "", true, ""},
        {"a creation date shorter than 8 characters", "shortdate", "code=SD1\nframe=F1\ndateCreation=05\\/07\\/23\n",
         false, "dateCreation of shortdate_config.ini is shorter than 8 characters: \"dateCreation=05\\/07\\/23\""},
        {"a code that climbs out of the media folder", "evilcode", "code=../../escape\nframe=F1\n", true,
         "Refused the file name \"../../escape.jpg\" from evilcode_config.ini: it holds a folder separator"},
        {"a frame name with a folder", "evilframe", "code=EF1\nframe=/tmp/x\n", true,
         "Refused the file name \"/tmp/x.mp4\" from evilframe_config.ini: it holds a folder separator"},
        {"a NUL in the code", "nulcode", std::string("code=N\0X\nframe=F1\n", 18), true,
         "Refused the download \"nulcode_config.ini\": line 1 holds a control character"},
        {"a folder of dots", "..", "", true, "Refused the photo code: The photo folder \"..\" is not a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls these once per test, so the loop calls them itself to give each case a
        // fresh fixture. The fixture of the last round is the one the rest of the test goes on
        // with.
        TearDown();
        SetUp();
        // An empty config serves nothing, which also keeps the ".." case from writing outside the
        // photos folder. The photo is stored as unused.jpg, a name no config gives, and F1 is the
        // only frame written here, so the frame called Missing gets no file.
        if (!c.config.empty()) ServePhotoFolder(c.folder, c.config, "unused", "F1");
        // A value from an earlier scan, which a failed run must leave in place.
        Engine::Preferences::Current().SetString("FrameName", "old.mp4");
        Engine::LogCapture log;
        Open("LoadFoto", {c.folder});
        ASSERT_TRUE(StepUntilSettled());
        // Compared with the flag rather than just expected, because the short date must end the
        // run with this panel hidden as well.
        EXPECT_EQ(Shown("PanelNetworkError"), c.panel);
        EXPECT_FALSE(Shown("PanelOK"));
        if (!c.errorLine.empty()) {
            EXPECT_TRUE(log.Contains(LogLevel::Error, c.errorLine));
        }
        EXPECT_EQ(Preference("FrameName"), "old.mp4");
        EXPECT_TRUE(Rows("SELECT Code FROM Gallery").empty());
        EXPECT_EQ(FilesOutsideMedia(), std::vector<std::string>{});
    }
    // Retry runs again, fetching the configuration again.
    ServePhotoFolder("noframe", "code=NF1\nframe=F1\n", "NF1", "F1");
    // The folder was served before this restart, so the test relies on served files outlasting
    // TearDown and SetUp.
    TearDown();
    SetUp();
    Open("LoadFoto", {"noframe"});
    // The count of 1 spends the fault on the first request for the frame, so the retry gets the
    // real file.
    SampleService::Server().AddFault({"/frames/F1.mp4", {PhotoService::FaultKind::NotFound, {}}, 1});
    ASSERT_TRUE(StepUntilSettled());
    ASSERT_TRUE(Shown("PanelNetworkError"));
    SampleService::Server().ClearRequests();
    loop->Tap("Retry");
    // Checked before any step: the tap itself has to take the panel down.
    EXPECT_FALSE(Shown("PanelNetworkError"));
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_TRUE(Shown("PanelOK"));
    EXPECT_EQ(RequestsTo("/photos/noframe/config.ini").size(), 1u);
    EXPECT_EQ(Preference("FrameName"), "F1.mp4");
}

// The QR code's folder and the names from config.ini are path segments: a space is fetched as
// %20, a query or a folder never becomes part of the address.
TEST_F(LoadingPhoto, FolderAndNamesAreEachOnePathSegment) {
    ServePhotoFolder("my folder", "code=My Photo\nframe=My Frame\n", "My Photo", "My Frame");
    Open("LoadFoto", {"my folder"});
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_TRUE(Shown("PanelOK"));
    EXPECT_EQ(RequestsTo("/photos/my%20folder/config.ini").size(), 1u);
    EXPECT_EQ(RequestsTo("/frames/My%20Frame.mp4").size(), 1u);
    EXPECT_EQ(RequestsTo("/photos/my%20folder/My%20Photo.jpg").size(), 1u);

    SampleService::Server().ClearRequests();
    // The question mark must arrive as %3F. Sent as it is, it would start a query and the server
    // would be asked for /photos/x instead.
    Open("LoadFoto", {"x?y=1"});
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_TRUE(Shown("PanelNetworkError"));
    // The prefix matches whatever is asked for below /photos/, so a count of one shows that the
    // run stopped at the missing configuration.
    EXPECT_EQ(RequestsTo("/photos/").size(), 1u);
    EXPECT_EQ(RequestsTo("/photos/x%3Fy=1/config.ini").size(), 1u);
}

// Opens LoadVideo, which takes several pieces instead of one: a server number, then three folder
// names that lead to info.ini.
class LoadingVideo : public LoadingFixture {
protected:
    // The folder is the fourth piece; the refusal test reads it back as params[3].
    static std::vector<std::string> Params(const std::string& folder) { return {"1", "t", "20260614", folder, ""}; }
    static void ServeVideoFolder(const std::string& folder, const std::string& info) {
        const auto path = SampleService::VideoHost() / "video" / "t" / "20260614" / folder;
        TestSupport::WriteFile(path / "info.ini", info);
        // Both videos are served whatever the info says, so the info alone decides which one is
        // downloaded.
        for (const char* video : {"full.mp4", "trailer.mp4"}) {
            PhotoService::WriteRideVideo(path / video, 2.0, 64, 48, 2);
        }
    }
    static std::string Today() {
        const auto today = Corvane::Helpers::DateTime::Today();
        // Ten characters such as 2026-06-14 and the closing NUL fit easily into 16 bytes.
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", today.Year(), today.Month(), today.Day());
        return text;
    }
};

TEST_F(LoadingVideo, DownloadsTheTrailerOrTheVideoAndRecordsIt) {
    struct Case {
        std::string name, folder, info;
        std::string file, videoName, trailerName;
        std::string park;
    };
    // A trailer is stored with the video number in front, so 12 and trailer.mp4 give
    // 12_trailer.mp4. VideoName still names the full video, although that file is not downloaded
    // in this case.
    const std::vector<Case> cases = {
        {"with a trailer", "v1", "videonumber=12\nvideofile=full.mp4\ntrailerfile=trailer.mp4\nclientName=North\n",
         "12_trailer.mp4", "full.mp4", "12_trailer.mp4", "North"},
        {"without a trailer", "v2", "videonumber=12\nvideofile=full.mp4\nclientName=North\n", "full.mp4", "full.mp4",
         "", "North"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ServeVideoFolder(c.folder, c.info);
        // Left over from an earlier video. Without a trailer the key must be removed, or the old
        // trailer would seem to belong to the new video.
        Engine::Preferences::Current().SetString("TrailerName", "old.mp4");
        Open("LoadVideo", Params(c.folder));
        // Success leaves the loading screen by itself, so the wait is for the next screen.
        ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Video"; }));
        EXPECT_EQ(MediaFiles(), (std::vector<std::string>{c.file, c.folder + "_info.ini"}));
        EXPECT_EQ(Globals::VideoName, c.videoName);
        EXPECT_EQ(Globals::TrailerName, c.trailerName);
        EXPECT_EQ(Engine::Preferences::Current().GetString("VideoName"), c.videoName);
        EXPECT_EQ(Engine::Preferences::Current().HasKey("TrailerName"), !c.trailerName.empty());
        EXPECT_EQ(Engine::Preferences::Current().GetString("TrailerName"), c.trailerName);
        // clientName fills both Park and Attraction. For a video, Code holds the whole file name
        // with its extension, while a photo's row holds the bare code.
        const std::vector<std::vector<std::string>> row = {{c.file, c.park, c.park, Today(), "0", "0", "0"}};
        EXPECT_EQ(Rows("SELECT Code, Park, Attraction, Creation, RemoteId, Expired, Deleted FROM Gallery"), row);

        // The same video again: only the information file is fetched, no second row.
        SampleService::Server().ClearRequests();
        Open("LoadVideo", Params(c.folder));
        ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Video"; }));
        ASSERT_EQ(SampleService::Server().Requests().size(), 1u);
        EXPECT_EQ(SampleService::Server().Requests()[0].Target, "/video/t/20260614/" + c.folder + "/info.ini");
        EXPECT_EQ(Rows("SELECT Code FROM Gallery").size(), 1u);
    }
}

TEST_F(LoadingVideo, RefusedNamesAndFailedDownloadsShowTheNetworkPanel) {
    struct Case {
        std::string name;
        std::vector<std::string> params;
        std::string info;    // served as the folder's info.ini ("" serves none)
        std::string errorLine;
        bool namesSet;       // the names of a good information file are set before the download fails
    };
    // The a/b.mp4 message shows the trailer name without its number. In the v8 case the folder
    // comes from the number, so the refused name is the joined one, "../1" and "trailer.mp4"
    // giving "../1_trailer.mp4". Both the bare and the joined name therefore need checking.
    const std::vector<Case> cases = {
        {"no information file", Params("none"), "", "", false},
        {"a missing trailer", Params("v5"), "videonumber=1\nvideofile=full.mp4\ntrailerfile=gone.mp4\n", "", true},
        {"a video file name that climbs out", Params("v6"), "videofile=../../escape.mp4\n",
         "Refused the file name \"../../escape.mp4\" from v6_info.ini: it holds a folder separator", false},
        {"a trailer name with a folder", Params("v7"), "videonumber=1\nvideofile=full.mp4\ntrailerfile=a/b.mp4\n",
         "Refused the file name \"a/b.mp4\" from v7_info.ini: it holds a folder separator", false},
        {"a video number with a folder", Params("v8"), "videonumber=../1\nvideofile=full.mp4\ntrailerfile=trailer.mp4\n",
         "Refused the file name \"../1_trailer.mp4\" from v8_info.ini: it holds a folder separator", false},
        {"a host that is not a number", {"1@127.0.0.1:1", "t", "20260614", "v1", ""}, "",
         "Refused the video code: it needs a video server number and three folder names", false},
        {"too few pieces", {"1", "t"}, "", "Refused the video code: it needs a video server number and three folder names",
         false},
        // It would have taken the information file itself for the video.
        {"no video file", Params("v3"), "videonumber=12\n", "Refused v3_info.ini: it names no videofile", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The test for an empty info comes first on purpose: the case with two pieces has no
        // params[3] to read.
        if (!c.info.empty()) ServeVideoFolder(c.params[3], c.info);
        Engine::Preferences::Current().SetString("VideoName", "old.mp4");
        Engine::LogCapture log;
        Open("LoadVideo", c.params);
        ASSERT_TRUE(StepUntilSettled());
        EXPECT_EQ(ScreenName(), "LoadVideo");
        EXPECT_TRUE(Shown("PanelNetworkError"));
        if (!c.errorLine.empty()) {
            EXPECT_TRUE(log.Contains(LogLevel::Error, c.errorLine));
        }
        // The names are set once the information file is accepted, before the download starts. A
        // trailer missing on the server therefore leaves full.mp4 behind, while a refusal leaves
        // the global empty and the preference at its seeded value.
        EXPECT_EQ(Globals::VideoName, c.namesSet ? "full.mp4" : "");
        EXPECT_EQ(Engine::Preferences::Current().GetString("VideoName"), c.namesSet ? "full.mp4" : "old.mp4");
        EXPECT_TRUE(Rows("SELECT Code FROM Gallery").empty());
        EXPECT_EQ(FilesOutsideMedia(), std::vector<std::string>{});
    }
    // Retry after the trailer arrived on the server.
    ServeVideoFolder("v5", "videonumber=1\nvideofile=full.mp4\ntrailerfile=trailer.mp4\n");
    // The screen is still the last case's, so the test goes back to Home and opens the v5 code
    // afresh.
    loop->Tap("Back");
    loop->Step();
    EXPECT_EQ(ScreenName(), "Home");
    Open("LoadVideo", Params("v5"));
    ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Video"; }));
    EXPECT_EQ(Globals::TrailerName, "1_trailer.mp4");
}

} // namespace
} // namespace LoadingTest
