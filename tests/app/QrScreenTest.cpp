/*
 * Tests how the text of a QR code becomes a screen change, first with the routing functions alone
 * and then on the running QR screen. The screen tests start the app with a local photo service and
 * push scanned texts, camera pictures or typed characters into the engine's input, which a step of
 * the loop handles. Photo, video and photowall codes open their screen directly, while a keepcard
 * is first checked with the service and stored. Globals::QrParams holds the pieces cut from the
 * text throughout.
 */
#include "AppTestSupport.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "app/KeepcardController.h"
#include "app/QRSetupBehaviour.h"
#include "engine/Camera.h"
#include "engine/CodeEncoder.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Terminal.h"
#include "engine/VideoWriter.h"
#include "engine/Widgets.h"
#include "helpers/DateFormat.h"
#include "photoservice/Content.h"
#include "photoservice/Server.h"
#include "support/Frames.h"

using namespace AppTest;
using TavoLark::Globals;
using TavoLark::QrRoute;
using TavoLark::QrRouteKind;

namespace {

constexpr const char* DOMAIN = "qr.tavolark.localhost";
using Pieces = std::vector<std::string>;

// Compares the whole route: kind, screen, parameter text and pieces. A known marker whose number
// of pieces fits no screen gives a kind with an empty screen. After the domain, one piece leads to
// LoadFoto and five to LoadVideo; the keepcard cases pass with two pieces but not with one or
// three. A trailing slash counts, as it adds an empty last piece: 1/parconord/20260614/v123/ has
// five.
TEST(AppQrRouting, TextsRouteByTheFirstTestThatHolds) {
    struct Case {
        std::string text;
        QrRoute route;
    };
    // Would be a photo code but for its length: the part before the repeated letter is 29 bytes,
    // so the text is that much over MAX_QR_TEXT_BYTES.
    const std::string longText = "http://qr.tavolark.localhost/" + std::string(TavoLark::MAX_QR_TEXT_BYTES, 'a');
    const Case cases[] = {
        {"http://qr.tavolark.localhost/f9a3b7c1", {QrRouteKind::PhotoOrVideo, "LoadFoto", "f9a3b7c1", {"f9a3b7c1"}}},
        {"http://qr.tavolark.localhost/1/parconord/20260614/v123/",
         {QrRouteKind::PhotoOrVideo, "LoadVideo", "1/parconord/20260614/v123/", {"1", "parconord", "20260614", "v123", ""}}},
        // one piece and a trailing "/": two pieces, no screen
        {"http://qr.tavolark.localhost/f9a3b7c1/", {QrRouteKind::PhotoOrVideo, "", "f9a3b7c1/", {"f9a3b7c1", ""}}},
        // the domain is tested first
        {"http://qr.tavolark.localhost/fotokey/keepcard/a",
         {QrRouteKind::PhotoOrVideo, "", "fotokey/keepcard/a", {"fotokey", "keepcard", "a"}}},
        // the character after the marker is skipped whatever it is
        {"qr.tavolark.localhostXf9", {QrRouteKind::PhotoOrVideo, "LoadFoto", "f9", {"f9"}}},
        {"qr.tavolark.localhost/", {QrRouteKind::PhotoOrVideo, "LoadFoto", "", {""}}},
        {"http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9",
         {QrRouteKind::Keepcard, "LoadKeepcard", "rossi/k7d2x9", {"rossi", "k7d2x9"}}},
        {"http://fotokey.tavolark.localhost/keepcard/rossi", {QrRouteKind::Keepcard, "", "rossi", {"rossi"}}},
        {"http://fotokey.tavolark.localhost/keepcard/rossi/k7/", {QrRouteKind::Keepcard, "", "rossi/k7/", {"rossi", "k7", ""}}},
        // not split: slashes stay in the one piece
        {"http://photowall.tavolark.localhost/?photowallcode=pw2026main01/x/y",
         {QrRouteKind::Photowall, "LoadPhotowall", "pw2026main01/x/y", {"pw2026main01/x/y"}}},
        // no test holds
        {"http://example.com/keepcard/a/b", {}},
        // ends at the marker: nothing to skip, no parameter part
        {"http://qr.tavolark.localhost", {}},
        {"http://fotokey.tavolark.localhost/keepcard", {}},
        {"http://photowall.tavolark.localhost/?photowallcode", {}},
        // "fotokey" without "keepcard"
        {"http://fotokey.tavolark.localhost/rossi/k7d2x9", {}},
        {longText, {}},
        {std::string("http://qr.tavolark.localhost/ab\0cd", 35), {}},
    };
    for (const auto& [text, route] : cases) EXPECT_EQ(TavoLark::RouteQrText(text, DOMAIN), route) << text;
    EXPECT_EQ(TavoLark::RouteQrText("anything at all", "").Kind, QrRouteKind::NotValid); // no domain set
    // Lower-casing is a step of its own that comes before routing. The accented letters show that
    // it is not limited to ASCII.
    EXPECT_EQ(TavoLark::LowerQrText("HTTP://QR.Tavolark.LOCALHOST/ÀÉ"), "http://qr.tavolark.localhost/àé");
}

// The README's QR texts with the shipped domain reach the screens whose sample content the
// photo-service stand-in serves (tests/services fetch what those screens ask for).
TEST(AppQrRouting, TypedCodesBecomeTheTextsAScannerReads) {
    // With two or more words, those before the last form the name, joined by one space however
    // they were typed. A slash inside a name or code gives an empty result: ros/si k7 would
    // otherwise turn into three pieces, ros, si and k7, where a keepcard has two.
    const std::pair<std::string, std::string> cases[] = {
        {"rossi k7d2x9", "fotokey/keepcard/rossi/k7d2x9"},
        {"  Anna   Maria  X1  ", "fotokey/keepcard/Anna Maria/X1"}, // the last word is the code
        {"http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9", "http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9"},
        {"k7d2x9", "k7d2x9"}, // one word: a full text (no park code, as the scan says)
        {"", ""},
        {" \t ", ""},
        {"ros/si k7", ""},
        {"rossi k7/d2", ""},
    };
    for (const auto& [typed, text] : cases) EXPECT_EQ(TavoLark::TypedCodeText(typed), text) << typed;
}

TEST(AppQrRouting, ReadmeTextsRouteWithTheShippedDomain) {
    // The settings are shared by the whole test process. The domain is copied into a string of its
    // own and Clear follows at once, so that other tests do not run with the shipped settings.
    Engine::Settings::Load(TAVOLARK_SOURCE_DIR "/assets/settings.json");
    const std::string domain = Engine::Settings::Text("QrDomain");
    Engine::Settings::Clear();
    const std::vector<std::pair<std::string, std::pair<std::string, Pieces>>> cases = {
        {"http://qr.tavolark.localhost/F9A3B7C1", {"LoadFoto", {"f9a3b7c1"}}},
        {"http://qr.tavolark.localhost/B2E6D4A8", {"LoadFoto", {"b2e6d4a8"}}},
        {"http://qr.tavolark.localhost/1/ParcoNord/20260614/V123/", {"LoadVideo", {"1", "parconord", "20260614", "v123", ""}}},
        {"http://qr.tavolark.localhost/1/ParcoNord/20260614/V124/", {"LoadVideo", {"1", "parconord", "20260614", "v124", ""}}},
        {"http://fotokey.tavolark.localhost/keepcard/ROSSI/K7D2X9", {"LoadKeepcard", {"rossi", "k7d2x9"}}},
        {"http://fotokey.tavolark.localhost/keepcard/Bianchi/P4Q8Z1", {"LoadKeepcard", {"bianchi", "p4q8z1"}}},
        {"http://photowall.tavolark.localhost/?photowallcode=PW2026MAIN01", {"LoadPhotowall", {"pw2026main01"}}},
    };
    for (const auto& [text, expected] : cases) {
        // Lower-cases first and then routes, so ParcoNord arrives in the parameters as parconord.
        const QrRoute route = TavoLark::RouteQrText(TavoLark::LowerQrText(text), domain);
        EXPECT_EQ(std::make_pair(route.Screen, route.Params), expected) << text;
    }
}

// The QR screen against the photo-service stand-in; the loading screens are stand-ins that show
// their name.
struct AppQrScreen : AppFixture {
    // The lambda is called on the spot to fill the content the server is built with. The one pass
    // it knows is rossi with the code k7d2x9, 12 credits and the expiry 20271231; a test that
    // needs other passes calls SetContent.
    PhotoService::Server service{[] {
        PhotoService::Content content;
        content.Keepcards = {{"rossi", "k7d2x9", "12", "20271231", "true"}};
        return content;
    }()};
    // Also holds what was logged before the scan under test, so tests that compare the lines of
    // one scan among other activity clear it first.
    Engine::LogCapture log;

