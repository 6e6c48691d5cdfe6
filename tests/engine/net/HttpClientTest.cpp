/*
 * Exercises HttpClient end to end over loopback, from the options of a request to the states,
 * fragments, errors and files it leaves behind. The fixture starts a server whose routes misbehave
 * on purpose (a held answer, a body cut short, a chosen status), and the tests look at both what
 * the client reports and what the server saw. A sent request moves only while Pump runs, called by
 * the test or through a FrameLoop, whereas Perform returns with the request already done. Server
 * handlers run on other threads, so what they record is shared under a mutex, and a gate decides
 * when the held route answers.
 */
#include "engine/Http.h"

#include "engine/FrameLoop.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "SelfSignedServer.h"
#include "support/FileFaults.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace Engine {
// GoogleTest finds this by argument-dependent lookup, which is why it sits in the namespace of the
// enum; a failed comparison then prints state names instead of numbers.
void PrintTo(HttpRequestState state, std::ostream* out) { *out << HttpRequestStateName(state); }
} // namespace Engine

namespace {

using Engine::HttpClient;
using Engine::HttpFragment;
using Engine::HttpMethod;
using Engine::HttpRequest;
using Engine::HttpRequestOptions;
using Engine::HttpRequestState;
using namespace std::chrono_literals;

// The byte at position i of every generated body.
char BodyByte(size_t i) { return static_cast<char>('a' + (i * 7 + i / 1000) % 26); }

// The formula repeats every 26 bytes within a thousand and shifts by one letter at each further
// thousand: position 0 gives 'a', position 1 'h', and position 1000 gives (7000 + 1) % 26 = 7,
// again 'h', where the plain pattern would give 'g'. Fragments lost, doubled or swapped therefore
// tend to show up in a comparison.
std::string ExpectedBody(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = BodyByte(i);
    return body;
}

// A TCP socket that listens on 127.0.0.1 and never accepts: the kernel completes the TCP
// handshake, but nothing ever answers on the connection.
class SilentListener {
public:
    SilentListener() {
        _socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so parallel test runs don't collide.
        address.sin_port = 0;
        if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_socket, 16) != 0) {
            throw std::runtime_error("the silent listener could not listen");
        }
        // The chosen port is known only after bind, so it is read back from the socket, in network
        // byte order.
        socklen_t length = sizeof address;
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(_socket); }
    int Port() const { return _port; }

private:
    int _socket = -1;
    int _port = 0;
};

// A port on which nothing listens: bound once, then closed.
int ClosedPort() {
    // The return value is read before the listener's destructor closes the socket, so the caller
    // gets a port number that has just stopped listening.
    SilentListener listener;
    return listener.Port();
}

// Routes and settings are in place before the server starts, and each test gets a fresh server,
// gate and set of records.
class ServicesHttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = _server.Routes();
        routes.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Reply", "yes");
            response.set_content("hello", "text/plain");
        });
        routes.Get("/status/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            // 204 and 304 replies carry no body by the rules of HTTP, so these two are sent
            // without a page.
            if (response.status != 204 && response.status != 304) {
                response.set_content("page of " + std::string(request.matches[1]), "text/html");
            }
        });
        routes.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The handler runs on a server thread while the test thread may read the copy
                // through Seen().
                std::lock_guard lock(_mutex);
                _seen = request;
            }
            response.set_content(request.body, "application/octet-stream");
        });
        routes.Get("/headers", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(_mutex);
                _seen = request;
            }
            response.set_content("ok", "text/plain");
        });
        routes.Get("/body/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
            const size_t size = std::stoul(request.matches[1]);
            // The provider is called again with a growing offset until the full length is out, at
            // most 64 KiB a call: 300000 bytes take four calls of 65536 and one of 37856. Bytes
            // are computed from the absolute offset, so chunk borders leave no trace in the body.
            response.set_content_provider(size, "application/octet-stream",
                                          [](size_t offset, size_t length, httplib::DataSink& sink) {
                                              std::string chunk(std::min<size_t>(length, 65536), '\0');
                                              for (size_t i = 0; i < chunk.size(); ++i) {
                                                  chunk[i] = BodyByte(offset + i);
                                              }
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        routes.Get("/dropped", [](const httplib::Request&, httplib::Response& response) {
            // The reply announces 1000 bytes, the first call sends 500, and the second sees offset
            // 500 and gives up. The client is left waiting for the other 500.
            response.set_content_provider(1000, "application/octet-stream",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0) return false; // closes the connection
                                              std::string half(500, 'x');
                                              return sink.write(half.data(), half.size());
                                          });
        });
        routes.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            // Blocks this server thread until a test or TearDown opens the gate, so a request to
            // this route stays under way for as long as a test needs.
            _gate.Wait();
            response.set_content("late", "text/plain");
        });
        // Notes the Host header and the client's port of each request; the tests on host names and
        // on connection reuse read them.
        routes.set_logger([this](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard lock(_mutex);
            _hosts.push_back(request.get_header_value("Host"));
            _clientPorts.push_back(request.remote_port);
        });
        routes.set_keep_alive_max_count(KEPT_ALIVE_REQUESTS);
        _server.Start();
    }

    void TearDown() override {
        // The gate opens before the server stops: a handler still waiting in /held would otherwise
        // keep its server thread from ending.
        _gate.Open();
        _server.Stop();
    }

    // Pumps until the request is done (a guard of a minute keeps a broken client from hanging).
    void PumpUntilDone(HttpClient& client, const HttpRequest& request) {
        const auto guard = std::chrono::steady_clock::now() + 60s;
        // The request moves only inside Pump, so the loop has to call it; the short sleep keeps
        // the wait from using a whole core.
        while (!request.IsDone() && std::chrono::steady_clock::now() < guard) {
            client.Pump();
            std::this_thread::sleep_for(1ms);
        }
        // A fatal assertion ends only this helper, not the test that called it, so the checks
        // after a call still run when the guard has expired.
        ASSERT_TRUE(request.IsDone());
    }

    // Sets the address and leaves the rest at its defaults; tests then change only the options
    // they are about.
    HttpRequestOptions Get(const std::string& path) {
        HttpRequestOptions options;
        options.Url = _server.Url(path);
        return options;
    }

    // Returns a copy made under the lock, so the caller can inspect it while the server goes on
    // handling requests.
    httplib::Request Seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

    TestSupport::LoopbackServer _server;
    TestSupport::Gate _gate;
    // Guards _seen, _hosts and _clientPorts, which server threads write and the test thread reads.
    std::mutex _mutex;
    // The latest request to /echo or /headers; the other routes leave it alone.
    httplib::Request _seen;
    std::vector<std::string> _hosts;
    std::vector<int> _clientPorts; // one per request: the same port, the same connection
    static constexpr std::size_t KEPT_ALIVE_REQUESTS = 100; // on one connection, before the server closes it
};

