// What a hostile or broken server can do, as a table of peer modes run against every client path:
// the keepcard check (token and information), the two image lists and the downloader. A mode
// either leaves the path working as with a sound server, or the path fails cleanly: the
// keepcard check notifies its error, a list adds no row, a download leaves no file; nothing
// crashes, and no body read whole grows beyond its cap. New paths and modes are one line each.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "PhotoServiceEnvironment.h"
#include "SelfSignedServer.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Soap.h"
#include "helpers/IniParser.h"
#include "records/Gallery.h"
#include "records/Keepcard.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"
#include "storage/ActiveDB.h"
#include "storage/DbInitializer.h"
#include "support/Files.h"
#include "support/Frames.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using PhotoService::FaultKind;
using PhotoService::FaultRule;
using TavoLark::FileManager;
using TavoLark::Globals;
using TavoLark::TavolarkServiceManager;
using TestSupport::PhotoServiceEnvironment;
using namespace std::chrono_literals;

// SetUp writes this as Peers.json and loads it under the name "Peers". The object name "Loader" is
// what SetUp looks the downloader up by, so the two must change together.
constexpr const char* LAYOUT = R"({"objects": [
    {"name": "Services", "components": [{"type": "TavolarkServiceManager"}]},
    {"name": "Loader", "components": [{"type": "FileManager"}]}]})";

// How a client path ended.
enum class Outcome { Works, FailsCleanly };

// Comparisons go through this text so that a failed expectation prints words rather than the raw
// value of an enumerator.
std::string OutcomeName(Outcome outcome) { return outcome == Outcome::Works ? "works" : "fails cleanly"; }

// Each test gets its own temporary folder and frame loop, but the photo service, the Globals and
// the database are shared by the whole test program. SetUp therefore points all of them at this
// test's folder and server, and TearDown undoes the settings that would reach the next test.
class HostilePeer : public ::testing::Test {
protected:
    // The order matters: the folders exist and are announced before the database is opened from
    // them, the layout file is written before the screen is loaded, and both component types are
    // registered before the layout names them.
    void SetUp() override {
        fs::create_directories(_root / "install" / "screens");
        fs::create_directories(_root / "private" / "Images");
        const fs::path assets = fs::path(TAVOLARK_BINARY_DIR) / "assets";
        fs::copy_file(assets / "Data.db", _root / "install" / "Data.db");
        fs::copy_file(assets / "dbConfing.config", _root / "install" / "dbConfing.config");
        TestSupport::WriteFile(_root / "install" / "screens" / "Peers.json", LAYOUT);
        Engine::Folders::SetInstallation(_root.Path() / "install");
        Engine::Folders::SetPrivate(_root.Path() / "private");
        ActiveDB::Reset();
        Corvane::Tabula::InitializeDatabase();

        PhotoServiceEnvironment::Reset();
        PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
        // The helpers below rely on these figures: KeepcardCheck asks for this very pair of name
        // and code, FotokeyList expects the two images of K7D2, and PhotowallList expects the
        // single image of PW1.
        content.Keepcards = {{"rossi", "k7d2", "12", "20301231", "true"}};
        content.Fotokeys["K7D2"] = {"true",
                                    {{"C1", "11", "2030-01-02 10:00", "Slide", "North", "k/c1.jpg", std::nullopt},
                                     {"C2", "12", "2030-01-02 11:00", "Wheel", "North", "k/c2.jpg", "true"}}};
        content.Photowalls["PW1"] = {"true", {{"W1", "41", "2030-03-01", "Square", "Centre", "w/w1.jpg", std::nullopt}}};
        PhotoServiceEnvironment::Server().SetContent(content);
        fs::create_directories(PhotoServiceEnvironment::FilesFolder() / "photos");
        // A decodable photo is needed here, not just bytes: a download counts as working only if
        // the thumbnail tn_P1.jpg appears beside the photo.
        ServicesTest::WriteJpegPhoto(PhotoServiceEnvironment::FilesFolder() / "photos" / "P1.jpg", 300, 200);
        UseServer(PhotoServiceEnvironment::Url(""));

        TavolarkServiceManager::Register();
        FileManager::Register();
        // A fatal assertion in SetUp makes the test framework skip the test body, so no test runs
        // with a null manager or downloader.
        ASSERT_TRUE(_loop.LoadScreenNow("Peers"));
        _manager = TavolarkServiceManager::Instance();
        _downloader = _loop.CurrentScreen()->Get("Loader").GetComponent<FileManager>();
        ASSERT_NE(_manager, nullptr);
        ASSERT_NE(_downloader, nullptr);
        // Short enough for a trickle to run out of time, long enough for a loopback reply.
        _manager->Timeout = 2s;
        _downloader->Timeout = 2s;
        Globals::MainServiceTimeoutSeconds = 2;
        Globals::PersistentDataPath = (_root.Path() / "private" / "Images").string() + "/";
        // Both notifications go into one list, so KeepcardCheck sees not only which one came but
        // also whether there were two or none.
        _keepcardFound = _manager->OnKeepcardFound.Add([this](const Keepcard&) { _keepcardEvents.push_back("found"); });
        _keepcardError = _manager->OnKeepcardError.Add([this] { _keepcardEvents.push_back("error"); });
    }
    // The Globals are static and outlive the fixture, so addresses and limits changed by a test
    // are put back here. The database is reset while the temporary folder still exists, since
    // _root is destroyed only after TearDown.
    void TearDown() override {
        Globals::RemoteTokenUrl.clear();
        Globals::RemoteFotokeyUrl.clear();
        Globals::RemotePhotowallUrl.clear();
        Globals::MainServiceTimeoutSeconds = 100;
        Globals::PersistentDataPath.clear();
        ActiveDB::Reset();
    }