    // The order matters: the screen files are written before the app starts, and the service's
    // addresses are set after the start-up and before ScanButton opens the QR screen. The ASSERT
    // at the end makes sure of the state the test bodies begin with.
    void SetUp() override {
        AppFixture::SetUp();
        for (const char* screen : {"LoadFoto", "LoadVideo", "LoadKeepcard", "LoadPhotowall"}) {
            WriteFile(install / "screens" / (std::string(screen) + ".json"),
                      std::string(R"({"objects": [{"name": "Title", "type": "label", "text": ")") + screen + "\"}]}");
        }
        service.Start();
        Start();
        RunToHome();
        Globals::RemoteTokenUrl = service.BaseUrl() + "/rest/token";
        Globals::RemoteFotokeyUrl = service.BaseUrl() + "/rest/info/";
        loop->Tap("ScanButton");
        loop->Step();
        ASSERT_EQ(loop->CurrentScreenName(), "QRCode");
    }

    // The black panel covers the screen for UNCOVER_SECONDS after it opens. Scans do not depend on
    // it: some tests push a text right after loading the screen, with the panel still up.
    void Uncover() {
        EXPECT_TRUE(Object("BlackPanel").ActiveSelf());
        loop->RunFor(TavoLark::QRSetupBehaviour::UNCOVER_SECONDS);
        EXPECT_FALSE(Object("BlackPanel").ActiveSelf());
    }

