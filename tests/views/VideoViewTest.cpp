/*
 * Drives the "Video" screen through its buttons and checks what is shown, written to disk, stored
 * in Gallery, logged and requested. A test puts files in the media folder or on the video host,
 * sets the names in Globals, opens the screen, then steps the loop by hand or in real time while a
 * download runs. QrParams choose the remote folder, and a video file already in the media folder
 * decides between offering the download and full screen. The names must be in Globals, and local
 * files in place, before the screen opens. VideoFolder tests the address building alone, without
 * the application.
 */
#include "ViewsTestSupport.h"

#include "engine/ClipSupport.h"
#include "engine/ShareSheet.h"
#include "engine/Platform.h"
#include "photoservice/Sample.h"
#include "services/FileManager.h"
#include "services/VideoAddress.h"
#include "views/VideoController.h"

namespace {

using Engine::LogCapture;
using Engine::LogLevel;
using TavoLark::Globals;
using TavoLark::VideoController;
using TestSupport::PhotoServiceEnvironment;
using namespace std::chrono_literals;

// The video folder of the QR code 1/ParcoNord/20260614/V123/ on video host 1.
const std::vector<std::string> QR_PARAMS{"1", "parconord", "20260614", "v123", ""};
// The request path that QR_PARAMS lead to; it must match the folder ServeVideo writes to. The
// empty fifth piece of QR_PARAMS adds nothing to it.
const char* const FOLDER_PATH = "/video/parconord/20260614/v123/";

class VideoView : public ViewsTest::ViewFixture {
protected:
    // The base SetUp comes first because it resets the environment and brings the application to
    // Home. QrParams set here are cleared again by the base TearDown.
    void SetUp() override {
        ViewFixture::SetUp();
        auto content = PhotoServiceEnvironment::EmptyContent();
        content.VideoHosts[1] = PhotoServiceEnvironment::FilesFolder() / "video-host-1";
        PhotoServiceEnvironment::Server().SetContent(content);
        Globals::QrParams = QR_PARAMS;
    }

    // The folders below the host's root mirror the request path. The clip lasts 45 seconds, which
    // tells it apart from the 8-second trailer in later checks.
    static void ServeVideo(const std::string& name) {
        AppTest::WriteFile(PhotoServiceEnvironment::FilesFolder() / "video-host-1" / "video" / "parconord" / "20260614" /
                               "v123" / name,
                           EngineTest::ClipBytes(45.0));
    }
    void PutInMedia(const std::string& name, const std::string& bytes) const {
        AppTest::WriteFile(Media() / name, bytes);
    }
    // An empty string stands for "no such video". Open asserts inside its own function, so a
    // failed load is reported but does not stop the calling test.
    void OpenVideo(const std::string& trailer, const std::string& video) {
        Globals::TrailerName = trailer;
        Globals::VideoName = video;
        Open("Video");
    }
    VideoController& View() const { return Controller<VideoController>("VideoView"); }

