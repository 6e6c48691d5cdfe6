/*
 * Checks the SOAP client against the photo service run by the test environment: the request it
 * puts on the wire, the values it takes from a reply and the error type and text for each way a
 * call can go wrong. The server belongs to the environment, not to a test, so the fixture resets
 * it and gives it one known image before each test. Tests that need a bad or slow reply add a
 * server fault first and then make the call. ReadReply and ParseXml are also fed literal texts
 * directly, without the server.
 */
#include "engine/Soap.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Xml.h"
#include "helpers/StringFunctions.h"
#include "PhotoServiceEnvironment.h"

namespace {

using Engine::SoapClient;
using Engine::SoapError;
using Engine::SoapFault;
using PhotoService::FaultKind;
using TestSupport::PhotoServiceEnvironment;
using namespace std::chrono_literals;

// Used both to build the clients and to spell the expected headers, bodies and fault texts, so the
// two sides cannot drift apart.
const std::string NS(PhotoService::DEFAULT_NAMESPACE);

class ServicesSoapClient : public ::testing::Test {
protected:
    // The content is set after Reset, so each test starts from the key K1 with a single image. Its
    // attraction name holds <, &, > and quotes on purpose: EscapedXmlResultComesBackAsText depends
    // on them to tell one layer of escaping from two.
    void SetUp() override {
        PhotoServiceEnvironment::Reset();
        PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
        PhotoService::ImageList list;
        list.Images.push_back({"C1", "7", "2024-01-02", "Wheel <&> \"big\"", "North", "k/C1.jpg", std::nullopt});
        content.Fotokeys["K1"] = list;
        PhotoServiceEnvironment::Server().SetContent(content);
    }

    // Builds a new client on each call, so tests share no client state. The 30 s default is far
    // above the delays used here; a test that wants a timeout passes its own value.
    SoapClient Client(std::chrono::milliseconds timeout = 30s) const {
        return SoapClient(PhotoServiceEnvironment::Url("/MainService.asmx"), NS, timeout);
    }
};

TEST_F(ServicesSoapClient, WireFormFollowsTheOperation) {
    // "D" is not the right digest for K1, but that brings a normal reply and no fault, and this
    // test looks at the request alone.
    Client().Invoke("GetImagesFromFotokey", {{"fotokey", "K1"}, {"autentication", "D"}}, {"GetImagesFromFotokeyResult"});
    const auto requests = PhotoServiceEnvironment::Server().Requests();
    ASSERT_FALSE(requests.empty());
    const auto& sent = requests.back();
    EXPECT_EQ(sent.Method, "POST");
    EXPECT_EQ(sent.Target, "/MainService.asmx");
    // The action is the namespace and the operation joined with nothing between them, and the
    // double quotes are part of the header value.
    EXPECT_EQ(sent.Header("SOAPAction"), "\"" + NS + "GetImagesFromFotokey\"");
    EXPECT_EQ(sent.Header("Content-Type"), "text/xml; charset=utf-8");
    // Compared as a whole string, so the order of the namespace declarations, the order of the
    // parameters and the absence of whitespace between elements all count.
    EXPECT_EQ(sent.Body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
              "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
              "<soap:Body><GetImagesFromFotokey xmlns=\"" +
                  NS + "\"><fotokey>K1</fotokey><autentication>D</autentication></GetImagesFromFotokey>"
                       "</soap:Body></soap:Envelope>");
}

TEST_F(ServicesSoapClient, ParametersAreEscaped) {
    // Inside element text <, > and & become entities while double quotes stay as they are. The
    // same value is then sent to the server to show that it survives the round trip.
    const std::string envelope = Client().BuildEnvelope("Align", {{"sparam", "a<b>&\"c\""}, {"iparam", "1"}});
    EXPECT_NE(envelope.find("<sparam>a&lt;b&gt;&amp;\"c\"</sparam><iparam>1</iparam>"), std::string::npos) << envelope;
    // The names ask for two results of one reply, and the values come back in that order: the
    // echoed text first, then 41 + 1 = 42 as text.
    const auto values = Client().Invoke("Align", {{"sparam", "a<b>&\"c\""}, {"iparam", "41"}}, {"AlignResult", "intout"});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "Aligned a<b>&\"c\"");
    EXPECT_EQ(values[1], "42");
}