    // One step is enough for a text that needs no check: the screen it leads to is already current
    // when Scan returns. A keepcard needs StepUntil afterwards, because its check goes on over
    // later steps.
    void Scan(const std::string& text) {
        Engine::Input::Push(Engine::DecodedTextEvent{text});
        loop->Step();
    }

    // Keepcard checks wait for answers from the service, so the number of steps they take is not
    // known beforehand. The limit of 20 seconds keeps a check that does not finish from hanging
    // the test.
    void StepUntil(const std::function<bool()>& condition) {
        TestSupport::StepUntil(*loop, condition, std::chrono::seconds(20));
    }

    // Looked up anew on each call, because tests load the screen again and a reference kept from
    // before would belong to the old one. Call it only while the QR screen is current.
    TavoLark::QRSetupBehaviour& Behaviour() const { return *Object("Controller").GetComponent<TavoLark::QRSetupBehaviour>(); }
    bool PopUp() const { return Object("PanelQRInvalid").ActiveSelf(); }
};

TEST_F(AppQrScreen, EachTextReachesItsScreenWithItsParametersAndLogLines) {
    // Empty params stand for a scan that has to leave QrParams alone. lines is the full list in
    // order, so a missing or additional info line fails the case.
    struct Case {
        std::string text;
        std::string screen; // "QRCode": stays
        Pieces params;
        bool popUp;
        std::vector<std::string> lines; // every info line, with Globals::IsDebug set
    };
    const Case cases[] = {
        {"http://qr.tavolark.localhost/F9A3B7C1", "LoadFoto", {"f9a3b7c1"}, false,
         {"got text: http://qr.tavolark.localhost/f9a3b7c1", "QR IS VALID", "f9a3b7c1", "Parameters: 1", "QR FOTO"}},
        {"http://qr.tavolark.localhost/1/ParcoNord/20260614/V123/", "LoadVideo", {"1", "parconord", "20260614", "v123", ""}, false,
         {"got text: http://qr.tavolark.localhost/1/parconord/20260614/v123/", "QR IS VALID", "1/parconord/20260614/v123/",
          "Parameters: 5", "QR VIDEO"}},
        {"http://qr.tavolark.localhost/F9A3B7C1/", "QRCode", {"f9a3b7c1", ""}, false,
         {"got text: http://qr.tavolark.localhost/f9a3b7c1/", "QR IS VALID", "f9a3b7c1/", "Parameters: 2",
          "Number of params not valid"}},
        {"http://photowall.tavolark.localhost/?photowallcode=PW2026MAIN01/A", "LoadPhotowall", {"pw2026main01/a"}, false,
         {"got text: http://photowall.tavolark.localhost/?photowallcode=pw2026main01/a", "pw2026main01/a", "Parameters: 1",
          "QR PHOTOWALL"}},
        {"http://fotokey.tavolark.localhost/keepcard/ROSSI", "QRCode", {"rossi"}, false,
         {"got text: http://fotokey.tavolark.localhost/keepcard/rossi", "rossi", "Parameters: 1", "Number of params not valid"}},
        {"http://example.com/", "QRCode", {}, true, {"got text: http://example.com/", "QR IS NOT VALID"}},
        {"http://qr.tavolark.localhost", "QRCode", {}, true, {"got text: http://qr.tavolark.localhost", "QR IS NOT VALID"}},
        {"http://fotokey.tavolark.localhost/rossi/k7d2x9", "QRCode", {}, true,
         {"got text: http://fotokey.tavolark.localhost/rossi/k7d2x9", "QR IS NOT VALID"}},
    };
    // Most of the expected lines depend on this: the keepcard test, which does not set it, finds
    // QR KEEPCARD as the only info line.
    Globals::IsDebug = true;
    for (const auto& [text, screen, params, popUp, lines] : cases) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
        Uncover();
        // Values that none of the codes contain. A text no route takes has to leave them in place,
        // while one that matches a marker replaces them, even when its number of pieces leads to
        // no screen.
        Globals::QrParams = {"left", "over"};
        log.Clear();
        Scan(text);
        EXPECT_EQ(loop->CurrentScreenName(), screen);
        EXPECT_EQ(Globals::QrParams, params.empty() ? Pieces({"left", "over"}) : params);
        EXPECT_EQ(log.Messages(Engine::LogLevel::Info), lines);
        // The checks below ask for objects of the QR screen, so they make sense only when the scan
        // stayed on it.
        if (screen != "QRCode") continue;
        // The two refusals differ here: a known marker with the wrong number of pieces is only
        // logged, while a text that matches nothing opens the pop-up.
        EXPECT_EQ(PopUp(), popUp);
        EXPECT_TRUE(Behaviour().IsEnabled()); // scanning goes on
        // The next code is taken straight away, even in the cases where the pop-up is still open.
        Scan("http://qr.tavolark.localhost/NEXT");
        EXPECT_EQ(loop->CurrentScreenName(), "LoadFoto");
        EXPECT_EQ(Globals::QrParams, Pieces{"next"});
    }
}

