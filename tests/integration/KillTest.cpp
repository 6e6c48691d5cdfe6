// The programs killed (SIGKILL) at random points of their work: the application's start-up that
// copies and encrypts the working copy, tabula's rebuild and add-record, a download, and a run of
// downloads. After each kill the database passes SQLite's integrity check, the table files read,
// and the next run completes. Bounded: a few kills per program, each within the time one whole run takes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "photoservice/Sample.h"
#include "photoservice/Server.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "storage/DB.h"
#include "storage/DbData.h"
#include "storage/DbManager.h"
#include "support/Command.h"
#include "support/Files.h"
#include "support/TempFolder.h"

// Runs real programs as child processes, kills them partway and checks what they leave on disk.
// Each kill test first runs its command once to the end to learn how long it takes, draws random
// delays within that time, runs the command again for each delay, checks the files left behind,
// and then runs it to completion on the same folders. The download tests use this very executable
// as the child: they start it again with a filter on one disabled test and pass its settings
// through the environment. That is why the children must inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using TestSupport::Quoted;
using TestSupport::RunCommand;
using namespace std::chrono_literals;

const std::string TABULA = TAVOLARK_BINARY_DIR "/programs/tabula/tabula";
const std::string TAVOLARK = TAVOLARK_BINARY_DIR "/programs/tavolark/tavolark";
constexpr int KILLS = 5;
// The same hex text goes into the configuration the application reads and into the key given to
// sqlcipher, so the test can open what the application encrypted.
const std::string KEY_HEX = Corvane::Tabula::DbManager::ConvertStringToHex("kill-key");

// Runs the command line through the shell and kills it after `delay` unless it ended before.
// Returns how long it ran.
std::chrono::milliseconds RunAndKill(const std::string& commandLine, std::chrono::milliseconds delay) {
    // With exec the shell is replaced by the program, so the pid stays the program's own. Without
    // it SIGKILL could end only the shell and leave the program writing while the checks run.
    const std::string line = "exec " + commandLine + " >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno. The failure is recorded
    // without ending the test, and the caller gets 0 ms.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        ADD_FAILURE() << "cannot start " << commandLine;
        return 0ms;
    }
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs. Once the child has ended, the
    // same call reaps it and the loop stops without a kill.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - started >= delay) {
            ::kill(pid, SIGKILL);
            // Waits for the killed process to be gone, so that its file locks are released before
            // the caller looks at the files, and no zombie stays behind.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

// Random kill points within the time of one whole run.
std::vector<std::chrono::milliseconds> KillPoints(std::chrono::milliseconds whole) {
    // Seeded anew for each call, so the kill points differ from run to run; the traces in the
    // tests print the delay that failed.
    std::mt19937 random(std::random_device{}());
    // The distribution needs its lower bound not above its upper one, so a run measured at 0 or 1
    // ms still gives the range 1 to 2. A run of 800 ms gives 1 to 800.
    std::uniform_int_distribution<long> pick(1, std::max<long>(2, whole.count()));
    std::vector<std::chrono::milliseconds> points;
    for (int i = 0; i < KILLS; ++i) points.emplace_back(pick(random));
    return points;
}

std::string IntegrityOf(const fs::path& database, bool encrypted) {
    const std::string script = (encrypted ? "PRAGMA key='" + KEY_HEX + "';\n" : std::string()) + "PRAGMA integrity_check;\n";
    return RunCommand((encrypted ? "sqlcipher " : "sqlite3 ") + Quoted(database.string()), {.input = script}).output;
}

