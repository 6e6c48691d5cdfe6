/*
 * Drives the FileManager component in a real frame loop against a test photo server, and checks
 * the media folder, the loading bar and the log afterwards. Start launches the download routine,
 * RunUntil steps frames while the transfer runs on another thread, and Download combines the two
 * and returns the manager's result. Faults added beforehand make the server answer late, wrongly
 * or not fully. The body goes into a file with the suffix ".part", so a listing of the media
 * folder shows both finished files and leftovers.
 */
#include "services/FileManager.h"

#include "ImageFixtures.h"
#include "PhotoServiceEnvironment.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "services/Globals.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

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

// The bar starts hidden at 0.2 and "3%", values that no test expects, so a bar the downloader
// failed to touch is noticed.
constexpr const char* LAYOUT = R"({"objects": [
    {"name": "LoadingBarContainer", "type": "panel", "active": false, "children": [
        {"name": "LoadingBar", "type": "image", "fill": 0.2},
        {"name": "LoadingProgressText", "type": "label", "text": "3%"}]},
    {"name": "Loader", "components": [{"type": "FileManager", "settings": {
        "LoadingBarContainer": {"object": "LoadingBarContainer"},
        "LoadingBar": {"object": "LoadingBar"},
        "LoadingProgressText": {"object": "LoadingProgressText"}}}]}]})";

class ServicesFileManager : public testing::Test {
protected:
    void SetUp() override {
        // The order matters: the layout file must exist and the folders be set before the screen
        // loads, and FileManager must be registered because the layout names it as a component
        // type.
        PhotoServiceEnvironment::Reset();
        std::filesystem::create_directories(_root / "install" / "screens");
        std::filesystem::create_directories(_root / "data" / "Images");
        ServicesTest::WriteFile(_root / "install" / "screens" / "Download.json", LAYOUT);
        Engine::Folders::SetInstallation(_root / "install");
        Engine::Folders::SetPrivate(_root / "data");
        // The trailing slash is part of the value, since file names are appended to it directly,
        // as in the logged thumbnail path.
        TavoLark::Globals::PersistentDataPath = Media().string() + "/";
        TavoLark::Globals::IsDebug = true;
        FileManager::Register();
        ASSERT_TRUE(_loop.LoadScreenNow("Download"));
        _manager = _loop.CurrentScreen()->Get("Loader").GetComponent<FileManager>();
        ASSERT_NE(_manager, nullptr);
        // Far below the default of 600 s, and below the 30 s limit of RunUntil, so a stuck
        // transfer ends by its own timeout first.
        _manager->Timeout = 10s;
    }
    // The switch is static and would otherwise stay on for tests that run later in the same
    // process.
    void TearDown() override { TavoLark::Globals::IsDebug = false; }