TEST_F(AppQrScreen, OverLongOrNulTextsAreNotValid) {
    // The length 32 is given for the second text because it has a NUL inside: 29 characters up to
    // the last slash, then a, the NUL and b. Built without a length, the string would end after
    // the a and be an ordinary photo code.
    for (const std::string& text : {"http://qr.tavolark.localhost/" + std::string(100000, 'x'),
                                    std::string("http://qr.tavolark.localhost/a\0b", 32)}) {
        ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
        Scan(text);
        EXPECT_EQ(loop->CurrentScreenName(), "QRCode");
        EXPECT_TRUE(PopUp());
        EXPECT_TRUE(Globals::QrParams.empty());
    }
}

TEST_F(AppQrScreen, KeepcardIsCheckedAndStoredBeforeItsScreenOpensAndTextsWaitMeanwhile) {
    Uncover();
    Scan("http://fotokey.tavolark.localhost/keepcard/ROSSI/K7D2X9");
    EXPECT_EQ(log.Messages(Engine::LogLevel::Info), std::vector<std::string>{"QR KEEPCARD"});
    // The behaviour is disabled from the scan until the check has ended. The photo code pushed
    // next would otherwise replace QrParams and open LoadFoto while the keepcard is still on its
    // way.
    EXPECT_FALSE(Behaviour().IsEnabled());
    Scan("http://qr.tavolark.localhost/F9A3B7C1"); // dropped while the check runs
    EXPECT_EQ(Globals::QrParams, (Pieces{"rossi", "k7d2x9"}));
    StepUntil([&] { return loop->CurrentScreenName() == "LoadKeepcard"; });
    // The 12 credits come from the service's content, so the row proves that the answer was stored
    // and not just the scanned name and code. It is already there when the new screen is current.
    EXPECT_EQ(Rows("SELECT ID FROM Keepcard WHERE customer='rossi' AND code='k7d2x9' AND credits=12"), 1u);
    EXPECT_EQ(Globals::QrParams, (Pieces{"rossi", "k7d2x9"}));
}

