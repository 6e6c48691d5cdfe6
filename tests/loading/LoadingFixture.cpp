/*
 * Gives the loading-screen tests a real but local world: one photo server per test program,
 * started before the first test on generated sample files, and a fresh temporary installation,
 * database and media folder for each test. SetUp points the application's settings at that server
 * and builds the frame loop last; a test then opens a screen and steps frames by hand while it
 * watches labels, files and recorded requests. The server, the global settings and the
 * application's globals are shared state, so they are put back around each test. The two free
 * functions check the label texts that were collected while stepping.
 */
#include "LoadingFixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
#include <thread>

#include "app/Application.h"
#include "engine/Component.h"
#include "engine/Folders.h"
#include "engine/Image.h"
#include "engine/Settings.h"
#include "photoservice/Sample.h"
#include "services/Globals.h"
#include "storage/ActiveDB.h"
#include "storage/ConnectionScope.h"
#include "storage/DbInitializer.h"

namespace LoadingTest {

// The search for each text starts at the last match, so order is enforced while gaps are allowed.
// With counts 3, 2, 1, showing 3, 1 passes, but 3, 1, 2 fails because nothing after 1 equals 2.
// The iterator stays on its match, so a repeated text passes too.
void ExpectCountsDown(const std::vector<std::string>& shown, const std::vector<std::string>& counts) {
    if (counts.empty()) {
        EXPECT_EQ(shown, counts);
        return;
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), counts.front());
    auto next = counts.begin();
    for (const std::string& count : shown) {
        next = std::find(next, counts.end(), count);
        ASSERT_NE(next, counts.end()) << count << " is not among the counts left, in their order";
    }
}

void ExpectListProgress(const std::vector<std::string>& texts, bool listRead) {
    EXPECT_EQ(texts.empty(), !listRead);
    const std::regex form("Reading the list(: ([0-9,]+) of ([0-9,]+))?");
    for (const std::string& text : texts) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
        // The bare "Reading the list" leaves the optional group unmatched, so there are no numbers
        // to compare.
        if (!parts[1].matched) continue;
        auto number = [](std::string digits) {
            // std::stoul stops at the first character that is no digit: without this, "1,234"
            // would be read as 1.
            std::erase(digits, ',');
            return std::stoul(digits);
        };
        EXPECT_LE(number(parts[2]), number(parts[3])) << text;
    }
}

namespace fs = std::filesystem;
using TavoLark::Globals;

namespace {

// Writes `head` over the start of the file and `tail` over its end.
void Overwrite(const fs::path& file, const std::string& head, const std::string& tail) {
    // Opening for both reading and writing keeps the existing content; output alone would truncate
    // the file. The file must already exist.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // An empty tail seeks to the very end and then writes nothing, so the call changes only the
    // head.
    out.seekp(-static_cast<std::streamoff>(tail.size()), std::ios::end);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// A large file that passes the downloader's checks: a JPEG header of 4000 x 3000 and its end
// marker around random bytes.
void WriteLargeJpeg(const fs::path& file, std::uint64_t bytes) {
    PhotoService::WriteLargeFile(file, bytes);
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(Engine::Image(16, 16, 3), 80);
    // Drops the two-byte end marker of the small JPEG, as it is written at the end of the large
    // file instead.
    std::string head(jpeg.begin(), jpeg.end() - 2);
    // Starts behind the two-byte start marker and looks for the baseline frame header, FF C0. The
    // bound keeps the furthest byte patched, i + 8, inside the header.
    for (std::size_t i = 2; i + 9 < head.size(); ++i) {
        if (static_cast<std::uint8_t>(head[i]) == 0xFF && static_cast<std::uint8_t>(head[i + 1]) == 0xC0) {
            // After the marker come two length bytes and one precision byte, then height and
            // width, each high byte first: 3000 becomes 0B B8 and 4000 becomes 0F A0.
            head[i + 5] = static_cast<char>(3000 >> 8);
            head[i + 6] = static_cast<char>(3000 & 0xFF);
            head[i + 7] = static_cast<char>(4000 >> 8);
            head[i + 8] = static_cast<char>(4000 & 0xFF);
            break;
        }
    }
    Overwrite(file, head, "\xFF\xD9");
}

void WriteLargeMp4(const fs::path& file, std::uint64_t bytes) {
    PhotoService::WriteLargeFile(file, bytes);
    // The length must be given, since the text starts with a zero byte and would otherwise be
    // empty. The literal is split because the f of "ftyp" would be read as a further hex digit of
    // \x10. The 16 bytes match the box size stored in the first four.
    Overwrite(file, std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16), "");
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart; a folder left under
        // a reused id is removed first.
        _root = fs::temp_directory_path() / ("tavolark-loading-" + std::to_string(::getpid()));
        fs::remove_all(_root);
        _sample = PhotoService::GenerateSample(_root);
        WriteLargeJpeg(_sample.Files / "photowall" / "big" / "BIG001.jpg", SampleService::BIG_FILE_BYTES);
        const fs::path video = _sample.VideoHosts.at(1) / "video" / "test" / "big" / "v1";
        fs::create_directories(video);
        std::ofstream(video / "info.ini") << "videonumber=1\nvideofile=big.mp4\nclientName=Test\n";
        WriteLargeMp4(video / "big.mp4", SampleService::BIG_FILE_BYTES);
        _server = std::make_unique<PhotoService::Server>(_sample);
        _server->Start();
    }
    void TearDown() override {
        // The server goes before the folder it serves. The error_code overload keeps a failed
        // removal from throwing.
        _server.reset();
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }

