/*
 * Checks a SOAP client against an in-process photo service: its blocking calls, its Begin/End
 * pairs and its event-based Async calls. The fixture loads the server with content and points the
 * shared Globals at it, so a test that needs other settings changes Globals before it constructs a
 * MainService. Blocking and Begin/End calls hand failures to the caller as exceptions, while Async
 * calls carry the outcome in the event arguments, where Result() either returns or throws. Where
 * an Async completion runs depends on the FrameLoop present on the calling thread, and several
 * tests differ only in that setup.
 */
#include "services/MainService.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "helpers/StringFunctions.h"
#include "services/Globals.h"
#include "support/Frames.h"
#include "PhotoServiceEnvironment.h"

namespace {

using Corvane::Helpers::StringFunctions;
using Engine::LogCapture;
using Engine::LogEntry;
using Engine::LogLevel;
using PhotoService::FaultKind;
using TavoLark::Globals;
using TavoLark::MainService;
using TestSupport::PhotoServiceEnvironment;
using namespace std::chrono_literals;

// Tests join the method name straight onto this to form the SOAPAction, with nothing in between.
const std::string NS(PhotoService::DEFAULT_NAMESPACE);

// Globals are shared by the whole process, so SetUp assigns the ones these tests use and TearDown
// puts them back for tests that run later.
class ServicesSoapMainService : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoServiceEnvironment::Reset();
        PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
        // The values stand in the order code, id, creation, attraction, park, imagepath, expired,
        // as the reply expected for W1 shows. C1 has no expired value, W1 has "true".
        content.Fotokeys["K1"] = {"true", {{"C1", "7", "2024-01-02", "Slide", "North", "k/C1.jpg", std::nullopt}}};
        content.Photowalls["PW1"] = {"true", {{"W1", "8", "2024-01-03", "Square", "North", "w/W1.jpg", "true"}}};
        PhotoServiceEnvironment::Server().SetContent(content);
        Globals::RemotePhotowallUrl = PhotoServiceEnvironment::Url("/photowall/");
        Globals::MainServiceNamespace = NS;
        Globals::MainServiceTimeoutSeconds = 30;
        Globals::IsDebug = false;
    }
    void TearDown() override {
        Globals::RemotePhotowallUrl.clear();
        Globals::MainServiceNamespace = Globals::DEFAULT_MAIN_SERVICE_NAMESPACE;
        Globals::MainServiceTimeoutSeconds = 100;
        Globals::IsDebug = false;
    }

    // Completions bound for a frame loop run only while it is stepped, so a test that waits for
    // one must wait here instead of blocking its thread.
    static void StepUntil(Engine::FrameLoop& loop, const std::function<bool()>& condition) {
        TestSupport::StepUntil(loop, condition);
    }
};

TEST_F(ServicesSoapMainService, EndpointIsThePhotowallHost) {
    Globals::RemotePhotowallUrl = "http://photos.example:8080/walls/current/";
    // Scheme, host and port are kept and the path is replaced: /walls/current/ gives way to
    // /MainService.asmx.
    EXPECT_EQ(MainService().Url(), "http://photos.example:8080/MainService.asmx");
    EXPECT_EQ(MainService().Client().Namespace(), NS);
    EXPECT_EQ(MainService().Client().Timeout(), 30s);
}

TEST_F(ServicesSoapMainService, GetImagesFromFotokeySendsActionAndParametersInOrder) {
    MainService service;
    const std::string result = service.GetImagesFromFotokey("K1", "D");
    EXPECT_EQ(result, "<response><success>false</success><images/></response>"); // "D" is not K1's digest
    // The last request recorded is the one just made, because the blocking call has already
    // returned.
    const auto sent = PhotoServiceEnvironment::Server().Requests().back();
    EXPECT_EQ(sent.Header("SOAPAction"), "\"" + NS + "GetImagesFromFotokey\"");
    // Matching one unbroken string pins the parameter order and the spelling of the element names
    // as well as the values.
    EXPECT_NE(sent.Body.find("<soap:Body><GetImagesFromFotokey xmlns=\"" + NS +
                             "\"><fotokey>K1</fotokey><autentication>D</autentication></GetImagesFromFotokey></soap:Body>"),
              std::string::npos)
        << sent.Body;
}

TEST_F(ServicesSoapMainService, SynchronousFormsReturnResultAndOutValues) {
    MainService service;
    EXPECT_EQ(service.CheckDB(), "OK");
    std::uint32_t intout = 0;
    // The largest 32-bit value goes out unchanged as unsigned; 4294967295 + 1 wraps to 0.
    EXPECT_EQ(service.Align("x", 4294967295u, intout), "Aligned x");
    EXPECT_EQ(intout, 0u); // the stand-in answers iparam + 1, wrapping
    // The digest is computed from the key itself, so this reply has success true, unlike the one
    // for "D".
    EXPECT_EQ(service.GetImageFromPhotowall("PW1", StringFunctions::CalculateAuthentication("PW1")),
              "<response><success>true</success><images><image><code>W1</code><id>8</id><creation>2024-01-03</creation>"
              "<attraction>Square</attraction><park>North</park><imagepath>w/W1.jpg</imagepath><expired>true</expired>"
              "</image></images></response>");
}

