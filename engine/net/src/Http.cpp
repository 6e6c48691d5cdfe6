/*
 * Runs HTTP transfers on libcurl and hands their results to the main thread. Make builds a
 * request; Send queues it for the worker thread, while Perform drives it on the calling thread.
 * Either way libcurl's callbacks fill the request's Impl under its mutex and Complete records the
 * outcome. Pump then copies that outcome into the fields the main thread reads and runs the user's
 * callbacks, so results show only once Pump has run, directly, through a frame loop or inside Wait
 * or Perform.
 */
#include "engine/Http.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "CurlEasy.h"
#include "engine/Ascii.h"
#include "engine/FileWriter.h"

namespace Engine {

namespace Detail {

// The receive buffer of a streamed transfer: one read off the socket at most. Loopback transfers
// run as fast with it as with libcurl's largest (10 MiB), which a fast link fills whole and which
// then stays in the process's peak memory.
constexpr long STREAM_RECEIVE_BUFFER_BYTES = 1024 * 1024;

struct CurlMultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

// What the main thread and the worker share: the multi handle, the requests to start, the stop
// flag and the count of ended transfers (for Wait). The worker alone adds, removes and performs
// transfers.
struct HttpClientCore {
    std::unique_ptr<CURLM, CurlMultiCleanup> multi;
    std::mutex mutex;
    // Guarded by the mutex above, as is the count of ended transfers.
    std::vector<std::shared_ptr<HttpRequest>> incoming;
    std::uint64_t ended = 0;
    std::condition_variable endedChanged;
    std::atomic<bool> stopping{false};
    std::thread worker;
    // The transfers of HttpClient::Perform, on the thread that calls it; created with the first.
    std::unique_ptr<CURLM, CurlMultiCleanup> here;

    // The one multi call that libcurl allows from another thread. A wake-up sent while the worker
    // is not polling makes its next poll return at once, so it is not lost.
    void Wake() { curl_multi_wakeup(multi.get()); }
    // The worker's loop: starts the incoming transfers, applies aborts and resumes, performs,
    // and records each finished transfer in its request.
    void Run();
};

} // namespace Detail

struct HttpRequest::Impl {
    HttpRequestOptions options;
    Callback callback;
    ProgressCallback progress;
    Detail::CurlEasy easy;
    // Weak, so that a request its user keeps does not keep the client's core alive; once the core
    // is gone there is nobody to wake.
    std::weak_ptr<Detail::HttpClientCore> core;

    // Written by the worker, read by the main thread, under the mutex.
    std::mutex mutex;
    long status = 0;
    HttpHeaders headers;
    bool statusKnown = false;
    bool streamBody = false; // decided by the status of the first body bytes
    std::string body;
    bool bodyTooLarge = false;
    std::optional<FileWriter> file; // the StreamFile once the body's first bytes came
    std::uint64_t streamed = 0;     // bytes written into it
    std::string writeError;
    HttpFragment current;
    std::deque<HttpFragment> ready;
    // Counts the finished fragments in `ready` only, not the bytes in `current`.
    std::size_t readyBytes = 0;
    // Never reset: Pump compares it with fragmentsAnnounced to see whether fragments were finished
    // since its last look.
    std::uint64_t fragmentsMade = 0;
    bool paused = false;
    bool completed = false;
    HttpRequestState completedState = HttpRequestState::Error;
    std::string completedError;

    std::atomic<bool> abortWanted{false};
    std::atomic<bool> resumeWanted{false};
    std::atomic<bool> connected{false};
    std::atomic<std::int64_t> downloaded{0};
    std::atomic<std::int64_t> length{0};

    // Main thread only.
    HttpRequestState state = HttpRequestState::Queued;
    HttpResponse response;
    std::string errorMessage;
    bool delivered = false;
    Signal done;
    std::int64_t reportedDownloaded = 0;
    std::uint64_t fragmentsAnnounced = 0;
    // Above 0 while a user callback runs; an Abort made then puts off its own callback.
    int callbackDepth = 0;
    bool abortAfterCallback = false;
};

namespace {

bool IsSuccessStatus(long status) { return (status >= 200 && status <= 299) || status == 304; }

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& impl = *static_cast<HttpRequest::Impl*>(user);
    std::string_view line(data, size * count);
    std::lock_guard lock(impl.mutex);
    if (line.rfind("HTTP/", 0) == 0) {
        impl.headers.clear(); // a new response begins (after a 100 Continue, for instance)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        impl.headers.emplace_back(std::string(Ascii::Trim(line.substr(0, colon))),
                                  std::string(Ascii::Trim(line.substr(colon + 1))));
    }
    return size * count;
}