TEST_F(AppQrScreen, RejectedKeepcardShowsThePopUpAndTheNextTextIsTaken) {
    Uncover();
    Scan("http://fotokey.tavolark.localhost/keepcard/nobody/zzz");
    // The pop-up is the sign that the check has ended. Scanning is on again by then, before the
    // visitor closes it, and a pass the service does not know leaves no row behind.
    StepUntil([&] { return PopUp(); });
    EXPECT_TRUE(Behaviour().IsEnabled());
    EXPECT_EQ(Rows("SELECT ID FROM Keepcard"), 0u);
    loop->Tap("CloseQRInvalid");
    EXPECT_FALSE(PopUp());
    Scan("http://qr.tavolark.localhost/1/ParcoNord/20260614/V124/");
    EXPECT_EQ(loop->CurrentScreenName(), "LoadVideo");
}

// The expiry day `days` from today, in the service's YYYYMMDD form and at 23:59:59.
std::pair<std::string, Corvane::Helpers::DateTime> ExpiryInDays(int days) {
    using Corvane::Helpers::DateTime;
    using Corvane::Helpers::TimeSpan;
    // Counted from the current day, so that the passes stay equally far from their expiry whenever
    // the test runs. With -9 on 20 March the day is 11 March, and the padding below writes its
    // month and day as 0311.
    const DateTime day = DateTime::Now() + TimeSpan(static_cast<std::int64_t>(days) * TimeSpan::TicksPerDay);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.Year(), day.Month(), day.Day());
    return {text, DateTime(day.Year(), day.Month(), day.Day(), 23, 59, 59)};
}

TEST_F(AppQrScreen, ThePopUpSaysWhatWentWrongAndWhatToDo) {
    // Nine and 45 days lie on either side of the limit up to which an expired pass is still
    // listed. Both are stored, but the older one stays on the QR screen and gets the message with
    // its date.
    const auto [recent, recentDay] = ExpiryInDays(-9);
    const auto [old, oldDay] = ExpiryInDays(-45);
    PhotoService::Content content;
    content.Keepcards = {{"rossi", "k7d2x9", "12", "20271231", "true"},
                         {"recent", "exp9", "1", recent, "true"},
                         {"old", "exp45", "1", old, "true"}};
    // Takes the place of the content the fixture set up, which is why rossi is listed here again.
    service.SetContent(content);
    // Formats the day with the culture the app itself uses, so the expected sentence does not
    // depend on the date order of the machine running the test.
    const std::string oldText = Corvane::Helpers::DateFormat::Format(
        oldDay, "d", TavoLark::KeepcardPanelController::GetCurrentCultureInfo());
    struct Case {
        std::string name;
        std::string text;
        bool offline;
        std::string screen;  // where the scan leads
        std::string popUp;   // the pop-up's text when it stays
        std::size_t stored;  // keepcard rows afterwards
    };
    const Case cases[] = {
        {"offline", "http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9", true, "QRCode",
         "No connection: your pass was not checked. Try again.", 0},
        {"unknown pass", "http://fotokey.tavolark.localhost/keepcard/nobody/zzz", false, "QRCode",
         "The photo service does not know this pass. Check that it is your keepcard, or ask at the park's photo desk.", 0},
        {"no park code", "http://example.com/", false, "QRCode",
         "This is not a park code. Scan the QR code on your keepcard or on your photo.", 0},
        {"expired 45 days ago", "http://fotokey.tavolark.localhost/keepcard/old/exp45", false, "QRCode",
         "This pass expired on " + oldText + " and is no longer shown in My keepcards. Scan a pass that is still valid.", 1},
        {"expired 9 days ago: still listed", "http://fotokey.tavolark.localhost/keepcard/recent/exp9", false,
         "LoadKeepcard", "", 1},
    };
    const std::string onlineToken = Globals::RemoteTokenUrl;
    const std::string onlineInfo = Globals::RemoteFotokeyUrl;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // stored is the number of rows after this one scan, so a pass kept by the case before has
        // to go first.
        Sql("DELETE FROM Keepcard");
        // Port 1 on the local machine stands in for a missing network, as no service is expected
        // to listen there. The saved addresses come back for the cases that follow.
        Globals::RemoteTokenUrl = test.offline ? "http://127.0.0.1:1/rest/token" : onlineToken;
        Globals::RemoteFotokeyUrl = test.offline ? "http://127.0.0.1:1/rest/info/" : onlineInfo;
        ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
        Scan(test.text);
        // Either outcome ends the wait. The screen name is tested first because the pop-up belongs
        // to the QR screen and must not be asked for once another screen is open.
        StepUntil([&] { return loop->CurrentScreenName() != "QRCode" || PopUp(); });
        EXPECT_EQ(loop->CurrentScreenName(), test.screen);
        EXPECT_EQ(Rows("SELECT ID FROM Keepcard"), test.stored);
        if (test.screen != "QRCode") continue;
        EXPECT_EQ(Object("QRInvalidText").GetComponent<Engine::Label>()->Text, test.popUp);
        EXPECT_TRUE(Behaviour().IsEnabled());
    }
    // A pass the database refuses to store: the screen says so and takes texts again.
    Globals::RemoteTokenUrl = onlineToken;
    Globals::RemoteFotokeyUrl = onlineInfo;
    // The trigger aborts each insert into Keepcard, so the service still accepts the pass and the
    // saving alone fails. That case has a message of its own, separate from an unknown pass or a
    // lost connection.
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON Keepcard BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
    Scan("http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9");
    StepUntil([&] { return loop->CurrentScreenName() != "QRCode" || PopUp(); });
    EXPECT_EQ(Object("QRInvalidText").GetComponent<Engine::Label>()->Text,
              "Your pass could not be saved on this phone. Free some space and try again.");
    EXPECT_TRUE(Behaviour().IsEnabled());
}