// Records every callback of one request.
struct Recorder {
    std::vector<HttpRequestState> states;
    std::vector<HttpFragment> fragments;

    // The returned function holds a pointer to this recorder, so the recorder must stay in place
    // until the request has ended or its client is gone.
    HttpRequest::Callback Callback() {
        return [this](HttpRequest& request) {
            states.push_back(request.State());
            // Fragments are taken on every call, the last one included, because the remainder of a
            // body can arrive together with the final state.
            for (auto& fragment : request.TakeFragments()) fragments.push_back(std::move(fragment));
        };
    }
    std::string Joined() const {
        std::string joined;
        for (const auto& fragment : fragments) joined.append(fragment.begin(), fragment.end());
        return joined;
    }
};

TEST_F(ServicesHttpClient, GetDeliversStatusHeadersAndBodyOnce) {
    HttpClient client;
    Recorder recorder;
    auto request = client.Send(Get("/hello"), recorder.Callback());
    PumpUntilDone(client, *request);
    // One more pump after the end: a second callback would add a second state and fail the
    // comparison below.
    client.Pump();

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Finished});
    EXPECT_EQ(request->Response().StatusCode, 200);
    EXPECT_EQ(request->Response().Body, "hello");
    // The server sent the name as X-Reply, so this also checks that header lookup ignores case.
    EXPECT_EQ(request->Response().Header("x-reply"), "yes");
    EXPECT_TRUE(request->Response().IsSuccess());
    EXPECT_FALSE(request->Response().IsStreamFinished);
    EXPECT_EQ(request->ErrorMessage(), "");
    EXPECT_EQ(client.PendingCount(), 0u);
}

TEST_F(ServicesHttpClient, ErrorStatusesAreResponses) {
    struct Case {
        int status;
        bool success;
    };
    // 304 counts as a success along with 204, while 302 does not. An error status still ends as
    // Finished, since a reply did arrive; Error is kept for transfers that fail.
    const Case cases[] = {{404, false}, {500, false}, {304, true}, {204, true}, {302, false}};
    HttpClient client;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.status);
        Recorder recorder;
        auto request = client.Send(Get("/status/" + std::to_string(test.status)), recorder.Callback());
        PumpUntilDone(client, *request);
        EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Finished});
        EXPECT_EQ(request->Response().StatusCode, test.status);
        EXPECT_EQ(request->Response().IsSuccess(), test.success);
        if (test.status == 404 || test.status == 500) {
            EXPECT_EQ(request->Response().Body, "page of " + std::to_string(test.status));
        }
    }
}