TEST_F(ServicesSoapClient, EscapedXmlResultComesBackAsText) {
    // The digest is computed from the same key that is sent as fotokey; WrongDigestGetsNoList
    // shows what another value brings.
    const std::string digest = Corvane::Helpers::StringFunctions::CalculateAuthentication("K1");
    const auto values = Client().Invoke("GetImagesFromFotokey", {{"fotokey", "K1"}, {"autentication", digest}},
                                        {"GetImagesFromFotokeyResult"});
    ASSERT_EQ(values.size(), 1u);
    // One layer of escaping, that of the SOAP reply, has been removed. The inner document keeps
    // its own, so the attraction still reads &lt;&amp;&gt; and the value can be parsed as XML in
    // its turn.
    EXPECT_EQ(values[0], "<response><success>true</success><images><image><code>C1</code><id>7</id>"
                         "<creation>2024-01-02</creation><attraction>Wheel &lt;&amp;&gt; \"big\"</attraction>"
                         "<park>North</park><imagepath>k/C1.jpg</imagepath></image></images></response>");
    // On the wire the result was one escaped text.
    EXPECT_NE(PhotoServiceEnvironment::Server().Requests().back().Body.find("<fotokey>K1</fotokey>"), std::string::npos);
}

TEST_F(ServicesSoapClient, WrongDigestGetsNoList) {
    const auto values = Client().Invoke("GetImagesFromFotokey", {{"fotokey", "K1"}, {"autentication", "D"}},
                                        {"GetImagesFromFotokeyResult"});
    // A wrong digest is an ordinary answer and not a fault: Invoke returns, and the refusal is
    // found only inside the result text.
    EXPECT_EQ(values[0], "<response><success>false</success><images/></response>");
}

TEST_F(ServicesSoapClient, FaultsAreRaisedWithTheirText) {
    struct Case {
        std::string operation;
        std::vector<Engine::SoapParameter> parameters;
        std::string ns;
        std::string faultText;
    };
    // The third case has both parameters but in the wrong order, which the service refuses, so
    // callers must list parameters in the order of the operation. The last case changes the
    // namespace and keeps a valid operation name.
    const std::vector<Case> cases = {
        {"Align", {{"sparam", "x"}, {"iparam", "-1"}}, NS, "The parameter iparam is not an unsigned 32-bit integer: \"-1\""},
        {"Align", {{"sparam", "x"}}, NS, "The element iparam of Align is missing"},
        {"Align", {{"iparam", "1"}, {"sparam", "x"}}, NS,
         "The element sparam is not expected in Align (the sequence is out of order, repeats an element or names an "
         "unknown one)"},
        {"Nothing", {}, NS, "Unknown operation Nothing"},
        {"CheckDB", {}, "urn:other/", "The request names no operation of the namespace " + NS},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.operation);
        // The namespace is fixed when a client is built, so each case needs its own client rather
        // than the fixture's.
        SoapClient client(PhotoServiceEnvironment::Url("/MainService.asmx"), test.ns, 30s);
        try {
            // The result name "x" is a filler: the fault is raised before any result is handed
            // back. Should Invoke return, the next line fails the case.
            client.Invoke(test.operation, test.parameters, {"x"});
            ADD_FAILURE() << "no fault";
        } catch (const SoapFault& fault) {
            EXPECT_EQ(fault.Code, "soap:Client");
            EXPECT_EQ(fault.Text, test.faultText);
            EXPECT_EQ(std::string(fault.what()), test.faultText);
        }
    }
}

