/*
 * Runs real downloads from a test photo server through a FileManager placed on a small screen,
 * then checks the task's result, the media folder, the log and the loading bar. Start launches the
 * download as a routine, RunUntil steps frames while the client's thread transfers, and Download
 * joins the two and returns the result. Failures come from faults queued on the server, from
 * injected file errors or from bad bodies and names. Most tests compare the complete folder
 * listing, so a leftover partial file or thumbnail fails them. The media path, the debug switch,
 * the video check and the decode budget are global, so whatever changes them has to put them back
 * or rely on SetUp.
 */
#include "services/FileManager.h"

#include "ImageFixtures.h"
#include "PhotoServiceEnvironment.h"
#include "engine/ClipSupport.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "services/Globals.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Engine::LogEntry;
using Engine::LogLevel;
using PhotoService::FaultKind;
using PhotoService::FaultRule;
using ServicesTest::ReadFile;
using ServicesTest::TempFolder;
using TavoLark::FileManager;
using TestSupport::PhotoServiceEnvironment;
using namespace std::chrono_literals;

// The bar starts at 0.2 and the label at 3%, values that no finished download leaves, so reading
// 1.0 and 100% later proves that the download set them. The container starts inactive for the same
// reason: a test that finds it active knows the download showed it.
constexpr const char* LAYOUT = R"({"objects": [
    {"name": "LoadingBarContainer", "type": "panel", "active": false, "children": [
        {"name": "LoadingBar", "type": "image", "fill": 0.2},
        {"name": "LoadingProgressText", "type": "label", "text": "3%"}]},
    {"name": "Loader", "components": [{"type": "FileManager", "settings": {
        "LoadingBarContainer": {"object": "LoadingBarContainer"},
        "LoadingBar": {"object": "LoadingBar"},
        "LoadingProgressText": {"object": "LoadingProgressText"}}}]}]})";

// Each test gets its own folders, screen and manager. Members are destroyed in reverse order, so
// the loop with its screen and manager goes before _root, the folder they work in.
class ServicesFileManager : public testing::Test {
protected:
    // The order counts: the layout must be on disk and the folders set before the screen loads,
    // and the component type must be registered before the layout names it.
    void SetUp() override {
        PhotoServiceEnvironment::Reset();
        std::filesystem::create_directories(_root / "install" / "screens");
        std::filesystem::create_directories(_root / "data" / "Images");
        ServicesTest::WriteFile(_root / "install" / "screens" / "Download.json", LAYOUT);
        Engine::Folders::SetInstallation(_root / "install");
        Engine::Folders::SetPrivate(_root / "data");
        // The path ends in a slash because file names are appended to it directly, as the expected
        // thumbnail line in the first download test shows.
        TavoLark::Globals::PersistentDataPath = Media().string() + "/";
        // With the switch on, the progress lines and the web-page error are logged. Tests that
        // turn it off check which lines appear regardless.
        TavoLark::Globals::IsDebug = true;
        FileManager::Register();
        ASSERT_TRUE(_loop.LoadScreenNow("Download"));
        _manager = _loop.CurrentScreen()->Get("Loader").GetComponent<FileManager>();
        ASSERT_NE(_manager, nullptr);
        // Shorter than RunUntil's 30 seconds, so a stuck transfer ends with its own timeout before
        // the wait gives up.
        _manager->Timeout = 10s;
    }
    void TearDown() override { TavoLark::Globals::IsDebug = false; }