TEST_F(ServicesSoapMainService, FaultsAndTransportFailuresReachTheCaller) {
    Globals::MainServiceNamespace = "urn:other/";
    // The request's namespace no longer matches the server's, and the answer is a SOAP fault,
    // which has its own exception type.
    EXPECT_THROW(MainService().CheckDB(), Engine::SoapFault);
    Globals::MainServiceNamespace = NS;
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::ServerError, 0ms}, 1});
    EXPECT_THROW(MainService().CheckDB(), Engine::SoapError);
    // Nothing is expected to listen on port 1, so the connection itself fails and no reply exists
    // to parse.
    Globals::RemotePhotowallUrl = "http://127.0.0.1:1/";
    EXPECT_THROW(MainService().CheckDB(), Engine::SoapError);
}

TEST_F(ServicesSoapMainService, OnlyGetImageFromPhotowallWritesDebugLines) {
    const std::string digest = StringFunctions::CalculateAuthentication("PW1");
    {
        // The inner scope ends this capture before the second one starts, so the two sets of
        // entries stay apart.
        LogCapture log;
        MainService().GetImageFromPhotowall("PW1", digest);
        EXPECT_TRUE(log.Entries().empty());
    }
    Globals::IsDebug = true;
    LogCapture log;
    MainService service;
    const std::string result = service.GetImageFromPhotowall("PW1", digest);
    service.GetImagesFromFotokey("K1", StringFunctions::CalculateAuthentication("K1"));
    std::uint32_t intout = 0;
    service.Align("a", 1, intout);
    service.CheckDB();
    // Comparing the whole list checks order too, and a line from any of the other three calls
    // would make it fail.
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{{LogLevel::Info, "photowall: PW1"},
                                                    {LogLevel::Info, "autentication: " + digest},
                                                    {LogLevel::Info, "result: " + result}}));
}

TEST_F(ServicesSoapMainService, BeginEndRunsInTheBackground) {
    MainService service;
    auto state = std::make_shared<int>(5);
    std::atomic<int> callbacks{0};
    std::shared_ptr<TavoLark::PendingCall> seen;
    std::mutex mutex;
    auto call = service.BeginGetImagesFromFotokey(
        "K1", StringFunctions::CalculateAuthentication("K1"),
        [&](const std::shared_ptr<TavoLark::PendingCall>& done) {
            std::lock_guard lock(mutex);
            seen = done;
            ++callbacks;
        },
        state);
    // Shared pointers compare by address, so this proves the same object came back, not merely
    // another 5.
    EXPECT_EQ(call->AsyncState(), state);
    const std::string result = service.EndGetImagesFromFotokey(call);
    EXPECT_TRUE(call->IsCompleted());
    EXPECT_NE(result.find("<code>C1</code>"), std::string::npos);

    std::uint32_t intout = 0;
    // An empty callback and a null state are accepted; the out value arrives through the End call,
    // here 9 + 1 = 10.
    EXPECT_EQ(service.EndAlign(service.BeginAlign("b", 9, {}, nullptr), intout), "Aligned b");
    EXPECT_EQ(intout, 10u);

    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::NotXml, 0ms}, 1});
    // Starting the call does not throw; the unreadable reply surfaces when EndCheckDB collects the
    // result.
    auto failing = service.BeginCheckDB({}, nullptr);
    EXPECT_THROW(service.EndCheckDB(failing), Engine::SoapError);
    failing->Wait();
    // Pairs with the lock in the callback, which may write seen from another thread.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, call);
}

TEST_F(ServicesSoapMainService, EventBasedCompletionArrivesOnTheLoopThread) {
    // The loop exists before the calls start, so their completions are delivered through it. The
    // handler then runs on this thread during StepUntil, which is why the vectors need no lock.
    Engine::FrameLoop loop;
    MainService service;
    std::vector<std::string> results;
    std::vector<std::thread::id> threads;
    auto state = std::make_shared<int>(1);
    TavoLark::UserState seenState;
    const Engine::Subscription subscribedAlignCompleted = service.AlignCompleted.Add([&](MainService& sender, const TavoLark::AlignCompletedEventArgs& e) {
        EXPECT_EQ(&sender, &service);
        results.push_back(e.Result() + " " + std::to_string(e.intout()));
        threads.push_back(std::this_thread::get_id());
        seenState = e.State();
    });
    service.AlignAsync("z", 1, state);
    service.AlignAsync("y", 2);
    StepUntil(loop, [&] { return results.size() == 2; });
    // The two calls overlap and may finish in either order, so the results are sorted before the
    // comparison.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"Aligned y 3", "Aligned z 2"}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
}