    std::filesystem::path Media() const { return _root / "data" / "Images"; }
    std::vector<std::string> MediaFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Media())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator promises no order, so the names are sorted before they are compared
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    Engine::ScreenObject& Object(const char* name) const { return _loop.CurrentScreen()->Get(name); }

    // Serves a file at "/photos/NAME".
    static std::string Serve(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(PhotoServiceEnvironment::FilesFolder() / "photos");
        ServicesTest::WriteFile(PhotoServiceEnvironment::FilesFolder() / "photos" / name, bytes);
        return PhotoServiceEnvironment::Url("/photos/" + name);
    }
    // Encodes a generated gradient as a real JPEG, because making the thumbnail needs bytes that
    // can be decoded.
    static std::string ServePhoto(const std::string& name, int width = 640, int height = 480) {
        const auto jpeg = Engine::EncodeJpeg(ServicesTest::Gradient(width, height), 85);
        return Serve(name, std::string(jpeg.begin(), jpeg.end()));
    }
    // With times at 1 the fault is spent on one request for the name and the next is served
    // normally, which the retry tests rely on. FaultKind::None with a delay gives a correct but
    // late answer.
    static void AddFault(const std::string& name, FaultKind kind, std::chrono::milliseconds delay = 0ms,
                         int times = 1) {
        PhotoServiceEnvironment::Server().AddFault(FaultRule{"/photos/" + name, {kind, delay}, times});
    }

    // Runs frames in real time while the transfers run on the client's thread.
    bool RunUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the first step and before the deadline, so one that
        // already holds costs no frame. False means that the limit ran out.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            _loop.Step();
            // Gives the transfer's thread time to work instead of spinning through frames. The
            // limit is measured by the steady clock, so setting the system time does not affect
            // it.
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void Start(const std::string& url, const std::string& name) {
        // The lambda is a coroutine that outlives this statement, while the lambda object does
        // not. Captures would dangle after the first suspension, so manager, address and name are
        // passed as parameters; the strings by value, which keeps copies in the coroutine's frame.
        _manager->StartRoutine([](FileManager& manager, std::string url, std::string name) -> Engine::Routine {
            co_await manager.DownloadFile(std::move(url), std::move(name));
        }(*_manager, url, name));
    }
    // Downloads and waits for the routine's end; returns `result`.
    bool Download(const std::string& url, const std::string& name) {
        Start(url, name);
        // No running routine means that the download has ended in success or failure, and only
        // then is the result read.
        EXPECT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
        return _manager->result;
    }
    std::vector<std::string> Messages(LogLevel level) const { return _log.Messages(level); }

    // Declared before the loop and so destroyed after it: the folder still exists while the screen
    // and its transfer are torn down.
    TempFolder _root;
    Engine::FrameLoop _loop{Engine::FrameLoopOptions{1.0 / 60.0, false}};
    // Points to a component of the screen loaded in SetUp. The test that loads another screen does
    // not use it afterwards.
    FileManager* _manager = nullptr;
    Engine::LogCapture _log;
};

TEST_F(ServicesFileManager, DownloadsThePhotoAndItsThumbnail) {
    const std::string url = ServePhoto("K1.jpg", 1920, 1080);
    ASSERT_TRUE(Download(url, "K1.jpg"));

    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
    // The saved photo is byte for byte the served one, not encoded again.
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "K1.jpg"));
    const auto thumbnail = Engine::DecodeImage(Engine::ReadImageFile(Media() / "tn_K1.jpg"), 3);
    // The thumbnail is a square of 256 by 256 although the photo is 1920 by 1080.
    EXPECT_EQ(thumbnail.Width(), 256);
    EXPECT_EQ(thumbnail.Height(), 256);
    EXPECT_EQ(_manager->request, nullptr);
    EXPECT_DOUBLE_EQ(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), 1.0);
    EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, "100%");
    EXPECT_FALSE(Object("LoadingBarContainer").ActiveSelf());

    const std::string media = TavoLark::Globals::PersistentDataPath;
    // Compares the whole log in order, so an additional or misplaced line fails too.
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
    // The late answer keeps the request alive while its options are inspected below.
    AddFault("K1.jpg", FaultKind::None, 300ms);
    Start(url, "K1.jpg");
    // The routine runs up to its first wait inside Start, so the request exists before any frame
    // is stepped.
    ASSERT_NE(_manager->request, nullptr);
    const Engine::HttpRequestOptions& options = _manager->request->Options();
    EXPECT_EQ(options.Url, url);
    EXPECT_EQ(options.Method, Engine::HttpMethod::Get);
    EXPECT_EQ(options.ConnectTimeout, 5s);
    EXPECT_EQ(options.Timeout, 10s); // the fixture's; the default follows
    EXPECT_EQ(FileManager::TIMEOUT, 600s);
    EXPECT_TRUE(options.DisableCache);
    EXPECT_TRUE(options.UseStreaming);
    // The client writes the body into the partial file; only the first bytes come as a fragment.
    EXPECT_EQ(options.StreamFile, Media() / ("K1.jpg" + std::string(FileManager::PART_SUFFIX)));
    // A first fragment as long as the signature is enough to recognise a web page.
    EXPECT_EQ(options.StreamFragmentSize, FileManager::HTML_SIGNATURE.size());
    EXPECT_TRUE(Object("LoadingBarContainer").ActiveSelf());
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    const auto requests = PhotoServiceEnvironment::Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
}

