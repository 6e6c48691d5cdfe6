#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/Http.h"
#include "engine/Image.h"
#include "engine/Settings.h"
#include "engine/Xml.h"
#include "helpers/IniParser.h"
#include "helpers/StringFunctions.h"
#include "photoservice/Sample.h"
#include "PhotoServiceEnvironment.h"
#include "services/Globals.h"
#include "services/MainService.h"
#include "support/Files.h"

namespace {

using Corvane::Helpers::StringFunctions;
using PhotoService::Content;
using PhotoService::FaultKind;
using PhotoService::FaultRule;
using TestSupport::PhotoServiceEnvironment;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

// The text of the first element of that name in an XML reply.
std::string FirstText(const std::string& xml, const char* name) {
    pugi::xml_document document;
    Engine::ParseXml(document, xml);
    return Engine::InnerText(Engine::FirstDescendant(document, name));
}

// Holds the shared server at a known state: SetUp resets the environment and installs one fixed
// content before each test. Files are not part of that content. A test that needs one writes it
// below _content.Files or a video host's folder, and the server finds it on disk at the next
// request.
class ServicesPhotoService : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before anything else, so that EmptyContent and SetContent work on an
        // environment without the previous test's state.
        PhotoServiceEnvironment::Reset();
        Content content = PhotoServiceEnvironment::EmptyContent();
        // The three cards differ on purpose: a plain one, one whose customer and code need
        // percent-encoding in an address and whose success is "false", and one without an amount.
        content.Keepcards.push_back({"rossi", "k7d2", "12", "20240131", "true"});
        content.Keepcards.push_back({"anna maria", "x/1", "3.5", "20271231", "false"});
        content.Keepcards.push_back({"verdi", "noamount", std::nullopt, "20240131", "true"});
        PhotoService::ImageList list;
        list.Images.push_back({"C1", "11", "2024-01-02", "Slide", "North", "k/C1.jpg", std::nullopt});
        // The markup characters and quotes in the attraction have to survive escaping, which
        // ManifestRoundTrip checks through the JSON file. The last field is optional: "true" here,
        // absent for C1.
        list.Images.push_back({"C2", "x", "2024-01-03", "Wheel <&> \"big\"", "North", "k/C2.jpg", "true"});
        // The key is in upper case while tests also look it up as "k7d2"; a lookup that minded
        // case would fail them.
        content.Fotokeys["K7D2"] = list;
        content.Photowalls["PW1"] = {"True", {}};
        // The number is what follows "video" in the host name, so a request to video3.localhost is
        // served from this folder instead of Files.
        content.VideoHosts[3] = content.Root / "video3";
        PhotoServiceEnvironment::Server().SetContent(content);
        _content = content;
    }

    httplib::Client Client(const std::string& host = "") {
        httplib::Client client("127.0.0.1", PhotoServiceEnvironment::Server().Port());
        if (!host.empty()) client.set_default_headers({{"Host", host}});
        return client;
    }

    // Asks for a new token and returns it in clear; callers scramble it with EncryptString before
    // use. It checks with EXPECT because ASSERT macros can't be used in a function that returns a
    // value. On a failed request it returns an empty text.
    std::string Token() {
        auto reply = Client().Get("/rest/token");
        EXPECT_TRUE(reply);
        return reply ? FirstText(reply->body, "value") : "";
    }

    // The content given to the server, kept so that tests can find its folders and build variants
    // from a copy.
    Content _content;
};

// Two requests in a row must yield different tokens, so neither a fixed nor a cached reply would
// pass. The length of 20 also fixes the size of the reply, on which the logging test relies.
TEST_F(ServicesPhotoService, TokenRepliesAreFreshXml) {
    auto first = Client().Get("/rest/token");
    auto second = Client().Get("/rest/token");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(FirstText(first->body, "success"), "true");
    const std::string token = FirstText(first->body, "value");
    EXPECT_EQ(token.size(), 20u);
    EXPECT_NE(token, FirstText(second->body, "value"));
}

// The server has to recognise a token it handed out, but only in its scrambled form. One token
// serves all the rows that expect 200, so using it does not consume it.
TEST_F(ServicesPhotoService, InfoAnswersOnlyTheScrambledIssuedToken) {
    const std::string token = Token();
    struct Case {
        std::string token;
        std::string customer;
        std::string code;
        int status;
    };
    // Customer and code match in any case, and encoded segments are decoded after the path is
    // split: "x%2F1" stays one segment and becomes the code "x/1". That last card has success
    // "false" and still gets 200, so the status tells whether the card was found, not whether it
    // is good.
    const std::vector<Case> cases = {
        {StringFunctions::EncryptString(token), "rossi", "k7d2", 200},
        {StringFunctions::EncryptString(token), "ROSSI", "K7D2", 200},
        {token, "rossi", "k7d2", 401},                                  // sent in clear
        {"", "rossi", "k7d2", 401},                                     // no token at all
        {StringFunctions::EncryptString("ABCDEFGHIJ0123456789"), "rossi", "k7d2", 401}, // never issued
        {StringFunctions::EncryptString(token), "rossi", "zzzz", 404},  // unknown keepcard
        {StringFunctions::EncryptString(token), "anna%20maria", "x%2F1", 200}, // percent-encoded segments
    };
    for (const auto& test : cases) {
        const std::string path = "/rest/info/" + test.token + "/" + test.customer + "/" + test.code;
        SCOPED_TRACE(path);
        auto reply = Client().Get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, test.status);
    }
}