// The fragments a request keeps are its own window of memory; past it the transfer pauses until
// the main thread takes them.
// The fragment being filled joins the ready ones. Under the request's mutex.
void FinishFragment(HttpRequest::Impl& impl) {
    impl.readyBytes += impl.current.size();
    impl.ready.push_back(std::move(impl.current));
    // A moved-from fragment has no promised content, so filling starts again with a new one.
    impl.current = HttpFragment();
    ++impl.fragmentsMade;
}

// A streamed body into its file, the first StreamFragmentSize bytes also kept as one fragment.
// Under the request's mutex.
size_t WriteToFile(HttpRequest::Impl& impl, const char* data, size_t total) {
    // A limit of 0 means none. The min keeps the unsigned subtraction from wrapping. With a limit
    // of 1000 and 900 bytes streamed, 100 are left: a chunk of 100 is written, one of 200 is
    // refused whole.
    if (impl.options.MaxStreamFileBytes != 0 && total > impl.options.MaxStreamFileBytes - std::min<std::uint64_t>(impl.streamed, impl.options.MaxStreamFileBytes)) {
        impl.bodyTooLarge = true;
        return 0; // ends the transfer
    }
    impl.streamed += total;
    try {
        // Opened only when body bytes arrive, so an empty reply or an error status leaves an
        // existing file untouched.
        if (!impl.file) impl.file.emplace(impl.options.StreamFile, FileWriter::Mode::Truncate);
        impl.file->Write(std::string_view(data, total));
    } catch (const std::filesystem::filesystem_error& error) {
        impl.writeError = "Cannot write " + impl.options.StreamFile.string() + ": " + error.code().message();
        return 0; // ends the transfer
    }
    const size_t headSize = std::max<size_t>(1, impl.options.StreamFragmentSize);
    // Only the head of the body is kept in memory. With a fragment size of 4000 and chunks of
    // 3000, the first chunk is kept whole, then 1000 bytes of the second complete the fragment and
    // later chunks go to the file alone. A body shorter than the fragment stays in `current` until
    // Pump hands it over at the end.
    if (impl.fragmentsMade == 0 && impl.current.size() < headSize) {
        const size_t take = std::min(total, headSize - impl.current.size());
        impl.current.insert(impl.current.end(), data, data + take);
        if (impl.current.size() == headSize) {
            FinishFragment(impl);
        }
    }
    return total;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& impl = *static_cast<HttpRequest::Impl*>(user);
    const size_t total = size * count;
    if (impl.abortWanted) return 0;
    std::lock_guard lock(impl.mutex);
    if (impl.abortWanted) return 0; // Abort sets it under the lock: nothing is written after it
    if (!impl.statusKnown) {
        // The headers have been read by the time body bytes come, so the status is final here.
        // Setting statusKnown also lets Pump publish status and headers before the transfer ends.
        curl_easy_getinfo(impl.easy.Handle(), CURLINFO_RESPONSE_CODE, &impl.status);
        impl.statusKnown = true;
        impl.streamBody = impl.options.UseStreaming && IsSuccessStatus(impl.status);
    }
    if (!impl.streamBody) {
        // A streamed request with an error status keeps just the start of the body: were the cap
        // 100 with 90 bytes held, a chunk of 30 would add 10. The rest is dropped, but the full
        // count is returned below so that the transfer runs to its end.
        const size_t room = impl.options.UseStreaming && impl.body.size() < HttpRequest::MAX_ERROR_BODY
                                ? HttpRequest::MAX_ERROR_BODY - impl.body.size()
                                : (impl.options.UseStreaming ? 0 : total);
        // Here a limit of 0 does not mean unlimited: it refuses the first byte. A body of exactly
        // MaxBodySize bytes is accepted.
        if (!impl.options.UseStreaming && total > impl.options.MaxBodySize - std::min(impl.body.size(), impl.options.MaxBodySize)) {
            impl.bodyTooLarge = true;
            return 0; // ends the transfer with a write error
        }
        impl.body.append(data, std::min(total, room));
        return total;
    }
    if (!impl.options.StreamFile.empty()) return WriteToFile(impl, data, total);
    // Nothing of this chunk is taken before pausing, because libcurl delivers the same bytes again
    // after the resume. The check comes before the chunk is added, so the window can be overshot
    // by what one call brings.
    if (impl.readyBytes >= HttpRequest::STREAM_WINDOW) {
        impl.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const size_t fragmentSize = std::max<size_t>(1, impl.options.StreamFragmentSize);
    size_t offset = 0;
    // With a fragment size of 4, a chunk of 10 bytes gives two ready fragments and leaves 2 bytes
    // in `current` for the next call.
    while (offset < total) {
        if (impl.current.capacity() < fragmentSize) impl.current.reserve(fragmentSize);
        const size_t take = std::min(total - offset, fragmentSize - impl.current.size());
        impl.current.insert(impl.current.end(), data + offset, data + offset + take);
        offset += take;
        if (impl.current.size() == fragmentSize) {
            FinishFragment(impl);
        }
    }
    return total;
}

int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
    auto& impl = *static_cast<HttpRequest::Impl*>(user);
    impl.downloaded = downloadNow;
    impl.length = downloadTotal;
    // A non-zero result ends the transfer, which lets an abort take effect even while no body
    // bytes arrive. libcurl reports an unknown total as 0.
    return impl.abortWanted ? 1 : 0;
}

