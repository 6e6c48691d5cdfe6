/*
 * Runs the Home screen in the fixture's frame loop and checks it against rows, files and ledger
 * entries the tests put in place themselves. Data goes into the active database, RunToHome brings
 * the loop to a settled Home, and then the counters in Globals, the object states and the label
 * texts are compared. Several tests turn on work done ahead, beside the frames: its result counts
 * only while nothing has been written since it began, so these tests take care over the order of
 * work and write.
 */
#include "AppTestSupport.h"

#include "app/HomeScreenController.h"
#include "app/PhotoTools.h"
#include "engine/Browser.h"
#include "engine/Platform.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "engine/Widgets.h"
#include "helpers/DateTime.h"
#include "services/PhotoLedger.h"
#include "views/FeedbackBar.h"

using namespace AppTest;
using TavoLark::Globals;

namespace {

// Set-up ends on the first screen, before RunToHome, so a test can still add rows or wait for work
// done ahead before Home is reached.
struct AppHome : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        Start();
    }
};

TEST_F(AppHome, CountsKeepcardsAndGalleryItemsNotDeleted) {
    Sql("INSERT INTO Keepcard (customer, code) VALUES ('anna', 'k1')");
    Sql("INSERT INTO Keepcard (customer, code) VALUES ('bruno', 'k2')");
    // Deleted is 0 for A1, A3 and A5 and 1 for the other two, so the gallery count must be 3 out
    // of 5 rows.
    for (const char* row : {"('A1', 0)", "('A2', 1)", "('A3', 0)", "('A4', 1)", "('A5', 0)"}) {
        Sql(std::string("INSERT INTO Gallery (Code, Deleted) VALUES ") + row);
    }
    RunToHome();
    EXPECT_EQ(Globals::TotKeepcard, 2);
    EXPECT_EQ(Globals::TotGallery, 3);
    EXPECT_TRUE(Object("IconKeepcard").ActiveSelf());
}

TEST_F(AppHome, CounterNotRecountedKeepsItsValueWhenTheQueryFails) {
    RunToHome();
    // The table is empty, so a recount that got through would give 0; 7 can only be the value left
    // from before.
    Globals::TotKeepcard = 7;
    Sql("DROP TABLE Keepcard");
    Engine::LogCapture log;
    EXPECT_THROW(Globals::UpdateCounters(), std::exception);
    EXPECT_EQ(Globals::TotKeepcard, 7);
    // The exception passes out of UpdateCounters, yet the connection must not stay open behind it.
    EXPECT_FALSE(Corvane::Tabula::Data::ActiveDB::Db->IsConnectionOpen());
}

// Counts made ahead are taken by the next recount while nothing was written since they began; a
// write through any connection since has it count again.
TEST_F(AppHome, CountsMadeAheadAreTakenOnlyWhileNothingWasWritten) {
    using Corvane::Tabula::Data::ActiveDB;
    RunToHome();
    Sql("INSERT INTO Gallery (Code, Deleted) VALUES ('A1', 0)");
    Globals::CountAhead();
    // The wait has to end before the rename below, or the count could still be reading the file
    // when it is moved.
    Globals::AwaitCountAhead();
    // Taken without a query of its own: the file is away meanwhile.
    const std::filesystem::path file = ActiveDB::Db->Path();
    std::filesystem::rename(file, file.string() + ".away");
    Globals::UpdateCounters();
    std::filesystem::rename(file.string() + ".away", file);
    // Home was reached before the insert, with no rows to count, so the 1 comes from the count
    // made ahead.
    EXPECT_EQ(Globals::TotGallery, 1);

    // Serves as row code and as expected count: the first pass adds B1 and expects 2, the second
    // adds B2 and expects 3. The counts made ahead, 1 and 2, are out of date by then.
    int rows = 1;
    for (const auto& writer : {ActiveDB::Db, ActiveDB::Db->Twin()}) {
        Globals::CountAhead();
        Globals::AwaitCountAhead();
        writer->Open();
        writer->ExecuteNonQuery("INSERT INTO Gallery (Code, Deleted) VALUES ('B" + std::to_string(rows) + "', 0)");
        writer->Close();
        Globals::UpdateCounters();
        EXPECT_EQ(Globals::TotGallery, ++rows) << (writer == ActiveDB::Db ? "the same connection" : "a twin");
    }
}