    // Points every address at a server: "http://127.0.0.1:PORT" or "https://...".
    void UseServer(const std::string& base) {
        // Kept besides the Globals because Download builds its own address from it. A test that
        // switches servers must go through UseServer, or downloads would still go to the former
        // one.
        _base = base;
        Globals::RemoteTokenUrl = base + "/rest/token";
        Globals::RemoteFotokeyUrl = base + "/rest/info/";
        Globals::RemotePhotowallUrl = base + "/photowall/";
    }

    void StepUntil(const std::function<bool()>& condition) { TestSupport::StepUntil(_loop, condition); }

    static std::size_t GalleryRows() { return Gallery::GetFullDataTable().Rows().size(); }
    // The order in which a folder is walked is unspecified, so the names are sorted to compare
    // equal to a fixed list.
    std::vector<std::string> MediaFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(_root.Path() / "private" / "Images")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The first check of a run: no token yet (a failed token request keeps the one before).
    void ClearState() {
        _manager->token.reset();
        _keepcardEvents.clear();
        // Files and rows left by the run before would falsify the next result: two rows kept from
        // a working fotokey list would make a following failed one look as if it worked.
        for (const auto& entry : fs::directory_iterator(_root.Path() / "private" / "Images")) fs::remove(entry.path());
        ActiveDB::Db->Open();
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM Gallery");
        ActiveDB::Db->Close();
    }

    // The call only starts the check; its result arrives through the notifications recorded in
    // SetUp. An empty list or a double notification also returns FailsCleanly, so it is the
    // expectation of exactly one event that tells a proper error from silence.
    Outcome KeepcardCheck() {
        _manager->GetKeepcardInfoAsync("rossi", "k7d2");
        // Waiting for the routines to end, rather than for the first event, also catches a second
        // notification that comes late.
        StepUntil([this] { return _manager->RunningRoutines() == 0; });
        EXPECT_EQ(_keepcardEvents.size(), 1u);
        return _keepcardEvents == std::vector<std::string>{"found"} ? Outcome::Works : Outcome::FailsCleanly;
    }
    // The list calls block, so no frames are stepped here. Only SoapError counts as a proper
    // failure; another exception type escapes and fails the test. Rows must be all or nothing:
    // with `rows` at 2, a table holding 1 row breaks the expectation even though FailsCleanly is
    // returned.
    Outcome List(const std::function<void()>& fetch, std::size_t rows) {
        try {
            fetch();
        } catch (const Engine::SoapError&) {
        }
        EXPECT_TRUE(GalleryRows() == 0 || GalleryRows() == rows) << GalleryRows();
        return GalleryRows() == rows ? Outcome::Works : Outcome::FailsCleanly;
    }
    Outcome FotokeyList() {
        return List([this] { _manager->GetImagesFromFotokey("K7D2"); }, 2);
    }
    Outcome PhotowallList() {
        return List([this] { _manager->GetImagesFromPhotowall("PW1"); }, 1);
    }
    Outcome Download() {
        bool downloaded = false;
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine
        // keeps its by-value parameters in its frame but not the lambda object, which is gone once
        // this statement ends. `result` refers to the local `downloaded`, so this function must
        // not return before the routine has finished.
        _downloader->StartRoutine([](TavoLark::FileManager& downloader, std::string url, bool& result) -> Engine::Routine {
            result = co_await downloader.DownloadFile(std::move(url), "P1.jpg");
        }(*_downloader, _base + "/photos/P1.jpg", downloaded));
        StepUntil([this] { return _downloader->RunningRoutines() == 0; });
        const std::vector<std::string> files = MediaFiles();
        if (downloaded) {
            EXPECT_EQ(files, (std::vector<std::string>{"P1.jpg", "tn_P1.jpg"}));
            return Outcome::Works;
        }
        // A failed download must leave the folder empty, which also rules out a partly written
        // photo or a thumbnail without its photo.
        EXPECT_EQ(files, std::vector<std::string>{});
        return Outcome::FailsCleanly;
    }

