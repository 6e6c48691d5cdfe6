#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Gallery;

namespace TavoLark {

// The application-wide state the screens share while the application runs. Nothing here is saved:
// what survives a restart lives in the preferences and the database. Main thread only.
class Globals {
public:
    static constexpr const char* DEFAULT_MAIN_SERVICE_NAMESPACE = "http://tavolark.example/MainService/";

    // Extra log lines: the engine's debug switch (Engine::Log::DebugSwitch), set from the setting
    // "IsDebug" (true or false, default false), which tavolark's --debug turns on.
    static bool& IsDebug;

    // The media folder: the private folder + "/Images/", ending in "/".
    static std::string PersistentDataPath;
    // The read-only installation folder.
    static std::string StreamingDataPath;

    // Server settings, read from the installation's settings by ApplySettings.
    static std::string QrDomain;
    static std::string RemoteImageBaseUrl;
    static std::string RemoteFrameBaseUrl;
    static std::string RemoteVideoBaseUrl;
    static std::string RemotePhotowallUrl;
    static std::string RemoteFotokeyUrl;
    // The token endpoint of the keepcard REST service (same service as RemoteFotokeyUrl, path
    // "/rest/token").
    static std::string RemoteTokenUrl;
    // The service namespace URI of the SOAP main service and the time-out of its calls.
    static std::string MainServiceNamespace;
    static double MainServiceTimeoutSeconds;
    // The most bytes of a downloaded INI file (setting "MaxIniFileBytes").
    static constexpr std::uint64_t DEFAULT_MAX_INI_FILE_BYTES = 64 * 1024;
    static std::uint64_t MaxIniFileBytes;
    // The largest reply body of a main service call (a longer one is refused with a clear error).
    static std::size_t MainServiceMaxReplyBytes;

    // The parameters of the last QR code read; empty until one is read.
    static std::vector<std::string> QrParams;
    static std::shared_ptr<Gallery> LastARFoto;
    static std::string FrameName;
    static std::string VideoName;
    static std::string TrailerName;

    // The media files a keepcard page's retry asks the next "LoadKeepcard" run to fetch, alone (no
    // keepcard check, no image list); the run takes and clears them.
    static std::vector<std::string> RetryFiles;

    static int TotKeepcard;
    static int TotGallery;
    // The keepcard code whose photos the gallery shows (its PhotoFile rows); empty for every photo.
    // Set before opening the gallery, which takes it (and clears it) when it starts.
    static std::string GalleryKeepcard;

    // Recounts TotKeepcard (rows of "Keepcard") and TotGallery (rows of "Gallery" not marked
    // deleted) on ActiveDB::Db, opening and closing it around each query. Errors are not caught: a
    // database error reaches the caller, and a counter not yet recounted keeps its value. Throws
    // Corvane::Tabula::Data::NullReferenceError "Database not available" when there is no database.
    // Takes the counts begun by CountAhead, when they were made on ActiveDB::Db as it is and nothing
    // was written through any connection since they began (DB::WritesSoFar); else counts here.
    static void UpdateCounters();
    // Begins the same counts on a worker over a connection of its own (ActiveDB::Db's twin), for
    // the next UpdateCounters; nothing without a database. AwaitCountAhead waits until they have
    // ended (for a frame that must not run while they do).
    static void CountAhead();
    static void AwaitCountAhead();

    // Takes IsDebug and the server addresses from Engine::Settings, under the fields' own names; an
    // absent setting leaves the address empty (and IsDebug false). MainServiceNamespace, MainServiceTimeoutSeconds and
    // MainServiceMaxReplyBytes fall back to DEFAULT_MAIN_SERVICE_NAMESPACE, 100 seconds and
    // Engine::SoapClient::MAX_REPLY_SIZE; a reply limit below 1 is refused (std::invalid_argument).
    static void ApplySettings();
};

} // namespace TavoLark