    // True for success and failure alike, so the caller must still check which control appeared;
    // false means that the 30-second limit passed.
    bool RunUntilDownloadEnds() {
        return RunInRealTimeUntil([&] { return Shown("BtnFullScreen") || Shown("PanelNetworkError"); });
    }
    // Counts rows so that a duplicate shows, which fetching one row by its code would not reveal.
    static std::size_t GalleryRows(const std::string& code) { return Rows("SELECT ID FROM Gallery WHERE Code='" + code + "'"); }
};

TEST(VideoFolder, PiecesArePathSegmentsAndNoneCanChangeTheAddress) {
    Globals::RemoteVideoBaseUrl = ".localhost:32123/video/";
    // No request is made, so the port needs no server. "12" joins the host name, the next three
    // pieces are percent-encoded ("c#d/e" becomes "c%23d%2Fe", still one segment) and the fifth is
    // dropped.
    EXPECT_EQ(TavoLark::VideoFolderAddress({"12", "parco nord", "a?b", "c#d/e", "ignored"}),
              "http://video12.localhost:32123/video/parco%20nord/a%3Fb/c%23d%2Fe/");
    // In order: too few pieces, an "@" that would make another host of what follows it, a server
    // that is not a number, an empty server, a ".." that would climb a folder, and an empty
    // segment.
    const std::vector<std::string> refused[] = {
        {"1", "parconord", "20260614"}, {"1@evil.example", "a", "b", "c"}, {"video", "a", "b", "c"},
        {"", "a", "b", "c"},            {"1", "..", "b", "c"},             {"1", "a", "", "c"},
    };
    for (const auto& pieces : refused) EXPECT_THROW(TavoLark::VideoFolderAddress(pieces), std::invalid_argument) << pieces[0];
    Globals::RemoteVideoBaseUrl.clear();
}

TEST_F(VideoView, StartShowsWhatTheVideoNamesAllow) {
    struct Case {
        const char* what;
        const char* trailer;       // "" for none; "broken" names a file that is not an MP4
        const char* video;
        bool fullVideoPresent;
        bool background;           // FondoRighe
        bool download;
        bool fullScreen;
        const char* trailerState;  // "" when no trailer player is made
    };
    // The download is offered when a video is named but its file is absent. The background depends
    // only on whether a trailer is named, so one that cannot play still hides it.
    const Case cases[] = {
        {"no trailer", "", "ride.mp4", false, true, true, false, ""},
        {"no video name", "123_trailer.mp4", "", false, false, false, false, "playing 0.02 / 8.00 s 64x36"},
        {"full video present", "123_trailer.mp4", "ride.mp4", true, false, false, true, "playing 0.02 / 8.00 s 64x36"},
        {"trailer not an MP4", "broken.mp4", "ride.mp4", false, false, true, false, "not prepared"},
        {"trailer missing", "gone.mp4", "ride.mp4", false, false, true, false, "not prepared"},
    };
    PutInMedia("123_trailer.mp4", EngineTest::ClipBytes(8.0));
    // The space after \xE0 ends the escape; without it the "a" would be read as another hex digit.
    PutInMedia("broken.mp4", "\xFF\xD8\xFF\xE0 a JPEG really");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file left by the "full video present" case, which the cases after it expect
        // to be missing.
        std::filesystem::remove(Media() / "ride.mp4");
        if (c.fullVideoPresent) PutInMedia("ride.mp4", EngineTest::ClipBytes(45.0));
        LogCapture log;
        OpenVideo(c.trailer, c.video);
        loop->Step(2); // prepared, then playing
        EXPECT_EQ(Shown("FondoRighe"), c.background);
        EXPECT_EQ(Shown("BtnDownloadFullVideo"), c.download);
        EXPECT_EQ(Shown("BtnFullScreen"), c.fullScreen);
        EXPECT_EQ(View().FullVideoIsPresent(), c.fullVideoPresent);
        EXPECT_EQ(View().TrailerPlayer() ? View().TrailerPlayer()->State() : "", c.trailerState);
        if (View().TrailerPlayer()) {
            EXPECT_TRUE(View().TrailerPlayer()->IsLooping);
        }
        // A trailer that cannot be prepared logs exactly one error; having no trailer at all is
        // not an error.
        EXPECT_EQ(log.Messages(LogLevel::Error).size(), std::string(c.trailerState) == "not prepared" ? 1u : 0u);
        loop->Tap("BtnBack"); // the screen stays usable
        loop->Step();
        EXPECT_EQ(loop->CurrentScreenName(), "Home");
    }
}

TEST_F(VideoView, DownloadRecordsTheVideoOnceUnderTheDayAndOffersFullScreen) {
    ServeVideo("ride.mp4");
    OpenVideo("", "ride.mp4");
    // Set after OpenVideo because it belongs to the opened controller. The single-digit month and
    // day show the padding, and 23:59 shows that the time is dropped: "2027-03-05".
    View().Today = [] { return Corvane::Helpers::DateTime(2027, 3, 5, 23, 59); };
    loop->Tap("BtnDownloadFullVideo");
    EXPECT_FALSE(Shown("BtnDownloadFullVideo")) << "hidden while the download runs";
    ASSERT_TRUE(RunUntilDownloadEnds());
    EXPECT_TRUE(Shown("BtnFullScreen"));
    EXPECT_FALSE(Shown("BtnDownloadFullVideo"));
    EXPECT_TRUE(View().FullVideoIsPresent());
    EXPECT_TRUE(std::filesystem::is_regular_file(Media() / "ride.mp4"));
    const auto row = Gallery::GetByCode("ride.mp4");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Creation(), "2027-03-05");
    EXPECT_EQ(row->Park(), "ride.mp4");
    EXPECT_EQ(row->Attraction(), "ride.mp4");
    const auto requests = PhotoServiceEnvironment::Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Target, std::string(FOLDER_PATH) + "ride.mp4");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the port open.
    EXPECT_EQ(requests[0].Host.rfind("video1.localhost:", 0), 0u) << requests[0].Host;

    // Called directly because the button is hidden by now.
    View().DownloadFullVideo(); // the file is there: nothing fetched, no second row
    loop->Step(3);
    EXPECT_EQ(GalleryRows("ride.mp4"), 1u);
    EXPECT_EQ(PhotoServiceEnvironment::Server().Requests().size(), 1u);

    LogCapture log;
    loop->Tap("BtnFullScreen");
    EXPECT_TRUE(log.Messages(LogLevel::Info).empty()) << "the player starts after two ends of frame";
    loop->Step(2);
    EXPECT_EQ(log.Messages(LogLevel::Info),
              std::vector<std::string>{"Full-screen player: playing " + Media().string() +
                                       "/ride.mp4 (45.00 s), black background, full controls, aspect fit"});
    EXPECT_EQ(VideoController::CreationText(Corvane::Helpers::DateTime(987, 12, 1)), "0987-12-01");
}