    struct ClientPath {
        const char* name;
        const char* faultedPath; // the server path a mode is applied to
        Outcome (HostilePeer::*run)();
    };
    // The order is part of the contract: the outcomes of each mode in the table test are matched
    // to these entries by position.
    static std::vector<ClientPath> Paths() {
        return {
            {"keepcard token", "/rest/token", &HostilePeer::KeepcardCheck},
            {"keepcard information", "/rest/info/*", &HostilePeer::KeepcardCheck},
            {"fotokey list", "/MainService.asmx", &HostilePeer::FotokeyList},
            {"photowall list", "/MainService.asmx", &HostilePeer::PhotowallList},
            {"download", "/photos/*", &HostilePeer::Download},
        };
    }

    // Declared first so that it is destroyed last, after the loop and the screen that use files
    // inside it.
    TestSupport::TempFolder _root;
    Engine::FrameLoop _loop{Engine::FrameLoopOptions{1.0 / 60.0, false}};
    // Neither pointer owns its component; both belong to the screen loaded in SetUp and are valid
    // only as long as the loop keeps it.
    TavolarkServiceManager* _manager = nullptr;
    FileManager* _downloader = nullptr;
    std::vector<std::string> _keepcardEvents;
    Engine::Subscription _keepcardFound;
    Engine::Subscription _keepcardError;
    std::string _base;
};

// Sixteen modes on five paths give 80 runs. Only the path under test is faulted, and the sound
// server row shows that each path works when nothing is wrong, so the failures in the other rows
// come from the mode.
TEST_F(HostilePeer, EveryModeAgainstEveryClientPath) {
    struct Mode {
        const char* name;
        FaultKind kind;
        // Per path, in the order of Paths(): the token, the information, the two lists, the download.
        std::vector<Outcome> outcomes;
    };
    constexpr Outcome W = Outcome::Works;
    constexpr Outcome F = Outcome::FailsCleanly;
    // A download is never read as XML; a body that is not a photo is refused.
    const std::vector<Mode> modes = {
        {"sound server", FaultKind::None, {W, W, W, W, W}},
        {"cut mid-body", FaultKind::DropMidBody, {F, F, F, F, F}},
        {"web page", FaultKind::HtmlPage, {F, F, F, F, F}},
        {"not found", FaultKind::NotFound, {F, F, F, F, F}},
        {"server error", FaultKind::ServerError, {F, F, F, F, F}},
        {"not XML", FaultKind::NotXml, {F, F, F, F, F}},
        {"malformed XML", FaultKind::BadXml, {F, F, F, F, F}},
        {"DOCTYPE with entities", FaultKind::Doctype, {F, F, F, F, F}},
        {"huge body", FaultKind::HugeBody, {F, F, F, F, F}},
        {"trickle", FaultKind::Trickle, {F, F, F, F, F}},
        {"wrong Content-Length", FaultKind::WrongLength, {F, F, F, F, F}},
        // Half a reply that looks whole, more than announced, a body compressed unasked, an INI
        // file of 1 GiB, a reply that never ends.
        {"short Content-Length", FaultKind::ShortLength, {F, F, F, F, F}},
        {"body longer than announced", FaultKind::Overlong, {F, F, F, F, F}},
        {"gzip body", FaultKind::Gzip, {F, F, F, F, F}},
        {"INI of 1 GiB", FaultKind::HugeIni, {F, F, F, F, F}},
        {"endless slow reply", FaultKind::Endless, {F, F, F, F, F}},
    };
    const auto paths = Paths();
    for (const Mode& mode : modes) {
        // Checked before the loop indexes `outcomes`, so a path added without its column stops the
        // test instead of reading past the end.
        ASSERT_EQ(mode.outcomes.size(), paths.size()) << mode.name;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The helpers have expectations of their own, and this names the mode and path in
            // their failures as well.
            SCOPED_TRACE(std::string(mode.name) + " on " + paths[i].name);
            ClearState();
            // Rules stay on the server until cleared, so the previous run's rule has to go before
            // the next is added; otherwise two modes could be in force at once.
            PhotoServiceEnvironment::Server().ClearFaults();
            PhotoServiceEnvironment::Server().AddFault(FaultRule{paths[i].faultedPath, {mode.kind, 0ms}, -1});
            const Outcome outcome = (this->*paths[i].run)();
            EXPECT_EQ(OutcomeName(outcome), OutcomeName(mode.outcomes[i]));
        }
    }
    PhotoServiceEnvironment::Server().ClearFaults();
}

