/*
 * Checks the keepcard pages from database row to drawn screen: which passes get a page, what each
 * page says in the visitor's language, and whether its code can be read back. A test adds rows
 * first and then calls Open, since the pages are made when the screen loads; language, scanned
 * pass and page layout must be set before that too. Labels are read by path, while codes and drawn
 * text also go through outside readers, zbarimg and tesseract, which must be installed.
 */
#include "AppTestSupport.h"
#include "support/Command.h"

#include "app/KeepcardController.h"
#include "engine/Log.h"
#include "engine/QrScanner.h"
#include "engine/Renderer.h"
#include "engine/Terminal.h"
#include "engine/Theme.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "engine/Widgets.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "helpers/DateTime.h"

#include <sstream>
#include <string>
#include <vector>

using namespace AppTest;
using Corvane::Helpers::Culture;
using Corvane::Helpers::DateFormat;
using Corvane::Helpers::DateTime;

namespace {

// The form in which the screen accepts an expiration date, so 5 March 2027 is stored as
// 05/03/2027. The invariant culture keeps it independent of the current one.
std::string Stored(const DateTime& date) { return DateFormat::Format(date, "dd/MM/yyyy", Culture::Invariant()); }

struct AppKeepcardScreen : AppFixture {
    // As a member it captures from before SetUp, so the exact lists of errors compared below also
    // cover the start of the application.
    Engine::LogCapture log;

    void SetUp() override {
        AppFixture::SetUp();
        Start();
        RunToHome();
    }
    void TearDown() override {
        // The current culture outlives a test, and one test here changes it; later tests expect
        // the Italian forms.
        Culture::SetCurrent("it-IT");
        AppFixture::TearDown();
    }

    // The expiration is plain text, so that a test can also store forms the screen does not
    // accept.
    static void Add(const std::string& customer, const std::string& code, const std::string& expiration, double credits) {
        Sql("INSERT INTO Keepcard (customer, code, expiration, credits) VALUES ('" + customer + "', '" + code + "', '" +
            expiration + "', " + std::to_string(credits) + ")");
    }
    void Open() {
        ASSERT_TRUE(loop->LoadScreenNow("Keepcard"));
        loop->Step(2); // the pages start, then the encoder's notification
    }
    // For paths that must exist, as the result is used without a check; Find gives null for a
    // missing object and serves to show that a page is absent.
    std::string Text(const std::string& path) const {
        return loop->CurrentScreen()->FindPath(path)->GetComponent<Engine::Label>()->Text;
    }
    const Engine::ScreenObject* Find(const std::string& path) const { return loop->CurrentScreen()->FindPath(path).Get(); }
    // Null when no code could be drawn for the page, as for a code that does not fit EAN-13.
    std::shared_ptr<const Engine::Texture> Texture(const std::string& path) const {
        return Find(path)->GetComponent<Engine::RawImage>()->RawTexture;
    }
};

TEST_F(AppKeepcardScreen, ListsKeepcardsNotExpiredForMoreThanThirtyDaysAndSkipsOtherDateForms) {
    const DateTime today = DateTime::Today();
    // The dates lie on both sides of the thirty-day limit and are counted from today, so the
    // outcome does not depend on the day of the run: 29 days ago is listed, 31 days ago is not.
    Add("ventinove", "k29", Stored(today.AddDays(-29)), 1);
    Add("trentuno", "k31", Stored(today.AddDays(-31)), 2);
    Add("oggi", "k0", Stored(today), 3.5);
    Add("futuro", "k7d2x9", "31/12/2030", 12);
    Add("ora", "kt", "31/12/2030 10:00:00", 1);
    Add("iso", "ki", "2030-12-31", 1);
    Open();
    // The pages follow the order in which the rows were added, not their dates.
    const std::vector<std::string> expected = {"ventinove", "oggi", "futuro"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Text("KeepcardPage" + std::to_string(i + 1) + "/NomeParco"), expected[i]);
    }
    EXPECT_EQ(Find("KeepcardPage4"), nullptr);
    // The whole list is compared, so the pass that expired 31 days ago must be left out without an
    // error.
    EXPECT_EQ(log.Messages(Engine::LogLevel::Error),
              (std::vector<std::string>{"Invalid DateTime Format. Expiration Date: 31/12/2030 10:00:00",
                                        "Invalid DateTime Format. Expiration Date: 2030-12-31"}));
    // The device language is Italian: credits and the short date in it-IT.
    EXPECT_EQ(Text("KeepcardPage2/Credits"), "Credits: 3,5");
    EXPECT_EQ(Text("KeepcardPage3/Scadenza"), "Valid until 31/12/2030");
    // Each page's code is drawn and reads back as the keepcard's code.
    const auto texture = Texture("KeepcardPage3/QrCodeImage");
    // Stops the test here if there is no picture, since the pixels are used in the next step.
    ASSERT_TRUE(texture && texture->Pixels);
    EXPECT_EQ(Engine::DecodeQrCodes(*texture->Pixels), std::vector<std::string>{"k7d2x9"});
    // Written by save-image, it is read by a reader that shares nothing with the drawing.
    std::ostringstream out;
    Engine::Terminal terminal(*loop);
    const auto png = root.Path() / "code.png";
    terminal.Execute("save-image KeepcardPage3/QrCodeImage " + png.string(), out);
    // Error output is kept apart so that the output compared below is just the decoded text and
    // its line end.
    const TestSupport::CommandResult read =
        TestSupport::RunCommand("zbarimg -q --raw " + TestSupport::Quoted(png.string()), {.errors = TestSupport::StandardError::Separate});
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, "k7d2x9\n");
    // Three passes shown, one expired too long ago and two with other date forms make the 6 rows.
    EXPECT_EQ(Rows("SELECT ID FROM Keepcard"), 6u); // hidden keepcards stay
    EXPECT_NE(loop->CurrentScreen()->Describe().find("HSS object [SnappingPager: page 1 of 3]"), std::string::npos);
}

