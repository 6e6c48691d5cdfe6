#pragma once

#include "support/Files.h"
#include "support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Settings.h"
#include "services/Globals.h"
#include "storage/ActiveDB.h"

namespace AppTest {

using TestSupport::TempFolder;

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// The application on a copy of the built installation folder and an empty private folder, with the
// clock driven by hand.
class AppFixture : public ::testing::Test {
protected:
    // Declared before the two paths, because members are initialised in order and both are built
    // from root.Path().
    TempFolder root;
    std::filesystem::path install = root.Path() / "install";
    std::filesystem::path data = root.Path() / "data";
    // Null until Start, so a test can still change the copied files before a screen is loaded.
    std::unique_ptr<Engine::FrameLoop> loop;

    void SetUp() override {
        std::filesystem::copy(std::filesystem::path(TAVOLARK_BINARY_DIR) / "assets", install,
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(data);
        Engine::Folders::SetInstallation(install);
        Engine::Folders::SetPrivate(data);
        Engine::Settings::Load(install / "settings.json");
        ResetState();
        TavoLark::SetUpApplication();
    }

    void TearDown() override {
        // The loop goes first, while the database and settings its screen may use are still there.
        loop.reset();
        ResetState();
        Engine::Settings::Clear();
    }

    static void ResetState() {
        Corvane::Tabula::Data::ActiveDB::Reset();
        using TavoLark::Globals;
        Globals::IsDebug = false;
        Globals::TotKeepcard = Globals::TotGallery = 0;
        Globals::LastARFoto.reset();
        Globals::FrameName = Globals::VideoName = Globals::TrailerName = "";
        Globals::PersistentDataPath = Globals::StreamingDataPath = "";
    }

    // A new run of the application on the first screen.
    void Start(double frameStep = 1.0 / 60.0) {
        loop = std::make_unique<Engine::FrameLoop>(Engine::FrameLoopOptions{frameStep, false});
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(loop->LoadScreenNow(TavoLark::FIRST_SCREEN));
    }

    // Ends this run and starts the next on the same folders.
    void Restart() {
        // SetUpApplication is not called again and the settings stay loaded.
        loop.reset();
        ResetState();
        Start();
    }

    // Runs until Home shows with nothing still arriving, as `until Home` does.
    void RunToHome() {
        ASSERT_TRUE(loop->RunUntil([&] { return loop->CurrentScreenName() == "Home"; }, 10))
            << "still on " << loop->CurrentScreenName();
        RunUntilArrived();
    }

    // Runs until no component of the screen is arriving. What is made on workers takes real time,
    // which unpaced frames do not follow: a frame every 10 ms until then (a minute at most).
    void RunUntilArrived() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!loop->CurrentScreen()->Arrived() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            loop->Step();
        }
        ASSERT_TRUE(loop->CurrentScreen()->Arrived()) << loop->CurrentScreenName() << " is still arriving";
    }

    Engine::ScreenObject& Object(const std::string& name) const { return loop->CurrentScreen()->Get(name); }

    static void Sql(const std::string& statement) {
        auto db = Corvane::Tabula::Data::ActiveDB::Db;
        ASSERT_NE(db, nullptr);
        db->Open();
        db->ExecuteNonQuery(statement);
        db->Close();
    }

    // Counts the rows of the result, so the query must select the rows themselves: SELECT COUNT(*)
    // would give 1 for any table.
    static std::size_t Rows(const std::string& query) {
        auto db = Corvane::Tabula::Data::ActiveDB::Db;
        db->Open();
        const std::size_t rows = db->GetDataTable(query).Rows().size();
        db->Close();
        return rows;
    }
};

} // namespace AppTest
