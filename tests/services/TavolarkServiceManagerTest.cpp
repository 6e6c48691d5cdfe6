#include "services/TavolarkServiceManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Soap.h"
#include "helpers/StringFunctions.h"
#include "records/Gallery.h"
#include "records/Keepcard.h"
#include "services/Globals.h"
#include "storage/ActiveDB.h"
#include "storage/DbInitializer.h"
#include "LoopbackServer.h"
#include "PhotoServiceEnvironment.h"
#include "support/Command.h"
#include "support/Frames.h"

namespace {

namespace fs = std::filesystem;
using Corvane::Helpers::DateTime;
using Engine::LogCapture;
using Engine::LogEntry;
using Engine::LogLevel;
using PhotoService::FaultKind;
using TavoLark::Globals;
using TavoLark::ImageListProgress;
using TavoLark::TavolarkServiceManager;
using TestSupport::PhotoServiceEnvironment;
using namespace std::chrono_literals;

// The two escaped bytes are the UTF-8 form of the letter "è", so the literal does not depend on
// the encoding the compiler assumes. The space after them ends the hex escape, which would
// otherwise swallow any hex digit that followed. Tests compare this line byte for byte.
const std::string ITALIAN_ERROR = "Il testo tornato dal server NON \xC3\xA8 un XML!";

// The application's folders in a temporary place with the shipped database activated, the
// stand-in's addresses in Globals, and a screen carrying the service manager.
class ServicesPhotoServiceClient : public ::testing::Test {
protected:
    // The order matters: the database and its configuration are copied first, then the folders are
    // pointed at the copy, and InitializeDatabase comes last because it needs both. Tests work on
    // the copy, so the shipped database is not changed by them.
    ServicesPhotoServiceClient() {
        std::random_device seed;
        // Two random draws in the folder name keep test processes that run at the same time out of
        // each other's folders.
        _root = fs::temp_directory_path() / ("service-manager-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(_root / "install" / "screens");
        fs::create_directories(_root / "private");
        const fs::path assets = fs::path(TAVOLARK_BINARY_DIR) / "assets";
        fs::copy_file(assets / "Data.db", _root / "install" / "Data.db");
        fs::copy_file(assets / "dbConfing.config", _root / "install" / "dbConfing.config");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the screen file is complete before SetUp loads it. The component is named by type, which
        // is why SetUp registers that type before loading.
        std::ofstream(_root / "install" / "screens" / "Services.json")
            << R"({"objects": [{"name": "Services", "components": [{"type": "TavolarkServiceManager"}]}]})";
        Engine::Folders::SetInstallation(_root / "install");
        Engine::Folders::SetPrivate(_root / "private");
        // Lets go of the database an earlier test may have left active, since that one lay in a
        // folder of its own.
        ActiveDB::Reset();
        Corvane::Tabula::InitializeDatabase();
    }

    // Puts the process-wide settings back so the next test does not inherit them. The body runs
    // before the members are destroyed, so the loop and its screen still exist while the folder is
    // removed.
    ~ServicesPhotoServiceClient() override {
        Globals::IsDebug = false;
        Globals::RemoteTokenUrl.clear();
        Globals::RemoteFotokeyUrl.clear();
        Globals::RemotePhotowallUrl.clear();
        // The database is let go before its folder is deleted, because some platforms refuse to
        // remove a file that is still open.
        ActiveDB::Reset();
        // With an error code remove_all reports failure instead of throwing. An exception leaving
        // a destructor would end the whole test program, and a leftover temporary folder is not
        // worth that.
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }

    // This part is not in the constructor because the ASSERT macros return from the function they
    // stand in, which a constructor does not allow. When one of them fails here, the test body is
    // not run.
    void SetUp() override {
        PhotoServiceEnvironment::Reset();
        PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
        // Each entry is customer, code, amount, expiration and success. "verdi" has no amount and
        // "neri" has a date that is not eight digits, so both replies are well-formed but
        // unreadable. "anna maria" with "x/1" has characters that must be encoded in a path.
        content.Keepcards = {{"rossi", "k7d2", "12", "20240131", "true"},
                             {"bianchi", "p4q8", "3.5", "20271231", "false"},
                             {"verdi", "noamount", std::nullopt, "20240131", "true"},
                             {"anna maria", "x/1", "1", "20250615", "true"},
                             {"neri", "baddate", "1", "2024-1-3", "true"}};
        // The keys are upper case although the tests ask for "k7d2". An image is code, id,
        // creation, attraction, park, path and expired, and std::nullopt leaves the expired
        // element out of the reply. The three images cover that element missing, "true" and
        // "false".
        content.Fotokeys["K7D2"] = {"true",
                                    {{"c1", "11", "2024-01-02 10:00", "Slide", "North", "k/c1.jpg", std::nullopt},
                                     {"c2", "12", "2024-01-02 11:00", "Wheel", "North", "k/c2.jpg", "true"},
                                     {"c3", "13", "2024-01-02 12:00", "Boat", "South", "k/c3.jpg", "false"}}};
        // The bad id stands in the middle on purpose: one good image before it must be stored, and
        // one good image after it must not be.
        content.Fotokeys["BADID"] = {"true",
                                     {{"d1", "21", "2024-02-01", "Slide", "North", "k/d1.jpg", std::nullopt},
                                      {"d2", "x22", "2024-02-01", "Slide", "North", "k/d2.jpg", std::nullopt},
                                      {"d3", "23", "2024-02-01", "Slide", "North", "k/d3.jpg", std::nullopt}}};
        // Differs from the other lists by the capital in "True", which the client does not accept
        // as success.
        content.Fotokeys["CAPITAL"] = {"True", {{"e1", "31", "2024", "Slide", "North", "k/e1.jpg", std::nullopt}}};
        content.Photowalls["PW1"] = {"true", {{"w1", "41", "2024-03-01", "Square", "Centre", "w/w1.jpg", std::nullopt}}};
        PhotoServiceEnvironment::Server().SetContent(content);

        SetUpAddresses();
        Globals::IsDebug = true;

        // Registration has to come before the load, because the screen file names the component by
        // its type. Instance is asked for only after the load, when the manager exists.
        TavolarkServiceManager::Register();
        ASSERT_TRUE(_loop.LoadScreenNow("Services"));
        _manager = TavolarkServiceManager::Instance();
        ASSERT_NE(_manager, nullptr);
        // The handlers write to one list, so a test can check the order of found and error events
        // as well as their number. The keepcard's values are copied out, so the assertions do not
        // depend on how long the keepcard lives.
        _keepcardFound = _manager->OnKeepcardFound.Add([this](const Keepcard& keepcard) {
            _events.push_back("found " + keepcard.customer() + " " + keepcard.code());
            _found.push_back({keepcard.customer(), keepcard.code(), keepcard.expiration(), keepcard.credits()});
        });
        _keepcardError = _manager->OnKeepcardError.Add([this] { _events.push_back("error"); });
    }

    void StepUntil(const std::function<bool()>& condition) { TestSupport::StepUntil(_loop, condition); }

    // The information address ends in a slash because the token, customer and code are appended to
    // it, while the token address is complete. It is a separate function since
    // Globals::ApplySettings overwrites the addresses and the test of the reply limit must set
    // them again.
    static void SetUpAddresses() {
        Globals::RemoteTokenUrl = PhotoServiceEnvironment::Url("/rest/token");
        Globals::RemoteFotokeyUrl = PhotoServiceEnvironment::Url("/rest/info/");
        Globals::RemotePhotowallUrl = PhotoServiceEnvironment::Url("/photowall/");
    }

    // Runs one check to its end by stepping until the manager has no routine left, so the events
    // and log lines are complete on return. It waits for all of the manager's routines, so checks
    // meant to overlap are started through AwaitCheck instead.
    void Check(const std::string& customer, const std::string& code) {
        _manager->GetKeepcardInfoAsync(customer, code);
        StepUntil([this] { return _manager->RunningRoutines() == 0; });
    }

    // The log without the lines that carry elapsed times.
    static std::vector<LogEntry> Lines(const LogCapture& log) {
        std::vector<LogEntry> lines;
        for (const auto& entry : log.Entries()) {
            // Searching backwards from position 0 can match only at the start, so the result is 0
            // for a message with this prefix and npos otherwise. What is left has no varying
            // numbers and can be compared as a whole list.
            if (entry.message.rfind("GET TOKEN: ", 0) != 0 && entry.message.rfind("GET INFO: ", 0) != 0) {
                lines.push_back(entry);
            }
        }
        return lines;
    }

    // Reads the whole table, rows marked deleted included, which is why tests count those too. The
    // tests rely on the rows coming back in the order they were stored.
    static std::vector<Gallery> Rows() {
        MDDataTable table = Gallery::GetFullDataTable();
        return Gallery::ListFromDataTable(&table);
    }

    // Writes straight to the active database and keeps the code's case, whereas codes taken from
    // an image list are stored in upper case. A row stored here as "c2" therefore stays
    // distinguishable from an imported "C2".
    static void StoreRow(const std::string& code, bool deleted) {
        Gallery row(ActiveDB::Db);
        row.Code(code);
        row.Deleted(deleted);
        row.Save();
    }

    struct Found {
        std::string customer;
        std::string code;
        DateTime expiration;
        double credits;
    };

    fs::path _root;
    // Declared before the subscriptions because members are destroyed in reverse order: the
    // subscriptions go first, while the loop and the screen holding the manager still stand.
    Engine::FrameLoop _loop;
    // Belongs to the loaded screen, not to the fixture, and is null until SetUp has loaded it. A
    // test that replaces the manager or reloads the screen must not use it afterwards.
    TavolarkServiceManager* _manager = nullptr;
    std::vector<std::string> _events;
    Engine::Subscription _keepcardFound;
    Engine::Subscription _keepcardError;
    std::vector<Found> _found;
};

TEST_F(ServicesPhotoServiceClient, FoundKeepcardCarriesExpiryAndCredits) {
    LogCapture log;
    Check("rossi", "k7d2");

    EXPECT_EQ(_events, std::vector<std::string>{"found rossi k7d2"});
    ASSERT_EQ(_found.size(), 1u);
    // The reply gives a day without a time, and the keepcard lasts through that day: "20240131"
    // becomes 31 January 2024 at 23:59:59.
    EXPECT_EQ(_found[0].expiration, DateTime(2024, 1, 31, 23, 59, 59));
    EXPECT_EQ(_found[0].credits, 12.0);
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><success>true</success>"
                             "<amount>12</amount><expiration>20240131</expiration></response>";
    // The list is wrapped in parentheses because the preprocessor does not treat braces as
    // grouping and would split the macro's arguments at the inner commas.
    EXPECT_EQ(Lines(log), (std::vector<LogEntry>{{LogLevel::Info, "Request token! \n"},
                                                 {LogLevel::Info, "Request Finished Successfully! \n"},
                                                 {LogLevel::Info, "Request keepcard info!  - Code: k7d2\n"},
                                                 {LogLevel::Info, "Request Finished Successfully!  - Code: k7d2\n"},
                                                 {LogLevel::Info, "data: " + body + "\n"}}));
    // The token is kept scrambled and reaches no log line, in clear or scrambled.
    ASSERT_TRUE(_manager->token.has_value());
    // One check makes two requests in a fixed order, first for the token and then for the
    // information, whose path carries the token in the form the manager keeps it.
    const auto requests = PhotoServiceEnvironment::Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Target, "/rest/token");
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[1].Target, "/rest/info/" + *_manager->token + "/rossi/k7d2");
    // Goes through the unfiltered log, so the lines with elapsed times, which Lines drops, are
    // searched for the token as well.
    for (const auto& entry : log.Entries()) EXPECT_EQ(entry.message.find(*_manager->token), std::string::npos);
}