TEST_F(ServicesSoapMainService, EventBasedCallWithoutHandlerCompletesSilently) {
    Engine::FrameLoop loop;
    LogCapture log;
    {
        MainService service;
        service.GetImagesFromFotokeyAsync("K1", "D");
        // This shows that the request reached the server, not that its reply is back. It relies on
        // an empty request list at the start; an earlier entry would end the wait at once.
        StepUntil(loop, [] { return !PhotoServiceEnvironment::Server().Requests().empty(); });
        loop.Step(10);
    }
    // Checked after the service is destroyed, while the loop and the capture still exist, so a
    // line logged during destruction counts too.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ServicesSoapMainService, EventBasedFailuresAreRaisedByResult) {
    MainService service; // no frame loop: the completion runs on the background thread
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::HtmlPage, 0ms}, 1});
    // Carries the text from the background thread to this one. Both branches of the handler must
    // set it, because get() below waits without a time limit.
    std::promise<std::string> outcome;
    const Engine::Subscription subscribedCheckDBCompleted = service.CheckDBCompleted.Add([&](MainService&, const TavoLark::CheckDBCompletedEventArgs& e) {
        try {
            outcome.set_value(e.Result());
        } catch (const Engine::SoapError& error) {
            outcome.set_value(std::string("error: ") + error.what());
        }
    });
    service.CheckDBAsync();
    // The page arrives with status 200, so the failure comes from parsing: the document type
    // declaration at its very start, offset 0, is refused.
    EXPECT_EQ(outcome.get_future().get(),
              "error: The reply of CheckDB (HTTP status 200) is not a SOAP envelope: XML parse error: Document type "
              "declarations are not accepted at offset 0");
}

TEST_F(ServicesSoapMainService, CancelAsyncReportsCancelled) {
    Engine::FrameLoop loop;
    MainService service;
    // The reply is intact but held back for ten seconds, so the call is still pending when it is
    // cancelled.
    PhotoServiceEnvironment::Server().AddFault({"/MainService.asmx", {FaultKind::None, 10000ms}, 1});
    auto state = std::make_shared<int>(7);
    std::vector<std::string> seen;
    const Engine::Subscription subscribedCheckDBCompleted = service.CheckDBCompleted.Add([&](MainService&, const TavoLark::CheckDBCompletedEventArgs& e) {
        seen.push_back(e.Cancelled() ? "cancelled" : "done");
        EXPECT_EQ(e.State(), state);
        EXPECT_THROW(e.Result(), Engine::SoapCancelled);
    });
    service.CheckDBAsync(state);
    // The state object identifies a pending call, so a second call with the same one is refused
    // while the first is running.
    EXPECT_THROW(service.CheckDBAsync(state), std::invalid_argument);
    // Equal value but a different address, so it matches no pending call.
    service.CancelAsync(std::make_shared<int>(7)); // another state: nothing happens
    service.CancelAsync(state);
    StepUntil(loop, [&] { return !seen.empty(); });
    EXPECT_EQ(seen, std::vector<std::string>{"cancelled"});
}

TEST_F(ServicesSoapMainService, AnEventBasedCallMadeOffTheLoopsThreadCompletesOnItsOwnContext) {
    Engine::FrameLoop loop; // exists, but is never stepped
    MainService service;
    std::promise<std::thread::id> completedOn;
    const Engine::Subscription subscribedCheckDBCompleted = service.CheckDBCompleted.Add([&](MainService&, const TavoLark::CheckDBCompletedEventArgs& e) {
        EXPECT_EQ(e.Result(), "OK");
        completedOn.set_value(std::this_thread::get_id());
    });
    // join() waits only until CheckDBAsync has returned, not for the reply. The calling thread is
    // gone by the time the handler may run.
    std::thread([&] { service.CheckDBAsync(); }).join();
    auto completion = completedOn.get_future();
    // A completion sent to the unstepped loop would never run and would time out here. ASSERT ends
    // the test then, before get() could block forever.
    ASSERT_EQ(completion.wait_for(30s), std::future_status::ready);
    EXPECT_NE(completion.get(), std::this_thread::get_id());
}

TEST_F(ServicesSoapMainService, OneProxyDeliversUnderEachFrameLoop) {
    MainService service;
    int completed = 0;
    const Engine::Subscription subscribedCheckDBCompleted = service.CheckDBCompleted.Add([&](MainService&, const TavoLark::CheckDBCompletedEventArgs&) { ++completed; });
    // Each round destroys its loop while the service lives on. Round 2 reaches completed == 2 only
    // if the call uses the loop present when it starts, not one remembered from round 1.
    for (int round = 1; round <= 2; ++round) {
        Engine::FrameLoop loop;
        service.CheckDBAsync();
        StepUntil(loop, [&] { return completed == round; });
    }
}

} // namespace