TEST_F(ServicesHttpClient, PostSendsBodyAndHeaders) {
    HttpClient client;
    HttpRequestOptions options;
    options.Url = _server.Url("/echo");
    options.Method = HttpMethod::Post;
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 3 + 1 + 1 + 4 = 9 bytes. The echo then proves that the body is sent and received by length.
    options.Body = std::string("<a>\0b</a>", 9);
    options.Headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"urn:x/Op\""}};
    auto request = client.Send(options, {});
    PumpUntilDone(client, *request);

    EXPECT_EQ(request->State(), HttpRequestState::Finished);
    EXPECT_EQ(request->Response().Body, options.Body);
    const httplib::Request seen = Seen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, options.Body);
    EXPECT_EQ(seen.get_header_value("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(seen.get_header_value("SOAPAction"), "\"urn:x/Op\"");
}

TEST_F(ServicesHttpClient, DisableCacheAsksForAFreshAnswer) {
    HttpClient client;
    for (bool disable : {false, true}) {
        auto options = Get("/headers");
        options.DisableCache = disable;
        auto request = client.Send(options, {});
        PumpUntilDone(client, *request);
        // The server library returns an empty string for a missing header, so the first round
        // checks that no Cache-Control is sent unless asked for.
        EXPECT_EQ(Seen().get_header_value("Cache-Control"), disable ? "no-cache" : "");
    }
}

TEST_F(ServicesHttpClient, RefusedConnectionIsAnErrorWithMessage) {
    HttpClient client;
    Recorder recorder;
    HttpRequestOptions options;
    const int port = ClosedPort();
    options.Url = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto request = client.Send(options, recorder.Callback());
    PumpUntilDone(client, *request);

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Error});
    // rfind with position 0 matches only at the start, so this is a prefix test. The start and the
    // reason are checked apart because the text between them may vary, such as the time the
    // attempt took.
    EXPECT_EQ(request->ErrorMessage().rfind("Failed to connect to 127.0.0.1 port " + std::to_string(port), 0), 0u)
        << request->ErrorMessage();
    EXPECT_NE(request->ErrorMessage().find("Couldn't connect to server"), std::string::npos);
    // No reply arrived, so the status stays 0.
    EXPECT_EQ(request->Response().StatusCode, 0);
}

// The connection succeeds at once and only the answer is missing, so the limit on the whole
// request ends it, with a state different from that of a connection that never got ready.
TEST_F(ServicesHttpClient, SlowAnswerTimesOut) {
    HttpClient client;
    Recorder recorder;
    auto options = Get("/held");
    options.Timeout = 300ms;
    auto request = client.Send(options, recorder.Callback());
    PumpUntilDone(client, *request);

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::TimedOut});
    EXPECT_EQ(request->ErrorMessage().rfind("Operation timed out after", 0), 0u) << request->ErrorMessage();
}

// A loop running frames as fast as it can still gives a reply under way the real time its wait
// names (tavolark --fast): frames follow real time while the client has transfers.
TEST_F(ServicesHttpClient, AnUnpacedLoopWaitsInRealTimeWhileATransferIsUnderWay) {
    // At 60 steps a second the 3 seconds of engine time below are about 180 frames, which an
    // unpaced loop would run through long before the gate opens at 400 ms. PaceWhileWaiting is
    // what makes the wait last.
    Engine::FrameLoop loop{Engine::FrameLoopOptions{.FrameStep = 1.0 / 60.0, .Paced = false, .PaceWhileWaiting = true}};
    HttpClient client;
    // From here the loop's frames pump the client, so the test never calls Pump itself.
    client.PumpWith(loop);
    Recorder recorder;
    auto request = client.Send(Get("/held"), recorder.Callback());
    std::thread opener([this] {
        std::this_thread::sleep_for(400ms);
        _gate.Open();
    });
    const bool answered = loop.RunUntil([&] { return request->IsDone(); }, 3.0);
    // Joined before the checks: destroying a thread that is still joinable would end the whole
    // program.
    opener.join();
    EXPECT_TRUE(answered) << "gave up after " << loop.Time() << " s of engine time";
    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Finished});
}

// TCP connects, but the TLS greeting gets no reply. The handshake counts as part of connecting, so
// ConnectTimeout applies; Timeout is set a hundred times longer so that it cannot be the limit
// that fires.
TEST_F(ServicesHttpClient, UnansweredHandshakeIsAConnectionTimeOut) {
    SilentListener listener;
    HttpClient client;
    Recorder recorder;
    HttpRequestOptions options;
    options.Url = "https://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    options.ConnectTimeout = 300ms;
    options.Timeout = 30s;
    auto request = client.Send(options, recorder.Callback());
    PumpUntilDone(client, *request);

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::ConnectionTimedOut});
}

TEST_F(ServicesHttpClient, BrokenBodyIsAnError) {
    HttpClient client;
    Recorder recorder;
    auto request = client.Send(Get("/dropped"), recorder.Callback());
    PumpUntilDone(client, *request);

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Error});
    // The 500 is what the route announced less what it sent: 1000 - 500.
    EXPECT_EQ(request->ErrorMessage(), "transfer closed with 500 bytes remaining to read");
}