TEST_F(ServicesFileManager, FileAlreadyPresentIsNotFetched) {
    const std::string url = ServePhoto("K1.jpg");
    // The text differs from the served photo, so a second download over the file would be seen.
    ServicesTest::WriteFile(Media() / "K1.jpg", "kept");
    ASSERT_TRUE(Download(url, "K1.jpg"));

    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    EXPECT_DOUBLE_EQ(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), 1.0);
    EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, "100%");
    EXPECT_EQ(MediaFiles(), std::vector<std::string>{"K1.jpg"}); // no thumbnail made here
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), "kept");
    EXPECT_EQ(_log.Entries(), (std::vector<LogEntry>{{LogLevel::Info, "Filename: K1.jpg"},
                                                     {LogLevel::Info, "File already downloaded!"}}));
}

TEST_F(ServicesFileManager, PartialFileOfAnEarlierRunIsNotTakenAsDownloaded) {
    const std::string url = ServePhoto("K1.jpg");
    // Had the new body been appended to this leftover, the comparison below would fail. The
    // listing shows that no partial file remains either.
    ServicesTest::WriteFile(Media() / "K1.jpg.part", "stale half of an earlier run");
    ASSERT_TRUE(Download(url, "K1.jpg"));
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "K1.jpg"));
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
}

struct FailureCase {
    const char* name;
    FaultKind kind;
    std::chrono::milliseconds delay;
    LogEntry line;      // the line that tells the failure: its level and its beginning
    const char* ending; // and its end
};

// GoogleTest finds this function by the type's namespace and prints the case's name instead of its
// raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Joins the fixture with a parameter, so SetUp and the helpers are the same as in the tests
// without one.
class ServicesFileManagerFailures : public ServicesFileManager,
                                    public testing::WithParamInterface<FailureCase> {};

TEST_P(ServicesFileManagerFailures, LeaveNoFileAndTheNextAttemptSucceeds) {
    const FailureCase& c = GetParam();
    // The timed-out case delays its answer by 3000 ms, well beyond this second. The other cases
    // answer without delay.
    _manager->Timeout = 1s;
    const std::string url = ServePhoto("K1.jpg", 800, 600);
    AddFault("K1.jpg", c.kind, c.delay);

    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_FALSE(Object("LoadingBarContainer").ActiveSelf());
    const auto entries = _log.Entries();
    // The middle of the line may vary. A dropped connection, for instance, must log "Request
    // Finished with Error! ", some reason and a line feed. An empty ending matches any line.
    const bool told = std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) {
        return entry.level == c.line.level && entry.message.starts_with(c.line.message) &&
               entry.message.ends_with(c.ending);
    });
    EXPECT_TRUE(told) << c.line.message << "..." << c.ending;
    const auto info = Messages(LogLevel::Info);
    EXPECT_EQ(std::find(info.begin(), info.end(), "Generating thumbnail"), info.end());

    // The fault is used up, so this request gets the photo. It also shows that the failure left
    // nothing in the manager that blocks another download.
    EXPECT_TRUE(Download(url, "K1.jpg"));
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
}

// For an error status the transfer itself completes, so the log says that the request finished
// successfully although Download returns false. That is why those two cases expect an Info line
// and not an Error.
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
        EXPECT_EQ(warning, "Request Aborted!");
    }
    // A detected web page releases the request, unlike an error status, which keeps it.
    EXPECT_EQ(_manager->request, nullptr);
    EXPECT_TRUE(MediaFiles().empty());
}

TEST_F(ServicesFileManager, ErrorStatusKeepsTheRequestAndLeavesNoFile) {
    const std::string url = ServePhoto("K1.jpg");
    AddFault("K1.jpg", FaultKind::NotFound);
    EXPECT_FALSE(Download(url, "K1.jpg"));
    // The request stays available after an error status, so its code can still be read when the
    // routine has ended.
    ASSERT_NE(_manager->request, nullptr);
    EXPECT_EQ(_manager->request->Response().StatusCode, 404);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_TRUE(Messages(LogLevel::Error).empty());
}

