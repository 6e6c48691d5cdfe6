#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace PhotoService {

// A manifest that cannot be read or does not have the expected form; the message says where.
class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A keepcard the REST service knows. Absent values are left out of the information reply, so a
// test can serve a reply without "amount".
struct KeepcardEntry {
    std::string Customer;
    std::string Code;
    std::optional<std::string> Amount;     // e.g. "12" or "7.5"
    std::optional<std::string> Expiration; // YYYYMMDD
    std::string Success = "true";          // the reply's "success" text
};

// One image of an image list; every field is written as given, so a test can serve a
// non-numeric id. An absent Expired writes no "expired" child.
struct ImageEntry {
    std::string Code;
    std::string Id;
    std::string Creation;
    std::string Attraction;
    std::string Park;
    std::string ImagePath;
    std::optional<std::string> Expired;
};

struct ImageList {
    std::string Success = "true";
    std::vector<ImageEntry> Images;
};

// What a request can be made to suffer, for tests. The delay comes first, then the kind.
enum class FaultKind {
    None,        // only the delay, then the normal reply
    DropMidBody, // announces the whole body, sends half of it and closes the connection
    HtmlPage,    // status 200 with a web page ("<!DOCTYPE html>...") in place of the reply
    NotFound,    // status 404
    ServerError, // status 500
    NotXml,      // status 200 with a text that is not XML
    // What a hostile or broken server does:
    BadXml,      // status 200 with XML that stops in the middle of an element
    Doctype,     // status 200 with XML whose document type declares nested entities
    HugeBody,    // status 200 with a body of HUGE_BODY_SIZE bytes (XML that never closes), made as it is sent
    Trickle,     // the normal reply, TRICKLE_BYTES at a time with TRICKLE_PAUSE between them
    WrongLength, // the normal reply, whole, under a Content-Length twice its size, then the connection closes
    Crawl,       // the normal reply, CRAWL_BYTES at a time with CRAWL_PAUSE between them (a stalled server)
    ShortLength, // the first half of the normal reply under a Content-Length of that half: it looks whole
    Overlong,    // the whole normal reply under a Content-Length of its first half: more than announced
    Gzip,        // the normal reply gzip-compressed, "Content-Encoding: gzip" though none was asked for
    HugeIni,     // status 200 with HUGE_INI_SIZE bytes of "key=value" lines, made as they are sent
    Endless,     // status 200, a chunked XML reply of ENDLESS_BYTES every ENDLESS_PAUSE that never ends
};

inline constexpr std::size_t HUGE_BODY_SIZE = 80 * 1024 * 1024;
inline constexpr std::size_t TRICKLE_BYTES = 4;
inline constexpr std::chrono::milliseconds TRICKLE_PAUSE{250};
inline constexpr std::uint64_t HUGE_INI_SIZE = 1024ull * 1024 * 1024;
inline constexpr std::size_t ENDLESS_BYTES = 1;
inline constexpr std::chrono::milliseconds ENDLESS_PAUSE{250};
inline constexpr std::size_t CRAWL_BYTES = 1;
inline constexpr std::chrono::milliseconds CRAWL_PAUSE{500};

struct Fault {
    FaultKind Kind = FaultKind::None;
    std::chrono::milliseconds Delay{0};
};

// Applies to the requests whose path (as sent, before decoding) equals Path, or starts with it
// when Path ends in "*". Times < 0: every such request; otherwise that many (0: none), then it is
// spent.
struct FaultRule {
    std::string Path;
    Fault Effect;
    int Times = -1;
};

// A content folder: DIR/manifest.json and the files it names.
//
//     {
//       "keepcards": [ {"customer": "rossi", "code": "k7d2", "amount": 12, "expiration": "20271231"} ],
//       "fotokeys":   { "K7D2": {"success": "true", "images": [ {"code": "...", "id": "1", ...} ]} },
//       "photowalls": { "PW01": {"images": [ ... ]} },
//       "files": "files",
//       "videoHosts": { "1": "video1" },
//       "faults": [ {"path": "/rest/token", "kind": "notxml", "delayMs": 0, "times": 1} ]
//     }
//
// Image fields: "code", "id", "creation", "attraction", "park", "imagepath", "expired" (numbers are
// taken as their text). "files" is the folder served on the default host at "/"; "videoHosts" maps
// a number N to the folder served to requests for the host "videoN.<anything>". Fault kinds:
// "none", "drop", "html", "404", "500", "notxml", "badxml", "doctype", "huge", "trickle",
// "badlength", "crawl", "shortlength", "overlong", "gzip", "hugeini", "endless". Keepcards and image lists are matched without
// regard to letter case.
struct Content {
    std::filesystem::path Root;
    std::vector<KeepcardEntry> Keepcards;
    std::map<std::string, ImageList> Fotokeys;   // keys upper-cased
    std::map<std::string, ImageList> Photowalls; // keys upper-cased
    std::filesystem::path Files;                 // absolute; empty: no files served
    std::map<int, std::filesystem::path> VideoHosts;
    std::vector<FaultRule> Faults;

    static constexpr const char* MANIFEST = "manifest.json";

    // Reads DIR/manifest.json. Throws ContentError.
    static Content Load(const std::filesystem::path& folder);
    // Writes the manifest of this content into Root (folders as paths relative to Root).
    void Save() const;

    const KeepcardEntry* FindKeepcard(const std::string& customer, const std::string& code) const;
    const ImageList* FindFotokey(const std::string& code) const;
    const ImageList* FindPhotowall(const std::string& code) const;
};

} // namespace PhotoService