// Called once the connection, TLS included, is up: what tells the two time-outs apart.
int OnConnected(void* user, char*, char*, int, int) {
    static_cast<HttpRequest::Impl*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// The order matters. A transfer that had already succeeded counts as Finished even if an abort
// came late, and an abort goes before the error code it caused. A time-out during the TLS
// handshake finds `connected` still false and gives ConnectionTimedOut.
HttpRequestState FinalState(const HttpRequest::Impl& impl, CURLcode code) {
    if (code == CURLE_OK) return HttpRequestState::Finished;
    if (impl.abortWanted) return HttpRequestState::Aborted;
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return impl.connected ? HttpRequestState::TimedOut : HttpRequestState::ConnectionTimedOut;
    }
    return HttpRequestState::Error;
}

// Records the end of a transfer, on the thread that drives it. All is written under one lock, so
// once Pump sees `completed`, every result below is there too.
void Complete(HttpRequest::Impl& impl, CURLcode code) {
    std::lock_guard lock(impl.mutex);
    // The progress function need not have seen the last bytes: the final figures come from the
    // transfer itself, before the request reads completed.
    curl_off_t downloaded = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(impl.easy.Handle(), CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_easy_getinfo(impl.easy.Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    impl.downloaded = downloaded;
    // libcurl gives -1 for an unknown length; the figure from the progress function then stays.
    if (length >= 0) impl.length = length;
    if (impl.file) {
        try {
            impl.file->Close();
        } catch (const std::filesystem::filesystem_error& error) {
            // Closing can fail as well; an earlier write error is kept, being the first cause.
            if (impl.writeError.empty()) {
                impl.writeError =
                    "Cannot write " + impl.options.StreamFile.string() + ": " + error.code().message();
            }
        }
        impl.file.reset();
    }
    impl.completed = true;
    impl.completedState = FinalState(impl, code);
    // A refused write ends the transfer with libcurl's general write error, so the more exact
    // causes are checked before the code's own text. A failed Close turns even a successful
    // transfer into an Error. After an abort the write error is not reported.
    if (!impl.writeError.empty() && !impl.abortWanted) {
        impl.completedState = HttpRequestState::Error;
        impl.completedError = impl.writeError;
    } else if (impl.bodyTooLarge) {
        impl.completedState = HttpRequestState::Error;
        impl.completedError = HttpRequest::BodyTooLargeMessage(
            impl.options.StreamFile.empty() ? impl.options.MaxBodySize : impl.options.MaxStreamFileBytes);
        impl.body.clear();
    } else if (impl.completedState != HttpRequestState::Finished) {
        impl.completedError = impl.easy.ErrorMessage(code);
    }
    // A reply without a body never reaches OnBody, so its status is first read here.
    curl_easy_getinfo(impl.easy.Handle(), CURLINFO_RESPONSE_CODE, &impl.status);
    impl.statusKnown = true;
}

// A transfer paused on a full window goes on once the main thread has taken its fragments.
void ResumeIfWanted(HttpRequest::Impl& impl) {
    // Read and cleared in one step, so a wish made just afterwards stays set for the next round.
    if (!impl.resumeWanted.exchange(false)) return;
    bool resume = false;
    {
        std::lock_guard lock(impl.mutex);
        resume = std::exchange(impl.paused, false);
    }
    // Called with the mutex released: curl_easy_pause may deliver the held bytes at once through
    // OnBody, which locks the same mutex.
    if (resume) curl_easy_pause(impl.easy.Handle(), CURLPAUSE_CONT);
}

} // namespace

std::string HttpRequest::BodyTooLargeMessage(std::size_t limit) {
    return "The reply body is larger than " + std::to_string(limit) + " bytes";
}

std::string_view HttpRequestStateName(HttpRequestState state) {
    switch (state) {
    case HttpRequestState::Queued: return "Queued";
    case HttpRequestState::Processing: return "Processing";
    case HttpRequestState::Finished: return "Finished";
    case HttpRequestState::Error: return "Error";
    case HttpRequestState::Aborted: return "Aborted";
    case HttpRequestState::ConnectionTimedOut: return "ConnectionTimedOut";
    case HttpRequestState::TimedOut: return "TimedOut";
    }
    return "Error";
}

bool HttpResponse::IsSuccess() const { return IsSuccessStatus(StatusCode); }

std::string HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        // The first match wins. The "" returned for a missing header looks the same as a header
        // with an empty value.
        if (Ascii::EqualsNoCase(key, name)) return value;
    }
    return "";
}

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs in order to delete it.
HttpRequest::~HttpRequest() = default;