// Directory order is unspecified, so the names are sorted to compare with fixed lists. Subfolders
// and dot files are included, and byte order puts ".tavolark.lock" before "Data.db" before
// "Images".
std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a temporary folder of its own with a copy of the installation and of the project
// resources, so a killed program can damage neither the build tree nor another test.
class IntegrationKill : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(TAVOLARK_BINARY_DIR) / "assets", _install, fs::copy_options::recursive);
        // The project folder must exist first: fs::copy creates only the last folder of its
        // target, here Resources, and not the parents.
        fs::create_directories(_project);
        fs::copy(fs::path(TAVOLARK_SOURCE_DIR) / "tooling" / "Resources", _project / "Resources",
                 fs::copy_options::recursive);
    }
    // Only builds the command line; the caller runs or kills it. The arguments are appended as
    // they are, so paths in them must already be quoted.
    std::string Tabula(const std::string& arguments) const {
        return TABULA + " --install " + Quoted(_install.string()) + " --data-folder " + Quoted(_project.string()) +
               " " + arguments;
    }

    // Must stay declared before the two paths, whose initializers use it: members are initialized
    // in the order of declaration.
    TestSupport::TempFolder _root;
    fs::path _install = _root / "install";
    fs::path _project = _root / "project";
};

TEST_F(IntegrationKill, StartUpEncryptionLeavesAWorkingCopyThatTheNextStartOpens) {
    Corvane::Tabula::DbData config("Data.db", 100, "", "", false, "dd/MM/yyyy");
    config.Passwords = {{KEY_HEX, KEY_HEX}};
    config.DbEncryptedList = {true};
    TestSupport::WriteFile(_install / "dbConfing.config", Corvane::Tabula::SerializeDbData(config));
    TestSupport::WriteFile(_root / "script.txt", "until Home 10\n");
    auto run = [&](const fs::path& data) {
        return TAVOLARK + " --install " + Quoted(_install.string()) + " --data " + Quoted(data.string()) +
               " run --fast --script " + Quoted((_root / "script.txt").string());
    };
    // Measured in a folder of its own, so the time covers a first start with its copying and
    // encrypting, and the folders of the killed runs stay untouched.
    const auto whole = RunAndKill(run(_root / "measure"), 60s);
    for (const auto point : KillPoints(whole)) {
        SCOPED_TRACE("killed after " + std::to_string(point.count()) + " ms");
        const fs::path data = _root / ("data" + std::to_string(point.count()));
        RunAndKill(run(data), point);
        // An early kill may come before the database file exists; then only the next start is
        // checked.
        if (fs::exists(data / "Data.db")) {
            const std::string plain = IntegrityOf(data / "Data.db", false);
            // The kill may fall before or after the encryption, so the file may be sound either as
            // plain SQLite or with the key. The second check runs only when the first one fails.
            EXPECT_TRUE(plain == "ok\n" || IntegrityOf(data / "Data.db", true) == "ok\n") << plain;
        }
        // Starts on the same data folder, with whatever the killed run left there. After this
        // complete start only the encrypted form is accepted.
        const auto next = RunCommand(run(data));
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(IntegrityOf(data / "Data.db", true), "ok\n");
        // The lock file of the data folder stays: the lock is the flock held on it, not its presence.
        EXPECT_EQ(FileNames(data), (std::vector<std::string>{".tavolark.lock", "Data.db", "Images"}));
    }
}

TEST_F(IntegrationKill, RebuildAndAddRecordLeaveASoundDatabaseAndTableFile) {
    const std::string definition = (_project / "Resources" / "Config" / "Data.db" / "Test.xml").string();
    const fs::path tableFiles = _project / "Resources" / "Config" / "Data.db";
    // Gives the rebuild rows to carry over; the test stops here if one cannot be added.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(RunCommand(Tabula("add-record Test")).exitCode, 0);
    // Taken after the rows were added and before the first kill, as the list the folder must
    // return to after each completed run.
    const std::vector<std::string> installFiles = FileNames(_install);
    auto rows = [&] { return RunCommand("sqlite3 " + Quoted((_install / "Data.db").string()) + " 'SELECT count(*) FROM Test'").output; };

    // The explicit std::string gives both elements one type, which the loop needs to deduce its
    // list.
    for (const std::string& arguments : {"modify Test --definition " + Quoted(definition), std::string("add-record Test")}) {
        SCOPED_TRACE(arguments);
        const auto whole = RunAndKill(Tabula(arguments), 60s);
        for (const auto point : KillPoints(whole)) {
            SCOPED_TRACE("killed after " + std::to_string(point.count()) + " ms");
            // Counted anew for each point, because the killed and the completed runs before it may
            // have added rows.
            const std::string before = rows();
            RunAndKill(Tabula(arguments), point);
            EXPECT_EQ(IntegrityOf(_install / "Data.db", false), "ok\n");
            const std::string after = rows();
            // The work is either there whole or not at all. With "25\n" before, "25\n" and "26\n"
            // pass; a lower count would mean lost rows. std::stoi stops at the newline.
            EXPECT_TRUE(after == before || std::stoi(after) == std::stoi(before) + 1) << before << " " << after;
            const auto info = RunCommand(Tabula("info Test"));
            EXPECT_EQ(info.exitCode, 0) << info.output;
            const auto next = RunCommand(Tabula(arguments));
            EXPECT_EQ(next.exitCode, 0) << next.output;
            // Compared only after the completed run, so files a kill left behind are tolerated
            // until then, but the next run must have removed them.
            EXPECT_EQ(FileNames(tableFiles), (std::vector<std::string>{"Gallery.xml", "Keepcard.xml", "PhotoFile.xml", "SyncStatus.xml", "Test.xml"}));
            EXPECT_EQ(FileNames(_install), installFiles);
        }
    }
}