    fs::path _root;
    PhotoService::Content _sample;
    std::unique_ptr<PhotoService::Server> _server;
};

// Registered during static initialization, so it is in place before the tests run. GoogleTest owns
// and deletes the object; this pointer must not be deleted.
Environment* const THE_ENVIRONMENT = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

void ResetGlobals() {
    Corvane::Tabula::Data::ActiveDB::Reset();
    Globals::IsDebug = false;
    Globals::TotKeepcard = Globals::TotGallery = 0;
    Globals::LastARFoto.reset();
    Globals::QrParams.clear();
    Globals::FrameName = Globals::VideoName = Globals::TrailerName = "";
    Globals::PersistentDataPath = Globals::StreamingDataPath = "";
}

} // namespace

// Usable only between the environment's SetUp and TearDown, as the server pointer is null outside
// that span.
PhotoService::Server& SampleService::Server() { return *THE_ENVIRONMENT->_server; }
const PhotoService::Content& SampleService::Sample() { return THE_ENVIRONMENT->_sample; }
fs::path SampleService::Files() { return THE_ENVIRONMENT->_sample.Files; }
fs::path SampleService::VideoHost() { return THE_ENVIRONMENT->_sample.VideoHosts.at(1); }

void SampleService::Reset() {
    Server().SetContent(Sample());
    Server().ClearRequests();
}

// The order matters: the settings file is loaded before single addresses are overridden, and the
// media path is set after ResetGlobals, which empties it. A test may call TearDown and SetUp
// itself to start over within one test body.
void LoadingFixture::SetUp() {
    root = std::make_unique<TestSupport::TempFolder>();
    install = root->Path() / "install";
    data = root->Path() / "data";
    media = data / "Images";
    fs::copy(fs::path(TAVOLARK_BINARY_DIR) / "assets", install, fs::copy_options::recursive);
    fs::create_directories(media);
    Engine::Folders::SetInstallation(install);
    Engine::Folders::SetPrivate(data);
    Engine::Settings::Load(install / "settings.json");
    const std::string base = SampleService::Server().BaseUrl();
    Engine::Settings::SetText("RemoteImageBaseUrl", base + "/photos/");
    Engine::Settings::SetText("RemoteFrameBaseUrl", base + "/frames/");
    Engine::Settings::SetText("RemotePhotowallUrl", base + "/photowall/");
    Engine::Settings::SetText("RemoteFotokeyUrl", base + "/rest/info/");
    Engine::Settings::SetText("RemoteTokenUrl", base + "/rest/token");
    Engine::Settings::SetText("RemoteVideoBaseUrl",
                              ".localhost:" + std::to_string(SampleService::Server().Port()) + "/video/");
    ResetGlobals();
    TavoLark::SetUpApplication();
    Corvane::Tabula::InitializeDatabase();
    Globals::PersistentDataPath = media.string() + "/";
    SampleService::Reset();
    loop = std::make_unique<Engine::FrameLoop>();
}