const HttpRequestOptions& HttpRequest::Options() const { return _impl->options; }
HttpRequestState HttpRequest::State() const { return _impl->state; }
// Already true while the final callback runs.
bool HttpRequest::IsDone() const { return _impl->delivered; }
Signal HttpRequest::Done() const { return _impl->done; }
const HttpResponse& HttpRequest::Response() const { return _impl->response; }
const std::string& HttpRequest::ErrorMessage() const { return _impl->errorMessage; }

bool HttpRequest::WriteFailed() const {
    // The state turns to Error only when Pump delivers the request, after the last write to
    // writeError, so the string is compared without the lock.
    return _impl->state == HttpRequestState::Error && !_impl->writeError.empty() &&
           _impl->errorMessage == _impl->writeError;
}

// Hands over the finished fragments and empties the window; a fragment still being filled stays
// behind. A paused transfer can only be resumed by the thread that drives it, so this sets a flag:
// the worker is woken to see it, and Perform's loop looks at it each round.
std::vector<HttpFragment> HttpRequest::TakeFragments() {
    std::vector<HttpFragment> taken;
    bool wasPaused = false;
    {
        std::lock_guard lock(_impl->mutex);
        taken.reserve(_impl->ready.size());
        for (auto& fragment : _impl->ready) taken.push_back(std::move(fragment));
        _impl->ready.clear();
        _impl->readyBytes = 0;
        wasPaused = _impl->paused;
    }
    if (wasPaused) {
        _impl->resumeWanted = true;
        if (auto core = _impl->core.lock()) core->Wake();
    }
    return taken;
}

// Ends the request at once for the main thread, without waiting for libcurl. Because `delivered`
// is set here, Pump skips the request from now on, and the driving thread only has to take the
// handle out of its set. Has no effect on a request already delivered.
void HttpRequest::Abort() {
    if (_impl->delivered) return;
    {
        std::lock_guard lock(_impl->mutex); // waits for a write to the StreamFile under way
        _impl->abortWanted = true;
    }
    if (auto core = _impl->core.lock()) core->Wake();
    _impl->delivered = true;
    _impl->done.Set();
    _impl->state = HttpRequestState::Aborted;
    // Inside one of the request's own callbacks, the Aborted callback waits until that one has
    // returned, so a callback is not entered again halfway.
    if (_impl->callbackDepth > 0) {
        _impl->abortAfterCallback = true;
    } else {
        Invoke();
    }
}