    std::filesystem::path Media() const { return _root / "data" / "Images"; }
    std::vector<std::string> MediaFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Media())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives names in no defined order; sorting lets tests compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    Engine::ScreenObject& Object(const char* name) const { return _loop.CurrentScreen()->Get(name); }

    // Serves a file at "/photos/NAME".
    static std::string Serve(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(PhotoServiceEnvironment::FilesFolder() / "photos");
        // Serving a name again replaces its content under the same address. Tests use this to swap
        // a bad body for a good one between two attempts.
        ServicesTest::WriteFile(PhotoServiceEnvironment::FilesFolder() / "photos" / name, bytes);
        return PhotoServiceEnvironment::Url("/photos/" + name);
    }
    static std::string ServePhoto(const std::string& name, int width = 640, int height = 480) {
        const auto jpeg = Engine::EncodeJpeg(ServicesTest::Gradient(width, height), 85);
        return Serve(name, std::string(jpeg.begin(), jpeg.end()));
    }
    static void AddFault(const std::string& name, FaultKind kind, std::chrono::milliseconds delay = 0ms,
                         int times = 1) {
        // With the default of one time the fault is spent on the first matching request, so a
        // second download of the same name gets the real file.
        PhotoServiceEnvironment::Server().AddFault(FaultRule{"/photos/" + name, {kind, delay}, times});
    }

    // Runs frames in real time while the transfers run on the client's thread.
    bool RunUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline and before any step, so one that already
        // holds returns true without running a frame.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            _loop.Step();
            // Gives the client's thread time to move the transfer on; without the pause the loop
            // would spin through frames and keep a processor busy.
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void Start(const std::string& url, const std::string& name) {
        // A routine that is stopped before its last assignment leaves this false, so an earlier
        // success cannot be mistaken for the new result.
        _result = false;
        // The lambda captures nothing, because the closure dies at the end of this statement while
        // the coroutine lives on. The address and name are taken by value and so kept in the
        // coroutine's frame; the manager and the result are references to objects of the fixture,
        // which outlive it. The routine runs to its first wait inside this call, which is why
        // tests can read Request() straight after Start.
        _manager->StartRoutine([](FileManager& manager, std::string url, std::string name, bool& result) -> Engine::Routine {
            result = co_await manager.DownloadFile(std::move(url), std::move(name));
        }(*_manager, url, name, _result));
    }
    // Downloads and waits for the routine's end; returns the task's result.
    bool Download(const std::string& url, const std::string& name) {
        Start(url, name);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns bool.
        EXPECT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
        return _result;
    }
    std::vector<std::string> Messages(LogLevel level) const { return _log.Messages(level); }

    TempFolder _root;
    bool _result = false;
    Engine::FrameLoop _loop{Engine::FrameLoopOptions{1.0 / 60.0, false}};
    // Borrowed from the screen's Loader object. It must not be used once another screen has been
    // loaded.
    FileManager* _manager = nullptr;
    // Collects the lines of the whole test. Tests that compare the full list after several
    // downloads clear it in between.
    Engine::LogCapture _log;
};

TEST_F(ServicesFileManager, DownloadsThePhotoAndItsThumbnail) {
    const std::string url = ServePhoto("K1.jpg", 1920, 1080);
    ASSERT_TRUE(Download(url, "K1.jpg"));

    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "K1.jpg"));
    const auto thumbnail = Engine::DecodeImage(Engine::ReadImageFile(Media() / "tn_K1.jpg"), 3);
    // The source is 1920 x 1080, yet the thumbnail is square: its size does not follow the photo's
    // proportions.
    EXPECT_EQ(thumbnail.Width(), 256);
    EXPECT_EQ(thumbnail.Height(), 256);
    // A successful download lets go of its request. An answer with an error status keeps it, so
    // that the caller can read the status.
    EXPECT_EQ(_manager->Request(), nullptr);
    EXPECT_DOUBLE_EQ(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), 1.0);
    EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, "100%");
    EXPECT_FALSE(Object("LoadingBarContainer").ActiveSelf());

    const std::string media = TavoLark::Globals::PersistentDataPath;
    // Comparing all entries pins the order as well: the thumbnail is begun after the request has
    // finished.
    EXPECT_EQ(_log.Entries(), (std::vector<LogEntry>{
                                  {LogLevel::Info, "Filename: K1.jpg"},
                                  {LogLevel::Info, "url: " + url},
                                  {LogLevel::Info, "Request Finished Successfully!\n"},
                                  {LogLevel::Info, "Generating thumbnail"},
                                  {LogLevel::Info, "Save thumbnail to " + media + "tn_K1.jpg"},
                              }));
}

TEST_F(ServicesFileManager, RequestsWithTheDownloadersOptions) {
    const std::string url = ServePhoto("K1.jpg");
    // Holding the answer back for 300 ms keeps the request alive while its options are read below.
    AddFault("K1.jpg", FaultKind::None, 300ms);
    Start(url, "K1.jpg");
    ASSERT_NE(_manager->Request(), nullptr);
    // A reference into the live request, so it is read before the frames run on and the manager
    // drops the request.
    const Engine::HttpRequestOptions& options = _manager->Request()->Options();
    EXPECT_EQ(options.Url, url);
    EXPECT_EQ(options.Method, Engine::HttpMethod::Get);
    EXPECT_EQ(options.ConnectTimeout, 5s);
    EXPECT_EQ(options.Timeout, 10s); // the fixture's; the default follows
    EXPECT_EQ(FileManager::TIMEOUT, 600s);
    EXPECT_TRUE(options.DisableCache);
    EXPECT_TRUE(options.UseStreaming);
    // The client writes the body into the partial file; only the first bytes come as a fragment.
    // Named by the process, so two processes never share one.
    EXPECT_EQ(options.StreamFile, Media() / ("K1.jpg.part" + std::to_string(::getpid())));
    EXPECT_EQ(FileManager::PartName("K1.jpg"), "K1.jpg.part" + std::to_string(::getpid()));
    // A first fragment as long as the web-page signature is enough to tell a page from a file.
    EXPECT_EQ(options.StreamFragmentSize, FileManager::HTML_SIGNATURE.size());
    EXPECT_TRUE(Object("LoadingBarContainer").ActiveSelf());
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    const auto requests = PhotoServiceEnvironment::Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The DisableCache option has to reach the server as a header, not just stay set on the
    // request.
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
}

