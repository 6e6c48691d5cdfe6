#include "services/TavolarkServiceManager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "ImageListReader.h"
#include "engine/Ascii.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Worker.h"
#include "engine/Xml.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "helpers/DateTime.h"
#include "helpers/StringFunctions.h"
#include "records/Gallery.h"
#include "records/Keepcard.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/MainService.h"
#include "storage/ActiveDB.h"
#include "storage/Transaction.h"

namespace TavoLark {

namespace {

using Corvane::Helpers::DateTime;
using Corvane::Helpers::StringFunctions;
using Engine::HttpRequest;
using Engine::HttpRequestState;
using Engine::LogLevel;

constexpr const char* IMAGE_LIST_ERROR = "Il testo tornato dal server NON \xC3\xA8 un XML!";

// The current local date and time in the device culture's general form.
std::string Now() {
    return Corvane::Helpers::DateFormat::Format(DateTime::Now(), "G", Corvane::Helpers::Culture::Current());
}

std::string Elapsed(const DateTime& since) { return (DateTime::Now() - since).ToString(); }

// The whole text as a number, or a std::invalid_argument naming it.
template <class Number>
Number Parsed(std::string_view text, const char* what) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument(std::string("Not ") + what + ": \"" + std::string(text) + "\"");
    }
    return value;
}

// A floating-point number as the platform reads one whatever the culture: white space around it and
// one leading sign allowed ("+3.5", " 12 "); throws std::invalid_argument naming it otherwise.
double ParsedFloating(const std::string& text, const char* what) {
    const char* const space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    std::string number = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(space) - first + 1);
    if (number.size() > 1 && number[0] == '+' && number[1] != '-' && number[1] != '+') {
        number.erase(0, 1);
    }
    try {
        return Parsed<double>(number, what);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(std::string("Not ") + what + ": \"" + text + "\"");
    }
}

// The text of the first element of that name anywhere in the document; throws when there is none.
std::string FirstText(const pugi::xml_node& document, const char* name) {
    const pugi::xml_node element = Engine::FirstDescendant(document, name);
    if (!element) throw std::runtime_error(std::string("No \"") + name + "\" element");
    return Engine::InnerText(element);
}

// The texts (Engine::InnerText's) of the children of an image of a list, each child the first of its
// name, read in one pass. A child of text alone (the usual form) is read where the document holds
// it; valid while the document and this object are.
class ImageTexts {
public:
    // In the order of a list's image.
    enum Field { CODE, ID, CREATION, ATTRACTION, PARK, IMAGEPATH, EXPIRED, FIELDS };

    explicit ImageTexts(const pugi::xml_node& image) {
        static constexpr std::array<const char*, FIELDS> NAMES = {"code", "id",        "creation", "attraction",
                                                                  "park", "imagepath", "expired"};
        const auto named = [](const char* name, std::size_t index) {
            const char* expected = NAMES[index];
            for (; *expected != '\0'; ++name, ++expected) {
                if (*name != *expected) return false;
            }
            return *name == '\0';
        };
        std::size_t next = 0; // the field a list's image usually has next
        for (pugi::xml_node child = image.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            std::size_t index = next;
            if (index == FIELDS || !named(name, index)) {
                index = 0;
                while (index < FIELDS && !named(name, index)) ++index;
            }
            if (index == FIELDS || _texts[index]) continue;
            next = index + 1;
            if (child.first_child()) {
                _owned[index] = Engine::InnerText(child); // text beside other nodes
                _texts[index] = _owned[index];
            } else {
                _texts[index] = child.value();
            }
        }
    }
    ImageTexts(const ImageTexts&) = delete;
    ImageTexts& operator=(const ImageTexts&) = delete;

    // The text of a child an image must have; throws naming it when it has none.
    std::string_view Required(Field field, const char* name) const {
        if (!_texts[field]) throw std::runtime_error(std::string("No \"") + name + "\" child");
        return *_texts[field];
    }
    // The text of the child; empty when there is none.
    std::string_view Text(Field field) const { return _texts[field].value_or(std::string_view()); }

private:
    std::array<std::optional<std::string_view>, FIELDS> _texts;
    std::array<std::string, FIELDS> _owned;
};

