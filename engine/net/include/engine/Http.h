#pragma once

// The engine's networking library (engine_net): the HTTP client (curl), SOAP calls and XML reading
// (pugixml). It uses the core only (the frame loop's pumps and routines, the worker).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/FrameLoop.h"
#include "engine/Routine.h"

namespace Engine {

enum class HttpMethod { Get, Post };

// Where a request stands. Queued and Processing are the states before the end; the other five are
// final, and a request reaches exactly one of them.
enum class HttpRequestState {
    Queued,
    Processing,
    Finished,           // a response came: any status, 404 and 500 included
    Error,              // no response: refused connection, broken transfer, TLS failure, ...
    Aborted,            // Abort() was called
    ConnectionTimedOut, // the connection (TCP connect and TLS handshake) took longer than ConnectTimeout
    TimedOut,           // connected, but the whole request took longer than Timeout
};

std::string_view HttpRequestStateName(HttpRequestState state);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpFragment = std::vector<std::uint8_t>;

struct HttpResponse {
    long StatusCode = 0;
    HttpHeaders Headers;
    // The whole body. Empty for a streamed request whose status is a success: its body arrives
    // through HttpRequest::TakeFragments instead.
    std::string Body;
    // True in the Finished state of a streamed request with a success status: every fragment of
    // the body has been received (the last ones may still wait in TakeFragments).
    bool IsStreamFinished = false;

    // 200 to 299, or 304.
    bool IsSuccess() const;
    // The value of the first header of that name (compared without case), "" when absent.
    std::string Header(std::string_view name) const;
};

struct HttpRequestOptions {
    std::string Url; // http:// or https:// only; TLS certificates are always verified
    HttpMethod Method = HttpMethod::Get;
    std::string Body; // sent with a POST
    HttpHeaders Headers;
    std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds Timeout{std::chrono::seconds(60)};
    // Asks every cache on the way for a fresh answer ("Cache-Control: no-cache"); the client
    // itself never caches.
    bool DisableCache = false;
    // Streams a success response's body in fragments of StreamFragmentSize bytes (the last one may
    // be shorter) instead of collecting it. The client keeps at most STREAM_WINDOW bytes of
    // fragments not yet taken; beyond that the transfer waits, so memory stays flat however large
    // the body. A response with another status is collected into Body (its first MAX_ERROR_BODY
    // bytes), so an error page never reaches a streamed file.
    bool UseStreaming = false;
    std::size_t StreamFragmentSize = 1024 * 1024;
    // With UseStreaming: a success body is written into this file (created, or emptied, when its
    // first bytes come) by the client's worker as it arrives, so none of it waits in memory; only
    // its first StreamFragmentSize bytes also come as one fragment, for checks of what the file
    // holds. The file is closed before the final state is delivered; once Abort returns nothing
    // more is written to it. A failed write ends the request in the Error state with the message
    // "Cannot write PATH: reason" (see WriteFailed).
    std::filesystem::path StreamFile;
    // A body collected whole may hold at most this many bytes; a longer one ends the request in
    // the Error state with the message HttpRequest::BodyTooLargeMessage(MaxBodySize). Streamed
    // bodies are not limited.
    std::size_t MaxBodySize = 64 * 1024 * 1024;
    // With a StreamFile: when non-zero, a body longer than this many bytes ends the request in the
    // Error state with the message HttpRequest::BodyTooLargeMessage(MaxStreamFileBytes), having
    // written no more than that.
    std::uint64_t MaxStreamFileBytes = 0;
};

class HttpClient;
namespace Detail {
struct HttpClientCore;
}

// One request, made by HttpClient::Send and shared by the caller and the client. Every member is
// called on the main thread (the thread that pumps the client).
class HttpRequest {
public:
    // Called on the main thread: in the Processing state each time new fragments of a streamed
    // body are ready, then exactly once in the final state.
    using Callback = std::function<void(HttpRequest& request)>;
    // Called on the main thread when more of the body has arrived: bytes received so far and the
    // announced length (0 when the server announced none).
    using ProgressCallback =
        std::function<void(HttpRequest& request, std::int64_t downloaded, std::int64_t length)>;

    static constexpr std::size_t STREAM_WINDOW = 16 * 1024 * 1024;
    static constexpr std::size_t MAX_ERROR_BODY = 1024 * 1024;