// The downloading child of the next test: this program run again with only this test, which
// downloads one file from the address in TAVOLARK_KILL_URL into the folder TAVOLARK_KILL_MEDIA.
TEST(IntegrationKillChild, DISABLED_Download) {
    const char* url = std::getenv("TAVOLARK_KILL_URL");
    const char* media = std::getenv("TAVOLARK_KILL_MEDIA");
    // Without its settings, as when someone runs the disabled tests by hand, the child has nothing
    // to download and skips.
    if (url == nullptr || media == nullptr) GTEST_SKIP();
    TestSupport::WriteFile(fs::path(media).parent_path() / "screens" / "Kill.json",
                           R"({"objects": [{"name": "Loader", "components": [{"type": "FileManager"}]}]})");
    Engine::Folders::SetInstallation(fs::path(media).parent_path());
    TavoLark::Globals::PersistentDataPath = std::string(media) + "/";
    // Registered before the screen is loaded, since the screen file names this component type.
    TavoLark::FileManager::Register();
    Engine::FrameLoop loop{Engine::FrameLoopOptions{1.0 / 60.0, false}};
    ASSERT_TRUE(loop.LoadScreenNow("Kill"));
    auto* manager = loop.CurrentScreen()->Get("Loader").GetComponent<TavoLark::FileManager>();
    bool downloaded = false;
    // The lambda captures nothing on purpose: captures would live in the temporary lambda, which
    // is gone after this statement while the coroutine still runs. Parameters are kept in the
    // coroutine's frame, the address as a copy; the two references name objects that outlive the
    // loop below.
    manager->StartRoutine([](TavoLark::FileManager& downloader, std::string address, bool& result) -> Engine::Routine {
        result = co_await downloader.DownloadFile(std::move(address), "BIG.bin");
    }(*manager, url, downloaded));
    while (manager->RunningRoutines() > 0) {
        loop.Step();
        std::this_thread::sleep_for(1ms);
    }
    // A failed expectation makes this process exit with a nonzero code, which is how the parent
    // test learns of it.
    EXPECT_TRUE(downloaded);
}

