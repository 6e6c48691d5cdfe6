// A whole run with a distinctive database key and token: the tooling sets the key and works on the
// database, the application starts and encrypts its working copy, a keepcard check runs against
// photo-service, all with every debug line on. Then every output, log line and file of the run is
// searched: the key is found only in its hex form in the configuration file, which is owner-only,
// and the token (in clear or scrambled) nowhere.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "helpers/StringFunctions.h"
#include "photoservice/Server.h"
#include "records/Keepcard.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"
#include "storage/ActiveDB.h"
#include "storage/DbInitializer.h"
#include "storage/DbManager.h"
#include "support/Command.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Corvane::Tabula::Data::ActiveDB;
using TavoLark::Globals;
using TavoLark::TavolarkServiceManager;
using TestSupport::CommandResult;
using TestSupport::Quoted;
using TestSupport::RunCommand;
using namespace std::chrono_literals;

const std::string TABULA = TAVOLARK_BINARY_DIR "/programs/tabula/tabula";
const std::string TAVOLARK = TAVOLARK_BINARY_DIR "/programs/tavolark/tavolark";
// The search is for plain text, so both values have to be ones that no other output or file would
// hold by chance.
const std::string PASSWORD = "Zq7-planted-Key-4242";
const std::string TOKEN = "PLANTEDTOKEN7Q2W9X4Z";

// Every place of a text (or of a file's bytes) where one of the secrets shows.
struct Sighting {
    // The path below the test's folder, or the part of an output before its first colon.
    std::string where;
    std::string what;
};

// Adds at most one sighting for each secret in a text, however often it occurs there. A sighting
// carries the name of the secret and not its value, so the list printed by a failed comparison
// does not repeat the secret.
void Search(const std::string& where, const std::string& text, const std::vector<std::pair<std::string, std::string>>& secrets,
            std::vector<Sighting>& found) {
    for (const auto& [name, secret] : secrets) {
        if (text.find(secret) != std::string::npos) found.push_back({where, name});
    }
}