// The lines both REST requests write for the final states other than a finished response.
void LogFailure(const HttpRequest& request, const std::string& timedOutLine) {
    switch (request.State()) {
    case HttpRequestState::Error:
        Engine::Log::Debug(LogLevel::Error, "Request Finished with Error! " +
                                   (request.ErrorMessage().empty() ? std::string("No Exception")
                                                                   : request.ErrorMessage() + "\n"));
        break;
    case HttpRequestState::Aborted: Engine::Log::Debug(LogLevel::Warning, "Request Aborted!"); break;
    case HttpRequestState::ConnectionTimedOut: Engine::Log::Debug(LogLevel::Error, "Connection Timed Out!"); break;
    case HttpRequestState::TimedOut: Engine::Log::Debug(LogLevel::Error, timedOutLine); break;
    default: break;
    }
}

} // namespace

TavolarkServiceManager* TavolarkServiceManager::_tavolarkServiceManager = nullptr;

TavolarkServiceManager::~TavolarkServiceManager() {
    if (_tavolarkServiceManager == this) _tavolarkServiceManager = nullptr;
}

TavolarkServiceManager* TavolarkServiceManager::Instance() { return _tavolarkServiceManager; }

void TavolarkServiceManager::Register() {
    Engine::ComponentRegistry::Add<TavolarkServiceManager>("TavolarkServiceManager");
}

void TavolarkServiceManager::Awake() {
    // A second live manager replaces the registered one, whose routines end; the registration is
    // never left empty while a manager lives.
    if (_tavolarkServiceManager != nullptr && _tavolarkServiceManager != this) {
        _tavolarkServiceManager->StopAllRoutines();
        _tavolarkServiceManager->_client.reset();
    }
    _tavolarkServiceManager = this;
}

void TavolarkServiceManager::OnDestroy() {
    if (_tavolarkServiceManager == this) _tavolarkServiceManager = nullptr;
}

Engine::HttpClient& TavolarkServiceManager::Client() {
    if (!_client) {
        _client = std::make_unique<Engine::HttpClient>();
        _client->PumpWith(Engine::FrameLoop::Current());
    }
    return *_client;
}

Engine::HttpRequestOptions TavolarkServiceManager::RequestTo(std::string url) const {
    Engine::HttpRequestOptions options;
    options.Url = std::move(url);
    options.ConnectTimeout = ConnectTimeout;
    options.Timeout = Timeout;
    options.DisableCache = true;
    return options;
}

std::string TavolarkServiceManager::PathSegment(std::string_view text) {
    // The HTTP client resolves "." and ".." segments, so a customer or code of dots alone would
    // move the request to another path.
    if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
    static constexpr std::string_view ALLOWED = "-._~!$&'()*+,;=:@";
    std::string segment;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80) {
            segment += c;
        } else if (ALLOWED.find(c) != std::string_view::npos) {
            segment += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            segment += escaped;
        }
    }
    return segment;
}

void TavolarkServiceManager::GetKeepcardInfoAsync(const std::string& customer, const std::string& code) {
    StartRoutine(GetInfo(customer, code));
}

std::shared_ptr<HttpRequest> TavolarkServiceManager::SendOrLog(Engine::HttpRequestOptions options,
                                                               HttpRequest::Callback callback) {
    try {
        return Client().Send(std::move(options), std::move(callback));
    } catch (const std::invalid_argument& error) {
        // An address the client refuses (not http or https) fails like a request with an error.
        Engine::Log::Debug(LogLevel::Error, std::string("Request Finished with Error! ") + error.what() + "\n");
        return nullptr;
    }
}

