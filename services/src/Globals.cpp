/*
 * Holds the program-wide settings and the two row counters as static members. ApplySettings fills
 * the settings from Engine::Settings; until it runs, the initial values here apply. UpdateCounters
 * sets the counters, using the counts begun by CountAhead when they still fit the active database
 * and counting directly otherwise, so calling CountAhead first is optional.
 */
#include "services/Globals.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Soap.h"
#include "storage/ActiveDB.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"
#include "storage/ReadAhead.h"

namespace TavoLark {

// A reference to the log's own switch: assigning IsDebug changes the logging at once, with no copy
// to keep in step.
bool& Globals::IsDebug = Engine::Log::DebugSwitch();
std::string Globals::PersistentDataPath;
std::string Globals::StreamingDataPath;
std::string Globals::QrDomain;
std::string Globals::RemoteImageBaseUrl;
std::string Globals::RemoteFrameBaseUrl;
std::string Globals::RemoteVideoBaseUrl;
std::string Globals::RemotePhotowallUrl;
std::string Globals::RemoteFotokeyUrl;
std::string Globals::RemoteTokenUrl;
std::string Globals::MainServiceNamespace = Globals::DEFAULT_MAIN_SERVICE_NAMESPACE;
double Globals::MainServiceTimeoutSeconds = 100;
std::uint64_t Globals::MaxIniFileBytes = Globals::DEFAULT_MAX_INI_FILE_BYTES;
std::size_t Globals::MainServiceMaxReplyBytes = Engine::SoapClient::MAX_REPLY_SIZE;
std::vector<std::string> Globals::QrParams;
std::vector<std::string> Globals::RetryFiles;
std::shared_ptr<Gallery> Globals::LastARFoto;
std::string Globals::FrameName;
std::string Globals::VideoName;
std::string Globals::TrailerName;
int Globals::TotKeepcard = 0;
int Globals::TotGallery = 0;
std::string Globals::GalleryKeepcard;

namespace {

constexpr const char* COUNT_KEEPCARDS = "SELECT code FROM Keepcard";
constexpr const char* COUNT_GALLERY = "SELECT ID FROM Gallery WHERE Deleted=0";

// The number of rows of the query's result, stepped through without building them, with the
// connection opened around it.
int CountRows(const std::shared_ptr<Corvane::Tabula::Data::DB>& db, const std::string& query) {
    Corvane::Tabula::Data::ConnectionScope connection(db);
    int rows = 0;
    connection->ReadRows(query, [&rows](const Corvane::Tabula::Data::QueryRow&) { ++rows; });
    connection.Close();
    return rows;
}

struct Counts {
    int keepcards = 0;
    int gallery = 0;
};

// The counts begun by CountAhead. Main thread.
Corvane::Tabula::Data::ReadAhead<Counts> countsAhead;

// Works only on the database it is given, not on ActiveDB::Db, because CountAhead hands it to
// ReadAhead together with that database.
Counts CountBoth(const std::shared_ptr<Corvane::Tabula::Data::DB>& db) {
    const int keepcards = CountRows(db, COUNT_KEEPCARDS);
    return {keepcards, CountRows(db, COUNT_GALLERY)};
}

// The counts begun ahead, when still true of ActiveDB::Db; they are taken either way.
std::optional<Counts> TakeCountsAhead() {
    using Corvane::Tabula::Data::ActiveDB;
    // The exchange leaves countsAhead empty, so one result is used at most once and the next
    // UpdateCounters counts afresh.
    const auto taken = std::exchange(countsAhead, {});
    // Counts begun for another database are dropped, as when ActiveDB::Db was replaced after
    // CountAhead.
    return taken.Of(ActiveDB::Db) ? taken.IfCurrent() : std::nullopt;
}

} // namespace

void Globals::UpdateCounters() {
    using Corvane::Tabula::Data::ActiveDB;
    if (const std::optional<Counts> counts = TakeCountsAhead()) {
        TotKeepcard = counts->keepcards;
        TotGallery = counts->gallery;
        return;
    }
    TotKeepcard = CountRows(ActiveDB::Db, COUNT_KEEPCARDS);
    TotGallery = CountRows(ActiveDB::Db, COUNT_GALLERY);
}

void Globals::CountAhead() {
    using Corvane::Tabula::Data::ActiveDB;
    // Cleared first, so that without an active database no earlier counts remain to be taken.
    countsAhead = {};
    if (ActiveDB::Db) countsAhead = {ActiveDB::Db, CountBoth};
}

void Globals::AwaitCountAhead() { countsAhead.Wait(); }

// The settings take effect one by one. MainServiceMaxReplyBytes is checked last, so when it
// throws, the ones before it are already in force.
void Globals::ApplySettings() {
    IsDebug = Engine::Settings::Flag("IsDebug", false);
    QrDomain = Engine::Settings::Text("QrDomain");
    RemoteImageBaseUrl = Engine::Settings::Text("RemoteImageBaseUrl");
    RemoteFrameBaseUrl = Engine::Settings::Text("RemoteFrameBaseUrl");
    RemoteVideoBaseUrl = Engine::Settings::Text("RemoteVideoBaseUrl");
    RemotePhotowallUrl = Engine::Settings::Text("RemotePhotowallUrl");
    RemoteFotokeyUrl = Engine::Settings::Text("RemoteFotokeyUrl");
    RemoteTokenUrl = Engine::Settings::Text("RemoteTokenUrl");
    MainServiceNamespace = Engine::Settings::Text("MainServiceNamespace", DEFAULT_MAIN_SERVICE_NAMESPACE);
    MainServiceTimeoutSeconds = Engine::Settings::Number("MainServiceTimeoutSeconds", 100);
    // The lower bound is applied before the conversion, since converting a negative double to an
    // unsigned type is undefined. Settings of 0 or -5 both give 1.
    MaxIniFileBytes = static_cast<std::uint64_t>(
        std::max(1.0, Engine::Settings::Number("MaxIniFileBytes", static_cast<double>(DEFAULT_MAX_INI_FILE_BYTES))));
    // Every picture from outside (downloads, camera frames, image targets) is held to it.
    Engine::SetDecodeBudget(static_cast<std::int64_t>(
        Engine::Settings::Number("MaxDecodedPixels", static_cast<double>(Engine::DEFAULT_DECODE_BUDGET))));
    const double maxReply =
        Engine::Settings::Number("MainServiceMaxReplyBytes", static_cast<double>(Engine::SoapClient::MAX_REPLY_SIZE));
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // upper bound keeps the value within a 64-bit size_t; 0.5 is refused and 1.5 becomes 1.
    if (!(maxReply >= 1 && maxReply <= 1e15)) {
        throw std::invalid_argument("The setting MainServiceMaxReplyBytes must be a number of bytes of at least 1");
    }
    MainServiceMaxReplyBytes = static_cast<std::size_t>(maxReply);
}

} // namespace TavoLark