// Compares whole bodies, so the declaration, the element order and the absence of whitespace
// between elements are all part of what is checked.
TEST_F(ServicesPhotoService, InfoReplyCarriesAmountAndExpiration) {
    const std::string scrambled = StringFunctions::EncryptString(Token());
    auto found = Client().Get("/rest/info/" + scrambled + "/rossi/k7d2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->body, "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><success>true</success>"
                           "<amount>12</amount><expiration>20240131</expiration></response>");
    // This card has no amount. The element must be left out entirely, not sent empty, and the rest
    // of the reply stays as it is.
    auto missing = Client().Get("/rest/info/" + scrambled + "/verdi/noamount");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->body, "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><success>true</success>"
                             "<expiration>20240131</expiration></response>");
}

// The Host header picks the folder and the path is looked up inside it. Each file exists under one
// host only, so an answer from the wrong folder shows up as a wrong status.
TEST_F(ServicesPhotoService, FilesComeFromTheirHostsFolder) {
    WriteFile(_content.Files / "photos" / "p1" / "config.ini", "code=ABC\n");
    WriteFile(_content.Root / "video3" / "video" / "a" / "b" / "c" / "info.ini", "videonumber=12\n");
    struct Case {
        std::string host;
        std::string path;
        int status;
        std::string body;
    };
    // The port in the header is ignored, the host name matches in any case and only its first
    // label counts, as the first three rows with status 200 show. A video host does not fall back
    // to the common files. A folder, a path with dot segments (plain or encoded) and a name with
    // an encoded zero byte get the same 404 and body as a missing file.
    const std::vector<Case> cases = {
        {"", "/photos/p1/config.ini", 200, "code=ABC\n"},
        {"video3.localhost:32123", "/video/a/b/c/info.ini", 200, "videonumber=12\n"},
        {"VIDEO3.example.com", "/video/a/b/c/info.ini", 200, "videonumber=12\n"},
        {"video4.localhost", "/video/a/b/c/info.ini", 404, "Not Found\n"}, // no such host
        {"video3.localhost", "/photos/p1/config.ini", 404, "Not Found\n"},
        {"", "/photos/p1/missing.ini", 404, "Not Found\n"},
        {"", "/photos/p1/", 404, "Not Found\n"},
        {"", "/photos/../../manifest.json", 404, "Not Found\n"},
        {"", "/photos/%2e%2e/%2e%2e/manifest.json", 404, "Not Found\n"},
        {"", "/photos%2f..%2f..%2fmanifest.json", 404, "Not Found\n"},
        {"", "/photos/p1/config.ini%00.jpg", 404, "Not Found\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.host + test.path);
        auto reply = Client(test.host).Get(test.path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, test.status);
        EXPECT_EQ(reply->body, test.body);
    }
}

TEST_F(ServicesPhotoService, LinksOutOfTheFolderAreNotFollowed) {
    WriteFile(_content.Root / "secret.txt", "secret");
    // The link needs an existing parent folder, and no file has been written below Files in this
    // test.
    fs::create_directories(_content.Files);
    // The path of the link lies inside the served folder and only its target lies outside, so a
    // check of the requested path alone would not stop it.
    fs::create_symlink(_content.Root / "secret.txt", _content.Files / "link.txt");
    auto reply = Client().Get("/link.txt");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
}

// Puts one single-use rule on the same file for each kind of fault, checks the reply it produces,
// then checks that the next request gets the real file again.
TEST_F(ServicesPhotoService, FaultsOnRequest) {
    WriteFile(_content.Files / "a.jpg", std::string(1000, 'j'));
    struct Case {
        FaultKind kind;
        int status; // 0: the connection breaks
        std::string bodyStart;
    };
    // Four of the faults, HtmlPage, NotXml, BadXml and Doctype, arrive with status 200, so a
    // client can notice them only by looking at the body.
    const std::vector<Case> cases = {
        {FaultKind::None, 200, "jjjj"},
        {FaultKind::HtmlPage, 200, "<!DOCTYPE html>"},
        {FaultKind::NotFound, 404, "Not Found"},
        {FaultKind::ServerError, 500, "Internal Server Error"},
        {FaultKind::NotXml, 200, "Service temporarily unavailable"},
        {FaultKind::DropMidBody, 0, ""},
        {FaultKind::BadXml, 200, "<?xml version=\"1.0\"?><response><success>true</success><value>K7D2"},
        {FaultKind::Doctype, 200, "<?xml version=\"1.0\"?>\n<!DOCTYPE response ["},
        {FaultKind::WrongLength, 0, ""}, // the whole body under twice its length, then closed
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.kind));
        // The rule names a path, an effect made of a kind and a delay, and how many requests it
        // applies to. With a count of 1 it is used up by the very next request, which keeps the
        // cases of this loop apart.
        PhotoServiceEnvironment::Server().AddFault({"/a.jpg", {test.kind, std::chrono::milliseconds(0)}, 1});
        auto reply = Client().Get("/a.jpg");
        if (test.status == 0) {
            // A broken transfer gives no reply object at all, so there is no status or body to
            // look at. The request has still used up its rule, and the next case starts without
            // it.
            EXPECT_FALSE(reply); // announced 1000 bytes, sent 500, closed
            continue;
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, test.status);
        // Searching backwards from position 0 can match only at position 0, so this asks whether
        // the body starts with the expected text.
        EXPECT_EQ(reply->body.rfind(test.bodyStart, 0), 0u) << reply->body;
        auto next = Client().Get("/a.jpg"); // the rule was for one request
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, std::string(1000, 'j'));
    }
}