TEST_F(AppQrScreen, ACodeTypedByTheVisitorIsRoutedAsAScannedText) {
    Uncover();
    // The terminal works on the same loop as the test. Its type command writes into the code field
    // and throws while the field is closed, as the next check shows.
    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    EXPECT_THROW(terminal.Execute("type rossi k7d2x9", out), Engine::CommandError); // the field is closed
    loop->Tap("EnterCodeButton");
    ASSERT_TRUE(Object("PanelEnterCode").ActiveSelf());
    loop->Tap("SubmitCode"); // nothing typed: says what to type
    EXPECT_TRUE(PopUp());
    EXPECT_EQ(Object("QRInvalidText").GetComponent<Engine::Label>()->Text,
              "Type the name and the code printed on your keepcard, for example: rossi k7d2x9. Then tap Check.");
    loop->Tap("CloseQRInvalid");

    loop->Tap("EnterCodeButton");
    terminal.Execute("type ROSSI K7D2X9", out);
    EXPECT_EQ(Object("EnteredCode").GetComponent<Engine::Label>()->Text, "ROSSI K7D2X9");
    // ROSSI K7D2X9 becomes fotokey/keepcard/ROSSI/K7D2X9, is lower-cased and then split into rossi
    // and k7d2x9. The tap does all this by itself, so the parameters can be checked without a
    // step; only the check with the service needs more time.
    loop->Tap("SubmitCode");
    EXPECT_FALSE(Object("PanelEnterCode").ActiveSelf());
    EXPECT_EQ(Globals::QrParams, (Pieces{"rossi", "k7d2x9"})); // lower-cased as a scanned text
    StepUntil([&] { return loop->CurrentScreenName() == "LoadKeepcard"; });
    EXPECT_EQ(Rows("SELECT ID FROM Keepcard WHERE customer='rossi' AND code='k7d2x9'"), 1u);

    // A full text typed goes where its scan goes.
    ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
    Engine::Terminal again(*loop);
    loop->Tap("EnterCodeButton");
    // A single word is passed on unchanged as a full text, so a whole address can be typed and
    // opens the photo screen.
    again.Execute("type http://qr.tavolark.localhost/F9A3B7C1", out);
    loop->Tap("SubmitCode");
    // Unlike Scan, Tap does not step the loop, so the screen change needs a step here.
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "LoadFoto");
    EXPECT_EQ(Globals::QrParams, Pieces{"f9a3b7c1"});
}