void LoadingFixture::TearDown() {
    // Undoes SetUp from the top: the loop goes first, while the globals, settings and folders it
    // was built on still exist.
    loop.reset();
    ResetGlobals();
    Engine::Settings::Clear();
    root.reset();
}

void LoadingFixture::Open(const std::string& screen, std::vector<std::string> qrParams) {
    Globals::QrParams = std::move(qrParams);
    // A failed ASSERT returns only from this function, so the calling test runs on.
    ASSERT_TRUE(loop->LoadScreenNow(screen));
}

// The condition is tested before the first step, so one that already holds steps no frame and
// never calls watch. It is evaluated once more for the result, which is false after a time-out.
bool LoadingFixture::StepUntil(const std::function<bool()>& condition, const std::function<void()>& watch) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition() && std::chrono::steady_clock::now() < guard) {
        loop->Step();
        if (watch) watch();
        // Gives the server and the download worker real time to get on between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

bool LoadingFixture::StepUntilSettled(const std::function<void()>& watch) {
    const std::string opened = ScreenName();
    Engine::Component* loader = nullptr;
    for (const auto& component : Object("Loader").Components()) {
        if (component->TypeName().starts_with("Load")) loader = component.get();
    }
    // A run that was over before this call may have left its screen already: nothing to wait for.
    if (!loader) return true;
    // The screen name is compared first: once the screen has changed, the short circuit keeps the
    // loader pointer, which belonged to the old screen, from being used.
    return StepUntil([&] { return ScreenName() != opened || loader->RunningRoutines() == 0; }, watch);
}

bool LoadingFixture::Shown(const std::string& name) const {
    const Engine::ScreenObject* object = loop->CurrentScreen()->Find(name).Get();
    // An object that is absent counts as not shown, and so does an active one below an inactive
    // parent.
    return object && object->ActiveInHierarchy();
}

std::vector<std::string> LoadingFixture::MediaFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(media)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> LoadingFixture::FilesOutsideMedia() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root->Path())) {
        const std::string relative = fs::relative(entry.path(), root->Path()).string();
        if (relative.starts_with("install") || relative.starts_with("data/Images")) continue;
        // Compared as whole names, so another file beside the database is still reported.
        if (relative == "data/Data.db" || relative == "data/preferences.json") continue;
        if (entry.is_regular_file()) files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void LoadingFixture::Sql(const std::string& statement) {
    Corvane::Tabula::Data::ConnectionScope connection(Corvane::Tabula::Data::ActiveDB::Db);
    connection->ExecuteNonQuery(statement);
    connection.Close();
}

std::vector<std::vector<std::string>> LoadingFixture::Rows(const std::string& query) {
    Corvane::Tabula::Data::ConnectionScope connection(Corvane::Tabula::Data::ActiveDB::Db);
    const auto table = connection->GetDataTable(query);
    // The table is read after the connection is closed, so it has to hold its rows by itself.
    connection.Close();
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : table.Rows()) {
        std::vector<std::string> values;
        for (const std::string& column : table.Columns()) {
            const auto& value = row->Item(column);
            values.push_back(value.IsMissing() ? "NULL" : value.ToText());
        }
        rows.push_back(std::move(values));
    }
    return rows;
}

void LoadingFixture::AddGalleryRow(const std::string& code, const std::string& imagePath, bool deleted) {
    Sql("INSERT INTO Gallery (Code, ImagePath, Deleted) VALUES ('" + code + "', '" + imagePath + "', " +
        (deleted ? "1" : "0") + ")");
}

void LoadingFixture::StoreKeepcard(const std::string& customer, const std::string& code) {
    // Credits start at 0, which lets a test tell whether a run stored the value from the server:
    // "12.0" if it did, "0.0" if not.
    Sql("INSERT INTO Keepcard (customer, code, credits) VALUES ('" + customer + "', '" + code + "', 0)");
}

// Repeated requests are kept, so the size of the result counts calls since the last
// SampleService::Reset.
std::vector<std::string> LoadingFixture::RequestsTo(const std::string& prefix) {
    std::vector<std::string> targets;
    for (const auto& request : SampleService::Server().Requests()) {
        if (request.Target.starts_with(prefix)) targets.push_back(request.Target);
    }
    return targets;
}

} // namespace LoadingTest