TEST_F(ServicesPhotoServiceClient, ReadableReplyIsFoundWhateverItsSuccess) {
    Check("bianchi", "p4q8");
    EXPECT_EQ(_events, std::vector<std::string>{"found bianchi p4q8"});
    EXPECT_EQ(_found[0].credits, 3.5);
    EXPECT_EQ(_found[0].expiration, DateTime(2027, 12, 31, 23, 59, 59));
}

// The amount reads as a floating-point number whatever the culture: blanks around it and one sign allowed.
TEST_F(ServicesPhotoServiceClient, AmountReadsWithBlanksAndASign) {
    struct Case {
        std::string amount;
        std::optional<double> credits; // none: the reply is refused
    };
    // Blanks around the number are dropped, so "\n\t-2.25\r\n" reads as -2.25, but a blank inside
    // ("1 2"), a second sign, a decimal comma or blanks alone are refused. The accepted values
    // have an exact binary form, so comparing doubles for equality is sound here.
    const std::vector<Case> cases = {{" 12 ", 12.0}, {"+3.5", 3.5},         {"\n\t-2.25\r\n", -2.25},
                                     {"1e2", 100.0}, {"+-1", std::nullopt}, {"++1", std::nullopt},
                                     {"1 2", std::nullopt}, {"1,5", std::nullopt}, {" ", std::nullopt}};
    for (const auto& test : cases) {
        SCOPED_TRACE("amount \"" + test.amount + "\"");
        PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
        content.Keepcards = {{"rossi", "k7d2", test.amount, "20240131", "true"}};
        PhotoServiceEnvironment::Server().SetContent(content);
        // The handlers append to the same lists for the whole test, so what the previous case left
        // must go before the next check.
        _events.clear();
        _found.clear();
        Check("rossi", "k7d2");
        if (test.credits) {
            EXPECT_EQ(_events, std::vector<std::string>{"found rossi k7d2"});
            ASSERT_EQ(_found.size(), 1u);
            EXPECT_EQ(_found[0].credits, *test.credits);
        } else {
            EXPECT_EQ(_events, std::vector<std::string>{"error"});
        }
    }
}

TEST_F(ServicesPhotoServiceClient, CustomerAndCodeArePercentEncodedSegments) {
    Check("anna maria", "x/1");
    EXPECT_EQ(_events, std::vector<std::string>{"found anna maria x/1"});
    // The space becomes %20 and the slash in "x/1" becomes %2F. Left as it is, the slash would
    // split the code into two segments and the service would see a different path.
    EXPECT_EQ(PhotoServiceEnvironment::Server().Requests().back().Target,
              "/rest/info/" + *_manager->token + "/anna%20maria/x%2F1");
    // Encodes byte by byte: the two UTF-8 bytes of "è" become %C3%A8, and a percent sign becomes
    // %25 so that it cannot be read as the start of an escape. The characters after "g" may stand
    // in a path segment and are left alone.
    EXPECT_EQ(TavolarkServiceManager::PathSegment("a b/c?d#e%f\xC3\xA8g:@!$&'()*+,;=-._~"),
              "a%20b%2Fc%3Fd%23e%25f%C3%A8g:@!$&'()*+,;=-._~");
    // Only one or two dots have a special meaning as a path segment, so three dots need no
    // encoding.
    EXPECT_EQ(TavolarkServiceManager::PathSegment("..."), "...");
    EXPECT_EQ(TavolarkServiceManager::PathSegment(""), "");
}