void HttpRequest::Invoke() {
    if (_impl->callback) {
        ++_impl->callbackDepth;
        try {
            _impl->callback(*this);
        } catch (...) {
            --_impl->callbackDepth;
            ReleaseCallbacksWhenDone();
            throw;
        }
        --_impl->callbackDepth;
        // The callback aborted its own request: it runs once more, now with the state Aborted. The
        // flag is cleared first, so the nested call does not repeat it.
        if (_impl->callbackDepth == 0 && _impl->abortAfterCallback) {
            _impl->abortAfterCallback = false;
            Invoke();
        }
    }
    ReleaseCallbacksWhenDone();
}

void HttpRequest::InvokeProgress(std::int64_t downloaded, std::int64_t length) {
    ++_impl->callbackDepth;
    try {
        _impl->progress(*this, downloaded, length);
    } catch (...) {
        --_impl->callbackDepth;
        throw;
    }
    --_impl->callbackDepth;
    if (_impl->callbackDepth == 0 && _impl->abortAfterCallback) {
        // Aborted from the progress handler: the Aborted callback follows its return.
        _impl->abortAfterCallback = false;
        Invoke();
    }
}

void HttpRequest::ReleaseCallbacksWhenDone() {
    // What the callbacks hold belongs to the main thread: let it go here, not on the worker that
    // may drop the request last.
    if (_impl->delivered && _impl->callbackDepth == 0 && !_impl->abortAfterCallback) {
        _impl->callback = nullptr;
        _impl->progress = nullptr;
    }
}

namespace Detail {

void HttpClientCore::Run() {
    // The transfers under way by request (each easy handle's CURLOPT_PRIVATE), each held until
    // libcurl is done with its handle.
    std::unordered_map<HttpRequest*, std::shared_ptr<HttpRequest>> active;
    // The handle leaves the set before the map lets go of the request, since that may be the last
    // reference and would free the handle. Returns the next entry, so a loop can go on from it.
    auto remove = [&](std::unordered_map<HttpRequest*, std::shared_ptr<HttpRequest>>::iterator at) {
        curl_multi_remove_handle(multi.get(), at->second->_impl->easy.Handle());
        return active.erase(at);
    };

    while (!stopping) {
        {
            std::lock_guard lock(mutex);
            for (auto& request : incoming) {
                // Abort has already delivered this one to the main thread, so it needs no
                // Complete.
                if (request->_impl->abortWanted) continue;
                if (curl_multi_add_handle(multi.get(), request->_impl->easy.Handle()) == CURLM_OK) {
                    // Taken before the move below empties the pointer.
                    HttpRequest* key = request.get();
                    active.emplace(key, std::move(request));
                } else {
                    Complete(*request->_impl, CURLE_FAILED_INIT);
                    // The mutex is already held here, unlike at the count further down.
                    ++ended;
                    endedChanged.notify_all();
                }
            }
            incoming.clear();
        }
        for (auto at = active.begin(); at != active.end();) {
            HttpRequest::Impl& impl = *at->second->_impl;
            if (impl.abortWanted) {
                at = remove(at);
                continue;
            }
            ResumeIfWanted(impl);
            ++at;
        }

        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            char* request = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
            const auto at = active.find(reinterpret_cast<HttpRequest*>(request));
            if (at == active.end()) continue;
            // The result is read from the message before the handle is removed, because the
            // removal makes the message invalid.
            Complete(*at->second->_impl, message->data.result);
            remove(at);
            {
                std::lock_guard lock(mutex);
                // Counted after Complete, so a Wait that sees the new count finds the request
                // completed at its next Pump.
                ++ended;
            }
            endedChanged.notify_all();
        }
        // Sleeps until a socket is ready, Wake is called or a second has passed.
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    while (!active.empty()) remove(active.begin());
}

} // namespace Detail

HttpClient::HttpClient() : _core(std::make_shared<Detail::HttpClientCore>()) {
    Detail::EnsureCurlInitialised();
    _core->multi.reset(curl_multi_init());
    if (!_core->multi) throw std::runtime_error("libcurl could not create a transfer set");
    // The thread holds a plain pointer, so it must be joined before the core is destroyed.
    _core->worker = std::thread([core = _core.get()] { core->Run(); });
}