// The start-up purge runs beside the first frame; Home's storage line is measured after it.
TEST_F(AppHome, StartUpPurgesTheTrashBeforeHomeMeasuresTheStorage) {
    using Corvane::Tabula::Data::ActiveDB;
    RunToHome();
    const std::filesystem::path photo = std::filesystem::path(Globals::PersistentDataPath) / "OLD1.jpg";
    WriteFile(photo, std::string(1500, 'x'));
    Sql("INSERT INTO Gallery (Code, Deleted) VALUES ('OLD1', 1)");
    namespace Ledger = TavoLark::Ledger;
    Ledger::RecordLanded(ActiveDB::Db, "OLD1.jpg", Ledger::FileDigest{std::string(64, 'a'), 1500});
    ActiveDB::Db->Open();
    const auto row = ActiveDB::Db->GetDataRow("SELECT ID FROM Gallery WHERE Code='OLD1'");
    ActiveDB::Db->Close();
    ASSERT_NE(row, nullptr);
    // One day more than TRASH_DAYS makes the photo due for the purge at the next start.
    Ledger::NoteTrashed(ActiveDB::Db, row->Item("ID").Get<std::int64_t>(),
                        Corvane::Helpers::DateTime::Now().AddDays(-(Ledger::TRASH_DAYS + 1)));
    // A trashed photo still takes up storage until it is purged, so the 0 B below shows that the
    // purge came first.
    EXPECT_EQ(Ledger::GalleryStorage(ActiveDB::Db, Globals::PersistentDataPath), 1500);

    // Restart keeps both folders, so the second run starts on this same database and photo.
    Restart();
    RunToHome();
    EXPECT_FALSE(std::filesystem::exists(photo));
    EXPECT_EQ(Object("MenuStorage").GetComponent<Engine::Label>()->Text, "Storage used: 0 B");
}

// The storage measured at start-up is not shown once something was written after it.
TEST_F(AppHome, StorageMeasuredAheadGivesWayToAWriteAfterIt) {
    using Corvane::Tabula::Data::ActiveDB;
    // The measure must have ended before the write; otherwise it might already include the new
    // entry, and the test would prove nothing.
    TavoLark::PhotoTools::AwaitStorageAhead();
    // No NEW1.jpg is put in the folder: the 1500 bytes come from the ledger entry alone and are
    // shown as 2 KB.
    TavoLark::Ledger::RecordLanded(ActiveDB::Db, "NEW1.jpg", TavoLark::Ledger::FileDigest{std::string(64, 'b'), 1500});
    RunToHome();
    EXPECT_EQ(Object("MenuStorage").GetComponent<Engine::Label>()->Text, "Storage used: 2 KB");
}

// The gallery's storage line, measured beside its first frames, is not shown once something was
// written after the measure began: what it shows when the screen has arrived counts the write.
TEST_F(AppHome, GalleryStorageMeasureGivesWayToAWriteMadeWhileItIsOut) {
    using Corvane::Tabula::Data::ActiveDB;
    RunToHome();
    // A look at 30,000 video files that are not there keeps the measure out for a while.
    Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
        "INSERT INTO Gallery (Code, Deleted) SELECT 'G' || i || '.mp4', 0 FROM n");
    ASSERT_TRUE(loop->LoadScreenNow("Gallery"));
    // Written straight after the load, with no frame stepped in between, so that the measure is
    // still out.
    TavoLark::Ledger::RecordLanded(ActiveDB::Db, "NEW1.jpg", TavoLark::Ledger::FileDigest{std::string(64, 'c'), 1500});
    RunUntilArrived();
    EXPECT_EQ(Object("GalleryStorage").GetComponent<Engine::Label>()->Text, "Storage used: 2 KB");
}

TEST_F(AppHome, PanelsOpenAndClose) {
    RunToHome();
    loop->Tap("CloseInfo");
    loop->Tap("ShowHelp");
    loop->Tap("ShowTerms");
    loop->Tap("ShowInstructions");
    EXPECT_TRUE(Object("PanelHelp").ActiveSelf());
    EXPECT_TRUE(Object("PanelTerms").ActiveSelf());
    EXPECT_TRUE(Object("PanelInstructions").ActiveSelf());
    loop->Tap("CloseInstructions"); // PanelController.ClosePanel
    EXPECT_FALSE(Object("PanelInstructions").ActiveSelf());
    // Closed at the start of the test, so it is shown again here to see whether CloseHelp leaves
    // it alone.
    Object("PanelInfo").SetActive(true);
    loop->Tap("CloseHelp"); // ClosePanels: all three, never the information panel
    EXPECT_FALSE(Object("PanelHelp").ActiveSelf());
    EXPECT_FALSE(Object("PanelTerms").ActiveSelf());
    EXPECT_TRUE(Object("PanelInfo").ActiveSelf());
}