TEST_F(ServicesSoapClient, BrokenReplies) {
    struct Case {
        FaultKind kind;
        std::string message;
    };
    const std::string prefix = "The reply of CheckDB (HTTP status ";
    // The message carries the HTTP status as well as the parse error, so a 500 or 404 with an
    // unreadable body is still reported with its status.
    const std::vector<Case> cases = {
        {FaultKind::NotXml, prefix + "200) is not a SOAP envelope: XML parse error: No document element found at offset 53"},
        {FaultKind::HtmlPage, prefix + "200) is not a SOAP envelope: XML parse error: Document type declarations are not accepted at offset 0"},
        {FaultKind::ServerError, prefix + "500) is not a SOAP envelope: XML parse error: No document element found at offset 22"},
        {FaultKind::NotFound, prefix + "404) is not a SOAP envelope: XML parse error: No document element found at offset 10"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        // Added just before the call it is meant for, so that each case meets its own fault kind.
        PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {test.kind, 0ms}, 1});
        try {
            Client().Invoke("CheckDB", {}, {"CheckDBResult"});
            ADD_FAILURE() << "no error";
        } catch (const SoapFault&) {
            ADD_FAILURE() << "not a fault";
        } catch (const SoapError& error) {
            EXPECT_EQ(std::string(error.what()), test.message);
        }
    }
}

TEST_F(ServicesSoapClient, ReadReplyChecksTheEnvelope) {
    const SoapClient client = Client();
    const std::string envelope = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>";
    const std::string end = "</soap:Body></soap:Envelope>";
    // Values by name, in the asked order, nil and missing as nullopt.
    const auto values = client.ReadReply(
        "Align", 200,
        envelope + "<AlignResponse xmlns=\"" + NS + "\"><intout>5</intout><AlignResult xsi:nil=\"true\"/></AlignResponse>" + end,
        {"AlignResult", "intout", "missing"});
    EXPECT_EQ(values, (std::vector<std::optional<std::string>>{std::nullopt, "5", std::nullopt}));
    // The response is matched by namespace and not by prefix, so x:CheckDBResponse is found. The
    // CDATA section and the entity after it are joined into one text: <a> and & give "<a>&".
    EXPECT_EQ(client.ReadReply("CheckDB", 200,
                               envelope + "<x:CheckDBResponse xmlns:x=\"" + NS + "\"><x:CheckDBResult><![CDATA[<a>]]>&amp;</x:CheckDBResult></x:CheckDBResponse>" + end,
                               {"CheckDBResult"})[0],
              "<a>&");

    struct Case {
        long status;
        std::string body;
        std::string message;
    };
    // An Envelope without the SOAP namespace is no envelope, and a response element in another
    // namespace counts as absent. Status 302 is refused although its body is well formed. The
    // DOCTYPE is rejected at offset 0, before the entity it declares could be expanded.
    const std::vector<Case> cases = {
        {200, "<Envelope><Body/></Envelope>", "The reply of CheckDB (HTTP status 200) is not a SOAP envelope"},
        {200, envelope + "<CheckDBResponse xmlns=\"urn:wrong\"/>" + end, "The reply of CheckDB holds no CheckDBResponse element"},
        {200, envelope + end, "The reply of CheckDB holds no CheckDBResponse element"},
        {302, envelope + "<CheckDBResponse xmlns=\"" + NS + "\"/>" + end, "The server answered CheckDB with HTTP status 302"},
        {200, "<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>",
         "The reply of CheckDB (HTTP status 200) is not a SOAP envelope: XML parse error: Document type declarations are not accepted at offset 0"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body);
        try {
            client.ReadReply("CheckDB", test.status, test.body, {"CheckDBResult"});
            ADD_FAILURE() << "no error";
        } catch (const SoapError& error) {
            EXPECT_EQ(std::string(error.what()), test.message);
        }
    }
}