TEST(IntegrationSecrets, KeyAndTokenAreFoundOnlyWhereTheyAreStored) {
    TestSupport::TempFolder root;
    const fs::path install = root / "install";
    const fs::path project = root / "project";
    const fs::path data = root / "data";
    fs::copy(fs::path(TAVOLARK_BINARY_DIR) / "assets", install, fs::copy_options::recursive);
    fs::create_directories(project);
    fs::copy(fs::path(TAVOLARK_SOURCE_DIR) / "tooling" / "Resources", project / "Resources", fs::copy_options::recursive);
    fs::create_directories(data);
    const std::string keyHex = Corvane::Tabula::DbManager::ConvertStringToHex(PASSWORD);
    // The derived forms are searched as well, because a key written in hex or a token put through
    // EncryptString would not be found by its clear text.
    const std::vector<std::pair<std::string, std::string>> secrets = {
        {"key", PASSWORD},
        {"key in hex", keyHex},
        {"token", TOKEN},
        {"scrambled token", Corvane::Helpers::StringFunctions::EncryptString(TOKEN)},
    };
    std::vector<std::string> outputs;

    // The tooling: the key comes on standard input only.
    const std::string tabula = TABULA + " --install " + Quoted(install.string()) + " --data-folder " + Quoted(project.string());
    // The order matters: the first command turns on encryption with the key, and the ones after it
    // work on the database in that state. Showing and changing the configuration afterwards gives
    // the key two more chances to be printed.
    for (const std::string& command : {std::string("config update 0 --encrypted --password -"), std::string("config show"),
                                       std::string("tables"), std::string("info Gallery"),
                                       std::string("add-record Gallery"), std::string("config update 0 --page-size 50")}) {
        const CommandResult result = RunCommand(tabula + " " + command, {.input = PASSWORD + "\n"});
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.output;
        // The text before the first colon later names the place of a sighting, so the label must
        // hold no colon of its own.
        outputs.push_back("tabula " + command + ": " + result.output);
    }

    // The application's start-up with the encrypted configuration, as a program.
    TestSupport::WriteFile(root / "script.txt", "until Home 10\nshow\nprefs\n");
    // Works on the installation that the tooling has just configured, with debug output on, so
    // that the most talkative form of the start is searched.
    const CommandResult run = RunCommand(TAVOLARK + " --debug --install " + Quoted(install.string()) + " --data " +
                                             Quoted(data.string()) + " run --fast --script " +
                                             Quoted((root / "script.txt").string()));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    outputs.push_back("tavolark: " + run.output);

    // A keepcard check on the same folders, in this process, against photo-service.
    std::vector<std::string> serverLog;
    // Guards the lines above against a server that logs from another thread than the test's.
    std::mutex serverLogMutex;
    PhotoService::Content content;
    content.Root = root / "service";
    // The first two values are the name and code that the check below asks for.
    content.Keepcards = {{"rossi", "k7d2", "12", "20301231", "true"}};
    PhotoService::ServerOptions options;
    // Makes the server hand out the planted token, so that the client really receives the text
    // that is searched for.
    options.IssuedToken = TOKEN;
    options.Log = [&](const std::string& line) {
        std::lock_guard lock(serverLogMutex);
        serverLog.push_back(line);
    };
    // Declared after the log and its mutex, which the callback refers to, so that it is destroyed
    // before them.
    PhotoService::Server server(content, options);
    server.Start();
    {
        Engine::LogCapture log;
        Engine::Folders::SetInstallation(install);
        Engine::Folders::SetPrivate(data);
        // The database state is shared by the whole process. It is reset after the folders are
        // set, so that the initialisation below starts afresh on these folders and not on those of
        // an earlier test.
        ActiveDB::Reset();
        ActiveDB::isDebug = true;
        Globals::IsDebug = true;
        Corvane::Tabula::InitializeDatabase();
        EXPECT_TRUE(ActiveDB::DbAvailable);
        Globals::RemoteTokenUrl = server.BaseUrl() + "/rest/token";
        Globals::RemoteFotokeyUrl = server.BaseUrl() + "/rest/info/";
        TestSupport::WriteFile(install / "screens" / "Secrets.json",
                               R"({"objects": [{"name": "Services", "components": [{"type": "TavolarkServiceManager"}]}]})");
        // The screen file names the component by its type, so the type is registered before the
        // screen is loaded.
        TavolarkServiceManager::Register();
        {
            // The inner block ends the loop, its screen and the subscription before the shared
            // settings and the database are reset below.
            Engine::FrameLoop loop{Engine::FrameLoopOptions{1.0 / 60.0, false}};
            ASSERT_TRUE(loop.LoadScreenNow("Secrets"));
            TavolarkServiceManager* manager = TavolarkServiceManager::Instance();
            int found = 0;
            // The handler passes the keepcard on to AddKeepcard, so that whatever this leaves in
            // the files is searched too.
            const Engine::Subscription adding = manager->OnKeepcardFound.Add([&](const Keepcard& keepcard) {
                Keepcard::AddKeepcard(keepcard);
                ++found;
            });
            manager->GetKeepcardInfoAsync("rossi", "k7d2");
            // Bounds the wait, so that a routine that never ends leads to the checks below instead
            // of a hanging test.
            const auto guard = std::chrono::steady_clock::now() + 60s;
            while (manager->RunningRoutines() > 0 && std::chrono::steady_clock::now() < guard) {
                loop.Step();
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_EQ(found, 1);
        }
        // These settings belong to the process and would otherwise carry over into the tests that
        // run after this one.
        Globals::IsDebug = false;
        ActiveDB::isDebug = false;
        Globals::RemoteTokenUrl.clear();
        Globals::RemoteFotokeyUrl.clear();
        ActiveDB::Reset();
        // Must stay inside the block, since the captured log ends with it.
        for (const auto& entry : log.Entries()) outputs.push_back("log: " + entry.message);
    }
    // Stopped first because the next line reads the log without taking the mutex.
    server.Stop();
    for (const auto& line : serverLog) outputs.push_back("photo-service: " + line);

    std::vector<Sighting> sightings;
    // For example, an output that starts with "tabula config show:" is reported as "tabula config
    // show".
    for (const std::string& output : outputs) Search(output.substr(0, output.find(':')), output, secrets, sightings);
    // Covers everything below the root: installation, project, working data and service folder.
    // Files are read as bytes, so text inside a database file counts as well.
    for (const auto& entry : fs::recursive_directory_iterator(root.Path())) {
        if (entry.is_regular_file()) {
            Search(fs::relative(entry.path(), root.Path()).string(), TestSupport::ReadFile(entry.path()), secrets, sightings);
        }
    }
    std::vector<std::string> seen;
    for (const auto& sighting : sightings) seen.push_back(sighting.what + " in " + sighting.where);
    // Compares the full list and not just its absence of surprises: if the search missed the one
    // permitted place, the test would fail too, so it cannot pass by finding nothing.
    EXPECT_EQ(seen, std::vector<std::string>{"key in hex in install/dbConfing.config"});
    // Exactly read and write for the owner; any further bit, for the group or others, fails.
    EXPECT_EQ(fs::status(install / "dbConfing.config").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