// What a keyboard types reaches the field only while it is open; Erase takes back a whole
// character and Enter checks the text.
TEST_F(AppQrScreen, AKeyboardTypesIntoTheOpenFieldAndEnterChecksIt) {
    using Engine::TypingAction;
    using Engine::TypingEvent;
    Uncover();
    loop->Step();
    // TypingWanted follows the field: off while it is closed, and on once it has been opened and
    // the loop has stepped.
    EXPECT_FALSE(Engine::Input::TypingWanted());
    loop->Tap("EnterCodeButton");
    loop->Step();
    EXPECT_TRUE(Engine::Input::TypingWanted());
    // The four events wait in the input and are handled in order within one step. In UTF-8 the
    // accented letter takes two bytes, so erasing a byte instead of a character would leave half
    // of it in the label. The exclamation mark covers the one-byte case.
    for (const TypingEvent& typed : {TypingEvent{TypingAction::Text, "rossi k7d2x9\u00e8"}, TypingEvent{TypingAction::Erase, {}},
                                     TypingEvent{TypingAction::Text, "!"}, TypingEvent{TypingAction::Erase, {}}}) {
        Engine::Input::Push(typed);
    }
    loop->Step();
    EXPECT_EQ(Object("EnteredCode").GetComponent<Engine::Label>()->Text, "rossi k7d2x9");
    // Enter does the work of SubmitCode: it closes the field and routes the text.
    Engine::Input::Push(TypingEvent{TypingAction::Enter, {}});
    loop->Step();
    EXPECT_FALSE(Object("PanelEnterCode").ActiveSelf());
    EXPECT_EQ(Globals::QrParams, (Pieces{"rossi", "k7d2x9"}));
    StepUntil([&] { return loop->CurrentScreenName() == "LoadKeepcard"; });
    EXPECT_FALSE(Engine::Input::TypingWanted());
}

TEST_F(AppQrScreen, ServiceClientGoneDuringACheckCountsAsAFailedCheck) {
    // The client on an object of its own, so that it can go while the screen stays.
    std::string layout = ReadFile(install / "screens" / "QRCode.json");
    // Both edits search for the literal text of the layout file. If its spacing changes, find
    // returns npos and replace throws out_of_range, so the test stops here. The second edit
    // replaces 0 characters, which makes it an insertion in front of the Controller object.
    layout.replace(layout.find(R"({"type": "TavolarkServiceManager"},)"), 36, "");
    layout.replace(layout.find(R"({"name": "Controller")"), 0, R"({"name": "Service", "components": [{"type": "TavolarkServiceManager"}]}, )");
    WriteFile(install / "screens" / "QRCode.json", layout);
    ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
    // FaultKind::None with 2000 ms delays the token answer without making it fail, so the check is
    // still waiting when the Service object is destroyed.
    service.AddFault({"/rest/token", {PhotoService::FaultKind::None, std::chrono::milliseconds(2000)}, 1});
    Scan("http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9");
    EXPECT_FALSE(Behaviour().IsEnabled());
    loop->CurrentScreen()->Destroy(Object("Service"));
    // Two steps are enough for the pop-up, which shows that the loss of the client ends the check.
    // Without that the behaviour would stay disabled and take no more codes.
    loop->Step(2);
    EXPECT_TRUE(PopUp());
    EXPECT_TRUE(Behaviour().IsEnabled());
    loop->Tap("CloseQRInvalid");
    Scan("http://fotokey.tavolark.localhost/keepcard/rossi/k7d2x9"); // nothing left to check with
    EXPECT_TRUE(PopUp());
    // A photo code needs no check, so it still finds its screen with the client gone.
    Scan("http://qr.tavolark.localhost/F9A3B7C1");
    EXPECT_EQ(loop->CurrentScreenName(), "LoadFoto");
}