TEST_F(ServicesPhotoServiceClient, DotSegmentsStayWhereTheyAre) {
    // Sent as they stand, ".." would drop the token segment from the path the service sees.
    Check("..", ".");
    // No keepcard belongs to this customer and code, so an error is the expected end. What matters
    // is the target below, where the token and both encoded segments are still in place.
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    EXPECT_EQ(PhotoServiceEnvironment::Server().Requests().back().Target,
              "/rest/info/" + *_manager->token + "/%2E%2E/%2E");
}

TEST_F(ServicesPhotoServiceClient, UnreadableInformationIsAnError) {
    struct Case {
        std::string customer;
        std::string code;
        bool notXml;
    };
    // Three ways to be unreadable: a missing amount, a date "2024-1-3" that is not eight digits,
    // and a reply that is not XML at all. The last uses a good keepcard and gets its bad reply
    // from a fault.
    const std::vector<Case> cases = {{"verdi", "noamount", false}, {"neri", "baddate", false}, {"rossi", "k7d2", true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.code);
        _events.clear();
        PhotoServiceEnvironment::Server().ClearFaults();
        // The final 1 limits the fault to one request. The pattern matches the information address
        // alone, so the token request before it is answered normally.
        if (test.notXml) PhotoServiceEnvironment::Server().AddFault({"/rest/info/*", {FaultKind::NotXml, 0ms}, 1});
        LogCapture log;
        Check(test.customer, test.code);
        EXPECT_EQ(_events, std::vector<std::string>{"error"});
        const auto errors = log.Messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Response is not an XML! ", 0), 0u) << errors[0];
        // Only the start and the end of the message are compared. The code at the end tells which
        // check failed.
        const std::string end = " - " + test.code + "\n";
        EXPECT_EQ(errors[0].substr(errors[0].size() - end.size()), end);
    }
}

TEST_F(ServicesPhotoServiceClient, UnreadableTokenEmptiesItAndTheServiceRefuses) {
    PhotoServiceEnvironment::Server().AddFault({"/rest/token", {FaultKind::NotXml, 0ms}, 1});
    LogCapture log;
    Check("rossi", "k7d2");

    // An unreadable token reply leaves an empty string, not an empty optional. The check still
    // goes on, and the empty token shows as the double slash in the next request, which the
    // service turns down.
    EXPECT_EQ(_manager->token, std::optional<std::string>(""));
    EXPECT_EQ(PhotoServiceEnvironment::Server().Requests().back().Target, "/rest/info//rossi/k7d2");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    const auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], (LogEntry{LogLevel::Info, "Request Finished Successfully! \n"}));
    // The text is compared exactly, so "Respnse" has to be spelled as the manager logs it. The
    // message for an unreadable information reply is spelled differently.
    EXPECT_EQ(lines[2], (LogEntry{LogLevel::Error, "Respnse is not an XML!\n"}));
    EXPECT_EQ(lines[4].level, LogLevel::Info);
    EXPECT_EQ(lines[4].message.rfind("Request Finished Unsucessfully! ", 0), 0u) << lines[4].message;
}

TEST_F(ServicesPhotoServiceClient, OtherStatusesAreErrors) {
    struct Case {
        std::string path;
        FaultKind kind;
    };
    for (const auto& test : std::vector<Case>{{"/rest/info/*", FaultKind::NotFound}, {"/rest/info/*", FaultKind::ServerError}}) {
        _events.clear();
        PhotoServiceEnvironment::Server().ClearFaults();
        PhotoServiceEnvironment::Server().AddFault({test.path, {test.kind, 0ms}, 1});
        LogCapture log;
        Check("rossi", "k7d2");
        EXPECT_EQ(_events, std::vector<std::string>{"error"});
        const auto lines = Lines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().message.rfind("Request Finished Unsucessfully! ", 0), 0u);
        // The last eight characters are " - k7d2" and the line break.
        EXPECT_EQ(lines.back().message.substr(lines.back().message.size() - 8), " - k7d2\n");
    }
    // An unknown keepcard and a failed token request.
    _events.clear();
    PhotoServiceEnvironment::Server().ClearFaults();
    // The token request fails and the keepcard is unknown as well, yet a single error event is
    // expected: a failed token is logged and the check continues, and only its end is reported.
    PhotoServiceEnvironment::Server().AddFault({"/rest/token", {FaultKind::ServerError, 0ms}, 1});
    LogCapture log;
    Check("rossi", "zzzz");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    EXPECT_EQ(Lines(log)[1], (LogEntry{LogLevel::Error, "Request Finished Unsucessfully!\n"}));
}

TEST_F(ServicesPhotoServiceClient, SlowInformationTimesOut) {
    // Long enough for a loopback reply on a loaded (sanitized) build; the delay far beyond it.
    _manager->Timeout = 1s;
    // The limit of one second applies to each request, and the reply is held back for thirty, so
    // the outcome does not hinge on a close race. The token request before it is not delayed.
    PhotoServiceEnvironment::Server().AddFault({"/rest/info/*", {FaultKind::None, 30s}, 1});
    LogCapture log;
    Check("rossi", "k7d2");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    const auto errors = log.Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Processing the request Timed Out! ", 0), 0u) << errors[0];
    // Seven characters, " - k7d2": unlike the messages for other failures, this one ends without a
    // line break.
    EXPECT_EQ(errors[0].substr(errors[0].size() - 7), " - k7d2");
}

TEST_F(ServicesPhotoServiceClient, SlowTokenDoesNotStopTheCheck) {
    // Long enough for a loopback reply on a loaded (sanitized) build; the delay far beyond it.
    _manager->Timeout = 1s;
    PhotoServiceEnvironment::Server().AddFault({"/rest/token", {FaultKind::None, 30s}, 1});
    LogCapture log;
    Check("rossi", "k7d2");

    // A token request that times out leaves no token at all, in contrast to an unreadable reply,
    // which leaves an empty one. In the address both look the same, an empty segment between two
    // slashes.
    EXPECT_FALSE(_manager->token.has_value());
    EXPECT_EQ(PhotoServiceEnvironment::Server().Requests().back().Target, "/rest/info//rossi/k7d2");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    const auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 4u);
    const std::string timedOut = "Processing the request Timed Out!";
    EXPECT_EQ(lines[1].level, LogLevel::Error);
    EXPECT_EQ(lines[1].message.rfind(timedOut, 0), 0u) << lines[1].message;
    // Guards the index below, which would read past the text if the message ended right after the
    // exclamation mark.
    ASSERT_GT(lines[1].message.size(), timedOut.size());
    EXPECT_NE(lines[1].message[timedOut.size()], ' '); // the date follows at once
    EXPECT_EQ(lines[2], (LogEntry{LogLevel::Info, "Request keepcard info!  - Code: k7d2\n"}));
    EXPECT_EQ(lines[3].message.rfind("Request Finished Unsucessfully! ", 0), 0u) << lines[3].message;
}