TEST_F(ServicesFileManager, FileAlreadyPresentIsNotFetched) {
    const std::string url = ServePhoto("K1.jpg");
    // Neither text is a real picture. Both files surviving shows that a photo with a thumbnail
    // beside it is taken as it is, with no decoding and no request.
    ServicesTest::WriteFile(Media() / "K1.jpg", "kept");
    ServicesTest::WriteFile(Media() / "tn_K1.jpg", "its thumbnail");
    ASSERT_TRUE(Download(url, "K1.jpg"));

    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    EXPECT_DOUBLE_EQ(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), 1.0);
    EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, "100%");
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), "kept");
    EXPECT_EQ(ReadFile(Media() / "tn_K1.jpg"), "its thumbnail");
    EXPECT_EQ(_log.Entries(), (std::vector<LogEntry>{{LogLevel::Info, "Filename: K1.jpg"},
                                                     {LogLevel::Info, "File already downloaded!"}}));
}

TEST_F(ServicesFileManager, PartialFileOfAnEarlierRunIsNotTakenAsDownloaded) {
    const std::string url = ServePhoto("K1.jpg");
    // Without a process id (an earlier version), of a process that has ended, and our own.
    pid_t ended = ::fork();
    // The child leaves with _exit so that it runs none of the test program's exit handlers. It is
    // then waited for, because an ended child that nobody has collected still holds its process id
    // and could pass for a live process.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    for (const std::string& part : {std::string("K1.jpg.part"), "K1.jpg.part" + std::to_string(ended), FileManager::PartName("K1.jpg")}) {
        ServicesTest::WriteFile(Media() / part, "stale half of an earlier run");
    }
    // A live process's partial file is its own.
    ServicesTest::WriteFile(Media() / "K1.jpg.part1", "init's");
    // The download must clear the three stale files but spare the one ending in 1, since process 1
    // is running for as long as the system is.
    ASSERT_TRUE(Download(url, "K1.jpg"));
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "K1.jpg"));
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "K1.jpg.part1", "tn_K1.jpg"}));
}

// A kill between the photo's rename and its thumbnail, or a full disk then, left no thumbnail.
TEST_F(ServicesFileManager, APhotoWithoutItsThumbnailGetsOneAtTheNextVisit) {
    // Put on disk directly, without a thumbnail. The server's copy has another size and is not
    // requested: the thumbnail is made from the photo already here.
    ServicesTest::WriteJpegPhoto(Media() / "K1.jpg", 800, 600);
    TavoLark::Globals::IsDebug = false;
    ASSERT_TRUE(Download(ServePhoto("K1.jpg"), "K1.jpg"));
    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
    EXPECT_EQ(Engine::DecodeImage(Engine::ReadImageFile(Media() / "tn_K1.jpg"), 3).Height(), 256);
    // This line is logged with the debug switch off, unlike the usual "Generating thumbnail",
    // which is absent here.
    EXPECT_EQ(Messages(LogLevel::Info),
              std::vector<std::string>{"Made the missing thumbnail " + (Media() / "tn_K1.jpg").string()});
}

// One way a transfer can fail and the log line it must produce. The line is matched by its
// beginning and end because the text between them, such as the client's error message, may vary.
struct FailureCase {
    const char* name;
    FaultKind kind;
    std::chrono::milliseconds delay;
    LogEntry line;      // the line that tells the failure: its level and its beginning
    const char* ending; // and its end
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds GetParam to the existing fixture, so parameterized tests share its
// set-up and helpers.
class ServicesFileManagerFailures : public ServicesFileManager,
                                    public testing::WithParamInterface<FailureCase> {};

TEST_P(ServicesFileManagerFailures, LeaveNoFileAndTheNextAttemptSucceeds) {
    const FailureCase& c = GetParam();
    // The TimedOut case delays its answer by 3 seconds, so one second is enough to make it fail.
    // The other cases answer without delay.
    _manager->Timeout = 1s;
    const std::string url = ServePhoto("K1.jpg", 800, 600);
    AddFault("K1.jpg", c.kind, c.delay);

    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_FALSE(Object("LoadingBarContainer").ActiveSelf());
    const auto entries = _log.Entries();
    // Other lines are logged around the failure, so it is enough that one entry matches in level,
    // beginning and end.
    const bool told = std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) {
        return entry.level == c.line.level && entry.message.starts_with(c.line.message) &&
               entry.message.ends_with(c.ending);
    });
    EXPECT_TRUE(told) << c.line.message << "..." << c.ending;
    const auto info = Messages(LogLevel::Info);
    EXPECT_EQ(std::find(info.begin(), info.end(), "Generating thumbnail"), info.end());

    // The fault was good for one request, so this attempt gets the photo. It also shows that the
    // failure left nothing behind that blocks a retry.
    EXPECT_TRUE(Download(url, "K1.jpg"));
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
}