TEST_F(AppKeepcardScreen, Ean13PagesDrawTwelveDigitCodesAndLogTheRuleForOthers) {
    // This is the test's own copy of the layout, so the built assets stay as they are.
    const auto prefab = install / "screens" / "prefabs" / "KeepcardPage.json";
    std::string layout = ReadFile(prefab);
    // 8 is the length of QRCode with its two quotes. If the layout no longer holds that text,
    // replace throws and the test fails instead of going on with QR codes.
    layout.replace(layout.find("\"QRCode\""), 8, "\"EAN13\"");
    WriteFile(prefab, layout);
    // Twelve digits, as EAN-13 wants before its check digit. Weighted 1 and 3 in turn they sum to
    // 89, so the thirteenth digit is 1.
    Add("numeri", "400638133393", "31/12/2030", 1);
    Add("lettere", "k7d2x9", "31/12/2030", 1);
    Open();
    EXPECT_NE(Texture("KeepcardPage1/QrCodeImage"), nullptr);
    // A code that cannot be drawn leaves only its own picture empty; the page is still made, and
    // page 1 keeps its code.
    EXPECT_EQ(Texture("KeepcardPage2/QrCodeImage"), nullptr);
    EXPECT_EQ(log.Messages(Engine::LogLevel::Error),
              std::vector<std::string>{"Must contain 12 digits,the 13th digit is automatically added !"});
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Encode successfully !"));
}

TEST_F(AppKeepcardScreen, SwipesBetweenPagesAndBackOpensHome) {
    Add("primo", "a1", "31/12/2030", 1);
    Add("secondo", "a2", "31/12/2030", 1);
    Open();
    std::ostringstream out;
    Engine::Terminal terminal(*loop);
    terminal.Execute("swipe left", out);
    EXPECT_NE(loop->CurrentScreen()->Describe().find("[SnappingPager: page 2 of 2]"), std::string::npos);
    // Position 0 is that of the page in view, so the second page has taken the place of the first.
    EXPECT_DOUBLE_EQ(Find("KeepcardPage2")->Position.X, 0);
    loop->Tap("BackButton");
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
}

// The region of the device is dropped and the language's own first culture taken: it-CH gives
// it-IT and en-GB gives en-US. An empty name stays empty.
TEST_F(AppKeepcardScreen, CultureOfTheDeviceLanguageIsItsFirstSpecificCulture) {
    const std::pair<const char*, const char*> cases[] = {
        {"it-IT", "it-IT"}, {"it-CH", "it-IT"}, {"de-AT", "de-DE"}, {"en-GB", "en-US"}, {"", ""}};
    for (const auto& [device, culture] : cases) {
        Culture::SetCurrent(device);
        EXPECT_EQ(TavoLark::KeepcardPanelController::GetCurrentCultureInfo().Name(), culture) << device;
    }
}