TEST_F(ServicesHttpClient, StreamingHandsOverFragmentsInOrder) {
    // Three whole fragments of 1 MiB and a remainder of 12345 bytes, so the last fragment is a
    // short one.
    const size_t size = 3 * 1024 * 1024 + 12345;
    HttpClient client;
    Recorder recorder;
    auto options = Get("/body/" + std::to_string(size));
    options.UseStreaming = true;
    options.StreamFragmentSize = 1024 * 1024;
    auto request = client.Send(options, recorder.Callback());
    PumpUntilDone(client, *request);

    ASSERT_FALSE(recorder.states.empty());
    EXPECT_EQ(recorder.states.back(), HttpRequestState::Finished);
    // All states but the last must be Processing. Their number is left open, because one call may
    // hand over several fragments.
    for (size_t i = 0; i + 1 < recorder.states.size(); ++i) {
        EXPECT_EQ(recorder.states[i], HttpRequestState::Processing);
    }
    std::vector<size_t> sizes;
    for (const auto& fragment : recorder.fragments) sizes.push_back(fragment.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{1048576, 1048576, 1048576, 12345}));
    // Compared inside EXPECT_TRUE so that a failure doesn't print two bodies of 3 MB.
    EXPECT_TRUE(recorder.Joined() == ExpectedBody(size));
    EXPECT_TRUE(request->Response().IsStreamFinished);
    EXPECT_EQ(request->Response().Body, "");
}

// Streaming applies to the body that was asked for. The page of a 404 is collected in Body
// instead, so a taker of fragments never mistakes it for content, and IsStreamFinished stays
// false.
TEST_F(ServicesHttpClient, StreamingKeepsAnErrorPageOutOfTheFragments) {
    HttpClient client;
    Recorder recorder;
    auto options = Get("/status/404");
    options.UseStreaming = true;
    auto request = client.Send(options, recorder.Callback());
    PumpUntilDone(client, *request);

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Finished});
    EXPECT_TRUE(recorder.fragments.empty());
    EXPECT_EQ(request->Response().Body, "page of 404");
    EXPECT_FALSE(request->Response().IsStreamFinished);
}

// A body streamed into a file is written there whole by the client, and only its head is handed
// over; an error page never makes the file; a failed write ends the request in the Error state.
TEST_F(ServicesHttpClient, StreamingIntoAFileHandsOverOnlyItsHead) {
    TestSupport::TempFolder folder;
    const size_t size = 3 * 1024 * 1024 + 12345;
    HttpClient client;
    const auto send = [&](const std::string& path, const std::string& file, Recorder& recorder) {
        auto options = Get(path);
        options.UseStreaming = true;
        // With a StreamFile set, this size bounds the head that is handed over: 15 bytes of a body
        // of 3 MB, while the file gets everything.
        options.StreamFragmentSize = 15;
        options.StreamFile = folder / file;
        auto request = client.Send(options, recorder.Callback());
        PumpUntilDone(client, *request);
        return request;
    };

    Recorder whole;
    auto request = send("/body/" + std::to_string(size), "body.part", whole);
    EXPECT_EQ(whole.states.back(), HttpRequestState::Finished);
    EXPECT_TRUE(request->Response().IsStreamFinished);
    EXPECT_EQ(whole.Joined(), ExpectedBody(15));
    EXPECT_TRUE(TestSupport::ReadFile(folder / "body.part") == ExpectedBody(size));
    EXPECT_FALSE(request->WriteFailed());

    // A body shorter than the head is handed over whole, all 7 bytes, and the file holds the same.
    Recorder shortBody;
    send("/body/7", "short.part", shortBody);
    EXPECT_EQ(shortBody.Joined(), ExpectedBody(7));
    EXPECT_EQ(TestSupport::ReadFile(folder / "short.part"), ExpectedBody(7));

    Recorder page;
    request = send("/status/404", "page.part", page);
    EXPECT_EQ(page.states, std::vector{HttpRequestState::Finished});
    EXPECT_EQ(request->Response().Body, "page of 404");
    EXPECT_FALSE(std::filesystem::exists(folder / "page.part"));

    // Makes writing to full.part fail as a full disk would. Fired() below proves that the fault
    // was really met, so the Error state can't have come from elsewhere unnoticed.
    TestSupport::FileFault fault(2, TestSupport::FileFault::Writes, ENOSPC, "full.part");
    Recorder full;
    request = send("/body/" + std::to_string(size), "full.part", full);
    EXPECT_TRUE(fault.Fired());
    EXPECT_EQ(full.states.back(), HttpRequestState::Error);
    EXPECT_TRUE(request->WriteFailed());
    // The message joins the path with the system's text for ENOSPC.
    EXPECT_EQ(request->ErrorMessage(), "Cannot write " + (folder / "full.part").string() + ": No space left on device");
}