    // "The reply body is larger than N bytes".
    static std::string BodyTooLargeMessage(std::size_t limit);

    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const HttpRequestOptions& Options() const;
    HttpRequestState State() const;
    // True once the final state has been delivered.
    bool IsDone() const;
    // Set when the final state is delivered (just before the final callback runs).
    Signal Done() const;
    // A routine waits for the request's end with `co_await *request;`: it resumes in the routine
    // phase of the frame whose pump delivered the final state (or at once when already done).
    Signal::Awaiter operator co_await() const { return Done().operator co_await(); }
    // Status and headers once known (from the first Processing callback on); the body and
    // IsStreamFinished in the Finished state.
    const HttpResponse& Response() const;
    // The transfer's error message in the Error and time-out states; "" otherwise.
    const std::string& ErrorMessage() const;
    // True in the Error state when the StreamFile could not be written.
    bool WriteFailed() const;

    // The fragments received since the previous call, in order, handed over (the client keeps no
    // copy). Empty when the request does not stream.
    std::vector<HttpFragment> TakeFragments();

    // Ends the transfer. Unless the request is already done, the callback is called with Aborted:
    // at once, or, when Abort is called from inside this request's own callback or progress
    // handler, right after that returns. Nothing is delivered after that, and the client lets go
    // of both callbacks (on the main thread) once the final state is delivered.
    void Abort();

    struct Impl; // internal

private:
    friend class HttpClient;
    friend struct Detail::HttpClientCore;
    explicit HttpRequest(std::unique_ptr<Impl> impl);
    void Invoke();
    void InvokeProgress(std::int64_t downloaded, std::int64_t length);
    void ReleaseCallbacksWhenDone();
    std::unique_ptr<Impl> _impl;
};

// An HTTP client over libcurl's multi interface. The transfers run on the client's own worker
// thread; Pump, called once a frame on the main thread, delivers what happened since the last call
// (progress, fragments, final states) through the requests' callbacks, so every callback runs on
// the main thread. Perform runs one request on the calling thread instead.
class HttpClient {
public:
    HttpClient();
    // Ends every transfer still under way; their callbacks are not called any more (their requests
    // read Aborted).
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request. Throws std::invalid_argument for an address that is not http or https.
    std::shared_ptr<HttpRequest> Send(HttpRequestOptions options, HttpRequest::Callback callback,
                                      HttpRequest::ProgressCallback progress = {});

    // Delivers the callbacks due. Main thread; callbacks may send and abort requests, and may even
    // destroy the client (Pump then returns at once).
    void Pump();
    // Requests whose final state has not been delivered yet.
    std::size_t PendingCount() const;
    // Blocks the calling thread, pumping as transfers end, until the request is done; aborts it as
    // soon as `cancel` is set. For a blocking call (SOAP) on a client of its own, on any thread.
    void Wait(HttpRequest& request, const std::atomic<bool>* cancel = nullptr);
    // Sends the request and performs it on the calling thread, delivering its callbacks there as
    // Pump would, until it is done; aborts it within CANCEL_CHECK of `cancel` being set. The same
    // options, limits and outcomes as Send; the transfers of one thread keep their connections
    // between calls. For a thread that fetches one file after another (no hand-off to the worker
    // and back per file); it blocks, so never on the frame loop's thread.
    std::shared_ptr<HttpRequest> Perform(HttpRequestOptions options, HttpRequest::Callback callback,
                                         HttpRequest::ProgressCallback progress = {},
                                         const std::atomic<bool>* cancel = nullptr);
    static constexpr std::chrono::milliseconds CANCEL_CHECK{10};

    // Has the loop call Pump once a frame (its pump phase) for as long as this client lives, or
    // until Detach. Main thread.
    void PumpWith(FrameLoop& loop);
    void Detach();

private:
    // The request of Send and Perform, not yet started.
    std::shared_ptr<HttpRequest> Make(HttpRequestOptions options, HttpRequest::Callback callback,
                                      HttpRequest::ProgressCallback progress);

    std::shared_ptr<Detail::HttpClientCore> _core;
    FramePump _framePump;
    FramePump _busyProbe; // tells the loop while transfers are under way
    std::vector<std::shared_ptr<HttpRequest>> _live;
    // Expires with the client: tells Pump that a callback destroyed it.
    std::shared_ptr<int> _lifetime = std::make_shared<int>(0);
};

} // namespace Engine