TEST_F(ServicesPhotoServiceClient, RefusedConnectionIsAnError) {
    // Nothing is expected to listen on port 1, so the connection is refused at once and the test
    // need not wait for a timeout.
    Globals::RemoteTokenUrl = "http://127.0.0.1:1/rest/token";
    Globals::RemoteFotokeyUrl = "http://127.0.0.1:1/rest/info/";
    LogCapture log;
    Check("rossi", "k7d2");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    EXPECT_FALSE(_manager->token.has_value());
    const auto errors = log.Messages(LogLevel::Error);
    // One error for the token and one for the information: the second request is tried even though
    // the first could not connect.
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& error : errors) {
        // Compares only the beginning, up to "after", because the rest of the message varies from
        // run to run.
        EXPECT_EQ(error.rfind("Request Finished with Error! Failed to connect to 127.0.0.1 port 1 after", 0), 0u) << error;
        EXPECT_EQ(error.back(), '\n');
    }
}

TEST_F(ServicesPhotoServiceClient, RefusedAddressesAreErrorsThatEndTheCheck) {
    // An empty address and one with a scheme other than http are turned down without a connection.
    // The routine must still come to its end, since Check waits until none is running.
    Globals::RemoteTokenUrl = "";
    Globals::RemoteFotokeyUrl = "ftp://127.0.0.1/rest/info/";
    LogCapture log;
    Check("rossi", "k7d2");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    const auto errors = log.Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& error : errors) {
        EXPECT_EQ(error.rfind("Request Finished with Error! ", 0), 0u) << error;
        EXPECT_EQ(error.back(), '\n');
    }
}

TEST_F(ServicesPhotoServiceClient, FailingFoundHandlerLeadsToError) {
    // Attached after the fixture's own handler, so "found" is recorded before this one throws. One
    // check then yields both events, which a listener to both has to expect. The subscription is
    // held in a variable so the handler stays attached during the check.
    const Engine::Subscription failing =
        _manager->OnKeepcardFound.Add([](const Keepcard&) { throw std::runtime_error("handler failed"); });
    Check("rossi", "k7d2");
    EXPECT_EQ(_events, (std::vector<std::string>{"found rossi k7d2", "error"}));
}

TEST_F(ServicesPhotoServiceClient, NothingIsLoggedWithoutDebug) {
    // Set after SetUp, which turns debug on for the other tests. The same list logs a second,
    // general error with debug on, as NonNumericIdStopsTheList shows, so the single entry expected
    // below depends on this line.
    Globals::IsDebug = false;
    LogCapture log;
    Check("verdi", "noamount");
    _manager->GetImagesFromFotokey("badid");
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    // Only the bad image of the list, with its index, at every level.
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{{LogLevel::Error, "Image 2 of 3 of the list is bad, it and the images "
                                                                       "after it are not stored: Not an id: \"x22\""}}));
}

const char* OutcomeName(TavoLark::KeepcardCheckOutcome outcome) {
    using TavoLark::KeepcardCheckOutcome;
    // Without a default case the compiler can warn when an outcome is added and not named here.
    // The return after the switch covers a value outside the enumeration.
    switch (outcome) {
    case KeepcardCheckOutcome::Found: return "found";
    case KeepcardCheckOutcome::NotKnown: return "not known";
    case KeepcardCheckOutcome::NoConnection: return "no connection";
    case KeepcardCheckOutcome::ServerError: return "server error";
    case KeepcardCheckOutcome::NotKept: return "not kept";
    }
    return "?";
}

// Customer and code are taken by value because the coroutine keeps its own copies across the wait.
// The manager and the event list are references, so whoever starts the routine must keep both
// alive until it has finished.
Engine::Routine AwaitCheck(TavolarkServiceManager& manager, std::vector<std::string>& events, std::string customer,
                           std::string code) {
    const TavoLark::KeepcardCheck check = co_await manager.GetKeepcardInfo(customer, code);
    std::string line = "awaited " + code + " " + OutcomeName(check.Outcome);
    // Adds the keepcard only when the check brought one. std::to_string writes six decimals, so 12
    // credits read as "12.000000" in the expected lines.
    if (check.Found) line += " " + check.Found->code() + " " + std::to_string(check.Found->credits());
    events.push_back(line);
}

TEST_F(ServicesPhotoServiceClient, RoutineAwaitsTheCheckAndGetsTheKeepcardFound) {
    _loop.StartRoutine(AwaitCheck(*_manager, _events, "rossi", "k7d2"));
    // Waits for two entries, the event handler's and the routine's own, because both write to the
    // same list. The handler runs first, so the awaiting routine sees a check whose listeners have
    // already been told.
    StepUntil([this] { return _events.size() == 2; });
    EXPECT_EQ(_events, (std::vector<std::string>{"found rossi k7d2", "awaited k7d2 found k7d2 12.000000"}));
    _events.clear();
    // No keepcard for a failed check, nor for one whose found-handler fails.
    _loop.StartRoutine(AwaitCheck(*_manager, _events, "verdi", "noamount"));
    StepUntil([this] { return _events.size() == 2; });
    EXPECT_EQ(_events, (std::vector<std::string>{"error", "awaited noamount server error"}));
    _events.clear();
    // With a throwing handler the reply itself was good, so the outcome is "not kept" and not a
    // server error. Three entries follow: found, error and the awaited line, in that order.
    Engine::Subscription failing = _manager->OnKeepcardFound.Add([](const Keepcard&) { throw std::runtime_error("no room"); });
    _loop.StartRoutine(AwaitCheck(*_manager, _events, "rossi", "k7d2"));
    StepUntil([this] { return _events.size() == 3; });
    EXPECT_EQ(_events, (std::vector<std::string>{"found rossi k7d2", "error", "awaited k7d2 not kept"}));
    failing.Reset();
}

TEST_F(ServicesPhotoServiceClient, EachCheckGetsTheOutcomeOfItsOwnRequest) {
    // The known pass answers last, so the unknown one's error arrives while it is in flight.
    PhotoServiceEnvironment::Server().AddFault({"/rest/info/*", {FaultKind::None, 300ms}, 1});
    // A list apart from _events, so that only the awaited lines are counted while the handlers
    // keep writing to the other.
    std::vector<std::string> awaited;
    // Both checks are started before the loop is stepped, so they overlap on one manager. If
    // results were taken from a shared event, the error of "zz99" would end the wait of "k7d2" as
    // well.
    _loop.StartRoutine(AwaitCheck(*_manager, awaited, "rossi", "k7d2"));
    _loop.StartRoutine(AwaitCheck(*_manager, awaited, "nobody", "zz99"));
    StepUntil([&] { return awaited.size() == 2; });
    // Which request the server delays is the one it sees first: the order of the two may vary.
    std::sort(awaited.begin(), awaited.end());
    EXPECT_EQ(awaited, (std::vector<std::string>{"awaited k7d2 found k7d2 12.000000", "awaited zz99 not known"}));
}