TEST_F(ServicesHttpClient, StreamingWaitsForTheTakerBeyondItsWindow) {
    // A body far larger than the window arrives whole although the fragments are taken only now
    // and then: the transfer pauses while the window is full and resumes once it is emptied.
    const size_t size = HttpRequest::STREAM_WINDOW * 3 + 100;
    // At most one read of libcurl (512 KiB) lands beyond the window.
    const size_t mostAhead = HttpRequest::STREAM_WINDOW + 512 * 1024;
    HttpClient client;
    auto options = Get("/body/" + std::to_string(size));
    options.UseStreaming = true;
    options.StreamFragmentSize = 65536;
    std::int64_t downloaded = 0;
    // The empty callback takes nothing, so fragments pile up in the request; the progress handler
    // is the test's only view of how far the transfer has run.
    auto request = client.Send(options, {}, [&](HttpRequest&, std::int64_t now, std::int64_t) { downloaded = now; });
    const auto guard = std::chrono::steady_clock::now() + 60s;

    // Nothing taken: the transfer fills the window, then stays paused however long the taker waits.
    while (downloaded < static_cast<std::int64_t>(HttpRequest::STREAM_WINDOW) && !request->IsDone() &&
           std::chrono::steady_clock::now() < guard) {
        client.Pump();
        std::this_thread::sleep_for(1ms);
    }
    // At least half a second of further pumping (100 rounds of 5 ms), time enough for a transfer
    // that ignored the window to run on over loopback.
    for (int i = 0; i < 100; ++i) {
        client.Pump();
        std::this_thread::sleep_for(5ms);
    }
    // What libcurl read from the socket may run a little past the window (its own buffers), never
    // on to the end of the body.
    EXPECT_FALSE(request->IsDone());
    // The body is over three windows long, so staying below two shows a real pause and still
    // leaves room for libcurl's own buffers.
    EXPECT_LT(downloaded, static_cast<std::int64_t>(2 * HttpRequest::STREAM_WINDOW));

    size_t received = 0;
    size_t largestBacklog = 0;
    // Each round pumps once and then empties the request, so a backlog is what one pause and
    // refill could gather.
    while (!request->IsDone() && std::chrono::steady_clock::now() < guard) {
        client.Pump();
        std::this_thread::sleep_for(5ms);
        size_t backlog = 0;
        for (const auto& fragment : request->TakeFragments()) backlog += fragment.size();
        largestBacklog = std::max(largestBacklog, backlog);
        received += backlog;
    }
    // Takes what may still be waiting once the request is done, so that the total is complete.
    for (const auto& fragment : request->TakeFragments()) received += fragment.size();

    EXPECT_EQ(request->State(), HttpRequestState::Finished);
    EXPECT_EQ(received, size);
    EXPECT_LE(largestBacklog, mostAhead);
}

TEST_F(ServicesHttpClient, ProgressReportsGrowToTheLength) {
    const size_t size = 2 * 1024 * 1024;
    HttpClient client;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto options = Get("/body/" + std::to_string(size));
    options.UseStreaming = true;
    auto request = client.Send(
        options, [](HttpRequest& request) { request.TakeFragments(); },
        [&](HttpRequest&, std::int64_t downloaded, std::int64_t length) { reports.emplace_back(downloaded, length); });
    PumpUntilDone(client, *request);

    ASSERT_FALSE(reports.empty());
    // Strictly greater: a report that repeats the previous count would fail too.
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t(size), std::int64_t(size)));
}

TEST_F(ServicesHttpClient, AbortDeliversAbortedOnceAndNothingAfter) {
    HttpClient client;
    Recorder recorder;
    auto request = client.Send(Get("/held"), recorder.Callback());
    client.Pump();
    request->Abort();
    // No pump lies between Abort and this check: outside a callback, Abort delivers the Aborted
    // state before it returns.
    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Aborted});
    request->Abort();
    // Lets the server answer after all; the pumps that follow must not turn the late reply into
    // another callback.
    _gate.Open();
    for (int i = 0; i < 20; ++i) {
        client.Pump();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Aborted});
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(client.PendingCount(), 0u);
}

// An Abort made inside the callback must not call the callback again from within itself. The order
// of events shows this: the fragments can still be taken after Abort, and Aborted arrives only
// when the Processing call has returned.
TEST_F(ServicesHttpClient, AbortInsideTheCallbackFollowsItsReturn) {
    HttpClient client;
    std::vector<std::string> events;
    auto options = Get("/body/" + std::to_string(5 * 1024 * 1024));
    options.UseStreaming = true;
    auto request = client.Send(options, [&](HttpRequest& request) {
        events.push_back(std::string(Engine::HttpRequestStateName(request.State())));
        if (request.State() == HttpRequestState::Processing) {
            request.Abort();
            events.push_back("taken " + std::to_string(request.TakeFragments().size()));
        }
    });
    PumpUntilDone(client, *request);

    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "Processing");
    EXPECT_NE(events[1], "taken 0");
    EXPECT_EQ(events[2], "Aborted");
}

