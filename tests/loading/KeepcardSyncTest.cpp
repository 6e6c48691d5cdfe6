#include "LoadingFixture.h"

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Widgets.h"
#include "loading/LoadingScreens.h"
#include "photoservice/Sample.h"
#include "services/FileManager.h"
#include "support/FileFaults.h"
#include "support/Files.h"

#include <algorithm>
#include <map>

namespace LoadingTest {
namespace {

using TavoLark::KeepcardSync;
using TavoLark::LoadGalleryAsynch;
using TavoLark::LoadKeepcardAsynch;

class LoadingKeepcards : public LoadingFixture {};

// Builds the folder listing expected after downloads, sorted because MediaFiles returns its names
// sorted: {"A2", "A1"} gives A1.jpg, A2.jpg, tn_A1.jpg, tn_A2.jpg.
std::vector<std::string> WithThumbnails(const std::vector<std::string>& codes) {
    std::vector<std::string> files;
    for (const std::string& code : codes) files.push_back(code + ".jpg");
    for (const std::string& code : codes) files.push_back("tn_" + code + ".jpg");
    std::sort(files.begin(), files.end());
    return files;
}

struct GalleryRow {
    std::string code, imagePath;
    bool deleted;
};

struct SyncCase {
    std::string name;
    std::string screen;
    std::vector<std::pair<std::string, std::string>> keepcards;
    std::vector<GalleryRow> rows;   // Gallery rows before the visit
    std::vector<std::string> files; // photo codes whose file is there before the visit
    std::vector<std::string> totImages;
    std::vector<std::string> photosAfter; // codes whose photo and thumbnail are there afterwards
    std::string next;                     // "" when the screen stays
    std::string panelText;                // the panel's text at the end of the run, when it stays
};

const std::string KEEPCARD_PHOTOS = "keepcards/k7d2x9/";

const SyncCase SYNC_CASES[] = {
    {"no keepcard, empty gallery", "LoadKeepcard", {}, {}, {}, {}, {}, "Keepcard", ""},
    {"no keepcard, empty gallery", "LoadGallery", {}, {}, {}, {}, {}, "Gallery", ""},
    {"no keepcard: only the missing photos, a deleted one included, never a video",
     "LoadGallery",
     {},
     {{"K7D2X9A001", KEEPCARD_PHOTOS + "K7D2X9A001.jpg", true},
      {"K7D2X9A002", KEEPCARD_PHOTOS + "K7D2X9A002.jpg", false},
      {"12_trailer.mp4", "", false}},
     {"K7D2X9A002"},
     {"Downloading photo 1 of 1"},
     {"K7D2X9A001"},
     "Gallery",
     ""},
    {"both keepcards found, present photo not counted",
     "LoadKeepcard",
     {{"rossi", "k7d2x9"}, {"bianchi", "p4q8z1"}},
     {},
     {"K7D2X9A004", "P4Q8Z1B001", "P4Q8Z1B002"},
     {"Downloading photo 1 of 3", "Downloading photo 2 of 3", "Downloading photo 3 of 3"},
     {"K7D2X9A001", "K7D2X9A002", "K7D2X9A003"},
     "Keepcard",
     ""},
    {"one keepcard unknown: lists and downloads all the same, then names it",
     "LoadKeepcard",
     {{"rossi", "k7d2x9"}, {"verdi", "zz0000"}},
     {},
     {"K7D2X9A001"},
     {"Downloading photo 1 of 3", "Downloading photo 2 of 3", "Downloading photo 3 of 3"},
     {"K7D2X9A002", "K7D2X9A003", "K7D2X9A004"},
     "",
     "Not updated:\nPass zz0000 (verdi): the photo service does not know it.\n"
     "Continue to see your other passes, or Retry."},
    {"one keepcard unknown",
     "LoadGallery",
     {{"verdi", "zz0000"}, {"bianchi", "p4q8z1"}},
     {},
     {},
     {"Downloading photo 1 of 2", "Downloading photo 2 of 2"},
     {"P4Q8Z1B001", "P4Q8Z1B002"},
     "",
     "Not updated:\nPass zz0000 (verdi): the photo service does not know it.\n"
     "Continue to see the photos of your other passes."},
};

class LoadingKeepcardRuns : public LoadingFixture, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(LoadingKeepcardRuns, CheckListsAndDownloadThenMoveOnOrNameThePassesThatFailed) {
    const SyncCase& c = GetParam();
    for (const auto& [customer, code] : c.keepcards) StoreKeepcard(customer, code);
    for (const GalleryRow& row : c.rows) AddGalleryRow(row.code, row.imagePath, row.deleted);
    for (const std::string& code : c.files) TestSupport::WriteFile(media / (code + ".jpg"), "present");