TEST_F(AppKeepcardScreen, TheScreenAsDrawnShowsTheCurrentPageWithACodeThatReadsBack) {
    Add("primo", "k1first", "31/12/2030", 1);
    Add("secondo", "k2second", "31/12/2030", 2);
    Open();
    // What a visitor sees, decoded by the QR reader from the screenshot: the current page only.
    EXPECT_EQ(Engine::DecodeQrCodes(Engine::Screenshot(*loop->CurrentScreen(), 0.5)),
              std::vector<std::string>{"k1first"});
    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    terminal.Execute("swipe left", out);
    // Exactly one code is found again, so the first page has left the drawn area completely.
    EXPECT_EQ(Engine::DecodeQrCodes(Engine::Screenshot(*loop->CurrentScreen(), 0.5)),
              std::vector<std::string>{"k2second"});
}

// What an OCR reader makes of the screen drawn at full size.
std::string ReadOnScreen(const Engine::Screen& screen, const std::filesystem::path& folder) {
    // Filled while the screenshot is drawn, so the contrast check covers the same picture that the
    // reader gets.
    std::vector<Engine::TextContrast> contrasts;
    const auto png = Engine::EncodePng(Engine::Screenshot(screen, 1.0, &contrasts));
    for (const Engine::TextContrast& text : contrasts) EXPECT_GE(text.Ratio, Engine::MIN_TEXT_CONTRAST) << text.Text;
    WriteFile(folder / "screen.png", std::string(png.begin(), png.end()));
    // The dash sends the recognised text to standard output, and tesseract's own messages are
    // dropped.
    const TestSupport::CommandResult read =
        TestSupport::RunCommand("tesseract " + TestSupport::Quoted((folder / "screen.png").string()) + " - 2>/dev/null");
    EXPECT_EQ(read.exitCode, 0);
    return read.output;
}

TEST_F(AppKeepcardScreen, PagesSayWhatTheyShowAndOpenOnTheScannedPass) {
    const DateTime today = DateTime::Today();
    Add("rossi", "k7d2x9", "31/12/2027", 12);
    Add("bianchi", "p4q8z1", Stored(today.AddDays(-9)), 3.5);
    // Expired for 45 days, more than the thirty allowed, so it gets no page and is only mentioned
    // in the line about hidden passes.
    Add("verdi", "old1", Stored(today.AddDays(-45)), 1);
    // Must be set before Open, as it decides which page the screen opens on; here that is page 2
    // and not page 1.
    TavoLark::Globals::QrParams = {"bianchi", "p4q8z1"}; // the pass just scanned
    Open();
    const std::string hiddenDate = DateFormat::Format(today.AddDays(-45), "d", Culture("it-IT"));
    EXPECT_EQ(Text("KeepcardPage1/Credits"), "Credits: 12");
    EXPECT_EQ(Text("KeepcardPage1/Scadenza"), "Valid until 31/12/2027");
    EXPECT_FALSE(Find("KeepcardPage1/ExpiredBadge")->ActiveSelf());
    EXPECT_TRUE(Find("KeepcardPage2/ExpiredBadge")->ActiveSelf());
    EXPECT_EQ(Text("HiddenPasses"), "1 pass that expired on " + hiddenDate + " is no longer shown.");
    EXPECT_NE(loop->CurrentScreen()->Describe().find("HSS object [SnappingPager: page 2 of 2]"), std::string::npos);
    // A hollow dot for page 1 and a filled one for page 2, the page in view.
    EXPECT_EQ(Text("PageDots"), "\u25CB \u25CF");

    const std::string seen = ReadOnScreen(*loop->CurrentScreen(), root.Path());
    // Short pieces are looked for one by one, so the way the reader breaks lines between them does
    // not matter.
    for (const std::string& words : {std::string("bianchi"), std::string("Credits: 3,5"), std::string("Expired on"),
                                     std::string("Expired"), std::string("See the photos"), std::string("Back")}) {
        EXPECT_NE(seen.find(words), std::string::npos) << words << " in:\n" << seen;
    }
    // ResetState does not touch this value, so it is cleared here to keep the next test from
    // opening on this pass.
    TavoLark::Globals::QrParams.clear();
}