TEST_F(ServicesHttpClient, AbortInsideTheProgressHandlerFollowsItsReturn) {
    HttpClient client;
    std::vector<std::string> events;
    auto options = Get("/body/" + std::to_string(5 * 1024 * 1024));
    options.UseStreaming = true;
    // Only the progress handler keeps a copy of this pointer, so its use count tells whether that
    // handler still exists.
    auto counted = std::make_shared<int>(0);
    auto request = client.Send(
        options, [&events](HttpRequest& request) { events.push_back(std::string(Engine::HttpRequestStateName(request.State()))); },
        [&events, counted](HttpRequest& request, std::int64_t, std::int64_t) {
            events.push_back("progress");
            request.Abort();
            events.push_back("after abort");
        });
    PumpUntilDone(client, *request);

    ASSERT_GE(events.size(), 3u);
    // Only the last three events are compared, since body callbacks may come before the first
    // progress report.
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"progress", "after abort", "Aborted"}));
    // The callbacks were let go once the request was over.
    EXPECT_EQ(counted.use_count(), 1);
}

// The name must lead to this machine, yet the server must see the name itself, with its port, in
// the Host header rather than the address behind it.
TEST_F(ServicesHttpClient, NumberedVideoHostsResolveToLoopback) {
    HttpClient client;
    HttpRequestOptions options;
    options.Url = "http://video7.localhost:" + std::to_string(_server.Port()) + "/hello";
    auto request = client.Send(options, {});
    PumpUntilDone(client, *request);

    EXPECT_EQ(request->State(), HttpRequestState::Finished);
    EXPECT_EQ(request->Response().Body, "hello");
    std::lock_guard lock(_mutex);
    EXPECT_EQ(_hosts.back(), "video7.localhost:" + std::to_string(_server.Port()));
}

TEST_F(ServicesHttpClient, UntrustedCertificateIsRefused) {
    TestSupport::SelfSignedCertificate self;
    httplib::SSLServer server(self.certificate.get(), self.key.get());
    server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks for as long as the server runs, so it needs its own thread. The
    // port is already bound by then, and the loop below waits until the server is really
    // accepting.
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);

    HttpClient client;
    HttpRequestOptions options;
    options.Url = "https://127.0.0.1:" + std::to_string(port) + "/hello";
    auto request = client.Send(options, {});
    PumpUntilDone(client, *request);
    // Stop comes before join, because the serving thread returns only once the server has been
    // told to stop.
    server.stop();
    serving.join();

    EXPECT_EQ(request->State(), HttpRequestState::Error);
    EXPECT_EQ(request->ErrorMessage(), "SSL certificate problem: self-signed certificate");
    // The handshake fails before the request is sent, so nothing of the server's answer may turn
    // up here.
    EXPECT_EQ(request->Response().Body, "");
}

// The refusal is an exception out of Send itself, so no request comes into being. An address
// without a scheme is refused like one with a foreign scheme.
TEST_F(ServicesHttpClient, OnlyHttpAndHttpsAddressesAreSent) {
    HttpClient client;
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x"}) {
        HttpRequestOptions options;
        options.Url = url;
        EXPECT_THROW(client.Send(options, {}), std::invalid_argument) << url;
    }
}

// The options are taken by value because a coroutine's frame keeps its own copy across
// suspensions. The client and the events are only referred to and must outlive the routine.
Engine::Routine AwaitRequest(HttpClient& client, HttpRequestOptions options, std::vector<std::string>& events) {
    events.push_back("sent");
    auto request = client.Send(std::move(options), [&events](HttpRequest&) { events.push_back("callback"); });
    // Suspends until the request is done; the request's own callback runs before the routine goes
    // on, as the expected order of events shows.
    co_await *request;
    events.push_back("resumed " + std::to_string(request->Response().StatusCode) + " " + request->Response().Body);
    co_await *request; // already done: goes on at once
    events.push_back("again");
}

TEST_F(ServicesHttpClient, RoutineAwaitsRequestPumpedByTheFrameLoop) {
    Engine::FrameLoop loop;
    HttpClient client;
    client.PumpWith(loop);
    std::vector<std::string> events;
    loop.StartRoutine(AwaitRequest(client, Get("/hello"), events));
    // StartRoutine runs the routine at once up to its first suspension, so "sent" is there before
    // any frame.
    EXPECT_EQ(events, std::vector<std::string>{"sent"});
    const auto guard = std::chrono::steady_clock::now() + 60s;
    // Four events mark the end of the routine; the guard covers a routine that never resumes.
    while (events.size() < 4 && std::chrono::steady_clock::now() < guard) {
        loop.Step();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"sent", "callback", "resumed 200 hello", "again"}));
}