TEST_F(ServicesFileManager, AbortMidBodyDeletesThePartialFile) {
    // Larger than the client's window, so the body is still arriving when the first part is on disk.
    const std::string url = Serve("big.bin", std::string(48u * 1024u * 1024u, 'x'));
    Start(url, "big.bin");
    // The partial file on disk proves that the body has begun to arrive, so the abort falls in the
    // middle of it.
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(Media() / "big.bin.part"); }));
    _manager->AbortDownload();
    // AbortDownload does not have to finish the routine at once; frames are run until it has
    // noticed the abort and cleaned up.
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    EXPECT_FALSE(_manager->result);
    EXPECT_EQ(_manager->request, nullptr);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Warning), std::vector<std::string>{"Request Aborted!"});

    // The same manager can fetch the same file after an abort, and the size check proves that it
    // is complete: 48 MiB, or 50331648 bytes.
    EXPECT_TRUE(Download(url, "big.bin"));
    EXPECT_EQ(std::filesystem::file_size(Media() / "big.bin"), 48u * 1024u * 1024u);
}

TEST_F(ServicesFileManager, FailedWriteIsLoggedAndLeavesNoFile) {
    const std::string url = Serve("big.bin", std::string(4u * 1024u * 1024u, 'x'));
    // Debug lines are off, so the error expected below must be logged whatever the switch says.
    TavoLark::Globals::IsDebug = false;
    TestSupport::FileFault fault(3, TestSupport::FileFault::Writes, ENOSPC, "big.bin.part");
    EXPECT_FALSE(Download(url, "big.bin"));
    // Without this check the test could pass for another reason, with the write fault never having
    // taken place.
    EXPECT_TRUE(fault.Fired());
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"Cannot write " + (Media() / "big.bin.part").string() + ": No space left on device"});
}

TEST_F(ServicesFileManager, AbortBeforeTheAnswer) {
    const std::string url = ServePhoto("K1.jpg");
    // The answer is held back for two seconds, so the abort after the step below comes before any
    // of it arrives.
    AddFault("K1.jpg", FaultKind::None, 2000ms);
    Start(url, "K1.jpg");
    _loop.Step(3);
    _manager->AbortDownload();
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    EXPECT_FALSE(_manager->result);
    EXPECT_TRUE(MediaFiles().empty());
}

TEST_F(ServicesFileManager, VideosAndIniFilesGetNoThumbnail) {
    // Photo bytes under other names: the name alone decides.
    for (const char* name : {"clip.mp4", "config.ini", "info.ini"}) {
        // Clearing the log makes each pass judge the lines of its own file only.
        _log.Clear();
        const std::string url = ServePhoto(name);
        ASSERT_TRUE(Download(url, name)) << name;
        const auto info = Messages(LogLevel::Info);
        const bool generated = std::find(info.begin(), info.end(), "Generating thumbnail") != info.end();
        EXPECT_FALSE(generated) << name;
    }
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"clip.mp4", "config.ini", "info.ini"}));
}

TEST_F(ServicesFileManager, UndecodablePhotoStaysDownloadedWithoutThumbnail) {
    const std::string url = Serve("K1.jpg", "plain text, not a photo");
    // The result stays true: failing to make the thumbnail is logged as an error but does not undo
    // the download.
    ASSERT_TRUE(Download(url, "K1.jpg"));
    EXPECT_EQ(MediaFiles(), std::vector<std::string>{"K1.jpg"});
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"ERROR saving thumbnail to " + TavoLark::Globals::PersistentDataPath + "tn_K1.jpg"});
}

