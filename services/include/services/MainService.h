#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/FrameLoop.h"
#include "engine/Soap.h"
#include "engine/Event.h"

namespace TavoLark {

// The state a caller attaches to an asynchronous call; compared by identity. May be null.
using UserState = std::shared_ptr<void>;

// The outcome of one call as the SOAP client reports it: the returned values (result first,
// then the out values), or the error, or the cancellation.
struct InvokeCompletedEventArgs {
    std::vector<std::optional<std::string>> Results;
    std::exception_ptr Error;
    bool Cancelled = false;
    UserState State;
};

// The completion record of an event-based call.
class AsyncCompletedEventArgs {
public:
    AsyncCompletedEventArgs(std::exception_ptr error, bool cancelled, UserState userState)
        : _error(std::move(error)), _cancelled(cancelled), _userState(std::move(userState)) {}
    const std::exception_ptr& Error() const { return _error; }
    bool Cancelled() const { return _cancelled; }
    const UserState& State() const { return _userState; }

protected:
    // Raises the stored error, or Engine::SoapCancelled when the call was cancelled.
    void RaiseExceptionIfNecessary() const;

private:
    std::exception_ptr _error;
    bool _cancelled;
    UserState _userState;
};

// The records of the four operations: `results` holds the returned values; Result (and intout)
// raise the failure first when the call failed or was cancelled.
class CheckDBCompletedEventArgs : public AsyncCompletedEventArgs {
public:
    explicit CheckDBCompletedEventArgs(const InvokeCompletedEventArgs& completed)
        : AsyncCompletedEventArgs(completed.Error, completed.Cancelled, completed.State), results(completed.Results) {}
    std::string Result() const;
    std::vector<std::optional<std::string>> results;
};

class AlignCompletedEventArgs : public AsyncCompletedEventArgs {
public:
    explicit AlignCompletedEventArgs(const InvokeCompletedEventArgs& completed)
        : AsyncCompletedEventArgs(completed.Error, completed.Cancelled, completed.State), results(completed.Results) {}
    std::string Result() const;
    std::uint32_t intout() const;
    std::vector<std::optional<std::string>> results;
};

class GetImagesFromFotokeyCompletedEventArgs : public AsyncCompletedEventArgs {
public:
    explicit GetImagesFromFotokeyCompletedEventArgs(const InvokeCompletedEventArgs& completed)
        : AsyncCompletedEventArgs(completed.Error, completed.Cancelled, completed.State), results(completed.Results) {}
    std::string Result() const;
    std::vector<std::optional<std::string>> results;
};

class GetImageFromPhotowallCompletedEventArgs : public AsyncCompletedEventArgs {
public:
    explicit GetImageFromPhotowallCompletedEventArgs(const InvokeCompletedEventArgs& completed)
        : AsyncCompletedEventArgs(completed.Error, completed.Cancelled, completed.State), results(completed.Results) {}
    std::string Result() const;
    std::vector<std::optional<std::string>> results;
};

class MainService;

using CheckDBCompletedEventHandler = std::function<void(MainService& sender, const CheckDBCompletedEventArgs& e)>;
using AlignCompletedEventHandler = std::function<void(MainService& sender, const AlignCompletedEventArgs& e)>;
using GetImagesFromFotokeyCompletedEventHandler =
    std::function<void(MainService& sender, const GetImagesFromFotokeyCompletedEventArgs& e)>;
using GetImageFromPhotowallCompletedEventHandler =
    std::function<void(MainService& sender, const GetImageFromPhotowallCompletedEventArgs& e)>;

// A call of the begin/end form under way (or over).
class PendingCall {
public:
    bool IsCompleted() const;
    const UserState& AsyncState() const { return _asyncState; }
    // Blocks until the call is over.
    void Wait() const;

private:
    friend class MainService;
    explicit PendingCall(UserState asyncState) : _asyncState(std::move(asyncState)) {}
    mutable std::mutex _mutex;
    mutable std::condition_variable _over;
    bool _completed = false;
    InvokeCompletedEventArgs _outcome;
    UserState _asyncState;
};

using AsyncCallback = std::function<void(const std::shared_ptr<PendingCall>& call)>;

// The client proxy of the SOAP main service, binding "MainServiceSoap" (document/literal wrapped,
// SOAP 1.1). Endpoint: the scheme and host of Globals::RemotePhotowallUrl + "/MainService.asmx";
// namespace, time-out and reply limit: Globals::MainServiceNamespace, MainServiceTimeoutSeconds and
// MainServiceMaxReplyBytes, all taken
// when the proxy is made.
//
// Forms of each operation:
//  - synchronous: blocks the calling thread; transport failures and faults are raised
//    (Engine::SoapError, Engine::SoapFault);
//  - Begin…/End…: the call runs on a background thread, the callback runs there when it is over,
//    End… returns the result or raises the failure;
//  - …Async: runs on a background thread; the completion goes to the context of the call
//    (Engine::CompletionContext): made on a frame loop's thread, it is posted to that loop (delivered
//    by its pump), else it runs on the background thread. On…OperationCompleted then notifies the
//    operation's event, and does nothing without handlers.
// Destroying the proxy cancels the event-based calls under way, waits for every background call,
// and drops the completions still posted. A proxy is used by one caller at a time.
class MainService {
public:
    static constexpr const char* BINDING = "MainServiceSoap";
    static constexpr const char* PATH = "/MainService.asmx";