TEST_F(ServicesPhotoServiceClient, OutcomesTellTheFailuresApart) {
    struct Case {
        const char* name;
        std::optional<FaultKind> fault; // on the information request
        std::string customer;
        std::string code;
        const char* outcome;
    };
    // A reply with a good status but unreadable text counts as a server error, just like a failing
    // status. A body that breaks off halfway counts as no connection, because no whole reply
    // arrived.
    const Case cases[] = {
        {"known", std::nullopt, "rossi", "k7d2", "found k7d2 12.000000"},
        {"unknown", std::nullopt, "nobody", "zz99", "not known"},
        {"server error", FaultKind::ServerError, "rossi", "k7d2", "server error"},
        {"not xml", FaultKind::NotXml, "rossi", "k7d2", "server error"},
        {"dropped", FaultKind::DropMidBody, "rossi", "k7d2", "no connection"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PhotoServiceEnvironment::Server().ClearFaults();
        if (test.fault) PhotoServiceEnvironment::Server().AddFault({"/rest/info/*", {*test.fault, 0ms}, 1});
        std::vector<std::string> awaited;
        _loop.StartRoutine(AwaitCheck(*_manager, awaited, test.customer, test.code));
        StepUntil([&] { return awaited.size() == 1; });
        EXPECT_EQ(awaited, std::vector<std::string>{"awaited " + test.code + " " + test.outcome});
    }
    // Nothing listening on the port: no connection.
    Globals::RemoteTokenUrl = "http://127.0.0.1:1/rest/token";
    Globals::RemoteFotokeyUrl = "http://127.0.0.1:1/rest/info/";
    std::vector<std::string> awaited;
    _loop.StartRoutine(AwaitCheck(*_manager, awaited, "rossi", "k7d2"));
    // Stepping until the line is there also keeps the local list alive for as long as the routine
    // refers to it.
    StepUntil([&] { return awaited.size() == 1; });
    EXPECT_EQ(awaited[0], "awaited k7d2 no connection");
}

TEST_F(ServicesPhotoServiceClient, AbortedCheckCompletesItsTask) {
    // The client goes while the information request is under way: its callback never runs.
    PhotoServiceEnvironment::Server().AddFault({"/rest/info/*", {FaultKind::None, 2000ms}, 1});
    std::vector<std::string> awaited;
    _loop.StartRoutine(AwaitCheck(*_manager, awaited, "rossi", "k7d2"));
    // The information request goes out in the frame that delivers the token.
    StepUntil([this] { return _manager->token.has_value(); });
    // Adding a second manager displaces the first and aborts its request. The awaiting routine
    // must then be resumed with "no connection", or it would wait for good. From here on the test
    // looks at its own list and no longer at _manager.
    _loop.CurrentScreen()->CreateObject("Second").AddComponent<TavolarkServiceManager>();
    StepUntil([&] { return !awaited.empty(); });
    EXPECT_EQ(awaited, std::vector<std::string>{"awaited k7d2 no connection"});
}

TEST_F(ServicesPhotoServiceClient, SecondManagerTakesOverTheRegistration) {
    auto& second = _loop.CurrentScreen()->CreateObject("Second").AddComponent<TavolarkServiceManager>();
    EXPECT_EQ(TavolarkServiceManager::Instance(), &second);
    // The reload builds a new manager from the screen file, and that one has to become the
    // registered instance instead of the second.
    ASSERT_TRUE(_loop.LoadScreenNow("Services"));
    EXPECT_NE(TavolarkServiceManager::Instance(), nullptr);
    EXPECT_NE(TavolarkServiceManager::Instance(), &second);
}

TEST_F(ServicesPhotoServiceClient, ImageListAddsOnlyUnknownCodes) {
    StoreRow("c2", true); // deleted, still counts as found
    LogCapture log;
    _manager->GetImagesFromFotokey("k7d2");

    const auto rows = Rows();
    // One row was there before and two are new. The image "c2" matches the stored row without
    // regard to case or to its deleted mark, so it is not added again. The rows at index 1 and 2
    // are the imported ones, with their codes in upper case.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].Code(), "C1");
    EXPECT_EQ(rows[1].RemoteId(), 11);
    EXPECT_EQ(rows[1].Creation(), "2024-01-02 10:00");
    EXPECT_EQ(rows[1].Attraction(), "Slide");
    EXPECT_EQ(rows[1].Park(), "North");
    EXPECT_EQ(rows[1].ImagePath(), "k/c1.jpg");
    // The first image has no expired element and the third says "false", and both give 0. The one
    // marked "true" is c2, which was skipped.
    EXPECT_EQ(rows[1].Expired(), 0);
    EXPECT_FALSE(rows[1].Deleted());
    EXPECT_EQ(rows[2].Code(), "C3");
    EXPECT_EQ(rows[2].Expired(), 0);
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{{LogLevel::Info, "GetImages from fotokey! \n"}}));
    // The request carried the code's digest.
    EXPECT_NE(PhotoServiceEnvironment::Server().Requests().back().Body.find(
                  "<autentication>" + Corvane::Helpers::StringFunctions::CalculateAuthentication("k7d2") + "</autentication>"),
              std::string::npos);

    // Listed again: nothing new.
    _manager->GetImagesFromFotokey("k7d2");
    EXPECT_EQ(Rows().size(), 3u);
}

// Code and progress are held by value, so they last as long as the coroutine, and the progress is
// shared with the test, which reads the counts and sets Cancel. The outcome is a reference, so the
// test must wait until it is filled. An exception other than a cancellation is not caught here.
Engine::Routine ReadOnWorker(std::string code, std::shared_ptr<ImageListProgress> progress, std::string& outcome) {
    try {
        const std::size_t listed = co_await TavolarkServiceManager::ReadImagesFromFotokey(code, progress);
        outcome = "listed " + std::to_string(listed);
    } catch (const Engine::SoapCancelled&) {
        outcome = "cancelled";
    }
}

// Read on the worker, the list gives the rows the synchronous call gives, and counts them; a call
// still waiting for its reply ends when cancelled, storing nothing.
TEST_F(ServicesPhotoServiceClient, ImageListOnTheWorkerStoresTheSameRowsCountsAndIsCancelled) {
    StoreRow("c2", true);
    auto progress = std::make_shared<ImageListProgress>();
    std::string outcome;
    _loop.StartRoutine(ReadOnWorker("k7d2", progress, outcome));
    StepUntil([&] { return !outcome.empty(); });
    // Counts the images listed, not the rows added: all three were read although "c2" was already
    // stored.
    EXPECT_EQ(outcome, "listed 3");
    EXPECT_EQ(progress->Read, 3u);
    EXPECT_EQ(progress->Total, 3u);
    std::vector<std::string> codes;
    for (const auto& row : Rows()) codes.push_back(row.Code());
    EXPECT_EQ(codes, (std::vector<std::string>{"c2", "C1", "C3"}));

    // The count of -1 keeps the fault in force until ClearFaults, and the slow reply leaves the
    // call waiting long enough to be cancelled.
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::Crawl, {}}, -1});
    // The rows of the first half are removed so that anything the cancelled call stored would show
    // in the final count.
    ActiveDB::Db->Open();
    ActiveDB::Db->ExecuteNonQuery("DELETE FROM Gallery");
    ActiveDB::Db->Close();
    // A fresh object, because the old one still holds the counts of the finished read.
    progress = std::make_shared<ImageListProgress>();
    outcome.clear();
    _loop.StartRoutine(ReadOnWorker("k7d2", progress, outcome));
    // Ten frames let the request get under way. The outcome must still be empty then, or the call
    // would have ended before it could be cancelled.
    for (int frame = 0; frame < 10; ++frame) _loop.Step();
    EXPECT_EQ(outcome, "");
    progress->Cancel = true;
    StepUntil([&] { return !outcome.empty(); });
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_EQ(Rows().size(), 0u);
    PhotoServiceEnvironment::Server().ClearFaults();
}