TEST_F(AppKeepcardScreen, PagesSpeakItalianWhenThatIsTheVisitorsLanguage) {
    // Set before Open so that the pages are made in Italian; TearDown clears the settings again.
    Engine::Settings::SetText("Language", "it");
    const DateTime today = DateTime::Today();
    Add("rossi", "k7d2x9", "31/12/2027", 12);
    Add("bianchi", "p4q8z1", Stored(today.AddDays(-9)), 3.5);
    Add("verdi", "old1", Stored(today.AddDays(-45)), 1);
    Add("neri", "old2", Stored(today.AddDays(-60)), 1);
    Open();
    // Takes days relative to today, negative for the past, so date(-9) is the day the second pass
    // expired.
    const auto date = [](int days) { return DateFormat::Format(DateTime::Today().AddDays(days), "d", Culture("it-IT")); };
    EXPECT_EQ(Text("KeepcardPage1/Credits"), "Crediti: 12");
    EXPECT_EQ(Text("KeepcardPage1/Scadenza"), "Valida fino al 31/12/2027");
    EXPECT_EQ(Text("KeepcardPage2/Credits"), "Crediti: 3,5");
    EXPECT_EQ(Text("KeepcardPage2/Scadenza"), "Scaduta il " + date(-9));
    EXPECT_EQ(Text("KeepcardPage2/ExpiredBadge"), "Scaduta");
    EXPECT_EQ(Text("KeepcardPage2/Countdown"), "Scaduta da 9 giorni");
    EXPECT_EQ(Text("KeepcardPage2/SyncText"), "Mai sincronizzata");
    // Two hidden passes call for the plural, with both dates in the order of the rows.
    EXPECT_EQ(Text("HiddenPasses"), "2 pass scaduti il " + date(-45) + ", " + date(-60) + " non sono più mostrati.");
    EXPECT_EQ(loop->CurrentScreen()->FindPath("BackButton")->GetComponent<Engine::Button>()->Text, "Indietro");
    EXPECT_TRUE(log.Messages(Engine::LogLevel::Warning).empty());

    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    // No pass was scanned here, so the screen opened on page 1 and has to be swiped to the expired
    // pass before it is read.
    terminal.Execute("swipe left", out);
    const std::string seen = ReadOnScreen(*loop->CurrentScreen(), root.Path());
    for (const char* words : {"Crediti: 3,5", "Scaduta il", "Vedi le foto", "Indietro"}) {
        EXPECT_NE(seen.find(words), std::string::npos) << words << " in:\n" << seen;
    }
}

TEST_F(AppKeepcardScreen, SeeThePhotosOpensTheGalleryOnTheShownPass) {
    Add("primo", "k1first", "31/12/2030", 1);
    Add("secondo", "k2second", "31/12/2030", 2);
    Open();
    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    terminal.Execute("swipe left", out);
    loop->Tap("KeepcardPage2/SeePhotos");
    // The tap itself notes the code of the shown pass; the change of screen follows only with the
    // next step.
    EXPECT_EQ(TavoLark::Globals::GalleryKeepcard, "k2second");
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "LoadGallery");
    // Not covered by ResetState either, so the choice of pass would carry over into later tests.
    TavoLark::Globals::GalleryKeepcard.clear();
}

TEST_F(AppKeepcardScreen, RetryTheFailedPhotosShowsOnlyOnAPassWhoseLastSyncFailedOnSomething) {
    Add("rossi", "k7d2x9", "31/12/2030", 1);
    Add("bianchi", "p4q8z1", "31/12/2030", 1);
    Add("verdi", "n0sync", "31/12/2030", 1);
    const auto db = Corvane::Tabula::Data::ActiveDB::Db;
    // The three passes cover the three cases: synced with nothing failed, synced with 3 of 4
    // photos here and 1 failed, and no sync status at all for the last.
    TavoLark::Ledger::SaveSyncStatus(db, {.Customer = "rossi", .Code = "k7d2x9", .LastSync = "2027-01-03 09:12:00",
                                          .Listed = 4, .Here = 4, .Failed = 0, .LastError = "", .FailedFiles = {}});
    TavoLark::Ledger::SaveSyncStatus(db, {.Customer = "bianchi", .Code = "p4q8z1", .LastSync = "2027-01-03 09:12:00",
                                          .Listed = 4, .Here = 3, .Failed = 1, .LastError = "HTTP 404",
                                          .FailedFiles = {"keepcards/p4q8z1/a.jpg"}});
    Open();
    EXPECT_FALSE(Find("KeepcardPage1/RetryFailed")->ActiveSelf()) << "0 failed";
    EXPECT_TRUE(Find("KeepcardPage2/RetryFailed")->ActiveSelf()) << "1 failed";
    EXPECT_FALSE(Find("KeepcardPage3/RetryFailed")->ActiveSelf()) << "never synced";
}

} // namespace