HttpClient::~HttpClient() {
    _framePump.Reset();
    // Set before the wake-up, so the worker sees it as soon as its poll returns.
    _core->stopping = true;
    _core->Wake();
    _core->worker.join();
    // With the worker gone, the requests still listed are closed as Aborted. Their callbacks are
    // not called; Done is set so that whoever waits on it goes on.
    for (auto& request : _live) {
        request->_impl->delivered = true;
        request->_impl->done.Set();
        request->_impl->state = HttpRequestState::Aborted;
        request->ReleaseCallbacksWhenDone();
    }
}

std::shared_ptr<HttpRequest> HttpClient::Make(HttpRequestOptions options, HttpRequest::Callback callback,
                                              HttpRequest::ProgressCallback progress) {
    // The comparison is case-sensitive and comes first, so a refused address leaves no request
    // behind.
    if (options.Url.rfind("http://", 0) != 0 && options.Url.rfind("https://", 0) != 0) {
        throw std::invalid_argument("Not an http or https address: " + options.Url);
    }
    auto impl = std::make_unique<HttpRequest::Impl>();
    impl->options = std::move(options);
    impl->callback = std::move(callback);
    impl->progress = std::move(progress);
    impl->core = _core;

    const HttpRequestOptions& set = impl->options;
    HttpHeaders headers = set.Headers;
    if (set.DisableCache) {
        headers.emplace_back("Cache-Control", "no-cache");
        headers.emplace_back("Pragma", "no-cache");
    }
    impl->easy.Setup(set.Url, set.ConnectTimeout, set.Timeout, headers);
    if (set.Method == HttpMethod::Post) impl->easy.SetPostBody(set.Body);
    CURL* easy = impl->easy.Handle();
    // This pointer stays valid when `impl` moves into the request below: the unique_ptr changes
    // hands, the object keeps its address.
    HttpRequest::Impl* user = impl.get();
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, user);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, user);
    // Without this libcurl does not call the progress function, and aborts would be noticed later.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, user);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, user);
    if (set.UseStreaming) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, Detail::STREAM_RECEIVE_BUFFER_BYTES);

    std::shared_ptr<HttpRequest> request(new HttpRequest(std::move(impl)));
    // The key by which the worker's loop finds the request again when its transfer ends.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request.get());
    // Holds the request until Pump has delivered it, so the caller may drop the returned pointer.
    _live.push_back(request);
    return request;
}

std::shared_ptr<HttpRequest> HttpClient::Send(HttpRequestOptions options, HttpRequest::Callback callback,
                                              HttpRequest::ProgressCallback progress) {
    std::shared_ptr<HttpRequest> request = Make(std::move(options), std::move(callback), std::move(progress));
    {
        std::lock_guard lock(_core->mutex);
        // From here on the worker may use the handle, so its options must all be set by now, as
        // Make does.
        _core->incoming.push_back(request);
    }
    _core->Wake();
    return request;
}

void HttpClient::Pump() {
    // Callbacks may send or abort requests, so work on a copy of the list.
    std::vector<std::shared_ptr<HttpRequest>> due = _live;
    // Expires when a callback destroys the client; no member may be touched after that.
    const std::weak_ptr<int> alive = _lifetime;
    for (auto& request : due) {
        HttpRequest::Impl& impl = *request->_impl;
        if (impl.delivered) continue;

        // Read after the completion flag, so a completed request reports its final figures first.
        bool completed = false;
        {
            std::lock_guard lock(impl.mutex);
            completed = impl.completed;
        }
        const std::int64_t downloaded = impl.downloaded;
        // Reports only a changed figure, so several steps between two pumps become one call.
        if (impl.progress && downloaded != impl.reportedDownloaded) {
            impl.reportedDownloaded = downloaded;
            request->InvokeProgress(downloaded, impl.length);
            if (alive.expired()) return;
            if (impl.delivered) continue;
        }

        bool newFragments = false;
        {
            std::lock_guard lock(impl.mutex);
            // A status of 0 means nothing has been published yet; headers and status then appear
            // together.
            if (impl.statusKnown && impl.response.StatusCode == 0) {
                impl.response.StatusCode = impl.status;
                impl.response.Headers = impl.headers;
            }
            if (completed) {
                // The last bytes rarely fill a fragment, so what is left becomes a shorter last
                // one.
                if (!impl.current.empty()) {
                    impl.readyBytes += impl.current.size();
                    impl.ready.push_back(std::move(impl.current));
                    impl.current = HttpFragment();
                }
                impl.state = impl.completedState;
                impl.errorMessage = impl.completedError;
                impl.response.StatusCode = impl.status;
                impl.response.Headers = impl.headers;
                impl.response.Body = std::move(impl.body);
                impl.response.IsStreamFinished =
                    impl.completedState == HttpRequestState::Finished && impl.streamBody;
            } else {
                // However many fragments came since the last pump, they lead to one callback,
                // which should take them all.
                newFragments = impl.fragmentsMade != impl.fragmentsAnnounced;
                impl.fragmentsAnnounced = impl.fragmentsMade;
            }
        }
        if (completed) {
            // The request's lock is released by now, so the callback may call TakeFragments or
            // Abort, which take it.
            impl.delivered = true;
            impl.done.Set();
            request->Invoke();
        } else if (newFragments) {
            impl.state = HttpRequestState::Processing;
            request->Invoke();
        }
        if (alive.expired()) return;
    }
    // Works on the real list, so requests that callbacks sent during the loop stay in it.
    std::erase_if(_live, [](const auto& request) { return request->_impl->delivered; });
}