// An empty ending matches any message. NotFound and ServerError expect the success line at Info
// level: the transfer itself completed, and it is the status that makes the download fail.
INSTANTIATE_TEST_SUITE_P(
    Faults, ServicesFileManagerFailures,
    testing::Values(FailureCase{"TimedOut", FaultKind::None, 3000ms, {LogLevel::Error, "Processing the request Timed Out!"}, ""},
                    // The error's message, then a line feed.
                    FailureCase{"DroppedMidBody", FaultKind::DropMidBody, 0ms,
                                {LogLevel::Error, "Request Finished with Error! "}, "\n"},
                    FailureCase{"HtmlPage", FaultKind::HtmlPage, 0ms, {LogLevel::Error, "HTML FOUND!"}, ""},
                    FailureCase{"NotFound", FaultKind::NotFound, 0ms, {LogLevel::Info, "Request Finished Successfully!\n"}, ""},
                    FailureCase{"ServerError", FaultKind::ServerError, 0ms,
                                {LogLevel::Info, "Request Finished Successfully!\n"}, ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ServicesFileManager, HtmlPageIsAbortedAndLogged) {
    const std::string url = ServePhoto("K1.jpg");
    AddFault("K1.jpg", FaultKind::HtmlPage);
    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"HTML FOUND!"});
    // A page that comes whole with the final state leaves nothing to abort.
    for (const std::string& warning : Messages(LogLevel::Warning)) {
        // The loop accepts no warning at all or this one, since whether the abort happens depends
        // on how the page arrives.
        EXPECT_EQ(warning, "Request Aborted!");
    }
    EXPECT_EQ(_manager->Request(), nullptr);
    EXPECT_TRUE(MediaFiles().empty());
}

TEST_F(ServicesFileManager, ErrorStatusKeepsTheRequestAndLeavesNoFile) {
    const std::string url = ServePhoto("K1.jpg");
    AddFault("K1.jpg", FaultKind::NotFound);
    EXPECT_FALSE(Download(url, "K1.jpg"));
    // The result alone says only that the download failed. The kept request lets the caller tell a
    // 404 from other failures, and no error line is logged for it.
    ASSERT_NE(_manager->Request(), nullptr);
    EXPECT_EQ(_manager->Request()->Response().StatusCode, 404);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_TRUE(Messages(LogLevel::Error).empty());
}

TEST_F(ServicesFileManager, AbortMidBodyDeletesThePartialFile) {
    // Larger than the client's window, so the body is still arriving when the first part is on disk.
    const std::string url = Serve("big.bin", std::string(48u * 1024u * 1024u, 'x'));
    Start(url, "big.bin");
    // The partial file appears once the body starts to arrive, so the abort lands in the middle of
    // the transfer.
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(Media() / FileManager::PartName("big.bin")); }));
    _manager->AbortDownload();
    // The abort does not wait for the routine, so frames must run until it has ended before the
    // result and the folder are checked.
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    EXPECT_FALSE(_result);
    EXPECT_EQ(_manager->Request(), nullptr);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Warning), std::vector<std::string>{"Request Aborted!"});

    // The manager is usable again straight after an abort, and the size shows that the new file is
    // complete rather than a continuation of the old part.
    EXPECT_TRUE(Download(url, "big.bin"));
    EXPECT_EQ(std::filesystem::file_size(Media() / "big.bin"), 48u * 1024u * 1024u);
}

TEST_F(ServicesFileManager, FailedWriteIsLoggedAndLeavesNoFile) {
    const std::string url = Serve("big.bin", std::string(4u * 1024u * 1024u, 'x'));
    TavoLark::Globals::IsDebug = false;
    // The fault is aimed at the partial file by its name. ENOSPC is the error whose system text,
    // "No space left on device", ends the expected message.
    TestSupport::FileFault fault(3, TestSupport::FileFault::Writes, ENOSPC, FileManager::PartName("big.bin"));
    EXPECT_FALSE(Download(url, "big.bin"));
    // Proves that the download failed because of the injected error and not for some other reason.
    EXPECT_TRUE(fault.Fired());
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"Cannot write " + (Media() / FileManager::PartName("big.bin")).string() + ": No space left on device"});
}

// A file under its own name is whole after a power cut too: the body is synced before the rename,
// and a sync that fails leaves nothing under the name.
TEST_F(ServicesFileManager, DownloadIsSyncedBeforeItTakesItsName) {
    const std::string url = ServePhoto("K1.jpg");
    TavoLark::Globals::IsDebug = false;
    {
        // Lives only in this block, so the download after it runs without the fault. A failed sync
        // is reported with the same "Cannot write" line as a failed write, here with the text of
        // EIO.
        TestSupport::FileFault fault(1, TestSupport::FileFault::Syncs, EIO, FileManager::PartName("K1.jpg"));
        EXPECT_FALSE(Download(url, "K1.jpg"));
        EXPECT_TRUE(fault.Fired());
    }
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"Cannot write " + (Media() / FileManager::PartName("K1.jpg")).string() +
                                                                  ": Input/output error"});
    EXPECT_TRUE(Download(url, "K1.jpg"));
}