// A list is read a run of images at a time, never as one document: the images are those of the
// whole document (the "image" children of the "images" children of "response", in order) whatever
// stands around them, and markup that does not nest stores nothing.
TEST_F(ServicesPhotoServiceClient, ImageListsAreReadARunAtATimeAsTheWholeDocumentReadsThem) {
    // The second argument is placed after the last expected child, so a case can add markup inside
    // an image without disturbing the fields that are read.
    const auto image = [](const std::string& code, const std::string& inside = "") {
        return "<image><code>" + code + "</code><id>1</id><creation>c</creation><attraction>a</attraction>"
               "<park>p</park><imagepath>i</imagepath>" + inside + "</image>";
    };
    std::string many;
    std::vector<std::string> manyCodes;
    // A run is 1024 images, so 1100 images take a full run and a second one of 76, which checks
    // that nothing is lost or repeated where the two meet.
    for (int i = 0; i < 1100; ++i) {
        many += image("m" + std::to_string(i));
        manyCodes.push_back("M" + std::to_string(i));
    }
    struct Case {
        std::string name;
        std::string reply;
        std::vector<std::string> codes;
    };
    const std::string head = "<?xml version=\"1.0\"?><response><success>true</success>";
    // Broken markup costs all images of the run it stands in: in the short lists even the good
    // "x1" before the fault is not stored. A well-formed image with a bad id costs only itself and
    // what follows, so the 100 rows m0 to m99 stay. With the bad attribute after 1100 images, the
    // first run's 1024 rows stay and the 76 before the fault are lost.
    const std::vector<Case> cases = {
        {"two lists, comments, CDATA and a quoted > around the images",
         head + "<images kind=\"a>b\">" + image("a1") + "<!-- <image> -->" + image("a2", "<![CDATA[</image>]]>") +
             "<note>x</note>\n</images><other><images>" + image("deep") + "</images></other><images>" + image("b1") +
             "<image/></images></response>",
         {"A1", "A2", "B1"}},
        {"more images than a run", head + "<images>" + many + "</images></response>", manyCodes},
        {"an empty list and a self-closed one", head + "<images></images><images/></response>", {}},
        {"another root", "<reply><success>true</success><images>" + image("r1") + "</images></reply>", {}},
        {"success after the images", "<response><images>" + image("s1") + "</images><success>true</success></response>",
         {"S1"}},
        {"blanks in end tags, attributes in start tags",
         head + "<images ><image ><code>e1</code ><id x=\"a>b\">1</id\t><creation>c</creation><attraction>a"
                "</attraction><park>p</park><imagepath>i</imagepath></image\n></images ></response>",
         {"E1"}},
        {"an end tag that does not nest", head + "<images>" + image("x1") + image("x2", "<b></c>") + "</images></response>", {}},
        {"an end tag longer than the open name", head + "<images>" + image("x1", "<b></bb>") + "</images></response>", {}},
        {"an end tag shorter than the open name", head + "<images>" + image("x1", "<bb></b>") + "</images></response>", {}},
        {"an unclosed comment", head + "<images>" + image("x1") + "<!-- </images></response>", {}},
        {"a document type", "<!DOCTYPE response>" + head + "<images>" + image("x1") + "</images></response>", {}},
        {"text after the root", head + "<images>" + image("x1") + "</images></response>tail", {}},
        {"an unclosed list", head + "<images>" + image("x1"), {}},
        {"a bad image in the first run keeps the rows before it while the next run is read ahead",
         head + "<images>" + many.substr(0, many.find("<image><code>m100<")) +
             "<image><code>bad</code><id>x</id></image>" + many + "</images></response>",
         std::vector<std::string>(manyCodes.begin(), manyCodes.begin() + 100)},
        {"a malformed attribute in a later run keeps the rows of the runs before it",
         head + "<images>" + many + "<image bad=1></image></images></response>",
         std::vector<std::string>(manyCodes.begin(), manyCodes.begin() + 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveDB::Db->Open();
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM Gallery");
        ActiveDB::Db->Close();
        ImageListProgress progress;
        // Called directly with the text, without a server in between. Malformed lists must end
        // here without an exception, since one would fail the test.
        TavolarkServiceManager::StoreImages(c.reply, ActiveDB::Db, &progress);
        std::vector<std::string> codes;
        for (const auto& row : Rows()) codes.push_back(row.Code());
        EXPECT_EQ(codes, c.codes);
        EXPECT_LE(progress.Read, progress.Total);
    }
}

// The reply limit is a setting: a list longer than it is refused with a clear error and stores
// nothing; under a larger limit the same list is read.
TEST_F(ServicesPhotoServiceClient, TheReplyLimitIsASetting) {
    // ApplySettings takes the addresses from the settings too: these tests set them by hand.
    const auto apply = [](double limit) {
        // Settings reach Globals only through ApplySettings, and that call replaces the addresses
        // too, so they are set again last. When the limit is refused, the exception leaves before
        // that step, which is why the end of the test restores the addresses itself.
        Engine::Settings::SetNumber("MainServiceMaxReplyBytes", limit);
        Globals::ApplySettings();
        SetUpAddresses();
    };
    // A limit of 600 bytes is less than the reply with three images takes. The later limit of 1 <<
    // 20, or 1048576 bytes, leaves ample room for it.
    apply(600);
    EXPECT_EQ(Globals::MainServiceMaxReplyBytes, 600u);
    std::string message;
    // Caught by hand so the text can be examined. If nothing is thrown the message stays empty and
    // the search below fails the test.
    try {
        _manager->GetImagesFromFotokey("k7d2");
    } catch (const Engine::SoapError& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("The reply body is larger than 600 bytes"), std::string::npos) << message;
    EXPECT_EQ(Rows().size(), 0u);

    apply(1 << 20);
    _manager->GetImagesFromFotokey("k7d2");
    EXPECT_EQ(Rows().size(), 3u);

    for (const double refused : {0.0, -5.0}) EXPECT_THROW(apply(refused), std::invalid_argument);
    // Settings outlive the test, so they are cleared and applied again. This also shows that
    // without a setting the limit falls back to the SOAP client's own maximum.
    Engine::Settings::Clear();
    Globals::ApplySettings();
    EXPECT_EQ(Globals::MainServiceMaxReplyBytes, Engine::SoapClient::MAX_REPLY_SIZE);
    SetUpAddresses();
    Globals::IsDebug = true;
}

TEST_F(ServicesPhotoServiceClient, ExpiredChildSetsTheFlag) {
    auto content = PhotoServiceEnvironment::EmptyContent();
    content.Fotokeys["EXP"] = {"true",
                               {{"x1", "1", "c", "a", "p", "i", "true"},
                                {"x2", "2", "c", "a", "p", "i", "TRUE"},
                                {"x3", "3", "c", "a", "p", "i", std::nullopt}}};
    PhotoServiceEnvironment::Server().SetContent(content);
    _manager->GetImagesFromFotokey("exp");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // Only the exact lower-case "true" sets the flag. "TRUE" and a missing element both give 0,
    // and neither is an error.
    EXPECT_EQ(rows[0].Expired(), 1);
    EXPECT_EQ(rows[1].Expired(), 0);
    EXPECT_EQ(rows[2].Expired(), 0);
}

TEST_F(ServicesPhotoServiceClient, NonNumericIdStopsTheList) {
    LogCapture log;
    _manager->GetImagesFromFotokey("badid");
    const auto rows = Rows();
    // Only the image before the bad one is stored. Two errors follow, first the line that names
    // the image and its position, then the general one for the whole list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Code(), "D1");
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"Image 2 of 3 of the list is bad, it and the images after it are not stored: "
                                        "Not an id: \"x22\"",
                                        ITALIAN_ERROR}));
}