TEST_F(HostilePeer, AHugeReplyEndsAtTheCapWithAClearError) {
    // The cap, not the clock, must end these: time for 64 MiB on a slow (sanitized) build.
    _manager->Timeout = 60s;
    Globals::MainServiceTimeoutSeconds = 60;
    Engine::LogCapture log;
    Globals::IsDebug = true;
    PhotoServiceEnvironment::Server().AddFault(FaultRule{"/rest/info/*", {FaultKind::HugeBody, 0ms}, -1});
    EXPECT_EQ(OutcomeName(KeepcardCheck()), OutcomeName(Outcome::FailsCleanly));
    Globals::IsDebug = false;
    // The cap is 64 MiB, so the message must name 67108864 bytes. The same text is expected from
    // both routes: in the log for the keepcard check and in the exception for the list.
    const std::string capped = "The reply body is larger than " + std::to_string(64 * 1024 * 1024) + " bytes";
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "Request Finished with Error! " + capped + "\n"));

    PhotoServiceEnvironment::Server().AddFault(FaultRule{"/MainService.asmx", {FaultKind::HugeBody, 0ms}, -1});
    // Stays empty if no SoapError is thrown, so a call that succeeds unexpectedly fails the
    // comparison below.
    std::string message;
    try {
        _manager->GetImagesFromFotokey("K7D2");
    } catch (const Engine::SoapError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "The SOAP call GetImagesFromFotokey to " + PhotoServiceEnvironment::Url("/MainService.asmx") +
                           " failed: " + capped);
    EXPECT_EQ(GalleryRows(), 0u);
    PhotoServiceEnvironment::Server().ClearFaults();
}