TEST_F(ServicesFileManager, AbortBeforeTheAnswer) {
    const std::string url = ServePhoto("K1.jpg");
    AddFault("K1.jpg", FaultKind::None, 2000ms);
    Start(url, "K1.jpg");
    // Three frames take far less than the server's 2 seconds, so the abort comes before any
    // answer, when there is no body to clean up after.
    _loop.Step(3);
    _manager->AbortDownload();
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    EXPECT_FALSE(_result);
    EXPECT_TRUE(MediaFiles().empty());
}

TEST_F(ServicesFileManager, VideosAndIniFilesGetNoThumbnail) {
    // A real clip is needed: a body that is not a video is refused before the question of a
    // thumbnail comes up.
    const std::string mp4 = EngineTest::ClipBytes(1.0);
    for (const char* name : {"clip.mp4", "config.ini", "info.ini"}) {
        _log.Clear();
        const std::string url = Serve(name, std::string(name).ends_with("mp4") ? mp4 : "code=K1\n");
        ASSERT_TRUE(Download(url, name)) << name;
        const auto info = Messages(LogLevel::Info);
        const bool generated = std::find(info.begin(), info.end(), "Generating thumbnail") != info.end();
        EXPECT_FALSE(generated) << name;
    }
    // The files of all three rounds are still here, and a thumbnail of any of them would show up
    // as an extra name.
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"clip.mp4", "config.ini", "info.ini"}));
}

TEST_F(ServicesFileManager, PhotoThatCannotBeDecodedIsRefused) {
    // The server answers with status 200, so it is the check of the content that refuses the file.
    // The error is logged with debug off.
    const std::string url = Serve("K1.jpg", "plain text, not a photo");
    TavoLark::Globals::IsDebug = false;
    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"Refused the download \"K1.jpg\": Unknown image format"});
}

// What a server answered with status 200 is kept only when it is a file of its kind; the next
// visit, with the server mended, fetches it again.
TEST_F(ServicesFileManager, BodiesThatAreNotTheirKindAreRefusedAndFetchedAgain) {
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(ServicesTest::Gradient(640, 480), 85);
    const std::string photo(jpeg.begin(), jpeg.end());
    std::string huge = photo;
    // Pads a valid photo to 3,506,177 bytes: 640 x 480 x 8 is 2,457,600, plus 1 MiB (1,048,576),
    // plus one. The picture in front still decodes, so only the size check can refuse it.
    huge.resize(640 * 480 * 8 + 1024 * 1024 + 1, 'x');
    const std::string mp4 = EngineTest::ClipBytes(1.0);
    // A lone file-type box whose length field, 16, is the length of the whole string. The literal
    // is split after \x10 because the f that follows is a hex digit and would be read as part of
    // the escape. The explicit length is needed as the text starts with a zero byte.
    const std::string skeleton("\0\0\0\x10" "ftypisom\0\0\0\0", 16);
    const std::string cut = mp4.substr(0, mp4.size() / 2);
    // A few kilobytes whose header claims 16384 x 16384: 768 MiB decoded.
    std::string bomb = photo;
    // FF C0 marks the JPEG frame header. After the marker (2 bytes), the segment length (2) and
    // the precision (1), height and width follow at offset 5, two bytes each.
    const std::size_t frame = bomb.find("\xFF\xC0");
    // 0x4000 is 16384, once for the height and once for the width. That makes 268,435,456 pixels,
    // far above the limit of 50,000,000 in the expected message, while the file itself stays
    // small.
    bomb.replace(frame + 5, 4, std::string("\x40\x00\x40\x00", 4));
    // Each case serves the bad body, expects exactly this reason, then serves the good one under
    // the same name. The good INI bodies also show what is allowed: lines without a key, blank
    // lines, carriage returns and a missing last line feed.
    const struct {
        const char* name;
        std::string bad;
        std::string good;
        std::string reason;
    } cases[] = {
        {"half.jpg", photo.substr(0, photo.size() / 2), photo, "its data is cut short"},
        {"pad.jpg", huge, photo, "it is larger than a picture of 640 x 480 can be"},
        {"gz.jpg", std::string("\x1F\x8B\x08\0\0\0\0\0", 8) + "compressed", photo, "Unknown image format"},
        {"bomb.jpg", photo, photo, "Image too large: 640 x 480 is more than 3000 pixels"},
        {"claims.jpg", bomb, photo, "Image too large: 16384 x 16384 is more than 50000000 pixels"},
        {"clip.mp4", "GIF89a not a video", mp4, "it is not an MP4 file"},
        // Boxes no demuxer opens, and a real clip cut short: the player's own check refuses them.
        {"boxes.mp4", skeleton, mp4, "not a video file (Invalid data found when processing input)"},
        {"cut.mp4", cut, mp4,
         "truncated (the file ends at " + std::to_string(cut.size()) + " of " + std::to_string(mp4.size()) + " bytes)"},
        {"config.ini", std::string("\x1F\x8B\x08\0\0\0\0\0", 8) + "code=K1 compressed", "code=K1\nno key here\n",
         "line 1 holds a control character"},
        {"info.ini", std::string("videofile=a.mp4\n\0", 17), "videofile=a.mp4\r\n\r\n", "line 2 holds a control character"},
        {"blank.ini", "\n  \n", "a=b", "it holds no key=value line"},
    };
    TavoLark::Globals::IsDebug = false;
    for (const auto& c : cases) {
        _log.Clear();
        Serve(c.name, c.bad);
        // This case's bad and good bodies are the same photo. Its 640 x 480 = 307,200 pixels
        // exceed a budget of 3000, so the budget alone decides.
        if (std::string(c.name) == "bomb.jpg") Engine::SetDecodeBudget(3000);
        EXPECT_FALSE(Download(PhotoServiceEnvironment::Url(std::string("/photos/") + c.name), c.name)) << c.name;
        // The budget is global, so it goes back before the second attempt, which must decode the
        // same photo.
        Engine::SetDecodeBudget(Engine::DEFAULT_DECODE_BUDGET);
        EXPECT_TRUE(MediaFiles().empty()) << c.name;
        EXPECT_EQ(Messages(LogLevel::Error),
                  std::vector<std::string>{"Refused the download \"" + std::string(c.name) + "\": " + c.reason});
        Serve(c.name, c.good);
        EXPECT_TRUE(Download(PhotoServiceEnvironment::Url(std::string("/photos/") + c.name), c.name)) << c.name;
        // An accepted body is stored byte for byte, with nothing trimmed or re-encoded.
        EXPECT_EQ(ReadFile(Media() / c.name), c.good) << c.name;
        // The next case expects an empty folder after its refusal, so the accepted file and any
        // thumbnail are removed here.
        for (const std::string& file : MediaFiles()) std::filesystem::remove(Media() / file);
    }
}