TEST_F(ServicesPhotoServiceClient, ListWithoutExactTrueStoresNothing) {
    LogCapture log;
    // Success must read exactly "true". Any other value means there is nothing to store, which is
    // a normal answer and not an error, so the log has none even with debug on.
    _manager->GetImagesFromFotokey("capital"); // success "True"
    _manager->GetImagesFromFotokey("unknown"); // success "false"
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
}

TEST_F(ServicesPhotoServiceClient, ListWithoutDatabaseIsReadUpToItsFirstImage) {
    // Takes the database away after SetUp has opened it. A list that reports no success never
    // needs it, while "k7d2" fails as soon as there is an image to store, and then only the
    // general error is logged, without a line naming an image.
    ActiveDB::Reset();
    LogCapture log;
    _manager->GetImagesFromFotokey("capital"); // success "True": nothing to store, nothing logged
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
    _manager->GetImagesFromFotokey("k7d2");
    EXPECT_EQ(log.Messages(LogLevel::Error), std::vector<std::string>{ITALIAN_ERROR});
}

TEST_F(ServicesPhotoServiceClient, UnreadableListIsLogged) {
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::DropMidBody, 0ms}, 1});
    // A failed SOAP call reaches the caller as an exception, unlike an unreadable list inside a
    // good reply, which is logged and swallowed. Each fault serves one request, so the second call
    // meets only its own.
    EXPECT_THROW(_manager->GetImagesFromFotokey("k7d2"), Engine::SoapError);
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::ServerError, 0ms}, 1});
    EXPECT_THROW(_manager->GetImagesFromPhotowall("pw1"), Engine::SoapError);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ServicesPhotoServiceClient, PhotowallListLogsItsSteps) {
    LogCapture log;
    _manager->GetImagesFromPhotowall("pw1");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Code(), "W1");
    const std::string digest = Corvane::Helpers::StringFunctions::CalculateAuthentication("pw1");
    const std::string reply = "<response><success>true</success><images><image><code>w1</code><id>41</id>"
                              "<creation>2024-03-01</creation><attraction>Square</attraction><park>Centre</park>"
                              "<imagepath>w/w1.jpg</imagepath></image></images></response>";
    // With debug on the reply is logged twice, once behind "result: " and once alone with a line
    // break. It has no expired element because the image was set up without one.
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{{LogLevel::Info, "GetImages from photowall! \n"},
                                                    {LogLevel::Info, "photowallcode: pw1\n"},
                                                    {LogLevel::Info, "photowall: pw1"},
                                                    {LogLevel::Info, "autentication: " + digest},
                                                    {LogLevel::Info, "result: " + reply},
                                                    {LogLevel::Info, reply + "\n"}}));
}

// A SOAP reply of GetImagesFromFotokey whose result is the given text.
std::string FotokeyReply(const std::string& result) {
    pugi::xml_document document;
    pugi::xml_node envelope = document.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
    pugi::xml_node response = envelope.append_child("soap:Body").append_child("GetImagesFromFotokeyResponse");
    response.append_attribute("xmlns") = Globals::MainServiceNamespace.c_str();
    // Set as text, so the markup of the list is escaped when the document is saved. The client
    // gets it back as one string and parses it as a document of its own, which lets the tests send
    // lists that are not well-formed.
    response.append_child("GetImagesFromFotokeyResult").text() = result.c_str();
    std::ostringstream out;
    // Raw format adds no indentation or line breaks.
    document.save(out, "", pugi::format_raw);
    return out.str();
}

// A SOAP endpoint on loopback answering GetImagesFromFotokey with `result` as it reads at each
// call; the client's photowall address points at it while it lives.
class FotokeyListServer {
public:
    // The handler keeps a reference and not a copy, so the string must outlive this object, and a
    // new value counts from the next call on. The tests change it only between calls, when no
    // request is being answered.
    explicit FotokeyListServer(const std::string& result) {
        _soap.Routes().Post("/MainService.asmx", [&result](const httplib::Request&, httplib::Response& response) {
            response.set_content(FotokeyReply(result), "text/xml; charset=utf-8");
        });
        _soap.Start();
        // The image-list calls go to "/MainService.asmx" on the server of this address, so
        // redirecting the photowall address redirects the fotokey lists too. It is not put back
        // here; the fixture's destructor clears it.
        Globals::RemotePhotowallUrl = _soap.Url("/photowall/");
    }

private:
    TestSupport::LoopbackServer _soap;
};

TEST_F(ServicesPhotoServiceClient, UnreadableImageListKeepsTheRowsBeforeAndLogs) {
    const std::string image1 = "<image><code>u1</code><id>1</id><creation>c</creation><attraction>a</attraction>"
                               "<park>p</park><imagepath>i</imagepath></image>";
    const std::string noPath = "<image><code>u2</code><id>2</id><creation>c</creation><attraction>a</attraction>"
                               "<park>p</park></image>";
    // 2147483648 is one more than the largest signed 32-bit number, 2147483647, so it consists of
    // digits only and still must not pass as an id.
    const std::string bigId = "<image><code>u3</code><id>2147483648</id><creation>c</creation><attraction>a</attraction>"
                              "<park>p</park><imagepath>i</imagepath></image>";
    // Left open on purpose: each case adds its own images and closes the list itself.
    const std::string list = "<response><success>true</success><images>" + image1;
    struct Case {
        std::string name;
        std::string result;
        std::vector<std::string> codes; // the rows stored
        std::string badImage;           // the line naming the bad image, "" for a list unread
    };
    // A list without any success element is unreadable and logged, whereas one that says "false"
    // is merely empty. Text after the document spoils the whole reply, so even the good "u1" is
    // not stored. In "missing child" the third image is never reached, which is why the position
    // reads 2 of 3.
    const std::vector<Case> cases = {
        {"empty result", "", {}, ""},
        {"not XML", "Service unavailable", {}, ""},
        {"no success", "<response><images>" + image1 + "</images></response>", {}, ""},
        {"missing child", list + noPath + image1 + "</images></response>", {"U1"},
         "Image 2 of 3 of the list is bad, it and the images after it are not stored: No \"imagepath\" child"},
        {"id beyond 32 bits", list + bigId + "</images></response>", {"U1"},
         "Image 2 of 2 of the list is bad, it and the images after it are not stored: Not an id: \"2147483648\""},
        {"text after the document", list + "</images></response><br/>Warning", {}, ""},
    };
    std::string served;
    const FotokeyListServer soap(served);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ActiveDB::Db->Open();
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM Gallery");
        ActiveDB::Db->Close();
        served = test.result;
        LogCapture log;
        _manager->GetImagesFromFotokey("u");
        std::vector<std::string> codes;
        for (const auto& row : Rows()) codes.push_back(row.Code());
        EXPECT_EQ(codes, test.codes);
        // The general error ends every case. The line naming the image comes before it when the
        // list could be read but one of its images could not.
        std::vector<std::string> errors{ITALIAN_ERROR};
        if (!test.badImage.empty()) errors.insert(errors.begin(), test.badImage);
        EXPECT_EQ(log.Messages(LogLevel::Error), errors);
    }
}