TEST_F(ServicesFileManager, ShortBodiesAreNeverReadPastTheirEnd) {
    // Shorter than the web-page signature, and exactly the signature.
    const std::string shortUrl = Serve("short.bin", "<!DOCTYPE");
    // The body is 9 bytes and the signature 15, so no full signature can be compared. A mere
    // beginning of one does not count as a web page.
    EXPECT_TRUE(Download(shortUrl, "short.bin"));
    EXPECT_EQ(ReadFile(Media() / "short.bin"), "<!DOCTYPE");
    const std::string emptyUrl = Serve("empty.bin", "");
    // A body of no bytes still has to produce a file, with a size of 0.
    EXPECT_TRUE(Download(emptyUrl, "empty.bin"));
    EXPECT_EQ(std::filesystem::file_size(Media() / "empty.bin"), 0u);
    const std::string pageUrl = Serve("page.bin", "<!DOCTYPE html>");
    EXPECT_FALSE(Download(pageUrl, "page.bin"));
    EXPECT_FALSE(std::filesystem::exists(Media() / "page.bin"));
}

TEST_F(ServicesFileManager, WebPageSplitOverShortFragments) {
    const std::string url = ServePhoto("K1.jpg");
    // The server stays silent for two seconds, so the fragments passed in by hand are the first
    // ones the routine sees.
    AddFault("K1.jpg", FaultKind::None, 2000ms);
    Start(url, "K1.jpg");
    // The fragments hold 3, 2 and 12 bytes. The signature's 15 are complete only within the third,
    // with 2 bytes left over, so the start of the body must be gathered across fragments.
    _manager->ProcessFragments({Engine::HttpFragment{'<', '!', 'D'}, Engine::HttpFragment{'O', 'C'},
                                Engine::HttpFragment{'T', 'Y', 'P', 'E', ' ', 'h', 't', 'm', 'l', '>', '<', 'p'}});
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
    EXPECT_FALSE(_manager->result);
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"HTML FOUND!"});
}

TEST_F(ServicesFileManager, RefusesNamesThatAreNotBareFileNamesWithTheReason) {
    const std::string url = ServePhoto("K1.jpg");
    const std::string separator = "it holds a folder separator";
    const std::string control = "it holds a control character";
    const std::string dots = "it is only dots before its extension";
    const struct {
        // A std::string with an explicit length is needed for the name with a NUL byte inside; a
        // plain character pointer would end there.
        std::string name;
        // The name as the log shows it: control characters are written as hexadecimal escapes, so
        // a line feed becomes \x0A and cannot break the log line.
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
    // No name in the table caused a request, so the check comes before the network is used.
    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    EXPECT_TRUE(MediaFiles().empty());
    // The data folder still holds only Images. A file for "../K1.jpg" would have appeared beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(_root.Path() / "data"), {}), 1);

    // The longest name that fits is fetched, with its thumbnail.
    const std::string longest = std::string(233, 'K') + ".jpg";
    // 233 letters and ".jpg" make 237 bytes, exactly the limit. The refused name in the table has
    // 234 letters and so 238 bytes.
    EXPECT_TRUE(Download(ServePhoto(longest), longest));
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{longest, "tn_" + longest}));
}

TEST_F(ServicesFileManager, NothingWithoutAMediaFolder) {
    const std::string url = ServePhoto("K1.jpg");
    TavoLark::Globals::PersistentDataPath.clear();
    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_EQ(Messages(LogLevel::Error), std::vector<std::string>{"No media folder to download \"K1.jpg\" into"});
    EXPECT_TRUE(PhotoServiceEnvironment::Server().Requests().empty());
    // With an empty folder the bare name would be a path relative to the working directory, so
    // that is checked for stray files as well.
    EXPECT_FALSE(std::filesystem::exists("K1.jpg.part"));
    EXPECT_FALSE(std::filesystem::exists("K1.jpg"));
}