Engine::Routine TavolarkServiceManager::GetToken() {
    const DateTime started = DateTime::Now();
    Engine::Log::Debug(LogLevel::Info, "Request token! \n");
    auto request = SendOrLog(RequestTo(Globals::RemoteTokenUrl), [this](HttpRequest& reply) { OnTokenReply(reply); });
    Engine::Log::Debug(LogLevel::Info, "GET TOKEN: " + Elapsed(started));
    if (request) co_await *request;
}

void TavolarkServiceManager::OnTokenReply(HttpRequest& request) {
    if (request.State() != HttpRequestState::Finished) {
        LogFailure(request, "Processing the request Timed Out!" + Now());
        return;
    }
    if (!request.Response().IsSuccess()) {
        Engine::Log::Debug(LogLevel::Error, "Request Finished Unsucessfully!\n");
        return;
    }
    Engine::Log::Debug(LogLevel::Info, "Request Finished Successfully! \n");
    try {
        pugi::xml_document document;
        Engine::ParseXml(document, request.Response().Body);
        token = StringFunctions::EncryptString(FirstText(document, "value"));
    } catch (const std::exception&) {
        token = "";
        Engine::Log::Debug(LogLevel::Error, "Respnse is not an XML!\n");
    }
}

Engine::Routine TavolarkServiceManager::GetInfo(std::string customer, std::string code) {
    co_await CheckKeepcard(std::move(customer), std::move(code));
}

Engine::Task<KeepcardCheck> TavolarkServiceManager::GetKeepcardInfo(std::string customer, std::string code) {
    return Own(CheckKeepcard(std::move(customer), std::move(code)));
}

Engine::Task<KeepcardCheck> TavolarkServiceManager::CheckKeepcard(std::string customer, std::string code) {
    const DateTime started = DateTime::Now();
    co_await GetToken();
    Engine::Log::Debug(LogLevel::Info, "Request keepcard info!  - Code: " + code + "\n");
    const std::string url =
        Globals::RemoteFotokeyUrl + token.value_or("") + "/" + PathSegment(customer) + "/" + PathSegment(code);
    // This request's own outcome; it stays NoConnection when no reply is ever handed over.
    auto outcome = std::make_shared<KeepcardCheck>();
    auto request = SendOrLog(RequestTo(url), [this, outcome, customer, code](HttpRequest& reply) {
        *outcome = OnInfoReply(reply, customer, code);
    });
    Engine::Log::Debug(LogLevel::Info, "GET INFO: " + Elapsed(started));
    if (!request) {
        OnKeepcardError.Notify();
        co_return *outcome;
    }
    co_await *request;
    co_return *outcome;
}

KeepcardCheck TavolarkServiceManager::OnInfoReply(HttpRequest& request, const std::string& customer,
                                                  const std::string& code) {
    constexpr int NOT_FOUND = 404;
    if (request.State() != HttpRequestState::Finished) {
        LogFailure(request, "Processing the request Timed Out! " + Now() + " - " + code);
        OnKeepcardError.Notify();
        return {KeepcardCheckOutcome::NoConnection, nullptr};
    }
    if (!request.Response().IsSuccess()) {
        Engine::Log::Debug(LogLevel::Info, "Request Finished Unsucessfully! " + Now() + " - " + code + "\n");
        OnKeepcardError.Notify();
        return {request.Response().StatusCode == NOT_FOUND ? KeepcardCheckOutcome::NotKnown
                                                       : KeepcardCheckOutcome::ServerError,
                nullptr};
    }
    const std::string& body = request.Response().Body;
    Engine::Log::Debug(LogLevel::Info, "Request Finished Successfully!  - Code: " + code + "\n");
    // A server's text: escaped and cut, as every outside text in the log.
    Engine::Log::Debug(LogLevel::Info, "data: " + Engine::PrintableText(body) + "\n");
    const auto notReadable = [&](KeepcardCheckOutcome outcome) {
        Engine::Log::Debug(LogLevel::Error, "Response is not an XML! " + Now() + " - " + code + "\n");
        OnKeepcardError.Notify();
        return KeepcardCheck{outcome, nullptr};
    };
    auto keepcard = std::make_shared<Keepcard>(Corvane::Tabula::Data::ActiveDB::Db);
    try {
        pugi::xml_document document;
        Engine::ParseXml(document, body);
        const double amount = ParsedFloating(FirstText(document, "amount"), "an amount");
        const std::string expiration = FirstText(document, "expiration");
        const int year = Parsed<int>(StringFunctions::Left(expiration, 4), "a year");
        const int month = Parsed<int>(StringFunctions::Left(StringFunctions::Right(expiration, 4), 2), "a month");
        const int day = Parsed<int>(StringFunctions::Right(expiration, 2), "a day");
        keepcard->customer(customer);
        keepcard->code(code);
        keepcard->expiration(DateTime(year, month, day, 23, 59, 59));
        keepcard->credits(amount);
    } catch (const std::exception&) {
        return notReadable(KeepcardCheckOutcome::ServerError);
    }
    try {
        OnKeepcardFound.Notify(*keepcard);
    } catch (const std::exception&) {
        return notReadable(KeepcardCheckOutcome::NotKept);
    }
    return {KeepcardCheckOutcome::Found, std::move(keepcard)};
}