// A program without the video check (one that does not link services_video_check) keeps no video.
TEST_F(ServicesFileManager, WithoutAVideoCheckVideosAreRefused) {
    Serve("clip.mp4", EngineTest::ClipBytes(1.0));
    // SetVideoCheck returns the check it replaces, which is kept so that it can be put back.
    const TavoLark::FileManager::VideoCheck installed = TavoLark::FileManager::SetVideoCheck(nullptr);
    // If no check was installed, the test would prove nothing. Leaving here is harmless, because
    // the state is then the same as before.
    ASSERT_NE(installed, nullptr);
    EXPECT_FALSE(Download(PhotoServiceEnvironment::Url("/photos/clip.mp4"), "clip.mp4"));
    // Restored before the results are examined: the check is shared by the whole program, and the
    // last download of this test needs it again.
    TavoLark::FileManager::SetVideoCheck(installed);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"Refused the download \"clip.mp4\": this program cannot check videos"});
    EXPECT_TRUE(Download(PhotoServiceEnvironment::Url("/photos/clip.mp4"), "clip.mp4"));
}

// An INI file describes the code being loaded: fetched at every visit, and capped.
TEST_F(ServicesFileManager, IniFilesAreFetchedEveryTimeAndCapped) {
    Serve("config.ini", "code=OLD\n");
    ASSERT_TRUE(Download(PhotoServiceEnvironment::Url("/photos/config.ini"), "config.ini"));
    // Same name, new content: a copy already in the folder does not stop the request, as it does
    // for a photo.
    Serve("config.ini", "code=NEW\n");
    ASSERT_TRUE(Download(PhotoServiceEnvironment::Url("/photos/config.ini"), "config.ini"));
    EXPECT_EQ(ReadFile(Media() / "config.ini"), "code=NEW\n");

    TavoLark::Globals::IsDebug = false;
    _log.Clear();
    // The key and line feed add 6 bytes to the 65536 of the limit, so the body is 65542 bytes and
    // just too long.
    Serve("config.ini", "code=" + std::string(TavoLark::Globals::MaxIniFileBytes, 'x') + "\n");
    EXPECT_FALSE(Download(PhotoServiceEnvironment::Url("/photos/config.ini"), "config.ini"));
    // Nothing of the refused reply stays; the copy that passed its check is left as it was.
    EXPECT_EQ(MediaFiles(), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(ReadFile(Media() / "config.ini"), "code=NEW\n");
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"The reply body is larger than 65536 bytes (config.ini)"});
}