    MainService();
    ~MainService();
    MainService(const MainService&) = delete;
    MainService& operator=(const MainService&) = delete;

    const std::string& Url() const { return _soap.Endpoint(); }
    const Engine::SoapClient& Client() const { return _soap; }

    std::string CheckDB();
    std::string Align(const std::string& sparam, std::uint32_t iparam, std::uint32_t& intout);
    // A set `cancel` ends the call still waiting for its reply with Engine::SoapCancelled.
    std::string GetImagesFromFotokey(const std::string& fotokey, const std::string& autentication,
                                     const std::atomic<bool>* cancel = nullptr);
    // Also logs "photowall: ", "autentication: " and "result: " lines when Globals::IsDebug.
    std::string GetImageFromPhotowall(const std::string& photowall, const std::string& autentication,
                                      const std::atomic<bool>* cancel = nullptr);

    std::shared_ptr<PendingCall> BeginCheckDB(AsyncCallback callback, UserState asyncState);
    std::string EndCheckDB(const std::shared_ptr<PendingCall>& call);
    std::shared_ptr<PendingCall> BeginAlign(const std::string& sparam, std::uint32_t iparam, AsyncCallback callback,
                                            UserState asyncState);
    std::string EndAlign(const std::shared_ptr<PendingCall>& call, std::uint32_t& intout);
    std::shared_ptr<PendingCall> BeginGetImagesFromFotokey(const std::string& fotokey, const std::string& autentication,
                                                           AsyncCallback callback, UserState asyncState);
    std::string EndGetImagesFromFotokey(const std::shared_ptr<PendingCall>& call);
    std::shared_ptr<PendingCall> BeginGetImageFromPhotowall(const std::string& photowall,
                                                            const std::string& autentication, AsyncCallback callback,
                                                            UserState asyncState);
    std::string EndGetImageFromPhotowall(const std::shared_ptr<PendingCall>& call);

    // Event-based forms. A non-null user state must not be that of another event-based call under
    // way (std::invalid_argument).
    void CheckDBAsync();
    void CheckDBAsync(UserState userState);
    void AlignAsync(const std::string& sparam, std::uint32_t iparam);
    void AlignAsync(const std::string& sparam, std::uint32_t iparam, UserState userState);
    void GetImagesFromFotokeyAsync(const std::string& fotokey, const std::string& autentication);
    void GetImagesFromFotokeyAsync(const std::string& fotokey, const std::string& autentication, UserState userState);
    void GetImageFromPhotowallAsync(const std::string& photowall, const std::string& autentication);
    void GetImageFromPhotowallAsync(const std::string& photowall, const std::string& autentication,
                                    UserState userState);

    // Cancels the event-based call under way that was started with this user state; its
    // completion then reports Cancelled. No such call: nothing happens.
    void CancelAsync(const UserState& userState);

    Engine::Event<CheckDBCompletedEventHandler> CheckDBCompleted;
    Engine::Event<AlignCompletedEventHandler> AlignCompleted;
    Engine::Event<GetImagesFromFotokeyCompletedEventHandler> GetImagesFromFotokeyCompleted;
    Engine::Event<GetImageFromPhotowallCompletedEventHandler> GetImageFromPhotowallCompleted;

protected:
    void OnCheckDBOperationCompleted(const InvokeCompletedEventArgs& arg);
    void OnAlignOperationCompleted(const InvokeCompletedEventArgs& arg);
    void OnGetImagesFromFotokeyOperationCompleted(const InvokeCompletedEventArgs& arg);
    void OnGetImageFromPhotowallOperationCompleted(const InvokeCompletedEventArgs& arg);

private:
    using Completion = std::function<void(const InvokeCompletedEventArgs&)>;
    struct Background;

    std::vector<std::optional<std::string>> Invoke(const char* operation, std::vector<Engine::SoapParameter> parameters,
                                                   std::vector<std::string> returnNames,
                                                   const std::atomic<bool>* cancel = nullptr);
    std::shared_ptr<PendingCall> BeginInvoke(const char* operation, std::vector<Engine::SoapParameter> parameters,
                                             std::vector<std::string> returnNames, AsyncCallback callback,
                                             UserState asyncState);
    std::vector<std::optional<std::string>> EndInvoke(const std::shared_ptr<PendingCall>& call);
    void InvokeAsync(const char* operation, std::vector<Engine::SoapParameter> parameters,
                     std::vector<std::string> returnNames, const Completion& completion, UserState userState);
    void RunInBackground(std::function<void()> work);

    // Made on the first event-based call of each operation, kept for the proxy's life.
    Completion CheckDBOperationCompleted;
    Completion AlignOperationCompleted;
    Completion GetImagesFromFotokeyOperationCompleted;
    Completion GetImageFromPhotowallOperationCompleted;

    Engine::SoapClient _soap;
    std::shared_ptr<Background> _background;
};

} // namespace TavoLark