TEST_F(IntegrationKill, ADownloadLeavesNoPartOfItsFileUnderItsName) {
    PhotoService::Content content;
    content.Root = _root / "service";
    content.Files = content.Root / "files";
    // A file of no kind the downloader checks: the kill, not the content, is under test.
    std::string big(4 * 1024 * 1024, '\0');
    // The fixed seed makes the same bytes in each run; only the kill points vary.
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    TestSupport::WriteFile(content.Files / "BIG.bin", big);
    // The server lives in the test process, so it outlasts the killed children and keeps one
    // address for all runs.
    PhotoService::Server server(content);
    server.Start();
    const fs::path media = _root / "child" / "Images";
    fs::create_directories(media);
    // env replaces itself with the program, so the pid that gets killed is still the downloader's.
    // The link to this executable is resolved here, because inside the shell it would name the
    // shell.
    const std::string child = "env TAVOLARK_KILL_URL=" + Quoted(server.BaseUrl() + "/BIG.bin") + " TAVOLARK_KILL_MEDIA=" +
                              Quoted(media.string()) + " " + Quoted(fs::read_symlink("/proc/self/exe").string()) +
                              " --gtest_also_run_disabled_tests --gtest_filter=IntegrationKillChild.DISABLED_Download";
    const auto whole = RunAndKill(child, 60s);
    // Proves that an undisturbed download works before kills are judged. The comparison sits
    // inside ASSERT_TRUE so that a failure does not print megabytes of data.
    ASSERT_TRUE(TestSupport::ReadFile(media / "BIG.bin") == big);
    for (const auto point : KillPoints(whole)) {
        SCOPED_TRACE("killed after " + std::to_string(point.count()) + " ms");
        // Removes the finished file of the run before, so that a file found after the kill was put
        // there by the killed child.
        fs::remove(media / "BIG.bin");
        RunAndKill(child, point);
        // No file under the name is a valid result of a kill; a file that is there must be
        // complete.
        if (fs::exists(media / "BIG.bin")) {
            EXPECT_TRUE(TestSupport::ReadFile(media / "BIG.bin") == big);
        }
        const auto next = RunCommand(child);
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_TRUE(TestSupport::ReadFile(media / "BIG.bin") == big);
        // The completed run must also have cleared away partial files of the killed one.
        EXPECT_EQ(FileNames(media), std::vector<std::string>{"BIG.bin"});
    }
}

// The child of the next test: a run of downloads of the photos TAVOLARK_KILL_PHOTOS names (a count)
// from TAVOLARK_KILL_URL + "/wall/" into TAVOLARK_KILL_MEDIA, recorded in the ledger of the
// database "Ledger.db" beside it.
TEST(IntegrationKillChild, DISABLED_DownloadRun) {
    const char* url = std::getenv("TAVOLARK_KILL_URL");
    const char* media = std::getenv("TAVOLARK_KILL_MEDIA");
    const char* photos = std::getenv("TAVOLARK_KILL_PHOTOS");
    if (url == nullptr || media == nullptr || photos == nullptr) GTEST_SKIP();
    const fs::path folder = fs::path(media).parent_path();
    TestSupport::WriteFile(folder / "screens" / "Kill.json",
                           R"({"objects": [{"name": "Loader", "components": [{"type": "FileManager"}]}]})");
    Engine::Folders::SetInstallation(folder);
    TavoLark::Globals::PersistentDataPath = std::string(media) + "/";
    // The ledger's tables are created in this database before the screen is loaded and the
    // downloads start.
    Corvane::Tabula::Data::ActiveDB::Db = std::make_shared<Corvane::Tabula::Data::DB>((folder / "Ledger.db").string(), std::nullopt);
    TavoLark::Ledger::EnsureTables(Corvane::Tabula::Data::ActiveDB::Db);
    TavoLark::FileManager::Register();
    Engine::FrameLoop loop{Engine::FrameLoopOptions{1.0 / 60.0, false}};
    ASSERT_TRUE(loop.LoadScreenNow("Kill"));
    std::vector<TavoLark::FileToFetch> files;
    for (int i = 0; i < std::atoi(photos); ++i) {
        // Must match the names the parent test writes for the server: a count of 150 gives
        // PWK1000.jpg to PWK1149.jpg.
        const std::string name = "PWK" + std::to_string(1000 + i) + ".jpg";
        files.push_back({std::string(url) + "/wall/" + name, name});
    }
    const auto run = loop.CurrentScreen()->Get("Loader").GetComponent<TavoLark::FileManager>()->StartDownloads(std::move(files));
    while (!run->Over()) {
        loop.Step();
        std::this_thread::sleep_for(1ms);
    }
    // A single photo that was not fetched fails the child, and with it the parent's check of the
    // exit code.
    EXPECT_EQ(run->Fetched(), run->Count());
}