// The list is stored in one transaction: a code listed twice (in either case) is stored once, and
// when a row cannot be stored the rows before it stay and the error is logged.
TEST_F(ServicesPhotoServiceClient, ImageListInOneTransactionKeepsItsRulesAndTheRowsBeforeAFailure) {
    StoreRow("OLD", false);
    StoreRow("GONE", true);
    ActiveDB::Db->Open();
    // The trigger compares with 'BAD' in capitals because codes are in upper case by the time they
    // are inserted. ABORT undoes only the refused statement and leaves the transaction open, so
    // the rows inserted before it can still be committed.
    ActiveDB::Db->ExecuteNonQuery("CREATE TRIGGER refuse BEFORE INSERT ON Gallery WHEN NEW.Code = 'BAD' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ActiveDB::Db->Close();
    const auto image = [](const std::string& code) {
        return "<image><code>" + code + "</code><id>1</id><creation>c</creation><attraction>a</attraction>"
               "<park>p</park><imagepath>i</imagepath></image>";
    };
    std::string served;
    const FotokeyListServer soap(served);
    const auto list = [&](const std::vector<std::string>& codes) {
        std::string text = "<response><success>true</success><images>";
        for (const auto& code : codes) text += image(code);
        return text + "</images></response>";
    };
    const auto codes = [] {
        std::vector<std::string> stored;
        for (const auto& row : Rows()) stored.push_back(row.Code());
        return stored;
    };

    // Of six codes only two are new. "old" and "gone" match existing rows, the second even though
    // it is marked deleted, and "N1" and the last "n1" repeat a code inserted moments earlier in
    // the same transaction, which the lookup must therefore see.
    served = list({"n1", "old", "gone", "N1", "n2", "n1"});
    LogCapture log;
    _manager->GetImagesFromFotokey("u");
    EXPECT_EQ(codes(), (std::vector<std::string>{"OLD", "GONE", "N1", "N2"}));
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());

    served = list({"n3", "n4", "bad", "n5"});
    _manager->GetImagesFromFotokey("u");
    // "n3" and "n4" stay, "bad" is refused by the trigger, and "n5" is not tried although nothing
    // is wrong with it.
    EXPECT_EQ(codes(), (std::vector<std::string>{"OLD", "GONE", "N1", "N2", "N3", "N4"}));
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"Image 3 of 4 of the list is bad, it and the images after it are not stored: "
                                        "Error with sqlite3 step!SQLite step fail! error: refused",
                                        ITALIAN_ERROR}));
    // The connection was closed: the file is free for another writer.
    EXPECT_FALSE(ActiveDB::Db->IsConnectionOpen());
    // Writes from a separate process, which would find the file locked if the failed list had left
    // its transaction open. The sqlite3 command must be available where the tests run.
    const auto written = TestSupport::RunCommand("sqlite3 " + TestSupport::Quoted(ActiveDB::Db->Path()) +
                                                  " \"INSERT INTO Gallery (Code) VALUES ('OUTSIDE'); SELECT count(*) FROM Gallery\"");
    // Six rows from above and the one just inserted make seven.
    EXPECT_EQ(written.output, "7\n");
}

TEST_F(ServicesPhotoServiceClient, ImageFieldsAreStoredAsTextEvenWithTheBatchSeparator) {
    StoreRow("KEPT", false);
    // The separator "$$$" splits a batch into statements. If the field went through such a batch,
    // the middle part would run and empty the table, so the row "KEPT" is there to show that it
    // did not. The quote in the park tests the same for a string literal.
    const std::string attraction = "x$$$DELETE FROM Gallery$$$y";
    const std::string reply = "<response><success>true</success><images><image><code>b1</code><id>1</id>"
                              "<creation>c</creation><attraction>" + attraction +
                              "</attraction><park>p'$$$</park><imagepath>i</imagepath></image></images></response>";
    const FotokeyListServer soap(reply);
    _manager->GetImagesFromFotokey("u");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Code(), "KEPT");
    EXPECT_EQ(rows[1].Code(), "B1");
    EXPECT_EQ(rows[1].Attraction(), attraction);
    EXPECT_EQ(rows[1].Park(), "p'$$$");
}

// A child's text is all of its own text and CDATA pieces, and of children of one name the first counts.
TEST_F(ServicesPhotoServiceClient, ImageChildTextsAreTheirWholeTextAndTheFirstOfANameCounts) {
    // The code "m", a comment and "1" join to "m1". The id is a blank, an empty CDATA piece and
    // "7", which reads as 7, and the second id is ignored. Text inside the nested <b> is not the
    // creation's own, so "c" remains. The first park is empty and still wins over "second". "tr"
    // and "ue" join to "true".
    const std::string reply = "<response><success>true</success><images><image><code>m<!--x-->1</code>"
                              "<id> <![CDATA[]]>7</id><id>8</id><creation><b>in</b>c</creation>"
                              "<attraction><![CDATA[A&B <x>]]></attraction><park></park><park>second</park>"
                              "<imagepath>i&amp;j</imagepath><expired>tr<![CDATA[ue]]></expired></image>"
                              "</images></response>";
    const FotokeyListServer soap(reply);
    LogCapture log;
    _manager->GetImagesFromFotokey("u");
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Code(), "M1");
    EXPECT_EQ(rows[0].RemoteId(), 7);
    EXPECT_EQ(rows[0].Creation(), "c");
    EXPECT_EQ(rows[0].Attraction(), "A&B <x>");
    EXPECT_EQ(rows[0].Park(), "");
    EXPECT_EQ(rows[0].ImagePath(), "i&j");
    EXPECT_EQ(rows[0].Expired(), 1);
}

TEST_F(ServicesPhotoServiceClient, RepliesWithTextBesideTheDocumentAreNotXml) {
    TestSupport::LoopbackServer rest;
    rest.Routes().set_keep_alive_max_count(1); // the client's pooled connection must not hold up Stop
    rest.Routes().Get("/rest/token", [](const httplib::Request&, httplib::Response& response) {
        // The document inside is complete and holds a token, but text stands before it. The client
        // must not pick "T1" out of it and keeps an empty token instead.
        response.set_content("<b>Notice</b>: late start\n<response><success>true</success><value>T1</value></response>",
                             "text/xml");
    });
    // The pattern takes any path below the address, which is needed because the unreadable token
    // leaves an empty segment in it. Amount and date in this reply are good, so only the trailing
    // text can make the check fail.
    rest.Routes().Get("/rest/info/.*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<response><amount>5</amount><expiration>20240131</expiration></response>\n"
                             "<b>Warning</b>: session not closed",
                             "text/xml");
    });
    rest.Start();
    Globals::RemoteTokenUrl = rest.Url("/rest/token");
    Globals::RemoteFotokeyUrl = rest.Url("/rest/info/");
    LogCapture log;
    Check("rossi", "k7d2");

    EXPECT_EQ(_manager->token, std::optional<std::string>(""));
    EXPECT_EQ(_events, std::vector<std::string>{"error"});
    const auto errors = log.Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Respnse is not an XML!\n");
    EXPECT_EQ(errors[1].rfind("Response is not an XML! ", 0), 0u) << errors[1];
}

} // namespace