namespace {

// The calls of the two image lists, each into `db`.
void FetchFotokeyImages(const std::string& fotokey, const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                        ImageListProgress* progress) {
    Engine::Log::Debug(LogLevel::Info, "GetImages from fotokey! \n");
    const std::string digest = StringFunctions::CalculateAuthentication(fotokey);
    MainService service;
    const std::string reply = service.GetImagesFromFotokey(fotokey, digest, progress ? &progress->Cancel : nullptr);
    TavolarkServiceManager::StoreImages(reply, db, progress);
}

void FetchPhotowallImages(const std::string& photowallcode, const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                          ImageListProgress* progress) {
    Engine::Log::Debug(LogLevel::Info, "GetImages from photowall! \n");
    Engine::Log::Debug(LogLevel::Info, "photowallcode: " + photowallcode + "\n");
    const std::string digest = StringFunctions::CalculateAuthentication(photowallcode);
    MainService service;
    const std::string reply =
        service.GetImageFromPhotowall(photowallcode, digest, progress ? &progress->Cancel : nullptr);
    Engine::Log::Debug(LogLevel::Info, Engine::PrintableText(reply) + "\n");
    TavolarkServiceManager::StoreImages(reply, db, progress);
}

using FetchList = void (*)(const std::string&, const std::shared_ptr<Corvane::Tabula::Data::DB>&, ImageListProgress*);

// A fetch on the worker over a connection of its own.
Engine::Task<std::size_t> FetchOnWorker(FetchList fetch, std::string code, std::shared_ptr<ImageListProgress> progress) {
    const std::shared_ptr<Corvane::Tabula::Data::DB>& active = Corvane::Tabula::Data::ActiveDB::Db;
    std::shared_ptr<Corvane::Tabula::Data::DB> db = active ? active->Twin() : nullptr;
    if (!progress) progress = std::make_shared<ImageListProgress>();
    // Named before the co_await: a lambda temporary inside a co_await expression is miscompiled
    // (destroyed twice) by GCC 12.
    std::function<std::size_t()> work = [fetch, code = std::move(code), db = std::move(db), progress] {
        fetch(code, db, progress.get());
        return progress->Total.load();
    };
    co_return co_await Engine::RunOnWorker(std::move(work));
}

} // namespace

void TavolarkServiceManager::GetImagesFromFotokey(const std::string& fotokey) {
    FetchFotokeyImages(fotokey, Corvane::Tabula::Data::ActiveDB::Db, nullptr);
}

void TavolarkServiceManager::GetImagesFromPhotowall(const std::string& photowallcode) {
    FetchPhotowallImages(photowallcode, Corvane::Tabula::Data::ActiveDB::Db, nullptr);
}

Engine::Task<std::size_t> TavolarkServiceManager::ReadImagesFromFotokey(std::string fotokey,
                                                                       std::shared_ptr<ImageListProgress> progress) {
    return FetchOnWorker(&FetchFotokeyImages, std::move(fotokey), std::move(progress));
}

