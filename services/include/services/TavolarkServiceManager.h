#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Http.h"
#include "engine/Routine.h"
#include "engine/Event.h"

class Keepcard;

namespace Corvane::Tabula::Data {
class DB;
}

namespace TavoLark {

// How one keepcard check ended.
enum class KeepcardCheckOutcome {
    Found,        // the service knows the pass: KeepcardCheck::Found holds it
    NotKnown,     // the service answered 404: it does not know the pass
    NoConnection, // no answer: no connection, a time-out, a refused address, the request aborted
    ServerError,  // another status, or a reply that could not be read
    NotKept,      // a found-handler failed (the pass could not be kept on the device)
};

// The outcome of one keepcard check, with the keepcard when it was found.
struct KeepcardCheck {
    KeepcardCheckOutcome Outcome = KeepcardCheckOutcome::NoConnection;
    std::shared_ptr<Keepcard> Found;
};

// How far an image list read off the frame loop has come, shared by the screen that shows it and
// the worker that reads the list.
struct ImageListProgress {
    // Images of the list taken so far (stored, or found stored already).
    std::atomic<std::size_t> Read{0};
    // Images in the list; 0 until the reply has been read.
    std::atomic<std::size_t> Total{0};
    // Images of the list not stored: a code that is no file name, a bad image and every one after it.
    std::atomic<std::size_t> Refused{0};
    // Set by a screen that goes away: the call still waiting for its reply ends at once.
    std::atomic<bool> Cancel{false};
    // The codes of the list's images as stored (upper-cased), in list order, those stored before
    // included; read them only once the call has ended.
    std::vector<std::string> Codes;
};

// The client of the maker's photo services, a screen component reached through Instance:
//  - the keepcard check: a token from the REST service (Globals::RemoteTokenUrl), kept scrambled,
//    then the keepcard's information (Globals::RemoteFotokeyUrl + token/customer/code), turned into
//    a Keepcard record handed to OnKeepcardFound (not stored), or OnKeepcardError;
//  - the image lists of a keepcard code or a photowall code from the SOAP main service, every
//    listed image whose code has no Gallery row yet becoming a new row; a list is stored in one
//    connection and one transaction. The screens read them on the engine's worker (ReadImages…),
//    the synchronous forms block the calling thread.
// Every log line is written only when Globals::IsDebug. Main thread only, except ReadImages…'s work.
class TavolarkServiceManager : public Engine::Component {
public:
    using KeepcardFound = std::function<void(const Keepcard& keepcard)>;
    using KeepcardError = std::function<void()>;

    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{std::chrono::seconds(5)};
    static constexpr std::chrono::milliseconds TIMEOUT{std::chrono::seconds(10)};

    TavolarkServiceManager() = default;
    ~TavolarkServiceManager() override;

    // The registered instance; null when none.
    static TavolarkServiceManager* Instance();

    // The last token, scrambled (EncryptString); nullopt until the first token reply, "" after a
    // token reply that was not readable.
    std::optional<std::string> token;

    Engine::Event<KeepcardFound> OnKeepcardFound;
    Engine::Event<KeepcardError> OnKeepcardError;

    // The time-outs of the REST requests; tests shorten them.
    std::chrono::milliseconds ConnectTimeout = CONNECT_TIMEOUT;
    std::chrono::milliseconds Timeout = TIMEOUT;

    // Starts GetInfo as a routine of this component and returns at once; the outcome arrives as
    // a notification.
    void GetKeepcardInfoAsync(const std::string& customer, const std::string& code);
    // Runs a fresh check to its end (co_await it), notifying as GetKeepcardInfoAsync does; its
    // result is the outcome of this check's own request, whatever other checks run meanwhile. A
    // request that ends without a reply (aborted included) completes the task with NoConnection.
    // The task belongs to this component: its awaiter gets Engine::OwnerDestroyed when the
    // component goes meanwhile.
    Engine::Task<KeepcardCheck> GetKeepcardInfo(std::string customer, std::string code);
    // The routine of GetKeepcardInfo.
    Engine::Task<KeepcardCheck> CheckKeepcard(std::string customer, std::string code);
    // The token request, then the information request (GetKeepcardInfo without its result).
    Engine::Routine GetInfo(std::string customer, std::string code);
    // The token request.
    Engine::Routine GetToken();

    // The image list of a keepcard code / a photowall code into the Gallery table. A failure of the
    // SOAP call (Engine::SoapError, Engine::SoapFault) reaches the caller; a reply that cannot be
    // read ends the operation with the rows saved so far kept, and is logged.
    void GetImagesFromFotokey(const std::string& fotokey);
    void GetImagesFromPhotowall(const std::string& photowallcode);
    // The same calls, their replies and their ingest (same statements, same order, same rows), run
    // on the engine's worker over a connection of its own to the active database (DB::Twin), so
    // the frame loop goes on meanwhile: `progress` shows how far the list has come, and its Cancel
    // ends a call still waiting for its reply (SoapCancelled at the co_await; an ingest under way
    // runs to its end). A failure reaches the awaiter as with the synchronous forms. The result is
    // the number of images in the list.
    static Engine::Task<std::size_t> ReadImagesFromFotokey(std::string fotokey,
                                                           std::shared_ptr<ImageListProgress> progress);
    static Engine::Task<std::size_t> ReadImagesFromPhotowall(std::string photowallcode,
                                                             std::shared_ptr<ImageListProgress> progress);
    // An image list reply ("<response><success>true</success><images><image>…") into the Gallery
    // table, in one connection and one transaction; a reply that cannot be read or stored is logged
    // (the rows saved before the failure are kept).
    void StoreImages(const std::string& reply);
    // StoreImages into `db`, counting into `progress` (may be null). Any thread that owns `db`.
    static void StoreImages(const std::string& reply, const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                            ImageListProgress* progress);

    // Registers the component under the name "TavolarkServiceManager" for layouts.
    static void Register();

    // A customer or code as a path segment: every byte outside the unreserved characters, the
    // sub-delimiters, ":" and "@" written as %XX, and a segment "." or ".." as %2E or %2E%2E.
    static std::string PathSegment(std::string_view text);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::HttpClient& Client();
    Engine::HttpRequestOptions RequestTo(std::string url) const;
    // The request, or null (with the error line logged) when the client refuses its address.
    std::shared_ptr<Engine::HttpRequest> SendOrLog(Engine::HttpRequestOptions options,
                                                   Engine::HttpRequest::Callback callback);
    void OnTokenReply(Engine::HttpRequest& request);
    // Notifies the outcome and returns it.
    KeepcardCheck OnInfoReply(Engine::HttpRequest& request, const std::string& customer, const std::string& code);

    static TavolarkServiceManager* _tavolarkServiceManager;
    std::unique_ptr<Engine::HttpClient> _client;
};

} // namespace TavoLark