// Eleven listed codes and three INI values pass through the two places where a name from a server
// is used: the list, which turns codes into rows, and the downloader, which turns names into
// files.
TEST_F(HostilePeer, HostileNamesInAListOrAnIniFileNeverBecomeRowsOrFiles) {
    // What the loading screens make of a listed code (CODE.jpg) or of an INI value (a frame name).
    const std::vector<std::string> codes = {"", "..", "../../ESCAPE", "A/B", "A\\B", "LINE\nBREAK", "TAB\tHERE",
                                            std::string(300, 'L'), "'; DROP TABLE GALLERY; --", "$$$ DELETE FROM GALLERY $$$",
                                            "GOOD1"};
    PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
    PhotoService::ImageList list{"true", {}};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The images get distinct numbers, 100 to 110, and share the other fields, so the code
        // alone decides whether an image becomes a row.
        list.Images.push_back({codes[i], std::to_string(100 + i), "2030-01-01", "Slide", "North", "k/x.jpg", std::nullopt});
    }
    content.Fotokeys["HOSTILE"] = list;
    PhotoServiceEnvironment::Server().SetContent(content);
    ServicesTest::WriteJpegPhoto(PhotoServiceEnvironment::FilesFolder() / "photos" / "GOOD1.jpg", 300, 200);
    TestSupport::WriteFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "config.ini",
                           "FrameName=../../../frames/Escape\nFrameName2=Frame\tTab\nFrameName3=..\n");
    ClearState();

    // Called without a catch on purpose: a refused code must drop only its own image, and an
    // exception that gave up the whole list would fail the test.
    _manager->GetImagesFromFotokey("HOSTILE");
    std::vector<std::string> stored;
    const auto table = Gallery::GetFullDataTable();
    for (const auto& row : table.Rows()) stored.push_back(row->Item("Code").ToText());
    std::sort(stored.begin(), stored.end());
    // A code that names no file is refused before its row; the others are rows of text, the
    // table whole.
    EXPECT_EQ(stored, (std::vector<std::string>{"$$$ DELETE FROM GALLERY $$$", "'; DROP TABLE GALLERY; --", "GOOD1"}));

    std::vector<std::string> names;
    for (const std::string& code : codes) names.push_back(code + ".jpg");
    for (const char* key : {"FrameName=", "FrameName2=", "FrameName3="}) {
        const std::string ini = TestSupport::ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "config.ini");
        std::istringstream lines(ini);
        for (std::string line; std::getline(lines, line);) {
            // The key includes its equals sign, so "FrameName=" does not match the line of
            // FrameName2. Matching at position 0 only makes this a test for the start of the line.
            if (line.rfind(key, 0) == 0) names.push_back(Corvane::Helpers::IniParser::GetValueByParameter(line, key) + ".mp4");
        }
    }
    Engine::LogCapture log;
    for (const std::string& name : names) {
        bool downloaded = false;
        // As in Download, the routine owns its strings and writes to a local, so each download is
        // stepped to its end before the next name is tried.
        _downloader->StartRoutine([](FileManager& downloader, std::string url, std::string file, bool& result) -> Engine::Routine {
            result = co_await downloader.DownloadFile(std::move(url), std::move(file));
        }(*_downloader, _base + "/photos/" + name, name, downloaded));
        StepUntil([this] { return _downloader->RunningRoutines() == 0; });
        EXPECT_EQ(downloaded, name == "GOOD1.jpg") << name;
    }
    // One refusal line for each name that cannot be a file, with its reason. The two SQL-looking
    // codes are plain names: asked for, not found, nothing written.
    const auto errors = log.Messages(Engine::LogLevel::Error);
    // There are 14 names, 11 from codes and 3 from the INI file. GOOD1 and the two SQL-looking
    // names are not refused, which leaves 11 lines; the exact count also shows that a photo not
    // found logs no error.
    EXPECT_EQ(errors.size(), names.size() - 3);
    for (const auto& error : errors) EXPECT_TRUE(error.starts_with("Refused download file name \"")) << error;
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"GOOD1.jpg", "tn_GOOD1.jpg"}));
    std::vector<std::string> privateFiles;
    // The whole private folder is walked, not just Images, so a file written beside the database
    // would show up too. Folders are entries as well, hence "Images" in the expected list.
    for (const auto& entry : fs::recursive_directory_iterator(_root.Path() / "private")) {
        privateFiles.push_back(fs::relative(entry.path(), _root.Path() / "private").string());
    }
    std::sort(privateFiles.begin(), privateFiles.end());
    EXPECT_EQ(privateFiles, (std::vector<std::string>{"Data.db", "Images", "Images/GOOD1.jpg", "Images/tn_GOOD1.jpg"}));
}

TEST_F(HostilePeer, ASelfSignedCertificateIsRefusedOnEveryClientPath) {
    TestSupport::SelfSignedServer server;
    UseServer(server.Url(""));
    Engine::LogCapture log;
    Globals::IsDebug = true;
    for (const ClientPath& path : Paths()) {
        SCOPED_TRACE(path.name);
        ClearState();
        EXPECT_EQ(OutcomeName((this->*path.run)()), OutcomeName(Outcome::FailsCleanly));
    }
    Globals::IsDebug = false;
    // The certificate is turned down during the TLS handshake, before any HTTP request is sent, so
    // the server must have counted none.
    EXPECT_EQ(server.Requests(), 0);
    // The keepcard check and the download say why.
    std::size_t refusals = 0;
    for (const auto& message : log.Messages(Engine::LogLevel::Error)) {
        if (message.find("SSL certificate problem: self-signed certificate") != std::string::npos) ++refusals;
    }
    // Two keepcard paths and one download make three. The lists report by an exception that List
    // swallows, so they are not counted on, and the bound is a minimum.
    EXPECT_GE(refusals, 3u);
}

} // namespace