Engine::Task<std::size_t> TavolarkServiceManager::ReadImagesFromPhotowall(std::string photowallcode,
                                                                         std::shared_ptr<ImageListProgress> progress) {
    return FetchOnWorker(&FetchPhotowallImages, std::move(photowallcode), std::move(progress));
}

void TavolarkServiceManager::StoreImages(const std::string& reply) {
    StoreImages(reply, Corvane::Tabula::Data::ActiveDB::Db, nullptr);
}

void TavolarkServiceManager::StoreImages(const std::string& reply, const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                                         ImageListProgress* progress) {
    try {
        // The list is never a document whole: its images are read a run at a time.
        const ImageListReader list(reply);
        const pugi::xml_node response = list.Outline().child("response");
        const pugi::xml_node success = response.child("success");
        if (!success) throw std::runtime_error("No /response/success");
        if (Engine::InnerText(success) != "true") return;
        if (!db) throw std::runtime_error("Database not available");
        if (progress) progress->Total = list.Count();
        // The whole list in one connection and one transaction. The rows saved before a failure
        // are committed all the same, and the failure is then reported.
        Corvane::Tabula::Data::Transaction transaction(db);
        // One record for the list, cleared for each image: each is a new row.
        Gallery row(db);
        std::size_t index = 0;
        const auto refuse = [&](std::size_t count) {
            if (progress) progress->Refused.fetch_add(count, std::memory_order_relaxed);
        };
        try {
            list.ForEachImage([&](const pugi::xml_node& found) {
                ++index;
                if (progress) progress->Read.fetch_add(1, std::memory_order_relaxed);
                const ImageTexts image(found);
                const std::string code(image.Required(ImageTexts::CODE, "code"));
                // Rows are stored under the upper-cased code.
                std::string stored = Engine::Ascii::ToUpper(code);
                // The code names the photo's file: a row whose file could never be fetched is not stored.
                if (const std::string problem = FileManager::MediaFileNameProblem(stored + ".jpg"); !problem.empty()) {
                    Engine::Log::Error("Refused image " + std::to_string(index) + " of " + std::to_string(list.Count()) +
                                       " of the list, code \"" + Engine::PrintableText(code) + "\": " + problem);
                    refuse(1);
                    return;
                }
                // The upper-cased code is looked up too: a code listed in lower case would otherwise
                // be added again at every listing. A deleted row counts as found, and so does one
                // saved earlier in this list.
                if (progress) progress->Codes.push_back(stored);
                if (Gallery::GetIdByCode(db, code) || (stored != code && Gallery::GetIdByCode(db, stored))) {
                    return;
                }
                row.Clear();
                row.RemoteId(Parsed<std::int32_t>(image.Required(ImageTexts::ID, "id"), "an id"));
                row.Code(std::move(stored));
                row.Creation(std::string(image.Required(ImageTexts::CREATION, "creation")));
                row.Expired(image.Text(ImageTexts::EXPIRED) == "true" ? 1 : 0);
                row.Attraction(std::string(image.Required(ImageTexts::ATTRACTION, "attraction")));
                row.Park(std::string(image.Required(ImageTexts::PARK, "park")));
                row.ImagePath(std::string(image.Required(ImageTexts::IMAGEPATH, "imagepath")));
                row.Insert();
            });
        } catch (const std::exception& failure) {
            Engine::Log::Error("Image " + std::to_string(index) + " of " + std::to_string(list.Count()) +
                               " of the list is bad, it and the images after it are not stored: " +
                               Engine::PrintableText(failure.what()));
            refuse(list.Count() - index + 1);
            try {
                transaction.Commit();
            } catch (const std::exception&) {
                // Rolled back when the transaction goes; the first failure is the one reported.
            }
            throw;
        }
        transaction.Commit();
    } catch (const std::exception&) {
        Engine::Log::Debug(LogLevel::Error, IMAGE_LIST_ERROR);
    }
}

} // namespace TavoLark