    std::vector<std::string> shownCounts;
    // While a list is read the label shows its progress instead.
    std::vector<std::string> listTexts;
    auto watch = [&] {
        if (ScreenName() != c.screen) return;
        const std::string& text = Object("TotImages").GetComponent<Engine::Label>()->Text;
        if (text.starts_with("Reading the list")) {
            listTexts.push_back(text);
            return;
        }
        if (!text.empty() && (shownCounts.empty() || shownCounts.back() != text)) shownCounts.push_back(text);
    };
    Open(c.screen);
    watch(); // a run without keepcards shows its first count when the screen starts
    ASSERT_TRUE(StepUntilSettled(watch));
    loop->Step();
    ExpectCountsDown(shownCounts, c.totImages);
    ExpectListProgress(listTexts, !c.keepcards.empty());

    std::vector<std::string> expected = WithThumbnails(c.photosAfter);
    for (const std::string& code : c.files) expected.push_back(code + ".jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(MediaFiles(), expected);

    if (!c.next.empty()) {
        EXPECT_EQ(ScreenName(), c.next);
    } else {
        // The pass that failed is named at once, not after the countdown; Continue goes on.
        ASSERT_EQ(ScreenName(), c.screen);
        EXPECT_EQ(Loader<KeepcardSync>().TotKeepcard(), 1);
        EXPECT_TRUE(Shown("PanelNetworkError"));
        EXPECT_EQ(Object("NetworkErrorText").GetComponent<Engine::Label>()->Text, c.panelText);
    }
    // Every keepcard's image list was asked for.
    EXPECT_EQ(RequestsTo("/MainService.asmx").size(), c.keepcards.size());
    // Only the keepcard screen stores what the check found.
    const std::map<std::string, std::string> credits = {{"k7d2x9", "12.0"}, {"p4q8z1", "3.5"}, {"zz0000", "0.0"}};
    for (const auto& row : Rows("SELECT code, printf('%.1f', credits) FROM Keepcard")) {
        EXPECT_EQ(row[1], c.screen == "LoadKeepcard" ? credits.at(row[0]) : "0.0") << row[0];
    }
    if (c.next.empty()) {
        Loader<KeepcardSync>().Continue();
        loop->Step();
        EXPECT_EQ(ScreenName(), c.screen == "LoadKeepcard" ? "Keepcard" : "Gallery");
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, LoadingKeepcardRuns, ::testing::ValuesIn(SYNC_CASES),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                             std::string name = info.param.screen + "_" + std::to_string(info.index);
                             return name;
                         });

TEST_F(LoadingKeepcards, NoConnectionIsNamedWithThePass) {
    StoreKeepcard("rossi", "k7d2x9");
    SampleService::Server().AddFault({"/rest/info/*", {PhotoService::FaultKind::DropMidBody, {}}, 1});
    Open("LoadGallery");
    ASSERT_TRUE(StepUntilSettled());
    ASSERT_TRUE(Shown("PanelNetworkError"));
    EXPECT_EQ(Object("NetworkErrorText").GetComponent<Engine::Label>()->Text,
              "Not updated:\nPass k7d2x9 (rossi): no connection.\nContinue to see the photos of your other passes.");
}

TEST_F(LoadingKeepcards, RetryAfterAFailedRunStartsANewOneAndARetryDuringARunDoesNothing) {
    StoreKeepcard("bianchi", "p4q8z1");
    // Makes the image list request of the first run fail. The retry further down has to get
    // through on the same server.
    SampleService::Server().AddFault({"/MainService.asmx", {PhotoService::FaultKind::ServerError, {}}, 1});
    // The capture has to exist before the screen opens, because the first entry it holds is
    // compared below.
    Engine::LogCapture log;
    Open("LoadKeepcard");
    // A retry during the run ends at once: still one check.
    Loader<LoadKeepcardAsynch>().Retry();
    ASSERT_TRUE(StepUntilSettled());
    // The token request stands for the check: a second run started by the early Retry would have
    // made it two.
    EXPECT_EQ(RequestsTo("/rest/token").size(), 1u);
    EXPECT_FALSE(log.Messages(Engine::LogLevel::Error).empty());
    EXPECT_EQ(log.Entries().front(), (Engine::LogEntry{Engine::LogLevel::Info, "Loop LoadKeepcardData - Code: p4q8z1"}));
    EXPECT_FALSE(Loader<KeepcardSync>().DownloadComplete());

    // Goes just past the countdown, as the panel with the Retry button appears only when that has
    // run out.
    loop->RunFor(LoadKeepcardAsynch::TIMEOUT + 0.1);
    ASSERT_TRUE(Shown("PanelNetworkError"));
    loop->Tap("Retry");
    EXPECT_FALSE(Shown("PanelNetworkError"));
    ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Keepcard"; }));
    EXPECT_EQ(MediaFiles(), WithThumbnails({"P4Q8Z1B001", "P4Q8Z1B002"}));
}

// A kill or a full disk between a photo and its thumbnail left the photo without one: the next
// sync makes it.
TEST_F(LoadingKeepcards, APhotoWithoutItsThumbnailGetsOneAtTheNextSync) {
    AddGalleryRow("K7D2X9A001", "keepcards/k7d2x9/K7D2X9A001.jpg");
    PhotoService::WriteJpegPhoto(media / "K7D2X9A001.jpg", 300, 200, 3);
    Engine::LogCapture log;
    Open("LoadGallery");
    ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Gallery"; }));
    EXPECT_EQ(MediaFiles(), WithThumbnails({"K7D2X9A001"}));
    EXPECT_TRUE(RequestsTo("/photowall/").empty());
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Made the missing thumbnail " + (media / "tn_K7D2X9A001.jpg").string()));
}

// A keepcard the database refuses to store is a failed check: it counts as not found, and the
// run goes on with its image list and the downloads.
TEST_F(LoadingKeepcards, AKeepcardTheDatabaseRefusesIsAFailedCheckAndTheRunGoesOn) {
    StoreKeepcard("rossi", "k7d2x9");
    Engine::LogCapture log;
    {
        // The first write of the run is the keepcard's row.
        TestSupport::FileFault fault(1, TestSupport::FileFault::Writes, ENOSPC, ".db");
        Open("LoadKeepcard");
        ASSERT_TRUE(StepUntil([&] { return fault.Fired(); }));
    }
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_EQ(ScreenName(), "LoadKeepcard");
    EXPECT_EQ(Loader<KeepcardSync>().TotKeepcard(), 1);
    EXPECT_TRUE(Loader<KeepcardSync>().DownloadComplete());
    const auto errors = log.Messages(Engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Cannot store the keepcard k7d2x9: ")) << errors[0];
    EXPECT_EQ(RequestsTo("/MainService.asmx").size(), 1u);
    EXPECT_EQ(MediaFiles(), WithThumbnails({"K7D2X9A001", "K7D2X9A002", "K7D2X9A003", "K7D2X9A004"}));
}

TEST_F(LoadingKeepcards, ACodeThatIsNoBareFileNameIsRefusedBeforeItsRowAndTheListIsIncomplete) {
    PhotoService::Content content = SampleService::Sample();
    auto& images = content.Fotokeys.at("K7D2X9").Images;
    images.resize(2);
    images[0].Code = "../../escape";
    images[0].ImagePath = images[1].ImagePath;
    content.Fotokeys.at("K7D2X9").Images.push_back(images[1]);
    content.Fotokeys.at("K7D2X9").Images.back().Code = "/root";
    SampleService::Server().SetContent(content);
    StoreKeepcard("rossi", "k7d2x9");
    Engine::LogCapture log;
    Open("LoadKeepcard");
    std::string state;
    ASSERT_TRUE(StepUntilSettled([&] {
        if (ScreenName() == "LoadKeepcard") state = Loader<KeepcardSync>().State();
    }));
    EXPECT_EQ(log.Messages(Engine::LogLevel::Error),
              (std::vector<std::string>{
                  "Refused image 1 of 3 of the list, code \"../../escape\": it holds a folder separator",
                  "Refused image 3 of 3 of the list, code \"/root\": it holds a folder separator",
                  "The image list of k7d2x9 is incomplete: 2 of 3 images not stored"}));
    EXPECT_NE(state.find(", 1 incomplete image list"), std::string::npos) << state;
    EXPECT_EQ(Rows("SELECT Code FROM Gallery"), (std::vector<std::vector<std::string>>{{"K7D2X9A002"}}));
    EXPECT_EQ(MediaFiles(), WithThumbnails({"K7D2X9A002"}));
    EXPECT_EQ(FilesOutsideMedia(), std::vector<std::string>{});
}

// A list server that answers a byte every half second: the frames go on, the countdown shows the
// panel while the list is still awaited, and Back leaves at once (the call is cancelled with the
// screen, so the end of the loop does not wait for its time-out).
TEST_F(LoadingKeepcards, AStalledListServerLeavesTheScreenAliveAndBackLeavesAtOnce) {
    StoreKeepcard("rossi", "k7d2x9");
    SampleService::Server().AddFault({"/MainService.asmx", {PhotoService::FaultKind::Crawl, {}}, -1});
    Open("LoadKeepcard");
    const auto label = [&] { return Object("TotImages").GetComponent<Engine::Label>()->Text; };
    ASSERT_TRUE(StepUntil([&] { return label() == "Reading the list"; }));
    loop->RunFor(LoadKeepcardAsynch::TIMEOUT + 0.1);
    EXPECT_TRUE(Shown("PanelNetworkError"));
    EXPECT_EQ(label(), "Reading the list");
    loop->Tap("Back");
    loop->Step();
    EXPECT_EQ(ScreenName(), "Home");
    EXPECT_EQ(MediaFiles(), std::vector<std::string>{});
}

// Leaving mid-download aborts it: neither the file nor its partial file stays (the run of a list,
// on the downloader's worker, removes it once it sees the cancel), and the next visit fetches it
// whole. The list's photo trickles, so it cannot come whole before the tap.
TEST_F(LoadingKeepcards, LeavingMidDownloadLeavesNoPartialFile) {
    struct Case {
        std::string screen, button, next;
        std::vector<std::string> qrParams;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"LoadKeepcard", "Back", "Home", {}, "BIG001.jpg"},
        {"LoadGallery", "Continue", "Gallery", {}, "BIG001.jpg"},
        {"LoadGallery", "Back", "Home", {}, "BIG001.jpg"},
        {"LoadPhotowall", "GoToAR", "ARFoto", {"nowall"}, "BIG001.jpg"},
        {"LoadPhotowall", "Back", "Home", {"nowall"}, "BIG001.jpg"},
        {"LoadVideo", "ScreenBack", "Home", {"1", "test", "big", "v1", ""}, "big.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen + " " + c.button);
        TearDown();
        SetUp();
        AddGalleryRow("BIG001", "big/BIG001.jpg");
        SampleService::Server().AddFault({"/photowall/big/BIG001.jpg", {PhotoService::FaultKind::Trickle, {}}, -1});
        Open(c.screen, c.qrParams);
        const auto part = media / TavoLark::FileManager::PartName(c.file);
        ASSERT_TRUE(StepUntil([&] { return std::filesystem::exists(part) && std::filesystem::file_size(part) > 0; }));
        // The panel of these buttons, as the countdown would show it.
        if (c.button == "Continue" || c.button == "Back") Object("PanelNetworkError").SetActive(true);
        loop->Tap(c.button);
        loop->Step();
        EXPECT_EQ(ScreenName(), c.next);
        EXPECT_TRUE(StepUntil([&] { return !std::filesystem::exists(part); }));
        EXPECT_FALSE(std::filesystem::exists(media / c.file));
    }
    SampleService::Server().ClearFaults();
    Open("LoadKeepcard");
    ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Keepcard"; }));
    EXPECT_EQ(std::filesystem::file_size(media / "BIG001.jpg"), SampleService::BIG_FILE_BYTES);
}

} // namespace
} // namespace LoadingTest