TEST_F(IntegrationKill, ARunOfDownloadsKeepsWhatItRecordedAndLeavesNoPartOfAFileUnderItsName) {
    constexpr int PHOTOS = 150;
    PhotoService::Content content;
    content.Root = _root / "service";
    content.Files = content.Root / "files";
    std::vector<std::string> names;
    for (int i = 0; i < PHOTOS; ++i) {
        names.push_back("PWK" + std::to_string(1000 + i) + ".jpg");
        PhotoService::WriteJpegPhoto(content.Files / "wall" / names.back(), 320, 240, 100u + static_cast<unsigned>(i));
    }
    PhotoService::Server server(content);
    server.Start();
    const fs::path media = _root / "child" / "Images";
    fs::create_directories(media);
    const std::string child = "env TAVOLARK_KILL_URL=" + Quoted(server.BaseUrl()) + " TAVOLARK_KILL_MEDIA=" +
                              Quoted(media.string()) + " TAVOLARK_KILL_PHOTOS=" + std::to_string(PHOTOS) + " " +
                              Quoted(fs::read_symlink("/proc/self/exe").string()) +
                              " --gtest_also_run_disabled_tests --gtest_filter=IntegrationKillChild.DISABLED_DownloadRun";
    const auto ledger = std::make_shared<Corvane::Tabula::Data::DB>((media.parent_path() / "Ledger.db").string(), std::nullopt);
    // Every photo under its name is whole, every photo the ledger counts as landed is there with
    // its digest, and nothing else is in the folder but thumbnails and the partial files of the
    // killed process. Returns how many photos are there.
    const auto expectSound = [&](bool whole) {
        std::size_t present = 0;
        for (const std::string& name : names) {
            const bool here = fs::exists(media / name);
            const std::string served = TestSupport::ReadFile(content.Files / "wall" / name);
            if (here) {
                ++present;
                EXPECT_TRUE(TestSupport::ReadFile(media / name) == served) << name << " is not whole";
            }
            // The ledger is asked only if its file exists, since a kill can come before the child
            // created it.
            const auto record = fs::exists(media.parent_path() / "Ledger.db") ? TavoLark::Ledger::Find(ledger, name)
                                                                              : std::nullopt;
            // A record with an empty digest does not count as landed. The check goes one way: a
            // photo may be there without a record after a kill, but not a digest without its
            // photo.
            if (record && !record->Sha256.empty()) {
                EXPECT_TRUE(here) << name << " is recorded but not there";
                EXPECT_EQ(record->Sha256, TavoLark::Ledger::DigestOfBytes(served)) << name;
            }
            if (whole) {
                EXPECT_TRUE(here) << name;
                EXPECT_TRUE(fs::exists(media / ("tn_" + name))) << name;
                EXPECT_TRUE(record && !record->Sha256.empty()) << name;
            }
        }
        for (const std::string& file : FileNames(media)) {
            const bool photo = std::find(names.begin(), names.end(), file) != names.end();
            // The prefix has three characters, so "tn_PWK1000.jpg" is looked up as "PWK1000.jpg";
            // a thumbnail of an unknown photo is refused.
            const bool thumbnail = file.starts_with("tn_") && std::find(names.begin(), names.end(), file.substr(3)) != names.end();
            // The marker is searched anywhere in the name, so text after it does not matter:
            // "PWK1003.jpg.part7" passes after a kill and fails after a completed run.
            const bool leftOver = !whole && (file.find(".jpg.part") != std::string::npos || file.find(".jpg.tmp") != std::string::npos);
            EXPECT_TRUE(photo || thumbnail || leftOver) << file;
        }
        return present;
    };
    const auto whole = RunAndKill(child, 60s);
    // Checks the undisturbed run first, so that later failures point to the kills.
    expectSound(true);
    for (const auto point : KillPoints(whole)) {
        SCOPED_TRACE("killed after " + std::to_string(point.count()) + " ms");
        fs::remove_all(media);
        fs::create_directories(media);
        // Photos and ledger are cleared together: a ledger kept from the run before would list
        // photos that are no longer there.
        fs::remove(media.parent_path() / "Ledger.db");
        RunAndKill(child, point);
        expectSound(false);
        // Neither folder nor ledger is cleared here, so this run has to complete what the killed
        // one left.
        const auto next = RunCommand(child);
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(expectSound(true), names.size());
    }
}

} // namespace