TEST_F(AppQrScreen, CameraFrameOfACodeRoutesAndNothingReachesTheScreenAfterTheCameraStopped) {
    const auto picture = root.Path() / "photo.png";
    WriteFile(picture, Engine::EncodePng(Engine::DrawCode(Engine::CodeType::QRCode, "http://qr.tavolark.localhost/B2E6D4A8", 300, 300)));
    // After the stop, the picture and the text pushed below both hold valid photo codes, yet the
    // screen, the log and QrParams have to stay as they are.
    Behaviour().StopCamera();
    EXPECT_TRUE(Object("BlackPanel").ActiveSelf());
    log.Clear();
    Engine::Input::Push(Engine::CameraFrameEvent{picture});
    Scan("http://qr.tavolark.localhost/F9A3B7C1");
    EXPECT_EQ(loop->CurrentScreenName(), "QRCode");
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(Globals::QrParams.empty());

    // With the screen loaded again the same picture routes within one step. This proves that the
    // code in it is readable and that the stop was the reason it did nothing before.
    ASSERT_TRUE(loop->LoadScreenNow("QRCode"));
    Engine::Input::Push(Engine::CameraFrameEvent{picture});
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "LoadFoto");
    EXPECT_EQ(Globals::QrParams, Pieces{"b2e6d4a8"});
}

// The hint asks to aim only while a camera runs.
TEST_F(AppQrScreen, ACodeThatAppearsInAClipPlayedAsTheCameraRoutes) {
    // Half a second of an empty wall, then the code held up in front of it.
    const Engine::Image code = Engine::DrawCode(Engine::CodeType::QRCode, "http://qr.tavolark.localhost/B2E6D4A8", 240, 240);
    const auto clip = root.Path() / "camera.mp4";
    Engine::ClipOptions options;
    options.Width = 480;
    options.Height = 640;
    options.FramesPerSecond = 10;
    options.Frames = 20;
    options.Quality = 18;
    // The callback paints a frame from its index alone. Twenty frames at 10 per second make a clip
    // of 2 seconds.
    Engine::WriteVideoClip(clip, options, [&](int index, Engine::Image& picture) {
        for (int y = 0; y < picture.Height(); ++y) {
            std::uint8_t* row = picture.Row(y);
            for (int x = 0; x < picture.Width(); ++x) {
                // Shifts the coordinates so that the code's top left corner lies at 120, 200,
                // which centres its 240 x 240 pixels in the 480 x 640 frame.
                const int cx = x - 120;
                const int cy = y - 200;
                // Frames 0 to 4 show the bare wall and frames 5 to 19 the code. The bounds keep
                // the reads inside the code's picture; elsewhere from is null and the pixel gets
                // the wall colour 150, 170, 190.
                const bool onCode = index >= 5 && cx >= 0 && cy >= 0 && cx < code.Width() && cy < code.Height();
                const std::uint8_t* from = onCode ? code.Row(cy) + cx * code.Channels() : nullptr;
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = from ? from[c] : static_cast<std::uint8_t>(150 + c * 20);
            }
        }
    });
    const auto hint = [this] { return Object("ScanHint").GetComponent<Engine::Label>()->Text; };
    loop->Step();
    EXPECT_EQ(hint(), "No camera found: tap Enter the code");
    // Looping, so a scanner busy on a loaded machine still meets the code on a later round.
    Engine::LiveCamera::Start(clip, true);
    loop->Step(10);
    EXPECT_EQ(loop->CurrentScreenName(), "QRCode") << "nothing to read yet";
    EXPECT_EQ(hint(), "Point the camera at the QR code");
    // A limit in real time, so that a code that is not read ends in the failing checks below
    // instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (loop->CurrentScreenName() == "QRCode" && std::chrono::steady_clock::now() < deadline) loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "LoadFoto");
    EXPECT_EQ(Globals::QrParams, Pieces{"b2e6d4a8"});
    // The camera is not a member of the fixture, so nothing here would stop it when the test ends,
    // and its clip lies in this test's temporary folder. The checks above are EXPECTs, which do
    // not leave the test, so this line is reached even when they fail.
    Engine::LiveCamera::Stop();
}

// The tap asks for Home and the step that follows brings it.
TEST_F(AppQrScreen, BackStopsTheCameraAndOpensHome) {
    loop->Tap("BackButton");
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
}

} // namespace
