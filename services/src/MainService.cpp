/*
 * Calls a remote SOAP service's operations in three styles: synchronous, begin/end and
 * event-based. Whichever style is used, the SOAP client's Invoke gives back a list of optional
 * strings, in which index 0 is read as the result and, for Align, index 1 as the extra number. The
 * begin/end style keeps the outcome in a PendingCall until the End form collects it; the
 * event-based style hands it to a completion that raises the operation's event. Both run through
 * RunInBackground, whose count under the mutex of Background holds the destructor back until the
 * work has ended.
 */
#include "services/MainService.h"

#include <charconv>
#include <stdexcept>

#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/Worker.h"
#include "services/Globals.h"

namespace TavoLark {

namespace {

// The scheme and host (with its port) of an address: "http://h:1/a/b" -> "http://h:1".
std::string SchemeAndHost(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    return url.substr(0, url.find('/', scheme + 3));
}

// An index past the end and a value absent from the reply both read as "", so callers cannot tell
// a missing element from an empty one.
std::string TextOf(const std::vector<std::optional<std::string>>& results, std::size_t index) {
    return index < results.size() && results[index] ? *results[index] : std::string();
}

// A missing or empty value counts as 0; other text must be decimal digits from first to last. "12"
// gives 12, while "-1", " 12" and "4294967296" (one past the largest value) throw.
std::uint32_t UnsignedOf(const std::vector<std::optional<std::string>>& results, std::size_t index) {
    const std::string text = TextOf(results, index);
    if (text.empty()) return 0;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The error code covers text without leading digits and overflow. The end test is needed for
    // text such as "12x", where parsing stops after 12 and reports success.
    if (error != std::errc() || end != text.data() + text.size()) {
        throw Engine::SoapError("The reply holds an out value that is not an unsigned 32-bit integer: \"" + text + "\"");
    }
    return value;
}

const std::vector<std::string> CHECKDB_RETURNS = {"CheckDBResult"};
// The order matters: the Align forms read index 0 as the result and index 1 as intout.
const std::vector<std::string> ALIGN_RETURNS = {"AlignResult", "intout"};
const std::vector<std::string> FOTOKEY_RETURNS = {"GetImagesFromFotokeyResult"};
const std::vector<std::string> PHOTOWALL_RETURNS = {"GetImageFromPhotowallResult"};

} // namespace

// The accessors below call this before they read a value, so a failed or cancelled call throws
// instead of looking like an empty reply. The stored exception is rethrown with its own type, and
// it goes before the cancelled flag if both are set.
void AsyncCompletedEventArgs::RaiseExceptionIfNecessary() const {
    if (_error) std::rethrow_exception(_error);
    if (_cancelled) throw Engine::SoapCancelled();
}

std::string CheckDBCompletedEventArgs::Result() const {
    RaiseExceptionIfNecessary();
    return TextOf(results, 0);
}
std::string AlignCompletedEventArgs::Result() const {
    RaiseExceptionIfNecessary();
    return TextOf(results, 0);
}
// The text is converted at each reading, so a malformed number throws here, in the code that
// handles the event, and not in the background call.
std::uint32_t AlignCompletedEventArgs::intout() const {
    RaiseExceptionIfNecessary();
    return UnsignedOf(results, 1);
}
std::string GetImagesFromFotokeyCompletedEventArgs::Result() const {
    RaiseExceptionIfNecessary();
    return TextOf(results, 0);
}
std::string GetImageFromPhotowallCompletedEventArgs::Result() const {
    RaiseExceptionIfNecessary();
    return TextOf(results, 0);
}

// True means that the outcome is in place, since both are set under this lock. The callback of the
// call may still be running.
bool PendingCall::IsCompleted() const {
    std::lock_guard lock(_mutex);
    return _completed;
}

// The predicate makes this return at once for a call that is already over and go back to waiting
// after a spurious wake-up. There is no time limit here; the wait lasts as long as the call does.
void PendingCall::Wait() const {
    std::unique_lock lock(_mutex);
    _over.wait(lock, [this] { return _completed; });
}

// The background calls of one proxy: how many run (the destructor waits for them) and the
// event-based ones under way (for CancelAsync). Completions posted to a frame loop hold it weakly
// and are dropped once the proxy is gone.
struct MainService::Background {
    // The flag is shared with the background work, which passes it to the SOAP client. It also
    // identifies the entry, since several calls may have a null state.
    struct Cancellable {
        UserState state;
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    // Guards both the count and the list of pending calls.
    std::mutex mutex;
    std::condition_variable idle;
    // Counts begin/end and event-based calls alike, from before their work is started until that
    // work and what it captured are gone.
    int running = 0;
    // Begin/end calls have no entry here, so neither CancelAsync nor the destructor can ask them
    // to stop.
    std::vector<Cancellable> pending;
};

// Of the photo wall address only the scheme and host are used; its own path is replaced by PATH.
// The seconds are multiplied by 1000 before the cast, so that a fraction of a second would survive
// as milliseconds.
MainService::MainService()
    : _soap(SchemeAndHost(Globals::RemotePhotowallUrl) + PATH, Globals::MainServiceNamespace,
            std::chrono::milliseconds(static_cast<long long>(Globals::MainServiceTimeoutSeconds * 1000)),
            Globals::MainServiceMaxReplyBytes),
      _background(std::make_shared<Background>()) {}

// Asks the event-based calls to stop, then waits for every counted call, begin/end ones included,
// because their work uses the proxy through a plain pointer. It must not run inside a background
// call of the same proxy, such as a begin/end callback: that call is still counted and the wait
// would not end.
MainService::~MainService() {
    std::unique_lock lock(_background->mutex);
    for (auto& call : _background->pending) *call.cancel = true;
    // The wait gives up the mutex while it sleeps; the workers need it to remove their entries and
    // to lower the count.
    _background->idle.wait(lock, [this] { return _background->running == 0; });
}

// The synchronous forms go through here and block the calling thread. The background forms call
// the SOAP client directly from their own work.
std::vector<std::optional<std::string>> MainService::Invoke(const char* operation,
                                                            std::vector<Engine::SoapParameter> parameters,
                                                            std::vector<std::string> returnNames,
                                                            const std::atomic<bool>* cancel) {
    return _soap.Invoke(operation, parameters, returnNames, cancel);
}

void MainService::RunInBackground(std::function<void()> work) {
    {
        // Counted before the worker starts. If the work counted itself in, the destructor could
        // see 0 in between and let the proxy go while a call was about to use it.
        std::lock_guard lock(_background->mutex);
        ++_background->running;
    }
    // A plain pointer to Background is enough, since the proxy owns it and does not finish its
    // destructor before the count is 0. The lambda is mutable so that the work can be moved out of
    // its capture.
    Engine::StartOnWorker([background = _background.get(), work = std::move(work)]() mutable {
        // Counted out however the work ends; the proxy may go as soon as the count is 0.
        struct Finished {
            Background* background;
            ~Finished() {
                std::lock_guard lock(background->mutex);
                --background->running;
                // Notified while the mutex is still held: the destructor cannot return from its
                // wait before the lock is released, so the condition variable still exists at this
                // point.
                background->idle.notify_all();
            }
        } finished{background};
        // Gone before the count drops: what it holds (the proxy's completion) may point into the proxy.
        const std::function<void()> call = std::move(work);
        call();
    });
}

// The returned handle is shared with the work, which stores the outcome in it, marks it completed
// and then runs the callback on the worker's thread. The operation is kept as a bare pointer and
// must outlive the call; the Begin forms pass string literals.
std::shared_ptr<PendingCall> MainService::BeginInvoke(const char* operation, std::vector<Engine::SoapParameter> parameters,
                                                      std::vector<std::string> returnNames, AsyncCallback callback,
                                                      UserState asyncState) {
    std::shared_ptr<PendingCall> call(new PendingCall(std::move(asyncState)));
    RunInBackground([this, call, operation, parameters = std::move(parameters), returnNames = std::move(returnNames),
                     callback = std::move(callback)] {
        InvokeCompletedEventArgs outcome;
        try {
            // No cancel flag is passed, so CancelAsync has no hold on this call.
            outcome.Results = _soap.Invoke(operation, parameters, returnNames);
        } catch (...) {
            // Kept with its type, for EndInvoke to rethrow on the thread that asks for the result.
            outcome.Error = std::current_exception();
        }
        {
            // Outcome and flag change under one lock, so a waiter that sees the flag also finds
            // the whole outcome.
            std::lock_guard lock(call->_mutex);
            call->_outcome = std::move(outcome);
            call->_completed = true;
        }
        call->_over.notify_all();
        // Run after the call is marked completed, so that the callback may use the End form.
        // Before that, its EndInvoke would wait for the very thread it runs on.
        if (callback) {
            try {
                callback(call);
            } catch (const std::exception& error) {
                // The outcome is stored by now, so a failing callback is logged and does not
                // change what EndInvoke returns.
                Engine::Log::Error("A SOAP completion callback failed: " + Engine::PrintableText(error.what()));
            }
        }
    });
    return call;
}

// Blocks until the call is over, then returns a copy of the results or rethrows the call's
// exception. The outcome stays in the handle, so a second call gives the same answer. A null
// handle is refused.
std::vector<std::optional<std::string>> MainService::EndInvoke(const std::shared_ptr<PendingCall>& call) {
    if (!call) throw std::invalid_argument("No pending call was given");
    call->Wait();
    std::lock_guard lock(call->_mutex);
    if (call->_outcome.Error) std::rethrow_exception(call->_outcome.Error);
    return call->_outcome.Results;
}

// Registers the call, runs it on a worker, takes it off the list and then passes the outcome to
// the completion as results, a cancellation or an error. A non-null user state must differ from
// those of the calls under way; a duplicate throws to the caller before anything is started. Calls
// with a null state may overlap freely.
void MainService::InvokeAsync(const char* operation, std::vector<Engine::SoapParameter> parameters,
                              std::vector<std::string> returnNames, const Completion& completion, UserState userState) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The context current at the call: the frame loop's when made on its thread.
    const Engine::CompletionContext context = Engine::CompletionContext::Current();
    {
        // The check for a duplicate and the entry are made under one lock, so two threads cannot
        // both get in with the same state.
        std::lock_guard lock(_background->mutex);
        if (userState) {
            for (const auto& call : _background->pending) {
                if (call.state == userState) {
                    throw std::invalid_argument("The user state is already that of a call under way");
                }
            }
        }
        // Calls without a state are entered too, so that the destructor can cancel them.
        _background->pending.push_back({userState, cancel});
    }
    // The plain pointer to the proxy is good while the work runs, because the destructor waits for
    // it. A posted completion is not counted, which is why it gets the weak pointer as well.
    RunInBackground([this, operation, parameters = std::move(parameters), returnNames = std::move(returnNames),
                     completion, userState = std::move(userState), cancel, context,
                     proxy = std::weak_ptr<Background>(_background)] {
        InvokeCompletedEventArgs outcome;
        outcome.State = userState;
        try {
            outcome.Results = _soap.Invoke(operation, parameters, returnNames, cancel.get());
        } catch (const Engine::SoapCancelled&) {
            // Caught ahead of the general handler, so a cancelled call is reported as cancelled
            // and not as an error.
            outcome.Cancelled = true;
        } catch (...) {
            outcome.Error = std::current_exception();
        }
        {
            // Taken off the list before the completion runs, so that a handler may start a new
            // call with the same user state without being refused as a duplicate.
            std::lock_guard lock(_background->mutex);
            // Matched by flag and not by state: the flag belongs to this call alone, while null
            // states repeat.
            std::erase_if(_background->pending, [&](const auto& call) { return call.cancel == cancel; });
        }
        // Without a frame loop the completion runs here, on the worker, and is still part of the
        // counted work, so the destructor waits for the handlers too.
        if (!context.IsLoop()) {
            completion(outcome);
            return;
        }
        // The lock is a test and is let go before the completion runs, so it does not keep the
        // proxy alive. This relies on the proxy being destroyed on the loop's own thread, where it
        // cannot happen in the middle of a handler.
        context.Post([proxy, completion, outcome] {
            if (proxy.lock()) completion(outcome);
        });
    });
}

// Sets the flag of the calls with an equal state and returns without waiting; a null state matches
// the calls made without one. A cancelled call still raises its completed event, and one that ends
// before the flag is noticed completes as usual. An unknown state does nothing.
void MainService::CancelAsync(const UserState& userState) {
    std::lock_guard lock(_background->mutex);
    for (auto& call : _background->pending) {
        if (call.state == userState) *call.cancel = true;
    }
}

// Synchronous forms.

std::string MainService::CheckDB() { return TextOf(Invoke("CheckDB", {}, CHECKDB_RETURNS), 0); }

// The caller's intout is assigned after the call and the conversion have succeeded, so an
// exception leaves it as it was.
std::string MainService::Align(const std::string& sparam, std::uint32_t iparam, std::uint32_t& intout) {
    const auto results = Invoke("Align", {{"sparam", sparam}, {"iparam", std::to_string(iparam)}}, ALIGN_RETURNS);
    intout = UnsignedOf(results, 1);
    return TextOf(results, 0);
}

// The flag is passed on as a pointer and has to live until the call returns.
std::string MainService::GetImagesFromFotokey(const std::string& fotokey, const std::string& autentication,
                                              const std::atomic<bool>* cancel) {
    return TextOf(Invoke("GetImagesFromFotokey", {{"fotokey", fotokey}, {"autentication", autentication}},
                         FOTOKEY_RETURNS, cancel),
                  0);
}

std::string MainService::GetImageFromPhotowall(const std::string& photowall, const std::string& autentication,
                                               const std::atomic<bool>* cancel) {
    Engine::Log::Debug(Engine::LogLevel::Info, "photowall: " + photowall);
    Engine::Log::Debug(Engine::LogLevel::Info, "autentication: " + autentication);
    const std::string result = TextOf(
        Invoke("GetImageFromPhotowall", {{"photowall", photowall}, {"autentication", autentication}}, PHOTOWALL_RETURNS,
               cancel),
        0);
    // The cleaned-up text is for the log; the caller gets the result as it came.
    Engine::Log::Debug(Engine::LogLevel::Info, "result: " + Engine::PrintableText(result));
    return result;
}

// Begin/end forms.

std::shared_ptr<PendingCall> MainService::BeginCheckDB(AsyncCallback callback, UserState asyncState) {
    // An empty parameter list is sent, and the reply is later collected with EndCheckDB.
    return BeginInvoke("CheckDB", {}, CHECKDB_RETURNS, std::move(callback), std::move(asyncState));
}
// Needs the handle of its own Begin form; which operation a handle belongs to is not checked here.
std::string MainService::EndCheckDB(const std::shared_ptr<PendingCall>& call) { return TextOf(EndInvoke(call), 0); }

std::shared_ptr<PendingCall> MainService::BeginAlign(const std::string& sparam, std::uint32_t iparam,
                                                     AsyncCallback callback, UserState asyncState) {
    return BeginInvoke("Align", {{"sparam", sparam}, {"iparam", std::to_string(iparam)}}, ALIGN_RETURNS,
                       std::move(callback), std::move(asyncState));
}
// Both values are taken from one EndInvoke. As in Align, intout stays untouched if the call failed
// or its number is malformed.
std::string MainService::EndAlign(const std::shared_ptr<PendingCall>& call, std::uint32_t& intout) {
    const auto results = EndInvoke(call);
    intout = UnsignedOf(results, 1);
    return TextOf(results, 0);
}

std::shared_ptr<PendingCall> MainService::BeginGetImagesFromFotokey(const std::string& fotokey,
                                                                    const std::string& autentication,
                                                                    AsyncCallback callback, UserState asyncState) {
    return BeginInvoke("GetImagesFromFotokey", {{"fotokey", fotokey}, {"autentication", autentication}},
                       FOTOKEY_RETURNS, std::move(callback), std::move(asyncState));
}
std::string MainService::EndGetImagesFromFotokey(const std::shared_ptr<PendingCall>& call) {
    return TextOf(EndInvoke(call), 0);
}

std::shared_ptr<PendingCall> MainService::BeginGetImageFromPhotowall(const std::string& photowall,
                                                                     const std::string& autentication,
                                                                     AsyncCallback callback, UserState asyncState) {
    return BeginInvoke("GetImageFromPhotowall", {{"photowall", photowall}, {"autentication", autentication}},
                       PHOTOWALL_RETURNS, std::move(callback), std::move(asyncState));
}
std::string MainService::EndGetImageFromPhotowall(const std::shared_ptr<PendingCall>& call) {
    return TextOf(EndInvoke(call), 0);
}

// Event-based forms.

void MainService::CheckDBAsync() { CheckDBAsync(nullptr); }
// The completion is made on first use and kept for later calls. The member is set without a lock,
// so first calls must not be made from two threads at once.
void MainService::CheckDBAsync(UserState userState) {
    if (!CheckDBOperationCompleted) {
        CheckDBOperationCompleted = [this](const InvokeCompletedEventArgs& arg) { OnCheckDBOperationCompleted(arg); };
    }
    InvokeAsync("CheckDB", {}, CHECKDB_RETURNS, CheckDBOperationCompleted, std::move(userState));
}

void MainService::AlignAsync(const std::string& sparam, std::uint32_t iparam) { AlignAsync(sparam, iparam, nullptr); }
// Same pattern as CheckDBAsync: the completion is made once, and InvokeAsync copies it into each
// call's work.
void MainService::AlignAsync(const std::string& sparam, std::uint32_t iparam, UserState userState) {
    if (!AlignOperationCompleted) {
        AlignOperationCompleted = [this](const InvokeCompletedEventArgs& arg) { OnAlignOperationCompleted(arg); };
    }
    InvokeAsync("Align", {{"sparam", sparam}, {"iparam", std::to_string(iparam)}}, ALIGN_RETURNS,
                AlignOperationCompleted, std::move(userState));
}

// Without a state the call skips the duplicate check, but it cannot be told apart from other such
// calls by CancelAsync.
void MainService::GetImagesFromFotokeyAsync(const std::string& fotokey, const std::string& autentication) {
    GetImagesFromFotokeyAsync(fotokey, autentication, nullptr);
}
void MainService::GetImagesFromFotokeyAsync(const std::string& fotokey, const std::string& autentication,
                                            UserState userState) {
    if (!GetImagesFromFotokeyOperationCompleted) {
        GetImagesFromFotokeyOperationCompleted = [this](const InvokeCompletedEventArgs& arg) {
            OnGetImagesFromFotokeyOperationCompleted(arg);
        };
    }
    InvokeAsync("GetImagesFromFotokey", {{"fotokey", fotokey}, {"autentication", autentication}}, FOTOKEY_RETURNS,
                GetImagesFromFotokeyOperationCompleted, std::move(userState));
}

void MainService::GetImageFromPhotowallAsync(const std::string& photowall, const std::string& autentication) {
    GetImageFromPhotowallAsync(photowall, autentication, nullptr);
}
void MainService::GetImageFromPhotowallAsync(const std::string& photowall, const std::string& autentication,
                                             UserState userState) {
    if (!GetImageFromPhotowallOperationCompleted) {
        GetImageFromPhotowallOperationCompleted = [this](const InvokeCompletedEventArgs& arg) {
            OnGetImageFromPhotowallOperationCompleted(arg);
        };
    }
    InvokeAsync("GetImageFromPhotowall", {{"photowall", photowall}, {"autentication", autentication}},
                PHOTOWALL_RETURNS, GetImageFromPhotowallOperationCompleted, std::move(userState));
}

// Runs on the frame loop or on the worker, as InvokeAsync decided. With no subscriber the outcome
// is dropped, its error included.
void MainService::OnCheckDBOperationCompleted(const InvokeCompletedEventArgs& arg) {
    if (CheckDBCompleted.Empty()) return;
    CheckDBCompleted.Notify(*this, CheckDBCompletedEventArgs(arg));
}
// The intout text is still unconverted here; the handler's call of intout does that.
void MainService::OnAlignOperationCompleted(const InvokeCompletedEventArgs& arg) {
    if (AlignCompleted.Empty()) return;
    AlignCompleted.Notify(*this, AlignCompletedEventArgs(arg));
}
void MainService::OnGetImagesFromFotokeyOperationCompleted(const InvokeCompletedEventArgs& arg) {
    if (GetImagesFromFotokeyCompleted.Empty()) return;
    GetImagesFromFotokeyCompleted.Notify(*this, GetImagesFromFotokeyCompletedEventArgs(arg));
}
void MainService::OnGetImageFromPhotowallOperationCompleted(const InvokeCompletedEventArgs& arg) {
    if (GetImageFromPhotowallCompleted.Empty()) return;
    GetImageFromPhotowallCompleted.Notify(*this, GetImageFromPhotowallCompletedEventArgs(arg));
}

} // namespace TavoLark