TEST_F(ServicesPhotoService, DroppedFileIsCutMidBody) {
    // Seen through the engine's client: half the body, then a broken transfer.
    WriteFile(_content.Files / "v.mp4", std::string(4000, 'v'));
    // A count of -1 keeps the rule in force for every request, so asking a second time would end
    // the same way.
    PhotoServiceEnvironment::Server().AddFault({"/v.mp4", {FaultKind::DropMidBody, std::chrono::milliseconds(0)}, -1});
    Engine::HttpClient client;
    Engine::HttpRequestOptions options;
    options.Url = PhotoServiceEnvironment::Url("/v.mp4");
    auto request = client.Send(options, {});
    // The test thread has to call Pump itself until the request is done. The short sleep keeps the
    // loop from spinning at full speed while the server works.
    while (!request->IsDone()) {
        client.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(request->State(), Engine::HttpRequestState::Error);
    // Half of the 4000 bytes are sent, so 4000 - 2000 = 2000 are still owed when the connection
    // closes, and the message has to give that number.
    EXPECT_EQ(request->ErrorMessage(), "transfer closed with 2000 bytes remaining to read");
}

// A rule ending in "*" applies to every path that starts with the text before it. The token's
// address lies outside the prefix, so Token() works although the rule is already in place.
TEST_F(ServicesPhotoService, PrefixRulesAndDelays) {
    PhotoServiceEnvironment::Server().AddFault({"/rest/info/*", {FaultKind::NotFound, std::chrono::milliseconds(50)}, -1});
    const std::string scrambled = StringFunctions::EncryptString(Token());
    for (int i = 0; i < 2; ++i) {
        auto reply = Client().Get("/rest/info/" + scrambled + "/rossi/k7d2");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
    // Once the rules are cleared, the same scrambled token is accepted. The faulted requests have
    // therefore neither used it up nor made it invalid.
    PhotoServiceEnvironment::Server().ClearFaults();
    auto reply = Client().Get("/rest/info/" + scrambled + "/rossi/k7d2");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

TEST_F(ServicesPhotoService, RulesApplyAsOftenAsTheyAreCounted) {
    WriteFile(_content.Files / "a.jpg", "jpeg");
    struct Case {
        int times;
        std::vector<int> statuses; // of four requests in a row
    };
    // A count of 0 never applies, 2 covers the first two of the four requests, and -1 has no end.
    const std::vector<Case> cases = {{0, {200, 200, 200, 200}}, {2, {404, 404, 200, 200}}, {-1, {404, 404, 404, 404}}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.times);
        // Without this, a rule with count left from one round would also hit the requests of the
        // next and shift its statuses.
        PhotoServiceEnvironment::Server().ClearFaults();
        PhotoServiceEnvironment::Server().AddFault({"/a.jpg", {FaultKind::NotFound, std::chrono::milliseconds(0)}, test.times});
        std::vector<int> statuses;
        for (int i = 0; i < 4; ++i) {
            auto reply = Client().Get("/a.jpg");
            // A failed request is entered as 0, so the list keeps four entries and the comparison
            // shows which request went wrong.
            statuses.push_back(reply ? reply->status : 0);
        }
        EXPECT_EQ(statuses, test.statuses);
    }
}

// Uses a server of its own, because the log callback is passed in at construction. The record kept
// in memory holds the full target, scrambled token included, while the log line must show a
// placeholder in its place.
TEST_F(ServicesPhotoService, RequestsAreRecordedAndLoggedWithoutTheToken) {
    std::vector<std::string> lines;
    std::mutex mutex;
    PhotoService::ServerOptions options;
    // The callback may run on a thread of the server, hence the lock. It captures lines and mutex
    // by reference; both are declared before the server and so outlive it.
    options.Log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    PhotoService::Server server(_content, options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    auto token = client.Get("/rest/token");
    ASSERT_TRUE(token);
    const std::string scrambled = StringFunctions::EncryptString(FirstText(token->body, "value"));
    ASSERT_TRUE(client.Get("/rest/info/" + scrambled + "/rossi/k7d2"));
    // Stopping first means that no more lines are added, so lines can be read below without the
    // lock.
    server.Stop();

    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].Target, "/rest/info/" + scrambled + "/rossi/k7d2");
    EXPECT_EQ(server.Requests()[1].Status, 200);
    ASSERT_EQ(lines.size(), 2u);
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // The 117 bytes add up from the reply's text: 38 for the XML declaration, 10 for the opening
    // response tag, 23 for the success element, 35 for the value element with its 20-character
    // token, and 11 for the closing tag.
    EXPECT_EQ(lines[0].rfind("GET /rest/token host=" + host + " -> 200 (117 bytes) ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("GET /rest/info/<token>/rossi/k7d2 host=" + host + " -> 200 (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find(scrambled), std::string::npos);
}

TEST_F(ServicesPhotoService, OnlyTheLatestRequestsAreKept) {
    PhotoService::ServerOptions options;
    // With room for two records, the third request pushes out the oldest, so "/one" disappears and
    // the other two stay in order of arrival.
    options.RequestsKept = 2;
    PhotoService::Server server(_content, options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    // Nothing is stored at these addresses. The assertion asks only for a reply, not for a good
    // status, since requests are recorded whatever the answer is.
    for (const char* path : {"/one", "/two", "/three"}) ASSERT_TRUE(client.Get(path));
    server.Stop();
    std::vector<std::string> targets;
    for (const auto& request : server.Requests()) targets.push_back(request.Target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/two", "/three"}));
}

TEST_F(ServicesPhotoService, WsdlDescribesTheBinding) {
    auto reply = Client().Get("/MainService.asmx?wsdl");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    pugi::xml_document document;
    Engine::ParseXml(document, reply->body);
    // pugixml does not resolve namespaces and compares names as written, prefix included. The test
    // therefore also fixes the prefixes wsdl and soap of the document.
    const auto binding = document.select_node("/wsdl:definitions/wsdl:binding[@name='MainServiceSoap']").node();
    ASSERT_TRUE(binding);
    std::vector<std::string> actions;
    for (const auto& operation : binding.children("wsdl:operation")) {
        actions.push_back(operation.child("soap:operation").attribute("soapAction").value());
    }
    const std::string ns(PhotoService::DEFAULT_NAMESPACE);
    // Each action is the namespace with the operation's name appended directly, and the order of
    // the operations is compared too.
    EXPECT_EQ(actions, (std::vector<std::string>{ns + "CheckDB", ns + "Align", ns + "GetImagesFromFotokey",
                                                 ns + "GetImageFromPhotowall"}));
    const std::string location = document.select_node("//soap:address").node().attribute("location").value();
    // The address in the document must be that of the running test server, port included, so that
    // a client which reads it can call it.
    EXPECT_EQ(location, PhotoServiceEnvironment::Url("/MainService.asmx"));
}

// A request is held to the contract of the WSDL: one operation element in the body, its parameters
// a sequence of elements in the service's namespace, in order, each at most once, the required ones present.
TEST_F(ServicesPhotoService, SoapRequestsFollowTheWsdlSequence) {
    const std::string ns(PhotoService::DEFAULT_NAMESPACE);
    // Wraps the given elements in a SOAP 1.1 envelope and posts them. The action is sent exactly
    // as passed, so callers add the quotes that belong to the header's value.
    const auto post = [&](const std::string& inner, const std::string& action) {
        const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                 "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
                                 inner + "</soap:Body></soap:Envelope>";
        return Client().Post("/MainService.asmx", {{"SOAPAction", action}}, body, "text/xml; charset=utf-8");
    };
    // Builds an operation element whose default namespace its parameters inherit, so they need no
    // prefix. A parameter leaves that namespace only by resetting it with an empty xmlns.
    const auto call = [&](const std::string& operation, const std::string& parameters) {
        return "<" + operation + " xmlns=\"" + ns + "\">" + parameters + "</" + operation + ">";
    };
    struct Case {
        std::string operation;
        std::string inner;
        std::string fault; // empty: answered
    };
    const std::string unexpected = " (the sequence is out of order, repeats an element or names an unknown one)";
    // The first three rows show what may be omitted: sparam and fotokey are optional, iparam is
    // required. Swapping the two parameters of Align, repeating iparam and adding an unknown
    // element all lead to the same kind of message, which names the first element that does not
    // fit the sequence.
    const std::vector<Case> cases = {
        {"Align", call("Align", "<sparam>a</sparam><iparam>1</iparam>"), ""},
        {"Align", call("Align", "<iparam>1</iparam>"), ""},
        {"GetImagesFromFotokey", call("GetImagesFromFotokey", ""), ""},
        {"Align", call("Align", "<iparam>1</iparam><sparam>a</sparam>"), "The element sparam is not expected in Align" + unexpected},
        {"Align", call("Align", "<sparam>a</sparam>"), "The element iparam of Align is missing"},
        {"Align", call("Align", "<iparam>1</iparam><iparam>2</iparam>"), "The element iparam is not expected in Align" + unexpected},
        {"GetImagesFromFotokey", call("GetImagesFromFotokey", "<fotokey>K7D2</fotokey><extra/>"),
         "The element extra is not expected in GetImagesFromFotokey" + unexpected},
        {"GetImagesFromFotokey", call("GetImagesFromFotokey", "<fotokey xmlns=\"\">K7D2</fotokey>"),
         "The element fotokey of GetImagesFromFotokey is not in the namespace " + ns},
        {"CheckDB", call("CheckDB", "") + call("CheckDB", ""), "The SOAP body holds more than one element"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.inner);
        const auto reply = post(test.inner, "\"" + ns + test.operation + "\"");
        ASSERT_TRUE(reply);
        if (test.fault.empty()) {
            EXPECT_EQ(reply->status, 200) << reply->body;
        } else {
            // SOAP 1.1 over HTTP sends a fault with status 500, so the reason has to be read from
            // the body.
            EXPECT_EQ(reply->status, 500);
            EXPECT_EQ(FirstText(reply->body, "faultstring"), test.fault);
        }
    }
    // The fault for a wrong SOAPAction quotes the action once.
    const auto reply = post(call("CheckDB", ""), "\"" + ns + "GetImagesFromFotokey\"");
    ASSERT_TRUE(reply);
    EXPECT_EQ(FirstText(reply->body, "faultstring"),
              "The SOAPAction header \"" + ns + "GetImagesFromFotokey\" does not match the operation CheckDB");
}

// Saves a variant of the fixture's content and loads it back from the same folder. It covers the
// values most easily lost on the way: absent optional fields, quotes and markup characters, paths,
// and a fault with its delay and count.
TEST_F(ServicesPhotoService, ManifestRoundTrip) {
    Content content = _content;
    content.Faults.push_back({"/x*", {FaultKind::NotXml, std::chrono::milliseconds(20)}, 2});
    content.Save();
    const Content loaded = Content::Load(content.Root);
    ASSERT_EQ(loaded.Keepcards.size(), 3u);
    EXPECT_EQ(loaded.Keepcards[1].Customer, "anna maria");
    EXPECT_EQ(loaded.Keepcards[1].Success, "false");
    // An absent amount must come back absent, not as an empty text, because the information reply
    // leaves the element out only when there is no amount.
    EXPECT_FALSE(loaded.Keepcards[2].Amount.has_value());
    // Checked for null before the lines below look into the list. The search uses lower case
    // although the key was stored as "K7D2".
    ASSERT_NE(loaded.FindFotokey("k7d2"), nullptr);
    EXPECT_EQ(loaded.FindFotokey("k7d2")->Images[1].Attraction, "Wheel <&> \"big\"");
    EXPECT_EQ(loaded.FindFotokey("k7d2")->Images[1].Expired, "true");
    EXPECT_FALSE(loaded.FindFotokey("k7d2")->Images[0].Expired.has_value());
    EXPECT_EQ(loaded.FindPhotowall("pw1")->Success, "True");
    // Folders are compared as full paths, here and for the video host, so loading has to give back
    // complete locations whatever form the file stores.
    EXPECT_EQ(loaded.Files, content.Files);
    EXPECT_EQ(loaded.VideoHosts.at(3), content.Root / "video3");
    ASSERT_EQ(loaded.Faults.size(), 1u);
    EXPECT_EQ(loaded.Faults[0].Path, "/x*");
    EXPECT_EQ(loaded.Faults[0].Effect.Kind, FaultKind::NotXml);
    EXPECT_EQ(loaded.Faults[0].Effect.Delay, std::chrono::milliseconds(20));
    EXPECT_EQ(loaded.Faults[0].Times, 2);
}

// Each manifest has one thing wrong with it, and the message must name both the file and the
// offending entry. The text is compared in full, so rewording a message means changing it here as
// well.
TEST_F(ServicesPhotoService, BrokenManifestsAreRefusedWithTheirReason) {
    const fs::path folder = _content.Root / "broken";
    const std::string file = (folder / "manifest.json").string();
    struct Case {
        std::string manifest;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"[1]", "The manifest " + file + " is not a JSON object"},
        {"{\"keepcards\": {}}", "The manifest " + file + " has a \"keepcards\" that is not a list"},
        {"{\"fotokeys\": {\"A\": 3}}", "The manifest " + file + " has an image list \"A\" that is not an object"},
        {"{\"videoHosts\": {\"x\": \"v\"}}",
         "The manifest " + file + " has a video host \"x\" that is not a number naming a folder"},
        {"{\"faults\": [{\"path\": \"/\", \"kind\": \"boom\"}]}",
         "The manifest " + file + " has a fault of unknown kind \"boom\""},
        {"{\"faults\": [{\"path\": \"/\", \"delayMs\": \"soon\"}]}",
         "The manifest " + file + " has a fault whose \"delayMs\" or \"times\" is not a whole number"},
        {"{\"keepcards\": [{\"code\": [1]}]}",
         "The manifest " + file + " has a \"code\" that is neither a text nor a number"},
    };
    for (const auto& test : cases) {
        WriteFile(folder / "manifest.json", test.manifest);
        try {
            Content::Load(folder);
            // Reached only if Load accepts the manifest. An exception of another type is not
            // caught here and ends the test as a failure.
            ADD_FAILURE() << test.manifest;
        } catch (const PhotoService::ContentError& error) {
            EXPECT_EQ(std::string(error.what()), test.message);
        }
    }
    // A folder without a manifest is an error with its own message, not an empty content.
    try {
        Content::Load(_content.Root / "nowhere");
        ADD_FAILURE();
    } catch (const PhotoService::ContentError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read the manifest " + (_content.Root / "nowhere" / "manifest.json").string());
    }
}

// Reads the duration (in time-scale units) and time scale of an MP4's mvhd.
std::pair<std::uint32_t, std::uint32_t> MvhdDuration(const std::string& bytes) {
    // Reads four bytes as a big-endian number. Each goes through uint8_t first, since a negative
    // char would otherwise be sign-extended and spoil the higher bits.
    auto u32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    // The search finds the box's type field, and the offsets count from there: 4 bytes of type, 4
    // of version and flags and 8 for two 32-bit times put the time scale at +16 and the duration
    // at +20. These positions hold for version 0 of the box, where times take 32 bits. If there is
    // no such box the result is {0, 0}.
    const std::size_t mvhd = bytes.find("mvhd");
    if (mvhd == std::string::npos) return {0, 0};
    // type, version+flags, creation, modification, time scale, duration
    return {u32(mvhd + 4 + 4 + 8 + 4), u32(mvhd + 4 + 4 + 8)};
}

// Checks the generated sample on disk, without the server: the number of cards and images,
// landscape, portrait and square pictures, and the files that belong to a photo code and a video
// code.
TEST_F(ServicesPhotoService, SampleContentIsComplete) {
    const fs::path folder = _content.Root / "sample";
    const Content sample = PhotoService::GenerateSample(folder);
    ASSERT_EQ(sample.Keepcards.size(), 3u);
    std::vector<Engine::ImageSize> sizes;
    for (const auto& [code, list] : sample.Fotokeys) {
        for (const auto& image : list.Images) {
            // Image paths in the lists are relative to the photowall folder, the same folder that
            // the photowall address points to.
            const auto bytes = Engine::ReadImageFile(sample.Files / "photowall" / image.ImagePath);
            sizes.push_back(Engine::ReadImageSize(bytes));
        }
    }
    EXPECT_EQ(sizes.size(), 8u);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), Engine::ImageSize{3000, 2000}), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), Engine::ImageSize{2000, 3000}), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), Engine::ImageSize{256, 256}), sizes.end());
    EXPECT_EQ(sample.Photowalls.at("PW2026MAIN01").Images.size(), 3u);
    EXPECT_NE(ReadFile(sample.Files / "photos" / "f9a3b7c1" / "config.ini").find("frame=FrameGold\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(sample.Files / "photos" / "f9a3b7c1" / "F9A3B7C1.jpg"));
    // The duration comes first and the time scale second: 4000 units at 1000 per second make a
    // clip of four seconds.
    EXPECT_EQ(MvhdDuration(ReadFile(sample.Files / "frames" / "FrameGold.mp4")), std::make_pair(4000u, 1000u));
    const fs::path video = sample.VideoHosts.at(1) / "video" / "parconord" / "20260614" / "v123";
    EXPECT_EQ(ReadFile(video / "info.ini"),
              "videonumber=123\nvideofile=ride123.mp4\ntrailerfile=ride123_trailer.mp4\nclientName=Parco Nord\n");
    // Only the duration is compared, with a margin of 50 units either way. At 1000 units per
    // second that is eight seconds, give or take a twentieth of a second.
    EXPECT_NEAR(MvhdDuration(ReadFile(video / "ride123_trailer.mp4")).first, 8000u, 50) << "the sound may run a little longer";
}

TEST_F(ServicesPhotoService, LargeFilesStreamFromDisk) {
    // That is 50,331,655 bytes. The extra 7 leave an incomplete last block for any block size that
    // is a power of two above 4, so a sender that handles only whole blocks would fall short.
    const std::uint64_t size = 48ull * 1024 * 1024 + 7;
    PhotoService::WriteLargeFile(_content.Files / "large.bin", size);
    EXPECT_EQ(fs::file_size(_content.Files / "large.bin"), size);
    Engine::HttpClient client;
    Engine::HttpRequestOptions options;
    options.Url = PhotoServiceEnvironment::Url("/large.bin");
    options.UseStreaming = true;
    std::uint64_t received = 0;
    // The fragments are counted and dropped, so the whole file is never held by the test. Nothing
    // collects fragments after the loop below, so the last ones must have been handed over by the
    // time IsDone is true.
    auto request = client.Send(options, [&](Engine::HttpRequest& request) {
        for (const auto& fragment : request.TakeFragments()) received += fragment.size();
    });
    while (!request->IsDone()) {
        client.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(request->State(), Engine::HttpRequestState::Finished);
    EXPECT_EQ(received, size);
}

// The sample content against the shipped settings, the way the screens after the QR screen use
// them: every address the loading screens build from the README's QR texts (routed in
// tests/app/QrScreenTest.cpp) is fetched from the stand-in.
class ServicesPhotoServiceSample : public ::testing::Test {
protected:
    // The sample is written once: its photos take a while to encode.
    static void SetUpTestSuite() {
        // The folder is written once for the suite, while Reset runs before every test. Reset must
        // therefore leave this folder alone, or the later tests would find no files.
        _sample = PhotoService::GenerateSample(PhotoServiceEnvironment::EmptyContent().Root / "screens-sample");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // The overload with an error code keeps a failed removal from throwing during the teardown
        // of the suite.
        fs::remove_all(_sample.Root, ignored);
    }
    void SetUp() override {
        PhotoServiceEnvironment::Reset();
        PhotoServiceEnvironment::Server().SetContent(_sample);
        // Loads the settings file that ships with the program, not a copy made for tests, so a
        // changed address there shows up in this suite.
        Engine::Settings::Load(TAVOLARK_SOURCE_DIR "/assets/settings.json");
    }
    void TearDown() override {
        // Clear has to come before ApplySettings. The other way round, Globals would keep the
        // addresses of the test server for whatever runs next in this process.
        Engine::Settings::Clear();
        TavoLark::Globals::ApplySettings();
    }

    // The shipped addresses with the ports of scripts/demo (32120, and 32123 for the video hosts)
    // moved to the test server's port.
    void PointSettingsAtTheTestServer() {
        const std::string port = ":" + std::to_string(PhotoServiceEnvironment::Server().Port());
        for (const char* key : {"RemoteImageBaseUrl", "RemoteFrameBaseUrl", "RemoteVideoBaseUrl", "RemotePhotowallUrl",
                                "RemoteFotokeyUrl", "RemoteTokenUrl"}) {
            std::string address = Engine::Settings::Text(key);
            for (const char* shipped : {":32120/", ":32123/"}) {
                // The search text is seven characters long, but only the colon and the five digits
                // are replaced, so the slash stays: ":32120/photos/" becomes the new port followed
                // by "/photos/". An address without either port is left as it is.
                if (auto at = address.find(shipped); at != std::string::npos) address.replace(at, 6, port);
            }
            Engine::Settings::SetText(key, address);
        }
        // The tests below read their addresses from Globals, which takes over the changed settings
        // only through this call.
        TavoLark::Globals::ApplySettings();
    }

    struct Fetched {
        long status = 0;
        std::string body;
    };
    // Fetches an address with the engine's client and waits for the end. Finished means that the
    // exchange was completed, whatever the status: a 404 passes the check here and is left to the
    // caller to judge.
    static Fetched Get(const std::string& url) {
        Engine::HttpClient client;
        Engine::HttpRequestOptions options;
        options.Url = url;
        auto request = client.Send(options, [](Engine::HttpRequest&) {});
        while (!request->IsDone()) {
            client.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(request->State(), Engine::HttpRequestState::Finished) << url << ": " << request->ErrorMessage();
        return {request->Response().StatusCode, request->Response().Body};
    }
    static Engine::ImageSize JpegSize(const std::string& body) {
        // The span only views the bytes of the body, so nothing is copied and the body has to live
        // until the size has been read.
        return Engine::ReadImageSize(
            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    }
    // An MP4 starts with a box whose first four bytes are its size and whose next four are the
    // type "ftyp". The length is tested first, because compare throws when its start lies beyond
    // the end of the text.
    static bool IsMp4(const std::string& body) { return body.size() > 8 && body.compare(4, 4, "ftyp") == 0; }

    // Each line asked for each key; a non-empty value replaces the one found so far.
    static std::map<std::string, std::string> IniValues(const std::string& text,
                                                        std::map<std::string, std::string> values) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            for (auto& [key, value] : values) {
                const std::string found = Corvane::Helpers::IniParser::GetValueByParameter(line, key);
                // Keeping the old value on an empty result lets callers pass defaults: a key that
                // no line sets, or that is set to nothing, keeps what it came with.
                if (!found.empty()) value = found;
            }
        }
        return values;
    }

    // The images of an image-list reply whose success is "true"; each must be a JPEG photo below
    // the photowall server's address.
    static std::vector<std::string> ImageCodes(const std::string& reply) {
        pugi::xml_document document;
        Engine::ParseXml(document, reply);
        EXPECT_EQ(Engine::InnerText(document.select_node("/response/success").node()), "true") << reply;
        std::vector<std::string> codes;
        for (const auto& image : document.select_nodes("/response/images/image")) {
            const std::string path = Engine::InnerText(image.node().child("imagepath"));
            // The path is appended directly, so the configured address has to end with a slash.
            const Fetched photo = Get(TavoLark::Globals::RemotePhotowallUrl + path);
            EXPECT_EQ(photo.status, 200) << path;
            EXPECT_GT(JpegSize(photo.body).width, 0) << path;
            codes.push_back(Engine::InnerText(image.node().child("code")));
        }
        return codes;
    }

    // Static because the suite's setup fills it once, before any fixture object exists; all tests
    // of the suite share it.
    static inline Content _sample;
};

// Reads the settings as loaded, before any port is replaced. The replacement in
// PointSettingsAtTheTestServer searches for exactly these two ports, so a change here has to be
// made there too.
TEST_F(ServicesPhotoServiceSample, ShippedSettingsNameTheDemoPorts) {
    using Engine::Settings;
    EXPECT_EQ(Settings::Text("QrDomain"), "qr.tavolark.localhost");
    EXPECT_EQ(Settings::Text("RemoteImageBaseUrl"), "http://127.0.0.1:32120/photos/");
    EXPECT_EQ(Settings::Text("RemoteFrameBaseUrl"), "http://127.0.0.1:32120/frames/");
    EXPECT_EQ(Settings::Text("RemotePhotowallUrl"), "http://127.0.0.1:32120/photowall/");
    EXPECT_EQ(Settings::Text("RemoteFotokeyUrl"), "http://127.0.0.1:32120/rest/info/");
    EXPECT_EQ(Settings::Text("RemoteTokenUrl"), "http://127.0.0.1:32120/rest/token");
    EXPECT_EQ(Settings::Text("RemoteVideoBaseUrl"), ".localhost:32123/video/");
}

// Follows a photo code step by step: the configuration names the frame and the photo, and the
// addresses of both are built from the values just read, not from the expected ones.
TEST_F(ServicesPhotoServiceSample, PhotoCodesServeConfigurationFrameAndPhoto) {
    PointSettingsAtTheTestServer();
    using TavoLark::Globals;
    struct Case {
        std::string folder;
        std::map<std::string, std::string> values;
        Engine::ImageSize size;
    };
    // The folder is in lower case while the code, which names the photo's file, is in upper case.
    // The slashes in the dates are preceded by a backslash in the file itself. One photo is
    // landscape and the other portrait, so swapped sides would be noticed.
    const std::vector<Case> cases = {
        {"f9a3b7c1",
         {{"code=", "F9A3B7C1"}, {"frame=", "FrameGold"}, {"park=", "Parco Nord"}, {"attraction=", "Dragon Coaster"},
          {"dateCreation=", "06\\/14\\/2026 11:32:05"}},
         {2400, 1600}},
        {"b2e6d4a8",
         {{"code=", "B2E6D4A8"}, {"frame=", "FrameBlue"}, {"park=", "Parco Nord"}, {"attraction=", "Sky Tower"},
          {"dateCreation=", "07\\/02\\/2026 14:05:40"}},
         {1600, 2400}},
    };
    for (const auto& [folder, expected, size] : cases) {
        const Fetched config = Get(Globals::RemoteImageBaseUrl + folder + "/config.ini");
        ASSERT_EQ(config.status, 200) << folder;
        // One key=value line per key and nothing else, so every line is one the loader applies.
        std::string text;
        // The order is spelled out because the file's order matters here, and walking through the
        // map would give the keys alphabetically, starting with attraction.
        for (const char* key : {"code=", "frame=", "park=", "attraction=", "dateCreation="}) {
            text += key + expected.at(key) + "\n";
        }
        EXPECT_EQ(config.body, text);
        const auto values =
            IniValues(config.body, {{"code=", ""}, {"frame=", ""}, {"park=", ""}, {"attraction=", ""}, {"dateCreation=", ""}});
        EXPECT_EQ(values, expected);
        const Fetched frame = Get(Globals::RemoteFrameBaseUrl + values.at("frame=") + ".mp4");
        EXPECT_EQ(frame.status, 200);
        EXPECT_TRUE(IsMp4(frame.body));
        const Fetched photo = Get(Globals::RemoteImageBaseUrl + folder + "/" + values.at("code=") + ".jpg");
        EXPECT_EQ(photo.status, 200);
        EXPECT_EQ(JpegSize(photo.body), size);
    }
}

TEST_F(ServicesPhotoServiceSample, VideoCodesServeInformationTrailerAndVideo) {
    PointSettingsAtTheTestServer();
    using TavoLark::Globals;
    struct Case {
        std::vector<std::string> params;
        std::map<std::string, std::string> values;
    };
    // The second video has no trailer. Its key must end up empty, and the loop over the files then
    // skips it.
    const std::vector<Case> cases = {
        {{"1", "parconord", "20260614", "v123", ""},
         {{"videonumber=", "123"}, {"videofile=", "ride123.mp4"}, {"trailerfile=", "ride123_trailer.mp4"},
          {"clientName=", "Parco Nord"}}},
        {{"1", "parconord", "20260614", "v124", ""},
         {{"videonumber=", "124"}, {"videofile=", "ride124.mp4"}, {"trailerfile=", ""}, {"clientName=", "Parco Nord"}}},
    };
    for (const auto& [params, expected] : cases) {
        // The video host prefix "http://video", the server's number, then the setting.
        const std::string folder = "http://video" + params[0] + Globals::RemoteVideoBaseUrl + params[1] + "/" +
                                   params[2] + "/" + params[3] + "/";
        const Fetched info = Get(folder + "info.ini");
        ASSERT_EQ(info.status, 200) << folder;
        // videofile starts out as "info.ini" instead of empty, so if no line sets it, that name is
        // left over and the comparison below fails.
        const auto values = IniValues(
            info.body, {{"videonumber=", ""}, {"videofile=", "info.ini"}, {"trailerfile=", ""}, {"clientName=", ""}});
        EXPECT_EQ(values, expected) << folder;
        for (const std::string& file : {values.at("trailerfile="), values.at("videofile=")}) {
            if (file.empty()) continue;
            const Fetched video = Get(folder + file);
            EXPECT_EQ(video.status, 200) << file;
            EXPECT_TRUE(IsMp4(video.body)) << file;
        }
    }
    // Another video host number has no folder in the sample.
    EXPECT_EQ(Get("http://video2" + Globals::RemoteVideoBaseUrl + "parconord/20260614/v123/info.ini").status, 404);
}

// Takes each card through the whole exchange: a token in clear, its scrambled form in the
// information address, then the image list through MainService. The photowall needs no token and
// goes straight to its list.
TEST_F(ServicesPhotoServiceSample, KeepcardsAndThePhotowallServeTheirLists) {
    PointSettingsAtTheTestServer();
    using Corvane::Helpers::StringFunctions;
    using TavoLark::Globals;
    struct Card {
        std::string customer, code, amount, expiration;
        std::vector<std::string> images;
    };
    // Codes are given in lower case although the image codes are in upper case. The images are
    // compared as an ordered list, so their sequence counts as well as their number.
    const std::vector<Card> cards = {
        {"rossi", "k7d2x9", "12", "20271231", {"K7D2X9A001", "K7D2X9A002", "K7D2X9A003", "K7D2X9A004"}},
        {"bianchi", "p4q8z1", "3.5", "20270630", {"P4Q8Z1B001", "P4Q8Z1B002"}},
    };
    for (const auto& card : cards) {
        const std::string token = FirstText(Get(Globals::RemoteTokenUrl).body, "value");
        const Fetched info = Get(Globals::RemoteFotokeyUrl + StringFunctions::EncryptString(token) + "/" +
                                 card.customer + "/" + card.code);
        ASSERT_EQ(info.status, 200) << card.code;
        EXPECT_EQ(FirstText(info.body, "amount"), card.amount);
        EXPECT_EQ(FirstText(info.body, "expiration"), card.expiration);
        TavoLark::MainService service;
        // The call is authenticated with a value calculated from the same code that is sent, so
        // both arguments have to be built from the same spelling. ImageCodes then also downloads
        // every photo in the list.
        EXPECT_EQ(ImageCodes(service.GetImagesFromFotokey(card.code, StringFunctions::CalculateAuthentication(card.code))),
                  card.images);
    }
    // The text has exactly 12 characters, so the cut keeps all of it. The sample stores this wall
    // under an upper-case key, and the lookup has to find it all the same.
    const std::string wall = std::string("pw2026main01").substr(0, 12);
    TavoLark::MainService service;
    EXPECT_EQ(ImageCodes(service.GetImageFromPhotowall(wall, StringFunctions::CalculateAuthentication(wall))),
              (std::vector<std::string>{"PW01C001", "PW01C002", "PW01C003"}));
}

} // namespace