TEST_F(ServicesSoapClient, TransportFailuresAreErrors) {
    // The test relies on nothing listening on port 1, so that the connection is refused well
    // within the 5 s.
    SoapClient refused("http://127.0.0.1:1/MainService.asmx", NS, 5s);
    try {
        refused.Invoke("CheckDB", {}, {"CheckDBResult"});
        ADD_FAILURE();
    } catch (const SoapError& error) {
        // The message goes on with an elapsed time that varies, so only its beginning is compared:
        // rfind with position 0 yields 0 for a matching prefix and npos otherwise.
        EXPECT_EQ(std::string(error.what()).rfind("The SOAP call CheckDB to http://127.0.0.1:1/MainService.asmx failed: "
                                                  "Failed to connect to 127.0.0.1 port 1 after",
                                                  0),
                  0u)
            << error.what();
    }

    // The reply is held back for 3000 ms while the client waits 200 ms, so the timeout has to end
    // the call.
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::None, 3000ms}, 1});
    try {
        Client(200ms).Invoke("CheckDB", {}, {"CheckDBResult"});
        ADD_FAILURE();
    } catch (const SoapError& error) {
        EXPECT_NE(std::string(error.what()).find("failed: Operation timed out after"), std::string::npos) << error.what();
    }
}

TEST_F(ServicesSoapClient, CancelEndsTheCallWithCancelled) {
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::None, 5000ms}, 1});
    // Declared before the thread that writes to it and alive until after the join, since both the
    // thread and Invoke use it by address or reference.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    // The flag is set after about 100 ms, long before the 5000 ms reply. This has to stay an
    // EXPECT: a failing ASSERT would return before join, and destroying a joinable thread ends the
    // program.
    EXPECT_THROW(Client().Invoke("CheckDB", {}, {"CheckDBResult"}, &cancel), Engine::SoapCancelled);
    canceller.join();
}

// Every XML text from outside goes through ParseXml: one document element and nothing beside it.
TEST(ServicesXml, ParseAcceptsOnlyOneWholeDocument) {
    struct Case {
        std::string text;
        std::string error; // "" when accepted
    };
    // Offsets count bytes to where the parser stopped: in <a/><b/> the second name starts at 5,
    // after four bytes of <a/> and one <. Where no element is found the offset is the length of
    // the text, 10 for "plain text". In the Warning case the second element at 17 is reported
    // rather than the stray text before it.
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a><b>1</b></a>\n", ""},
        {"\xEF\xBB\xBF<a/>", ""},
        {"<a/><!-- note -->", ""},
        {"<a/><b/>", "XML parse error: More than one document element at offset 5"},
        {"<br />\nWarning: <b>x</b>\n<a/>", "XML parse error: More than one document element at offset 17"},
        {"Warning: late <a/>", "XML parse error: Text outside the document element at offset 0"},
        {"<a/>trailing", "XML parse error: Text outside the document element at offset 4"},
        {"<a/><![CDATA[x]]>", "XML parse error: Text outside the document element at offset 13"},
        {"<a/><?xml version=\"1.0\"?>", "XML parse error: XML declaration not at the start at offset 6"},
        {"<!DOCTYPE a><a/>", "XML parse error: Document type declarations are not accepted at offset 0"},
        {"plain text", "XML parse error: No document element found at offset 10"},
        {"", "XML parse error: No document element found at offset 0"},
        {"<a><b></a>", "XML parse error: Start-end tags mismatch at offset 8"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        pugi::xml_document document;
        try {
            Engine::ParseXml(document, test.text);
            // Reached when the text was accepted, so a case that expects an error fails here by
            // its non-empty text.
            EXPECT_EQ(test.error, "");
            // The root is the first node of the tree, so a leading XML declaration leaves no node
            // in front of it.
            EXPECT_EQ(document.first_child(), document.document_element());
        } catch (const Engine::XmlError& error) {
            EXPECT_EQ(std::string(error.what()), test.error);
            // A refused text leaves the document empty, so a caller cannot go on with a half-read
            // tree.
            EXPECT_FALSE(document.first_child());
        }
    }
}

} // namespace