void HttpClient::PumpWith(FrameLoop& loop) {
    // The loop calls Pump for as long as the returned registration is kept; Detach drops it.
    _framePump = loop.AddFramePump([this] { Pump(); });
    _busyProbe = loop.AddOutsideWorkProbe([this] { return PendingCount() > 0; });
}

void HttpClient::Detach() {
    _framePump.Reset();
    _busyProbe.Reset();
}

void HttpClient::Wait(HttpRequest& request, const std::atomic<bool>* cancel) {
    std::uint64_t seen = 0;
    while (true) {
        // Delivers every live request, so callbacks of other requests may run during this wait
        // too.
        Pump();
        if (request.IsDone()) return;
        if (cancel != nullptr && *cancel) {
            request.Abort();
            return;
        }
        // Woken by the end of a transfer; the time limit only bounds how late a cancel is seen.
        std::unique_lock lock(_core->mutex);
        // A transfer that ends between Pump and this lock is not missed: with `seen` at 3 the
        // count is then 4, and the wait returns at once.
        _core->endedChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return _core->ended != seen; });
        seen = _core->ended;
    }
}

std::shared_ptr<HttpRequest> HttpClient::Perform(HttpRequestOptions options, HttpRequest::Callback callback,
                                                 HttpRequest::ProgressCallback progress,
                                                 const std::atomic<bool>* cancel) {
    // Kept here: a callback may destroy the client, and the transfer must leave the set first.
    const std::shared_ptr<Detail::HttpClientCore> core = _core;
    if (!core->here) {
        core->here.reset(curl_multi_init());
        if (!core->here) throw std::runtime_error("libcurl could not create a transfer set");
    }
    std::shared_ptr<HttpRequest> request = Make(std::move(options), std::move(callback), std::move(progress));
    HttpRequest::Impl& impl = *request->_impl;
    CURLM* multi = core->here.get();
    CURL* easy = impl.easy.Handle();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        // The failure takes the normal way through Pump, so the callback hears of it like any
        // other error.
        Complete(impl, CURLE_FAILED_INIT);
        Pump();
        return request;
    }
    const std::weak_ptr<int> alive = _lifetime;
    bool underWay = true;
    while (!request->IsDone()) {
        if (cancel != nullptr && *cancel) {
            request->Abort();
            break;
        }
        ResumeIfWanted(impl);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
            Complete(impl, message->data.result);
            curl_multi_remove_handle(multi, easy);
            underWay = false;
        }
        Pump();
        // The callbacks may have destroyed the client or aborted the request. The core and the
        // request are held by this function, so the handle can still be removed below.
        if (alive.expired() || impl.abortWanted) break;
        if (underWay && !request->IsDone()) {
            // The time limit bounds how late a cancel or a resume is noticed.
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(CANCEL_CHECK.count()), nullptr);
        }
    }
    // The handle must leave the set before the caller can drop the request and free it.
    if (underWay) curl_multi_remove_handle(multi, easy);
    return request;
}

std::size_t HttpClient::PendingCount() const {
    // Delivered requests can stay listed until the next Pump, so the size of the list would be too
    // high. A transfer that has ended but was not pumped still counts.
    return static_cast<std::size_t>(std::count_if(
        _live.begin(), _live.end(), [](const auto& request) { return !request->_impl->delivered; }));
}

} // namespace Engine