TEST_F(ServicesFileManager, ShortBodiesAreNeverReadPastTheirEnd) {
    // Shorter than the web-page signature, and exactly the signature.
    const std::string shortUrl = Serve("short.bin", "<!DOCTYPE");
    EXPECT_TRUE(Download(shortUrl, "short.bin"));
    EXPECT_EQ(ReadFile(Media() / "short.bin"), "<!DOCTYPE");
    // An empty body is no file.
    const std::string emptyUrl = Serve("empty.bin", "");
    // A status of 200 with no content counts as a failed download.
    EXPECT_FALSE(Download(emptyUrl, "empty.bin"));
    EXPECT_FALSE(std::filesystem::exists(Media() / "empty.bin"));
    const std::string pageUrl = Serve("page.bin", "<!DOCTYPE html>");
    EXPECT_FALSE(Download(pageUrl, "page.bin"));
    EXPECT_FALSE(std::filesystem::exists(Media() / "page.bin"));
}

TEST_F(ServicesFileManager, WebPageSplitOverShortFragments) {
    const std::string url = ServePhoto("K1.jpg");
    // Keeps the real answer away for 2 seconds, so the fragments passed in by hand are the first
    // the manager sees.
    AddFault("K1.jpg", FaultKind::None, 2000ms);
    Start(url, "K1.jpg");
    // Pieces of 3, 2 and 12 bytes. The signature's 15 bytes are complete only after 10 bytes of
    // the third piece, so the bytes seen so far must be carried from one fragment to the next. The
    // last two bytes lie beyond the signature and must not disturb the match.
    _manager->ProcessFragments({Engine::HttpFragment{'<', '!', 'D'}, Engine::HttpFragment{'O', 'C'},
                                Engine::HttpFragment{'T', 'Y', 'P', 'E', ' ', 'h', 't', 'm', 'l', '>', '<', 'p'}});
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    EXPECT_FALSE(_result);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"HTML FOUND!"});
}

TEST_F(ServicesFileManager, RefusesNamesThatAreNotBareFileNamesWithTheReason) {
    // The address is valid and served, so the name is the only ground for refusing.
    const std::string url = ServePhoto("K1.jpg");
    const std::string separator = "it holds a folder separator";
    const std::string control = "it holds a control character";
    const std::string dots = "it is only dots before its extension";
    // The middle field is the name as the log shows it: a control byte is written as \x and two
    // hex digits, so a line break in a name cannot split the log line. The lengths given to
    // std::string keep zero bytes that a plain literal would end at.
    const struct {
        std::string name;
        std::string shown;
        std::string reason;
    } names[] = {
        {"../K1.jpg", "../K1.jpg", separator},
        {"sub/K1.jpg", "sub/K1.jpg", separator},
        {"sub\\K1.jpg", "sub\\K1.jpg", separator},
        {"/tmp/K1.jpg", "/tmp/K1.jpg", separator},
        {"\\K1.jpg", "\\K1.jpg", separator},
        {".", ".", "it is \".\" or \"..\""},
        {"..", "..", "it is \".\" or \"..\""},
        {"", "", "it is empty"},
        {std::string("K1.jpg\0x", 8), "K1.jpg\\x00x", control},
        // What image codes from a server became: an empty code, dots, a line break, a tab.
        {".jpg", ".jpg", dots},
        {"..jpg", "..jpg", dots},
        {"K1\n.jpg", "K1\\x0A.jpg", control},
        {"K1\t.jpg", "K1\\x09.jpg", control},
        // The thumbnail's temporary file ("tn_" + name + ".tmp<pid>-<n>") must fit too.
        {std::string(234, 'K') + ".jpg", std::string(234, 'K') + ".jpg", "it is longer than 237 bytes"},
    };
    // A refused name is logged whatever the debug switch says.
    for (const bool debug : {true, false}) {
        TavoLark::Globals::IsDebug = debug;
        for (const auto& test : names) {
            _log.Clear();
            EXPECT_FALSE(Download(url, test.name)) << test.shown;
            EXPECT_EQ(Messages(LogLevel::Error),
                      std::vector<std::string>{"Refused download file name \"" + test.shown + "\": " + test.reason});
        }
    }
    // Names are checked before anything is sent.
    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    EXPECT_TRUE(MediaFiles().empty());
    // The data folder holds just the Images folder, so "../K1.jpg" did not put a file one level
    // up.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(_root.Path() / "data"), {}), 1);

    // The longest name that fits is fetched, with its thumbnail.
    const std::string longest = std::string(233, 'K') + ".jpg";
    EXPECT_TRUE(Download(ServePhoto(longest), longest));
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{longest, "tn_" + longest}));
}