TEST_F(VideoView, FailedDownloadShowsThePanelAndTheControlAgain) {
    // Nothing served, then a server piece that could change the address.
    for (const auto& params : {QR_PARAMS, std::vector<std::string>{"1@evil.example", "a", "b", "c"},
                               std::vector<std::string>{"1", "parconord"}}) {
        Globals::QrParams = params;
        LogCapture log;
        OpenVideo("", "ride.mp4");
        loop->Tap("BtnDownloadFullVideo");
        ASSERT_TRUE(RunUntilDownloadEnds());
        EXPECT_TRUE(Shown("PanelNetworkError"));
        EXPECT_TRUE(Shown("BtnDownloadFullVideo"));
        EXPECT_FALSE(Shown("BtnFullScreen"));
        EXPECT_FALSE(View().FullVideoIsPresent());
        EXPECT_EQ(GalleryRows("ride.mp4"), 0u);
        // Demands a logged error only for the two malformed addresses; for QR_PARAMS, where the
        // file is simply not served, either outcome passes.
        EXPECT_FALSE(log.Messages(LogLevel::Error).empty() && params != QR_PARAMS);
    }
    // Three attempts but one request: the other two fail while the address is built, before
    // anything is sent.
    EXPECT_EQ(PhotoServiceEnvironment::Server().Requests().size(), 1u) << "only the sound address was asked for";
}

TEST_F(VideoView, LeavingDuringTheDownloadLeavesNoPartialFileAndTheNextVisitOffersItAgain) {
    ServeVideo("ride.mp4");
    // The fault only delays the answer by three seconds, so the download is still running when
    // BtnBack is tapped five frames later.
    PhotoServiceEnvironment::Server().AddFault({std::string(FOLDER_PATH) + "ride.mp4", {PhotoService::FaultKind::None, 3000ms}, 1});
    OpenVideo("", "ride.mp4");
    loop->Tap("BtnDownloadFullVideo");
    loop->Step(5);
    loop->Tap("BtnBack");
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
    EXPECT_FALSE(std::filesystem::exists(Media() / "ride.mp4"));
    EXPECT_FALSE(std::filesystem::exists(Media() / TavoLark::FileManager::PartName("ride.mp4")));
    EXPECT_EQ(GalleryRows("ride.mp4"), 0u);

    // A partial file left under the final name would make this visit take the video as present and
    // offer full screen.
    OpenVideo("", "ride.mp4");
    EXPECT_TRUE(Shown("BtnDownloadFullVideo"));
    EXPECT_FALSE(Shown("BtnFullScreen"));
}

TEST_F(VideoView, SaveAndShareTakeTheFullVideoOnceItIsThereElseTheTrailer) {
    PutInMedia("123_trailer.mp4", EngineTest::ClipBytes(8.0));
    auto sheet = std::make_unique<Engine::CommandShareSheet>();
    // Taken before the move: the loop's services own the sheet afterwards, and this reference
    // stays valid as long as they keep it.
    auto& share = *sheet;
    loop->Services().share = std::move(sheet);
    OpenVideo("123_trailer.mp4", "ride.mp4");
    LogCapture log;
    loop->Tap("BtnSave");
    EXPECT_TRUE(Shown("PanelSave"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Pictures" / "Tavolark" / "123_trailer.mp4"));
    loop->Tap("BtnShare");
    // The logged path names the full video even while it is missing; what was really shared, the
    // trailer, is checked through the sheet below.
    EXPECT_EQ(log.Messages(LogLevel::Info),
              (std::vector<std::string>{"path: " + Media().string() + "/ride.mp4", "videoname: ride.mp4",
                                        "_fullVideoIsPresent: False"}));

    PutInMedia("ride.mp4", EngineTest::ClipBytes(45.0));
    // Reopened so that the screen looks for the file again.
    OpenVideo("123_trailer.mp4", "ride.mp4");
    loop->Tap("BtnShare");
    // The sheet keeps both requests, the trailer from the first visit and the full video from the
    // second.
    ASSERT_EQ(share.Shared().size(), 2u);
    EXPECT_EQ(share.Shared()[0], (Engine::ShareRequest{{Media() / "123_trailer.mp4"}, "123_trailer.mp4", ""}));
    EXPECT_EQ(share.Shared()[1], (Engine::ShareRequest{{Media() / "ride.mp4"}, "ride.mp4", ""}));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "_fullVideoIsPresent: True"));

    // Without a trailer and the full video missing there is nothing to save: logged, no panel.
    std::filesystem::remove(Media() / "ride.mp4");
    OpenVideo("", "ride.mp4");
    log.Clear();
    loop->Tap("BtnSave");
    EXPECT_FALSE(Shown("PanelSave"));
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
}

} // namespace