TEST_F(ServicesHttpClient, CallbackMayDestroyTheClient) {
    auto client = std::make_unique<HttpClient>();
    // The callback empties the unique_ptr while Pump is still on the stack, so the loop pumps
    // through a plain pointer and looks at the unique_ptr before each round.
    HttpClient* pumped = client.get();
    std::vector<std::string> events;
    client->Send(Get("/hello"), [&](HttpRequest&) {
        events.push_back("first");
        // Destroys the client from within its own Pump, which must therefore not touch the
        // client's members once such a callback has returned.
        client.reset();
    });
    // The shared pointer keeps this request alive past its client, so its state can still be read:
    // Aborted, and without a call of its callback.
    auto held = client->Send(Get("/held"), [&](HttpRequest&) { events.push_back("second"); });
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (client && std::chrono::steady_clock::now() < guard) {
        pumped->Pump();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(events, std::vector<std::string>{"first"});
    EXPECT_EQ(held->State(), HttpRequestState::Aborted);
}

// Unlike Abort, closing the client calls no callback. The request still ends as Aborted, so
// whoever holds it can see that it is over.
TEST_F(ServicesHttpClient, ClosingTheClientEndsItsRequestsSilently) {
    Recorder recorder;
    std::shared_ptr<HttpRequest> request;
    {
        HttpClient client;
        request = client.Send(Get("/held"), recorder.Callback());
        client.Pump();
    }
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->State(), HttpRequestState::Aborted);
}

} // namespace