TEST_F(ServicesFileManager, ProgressShowsFillAndPercentage) {
    struct Case {
        std::int64_t downloaded;
        std::int64_t length;
        double fill;
        const char* text;
    };
    const std::string url = ServePhoto("K1.jpg");
    // The late answer keeps a live request at hand while the test reports progress itself.
    AddFault("K1.jpg", FaultKind::None, 2000ms);
    Start(url, "K1.jpg");
    ASSERT_NE(_manager->request, nullptr);
    Engine::HttpRequest& request = *_manager->request;
    // The percentage is rounded, not cut off: 2 of 3 is 66.7 and shows "67%", while 1 of 200 is
    // 0.5 and shows "1%".
    for (const Case& c : {Case{50, 200, 0.25, "25%"}, Case{1, 3, 1.0f / 3.0f, "33%"}, Case{2, 3, 2.0f / 3.0f, "67%"},
                          Case{1, 200, 0.005, "1%"}, Case{0, 10, 0.0, "0%"}, Case{10, 10, 1.0, "100%"}}) {
        _manager->OnDownloadProgress(request, c.downloaded, c.length);
        // The tolerance allows for fills computed in single precision, such as a third.
        EXPECT_NEAR(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), c.fill, 1e-7);
        EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, c.text);
    }
    _manager->OnDownloadProgress(request, 5, 0); // unknown length: left as it was
    // These are the values that the last case, 10 of 10, left behind.
    EXPECT_DOUBLE_EQ(Object("LoadingBar").GetComponent<Engine::FillImage>()->FillAmount(), 1.0);
    EXPECT_EQ(Object("LoadingProgressText").GetComponent<Engine::Label>()->Text, "100%");
    // The delayed request is still open, so it is aborted and its routine run to the end before
    // the fixture goes away.
    _manager->AbortDownload();
    ASSERT_TRUE(RunUntil([this] { return _manager->RunningRoutines() == 0; }));
}

TEST_F(ServicesFileManager, NoLinesWithoutDebug) {
    TavoLark::Globals::IsDebug = false;
    const std::string url = ServePhoto("K1.jpg");
    AddFault("K1.jpg", FaultKind::HtmlPage);
    // One failed and one successful download cover both kinds of lines: here even "HTML FOUND!" is
    // silent, unlike write errors and refused names.
    EXPECT_FALSE(Download(url, "K1.jpg"));
    EXPECT_TRUE(Download(url, "K1.jpg"));
    EXPECT_TRUE(_log.Entries().empty());
}

TEST_F(ServicesFileManager, NewDownloadEndsATransferWhoseRoutineWasStopped) {
    const std::string big = Serve("big.bin", std::string(48u * 1024u * 1024u, 'z'));
    Start(big, "big.bin");
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(Media() / "big.bin.part"); }));
    // Stops the routine in mid transfer, so it can no longer tidy up after itself. The next
    // download has to end the old transfer and remove its partial file.
    _manager->StopAllRoutines();
    ASSERT_TRUE(Download(ServePhoto("K1.jpg"), "K1.jpg"));
    // A few more frames give anything late from the old transfer the chance to show up in the
    // folder.
    _loop.Step(5);
    EXPECT_EQ(MediaFiles(), (std::vector<std::string>{"K1.jpg", "tn_K1.jpg"}));
    EXPECT_EQ(ReadFile(Media() / "K1.jpg"), ReadFile(PhotoServiceEnvironment::FilesFolder() / "photos" / "K1.jpg"));
}

TEST_F(ServicesFileManager, AddressThatIsNotHttp) {
    // The address fails inside the request and takes the same path as a network error: logged with
    // its reason, no file left and the bar hidden again.
    EXPECT_FALSE(Download("file:///etc/hostname", "K1.jpg"));
    EXPECT_TRUE(MediaFiles().empty());
    EXPECT_EQ(Messages(LogLevel::Error),
              std::vector<std::string>{"Request Finished with Error! Not an http or https address: file:///etc/hostname\n"});
    EXPECT_FALSE(Object("LoadingBarContainer").ActiveSelf());
}

TEST_F(ServicesFileManager, ScreenLeftMidDownloadRemovesThePartialFile) {
    const std::string url = Serve("big.bin", std::string(48u * 1024u * 1024u, 'y'));
    Start(url, "big.bin");
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(Media() / "big.bin.part"); }));
    // The second screen must be on disk before it is loaded; an empty list of objects is enough.
    ServicesTest::WriteFile(_root.Path() / "install" / "screens" / "Home.json", R"({"objects": []})");
    ASSERT_TRUE(_loop.LoadScreenNow("Home"));
    // No frame is stepped after the switch, so the partial file must be gone by the time
    // LoadScreenNow returns.
    EXPECT_TRUE(MediaFiles().empty());
}

} // namespace