TEST_F(AppHome, WebLinksOpenTheBrowser) {
    RunToHome();
    loop->Tap("Website");
    loop->Tap("ShowTerms");
    loop->Tap("TermsLink");
    // A cast to a reference throws if another kind of browser is in use, so the test fails here
    // instead of reading a wrong object.
    auto& browser = dynamic_cast<Engine::CommandBrowser&>(Engine::Browser::Current());
    EXPECT_EQ(browser.Opened(),
              (std::vector<std::string>{"https://www.tavolark.example/", "https://www.tavolark.example/terms"}));
}

TEST_F(AppHome, ALinkTellsWhatHappenedAndWhyTheBrowserDidNotOpen) {
    RunToHome();
    loop->Tap("CloseInfo");
    const auto told = [&] { return loop->CurrentScreen()->Describe(); };
    loop->Tap("Website");
    EXPECT_NE(told().find("[FeedbackBar: showing \"Opening https://www.tavolark.example/ in your browser\"]"),
              std::string::npos)
        << told();
    // A command that does not exist makes the next opening fail.
    loop->Services().browser = std::make_unique<Engine::CommandBrowser>("/nonexistent/browser");
    loop->Tap("Website");
    // The match stops before the reason itself, whose wording is left open.
    EXPECT_NE(told().find("[FeedbackBar: showing \"The page could not be opened: Opening the browser failed: "),
              std::string::npos)
        << told();
    loop->RunFor(TavoLark::FeedbackBar::SHOWN_SECONDS + 0.1);
    EXPECT_EQ(told().find("FeedbackBar"), std::string::npos);
}

TEST_F(AppHome, MenuSlidesByItsTriggers) {
    RunToHome();
    loop->Tap("MenuButton");
    EXPECT_NE(loop->CurrentScreen()->Describe().find("Menu panel [Animator: MoveIn]\n"), std::string::npos);
    loop->Tap("MenuClose");
    EXPECT_NE(loop->CurrentScreen()->Describe().find("Menu panel [Animator: MoveOut]\n"), std::string::npos);
}

TEST_F(AppHome, GalleryAndKeepcardButtonsAskForTheLoadingScreens) {
    RunToHome();
    struct Case {
        const char* button;
        const char* screen;
    };
    Sql("INSERT INTO Keepcard (customer, code) VALUES ('anna', 'k1')");
    // Home was reached before the row was added, so it is loaded again to take the new keepcard
    // into account.
    loop->LoadScreen("Home");
    loop->Step();
    for (const Case& c : {Case{"GalleryButton", "LoadGallery"}, Case{"IconKeepcard", "LoadKeepcard"}}) {
        // An empty screen replaces the loading screen in the test's own copy, so that nothing on
        // it can move on to a further screen before the name is checked.
        WriteFile(install / "screens" / (std::string(c.screen) + ".json"), R"({"objects": []})");
        loop->Tap(c.button);
        loop->Step();
        EXPECT_EQ(loop->CurrentScreenName(), c.screen);
        loop->LoadScreen("Home");
        loop->Step();
    }
}


// Needs no application, as SummaryLine works on the two numbers alone. Only 0 and 0 gives the hint
// to scan; 0 passes with 3 photos are still counted out, and the singular is for exactly 1.
TEST(AppHomeSummary, SaysWhatTheVisitorHoldsOrWhatToDoFirst) {
    const struct {
        int passes, photos;
        const char* line;
    } cases[] = {{0, 0, "Scan the QR code of your keepcard to start"},
                 {1, 1, "1 pass \u00B7 1 photo"},
                 {2, 6, "2 passes \u00B7 6 photos"},
                 {0, 3, "0 passes \u00B7 3 photos"}};
    for (const auto& c : cases) EXPECT_EQ(TavoLark::HomeScreenController::SummaryLine(c.passes, c.photos), c.line);
}

} // namespace