TEST_F(ServicesFileManager, NothingWithoutAMediaFolder) {
    const std::string url = ServePhoto("K1.jpg");
    // No restoring is needed, as SetUp assigns the path again for the next test.
    TavoLark::Globals::PersistentDataPath.clear();
    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"No media folder to download \"K1.jpg\" into"});
    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    // With an empty folder, a joined path would be the bare name in the working directory, so that
    // is where these two checks look.
    EXPECT_FALSE(std::filesystem::exists(FileManager::PartName("K1.jpg")));
    EXPECT_FALSE(std::filesystem::exists("K1.jpg"));
}

TEST_F(ServicesFileManager, ProgressShowsFillAndPercentage) {
    // The fill is the exact fraction, while the text is rounded to a whole percent.
    struct Case {
        std::int64_t downloaded;
        std::int64_t length;
        double fill;
        const char* text;
    };
    const std::string url = ServePhoto("K1.jpg");
    // While the server holds its answer, no real progress can overwrite the values set by hand
    // below, and the request passed to the callback stays alive.
    AddFault("K1.jpg", FaultKind::None, 2000ms);
    Start(url, "K1.jpg");
    ASSERT_NE(_manager->Request(), nullptr);
    const Engine::HttpRequest& request = *_manager->Request();
    // 2 of 3 gives 67% and 1 of 200, half a percent, gives 1%, so the text is rounded and not cut
    // off. The case 10 of 10 must stay last: the check after the loop relies on the full bar it
    // leaves.
    for (const Case& c : {Case{50, 200, 0.25, "25%"}, Case{1, 3, 1.0f / 3.0f, "33%"}, Case{2, 3, 2.0f / 3.0f, "67%"},
                          Case{1, 200, 0.005, "1%"}, Case{0, 10, 0.0, "0%"}, Case{10, 10, 1.0, "100%"}}) {
        _manager->OnDownloadProgress(request, c.downloaded, c.length);
        // Thirds have no exact binary form and the expected values pass through float, hence the
        // small tolerance.
        EXPECT_NEAR(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), c.fill, 1e-7);
        EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, c.text);
    }
    // A length of 0 must neither be divided by nor reset the bar; 5 bytes downloaded leave it at
    // 100%.
    _manager->OnDownloadProgress(request, 5, 0); // unknown length: left as it was
    EXPECT_DOUBLE_EQ(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), 1.0);
    EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, "100%");
    // Ends the delayed transfer instead of waiting for the server's answer.
    _manager->AbortDownload();
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
}

TEST_F(ServicesFileManager, NoLinesWithoutDebug) {
    TavoLark::Globals::IsDebug = false;
    const std::string url = ServePhoto("K1.jpg");
    AddFault("K1.jpg", FaultKind::HtmlPage);
    // The web-page error is silent without debug, unlike refused names, refused bodies and failed
    // writes, which are logged either way.
    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_TRUE(Download(url, "K1.jpg"));
    EXPECT_TRUE(_log.Entries().empty());
}

TEST_F(ServicesFileManager, NewDownloadEndsATransferWhoseRoutineWasStopped) {
    const std::string big = Serve("big.bin", std::string(48u * 1024u * 1024u, 'z'));
    Start(big, "big.bin");
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(Media() / FileManager::PartName("big.bin")); }));
    // Stops the routine but does not abort the request, so the transfer is left with nobody
    // waiting for it. The next DownloadFile has to end it and remove its partial file.
    _manager->StopAllRoutines();
    ASSERT_TRUE(Download(ServePhoto("K1.jpg"), "K1.jpg"));
    // A few more frames give late callbacks of the old transfer a chance to do damage before the
    // folder is checked.
    _loop.Step(5);
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "K1.jpg"));
}

TEST_F(ServicesFileManager, AddressThatIsNotHttp) {
    EXPECT_FALSE(Download("file:///etc/hostname", "K1.jpg"));
    EXPECT_TRUE(MediaFiles().empty());
    // The client's refusal takes the same path as a network error: one error line that ends in a
    // line feed, a false result and a hidden loading bar.
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"Request Finished with Error! Not an http or https address: file:///etc/hostname\n"});
    EXPECT_FALSE(Object("LoadingBarContainer").ActiveSelf());
}

TEST_F(ServicesFileManager, ScreenLeftMidDownloadRemovesThePartialFile) {
    const std::string url = Serve("big.bin", std::string(48u * 1024u * 1024u, 'y'));
    Start(url, "big.bin");
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(Media() / FileManager::PartName("big.bin")); }));
    ServicesTest::WriteFile(_root.Path() / "install" / "screens" / "Home.json", R"({"objects": []})");
    // Replaces the screen that owns the manager, so _manager is not touched after this.
    ASSERT_TRUE(_loop.LoadScreenNow("Home"));
    // No frame runs in between: the partial file must be gone by the time the new screen has
    // loaded, although the routine never got to finish.
    EXPECT_TRUE(MediaFiles().empty());
}

} // namespace