namespace {

TEST_F(ServicesHttpClient, CollectedBodyBeyondItsLimitIsAnErrorAndStreamingIsNotLimited) {
    HttpClient client;
    // The limit is inclusive: 1000 bytes pass and 1001 fail. The largest size covers a body far
    // beyond the limit, and the collected part is dropped in both failures.
    for (const size_t size : {size_t{1000}, size_t{1001}, size_t{300000}}) {
        HttpRequestOptions options = Get("/body/" + std::to_string(size));
        options.MaxBodySize = 1000;
        auto request = client.Send(options, [](HttpRequest&) {});
        PumpUntilDone(client, *request);
        if (size <= 1000) {
            EXPECT_EQ(request->State(), HttpRequestState::Finished);
            EXPECT_EQ(request->Response().Body, ExpectedBody(size));
        } else {
            EXPECT_EQ(request->State(), HttpRequestState::Error) << size;
            EXPECT_EQ(request->ErrorMessage(), "The reply body is larger than 1000 bytes");
            EXPECT_EQ(request->Response().Body, "");
        }
    }

    // The same limit with streaming on: all 300000 bytes arrive, as four fragments of 65536 and
    // one of 37856, because nothing is collected in Body.
    Recorder recorder;
    HttpRequestOptions streamed = Get("/body/300000");
    streamed.MaxBodySize = 1000;
    streamed.UseStreaming = true;
    streamed.StreamFragmentSize = 65536;
    auto request = client.Send(streamed, recorder.Callback());
    PumpUntilDone(client, *request);
    client.Pump();
    EXPECT_EQ(request->State(), HttpRequestState::Finished);
    EXPECT_EQ(recorder.Joined(), ExpectedBody(300000));
}

// What a request ended with, to compare a performed request with a sent one.
struct Outcome {
    HttpRequestState state;
    long status;
    std::string body;
    std::string error;
    std::string fragments; // joined: how many Processing calls bring them depends on timing
    // Compares all five fields, so one EXPECT_EQ covers the whole result.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints an Outcome through this operator when two of them differ.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << Engine::HttpRequestStateName(outcome.state) << " " << outcome.status << " body=" << outcome.body
               << " error=" << outcome.error << " fragments=" << outcome.fragments;
}

TEST_F(ServicesHttpClient, PerformEndsAsSendDoesOverOneKeptConnection) {
    TestSupport::TempFolder folder;
    const int closed = ClosedPort();
    struct Case {
        std::string url; // a path on the server, or a whole address
        bool stream;
        std::size_t maxBody;
    };
    const std::vector<Case> cases = {
        {"/hello", false, 1000},
        {"/status/404", true, 1000},
        {"/body/300000", true, 1000},
        {"/body/7", true, 1000},
        {"/body/1001", false, 1000},
        {"/dropped", true, 1000},
        {"http://127.0.0.1:" + std::to_string(closed) + "/", false, 1000},
    };
    // Runs one case on a client of its own, either through Perform, which blocks until the request
    // is done, or through Send and pumping, and returns everything the two ways must agree on.
    const auto run = [&](bool perform, const Case& test, const std::string& file) {
        HttpClient client;
        HttpRequestOptions options = Get(test.url);
        if (!test.url.starts_with("/")) options.Url = test.url;
        options.MaxBodySize = test.maxBody;
        options.UseStreaming = test.stream;
        // Keeps the fragments in an Outcome to a head of 15 bytes where a file takes the body, so
        // a failure stays readable.
        options.StreamFragmentSize = 15;
        if (test.stream) options.StreamFile = folder / file;
        Recorder recorder;
        std::shared_ptr<HttpRequest> request;
        if (perform) {
            request = client.Perform(options, recorder.Callback());
        } else {
            request = client.Send(options, recorder.Callback());
            PumpUntilDone(client, *request);
        }
        EXPECT_TRUE(request->IsDone());
        return Outcome{request->State(), request->Response().StatusCode, request->Response().Body,
                       request->ErrorMessage(), recorder.Joined()};
    };
    for (const Case& test : cases) {
        const Outcome sent = run(false, test, "sent.part");
        const Outcome performed = run(true, test, "performed.part");
        EXPECT_EQ(performed, sent) << test.url;
        // Both ways must also agree on whether a file is made at all: the 404 page, for one, makes
        // none.
        EXPECT_EQ(std::filesystem::exists(folder / "performed.part"), std::filesystem::exists(folder / "sent.part")) << test.url;
        if (std::filesystem::exists(folder / "sent.part")) {
            EXPECT_TRUE(TestSupport::ReadFile(folder / "performed.part") == TestSupport::ReadFile(folder / "sent.part")) << test.url;
        }
        // Files are removed after each case, so one left behind can't pass for the result of the
        // next.
        std::filesystem::remove(folder / "sent.part");
        std::filesystem::remove(folder / "performed.part");
    }

    // One file after another on one client: one connection for them all.
    {
        std::lock_guard lock(_mutex);
        // Drops the ports noted for the cases above, which used other clients, so that only the
        // requests below are counted.
        _clientPorts.clear();
    }
    HttpClient client;
    // Past the server's limit of 100 requests on one connection the client would have to
    // reconnect, and the check for a single port would fail.
    constexpr int FILES = 50; // within KEPT_ALIVE_REQUESTS
    for (int i = 0; i < FILES; ++i) {
        HttpRequestOptions options = Get("/body/" + std::to_string(100 + i));
        options.UseStreaming = true;
        options.StreamFile = folder / ("file" + std::to_string(i));
        auto request = client.Perform(options, [](HttpRequest&) {});
        ASSERT_EQ(request->State(), HttpRequestState::Finished) << i;
        EXPECT_TRUE(TestSupport::ReadFile(folder / ("file" + std::to_string(i))) == ExpectedBody(100 + static_cast<size_t>(i)));
    }
    std::lock_guard lock(_mutex);
    ASSERT_EQ(_clientPorts.size(), static_cast<size_t>(FILES));
    // A new connection would normally come from another client port, so 50 requests with the port
    // of the first mean that the connection was kept throughout.
    EXPECT_EQ(std::count(_clientPorts.begin(), _clientPorts.end(), _clientPorts.front()), FILES);
}

TEST_F(ServicesHttpClient, PerformStopsSoonAfterTheCancel) {
    TestSupport::TempFolder folder;
    HttpClient client;
    std::atomic<bool> cancel{false};
    // Holds the clock's plain count, since it is written by one thread and read by another; it is
    // turned back into a time point for the comparison.
    std::atomic<std::chrono::steady_clock::time_point::rep> cancelledAt{0};
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        // The time is stored before the flag, so it is never later than the moment Perform can
        // first see the cancel.
        cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        cancel = true;
    });
    Recorder recorder;
    HttpRequestOptions options = Get("/held"); // answered only when the test ends
    options.UseStreaming = true;
    options.StreamFile = folder / "held.part";
    // Perform blocks this thread, so the cancel has to come from another one, through the atomic
    // flag.
    auto request = client.Perform(options, recorder.Callback(), {}, &cancel);
    const auto returned = std::chrono::steady_clock::now();
    canceller.join();

    EXPECT_EQ(recorder.states, std::vector{HttpRequestState::Aborted});
    EXPECT_TRUE(request->IsDone());
    // Far below the minute of the time-out, with room for a loaded machine.
    const auto late = returned - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cancelledAt.load()));
    EXPECT_LT(late, 5s);
    // No reply ever began, so there was nothing to create the file for.
    EXPECT_FALSE(std::filesystem::exists(folder / "held.part"));

    // Cancelled before it begins: it ends at once.
    Recorder early;
    // The flag is still set from above. /hello would answer at once, so the empty body shows that
    // the cancel is heeded before anything is fetched, and the callback still gets its one
    // Aborted.
    auto skipped = client.Perform(Get("/hello"), early.Callback(), {}, &cancel);
    EXPECT_EQ(early.states, std::vector{HttpRequestState::Aborted});
    EXPECT_EQ(skipped->Response().Body, "");
}

} // namespace
