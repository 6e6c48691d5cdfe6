#include "photoservice/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <pugixml.hpp>
#include <sstream>

#include "engine/Ascii.h"
#include "engine/Files.h"
#include "MainServiceEndpoint.h"
#include "helpers/StringFunctions.h"

namespace PhotoService {

namespace {

// Why the port cannot be bound: the system's own answer to a bind as the server makes it (the
// HTTP library keeps it to itself).
std::string BindFailureReason(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return std::strerror(errno);
    const int yes = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(probe);
    return bound ? "reason unknown" : std::strerror(error);
}


namespace fs = std::filesystem;

constexpr std::string_view TOKEN_PATH = "/rest/token";
constexpr std::string_view INFO_PREFIX = "/rest/info/";
constexpr std::string_view SOAP_PATH = "/MainService.asmx";
constexpr std::size_t TOKEN_LENGTH = 20;
// Bounds the memory for tokens: the 10001st issue removes the oldest entry.
constexpr std::size_t TOKENS_KEPT = 10000;
// Upper limit for one piece of a streamed body, and for the read buffer of a file.
constexpr std::size_t FILE_CHUNK = 1024 * 1024;

constexpr const char* HTML_PAGE =
    "<!DOCTYPE html>\n<html><head><title>Service unavailable</title></head>"
    "<body><h1>The service is under maintenance</h1></body></html>\n";
constexpr const char* NOT_XML = "Service temporarily unavailable, please retry later.\n";
// Ends inside the value element, so the root is never closed and a parser must reject it.
constexpr const char* BAD_XML = "<?xml version=\"1.0\"?><response><success>true</success><value>K7D2";
// Entities that would grow to about 3 GB if they were expanded.
constexpr const char* DOCTYPE_XML =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE response [\n"
    "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
    "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
    "]>\n<response><success>true</success><value>&e;</value><amount>&e;</amount>"
    "<expiration>20301231</expiration><images><image><code>&e;</code></image></images></response>\n";
// The filler that follows contains no markup, so the value element opened here is never closed.
constexpr std::string_view HUGE_BODY_START = "<?xml version=\"1.0\"?><response><success>true</success><value>";

// Returns nullopt for a "%" without two hex digits after it. A plus sign stays a plus sign, since
// this decodes paths and not form data.
std::optional<std::string> PercentDecoded(std::string_view segment) {
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded += segment[i];
            continue;
        }
        // Both digits must lie inside the segment: for "%4", i + 2 is 2 and equals the size, so it
        // is refused before anything past the end is read.
        if (i + 2 >= segment.size() || !std::isxdigit(static_cast<unsigned char>(segment[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(segment[i + 2]))) {
            return std::nullopt;
        }
        // The digits were checked above, so stoi cannot throw here; "20" gives 32, a space.
        decoded += static_cast<char>(std::stoi(std::string(segment.substr(i + 1, 2)), nullptr, 16));
        // Skips the two digits; the loop's own increment skips the percent sign.
        i += 2;
    }
    return decoded;
}

// "a/b%20c/" -> {"a", "b c", ""}; nullopt for a broken percent-escape.
std::optional<std::vector<std::string>> Segments(std::string_view path) {
    std::vector<std::string> segments;
    while (true) {
        const auto slash = path.find('/');
        // Splitting comes before decoding, so an escaped slash (%2F) stays inside its segment and
        // does not start a new one.
        auto decoded = PercentDecoded(path.substr(0, slash));
        if (!decoded) return std::nullopt;
        segments.push_back(std::move(*decoded));
        // Leaving only after the push gives a trailing slash its empty last segment, and an empty
        // path one empty segment.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// The file below `root` that the path names, or nullopt. Segments are names, never "." or "..",
// and the file found (links resolved) must still lie below the root.
std::optional<fs::path> FileBelow(const fs::path& root, std::string_view path) {
    if (root.empty() || path.empty() || path.front() != '/') return std::nullopt;
    auto segments = Segments(path.substr(1));
    if (!segments) return std::nullopt;
    fs::path file = root;
    for (const auto& segment : *segments) {
        // The check sees the decoded name, so "%2e%2e" is judged as "..". An empty segment, as
        // from a double slash, is put to the same check.
        if (!Engine::IsPlainFileName(segment)) {
            return std::nullopt;
        }
        file /= segment;
    }
    std::error_code error;
    // Resolves links and needs the file to exist; with the error code a missing file becomes
    // nullopt instead of an exception.
    const fs::path real = fs::canonical(file, error);
    if (error) return std::nullopt;
    // The root is resolved as well, since it may itself lie behind a link and would then not match
    // the resolved file.
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return std::nullopt;
    // Compares whole path components, so a root /data/files does not accept /data/files2/a.jpg,
    // which a comparison of text prefixes would. All components of the root must have matched.
    auto [rootEnd, realAt] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    if (rootEnd != realRoot.end() || !fs::is_regular_file(real, error)) return std::nullopt;
    return real;
}

// Goes by the extension alone, in any case, and falls back to a generic binary type.
std::string ContentTypeOf(const fs::path& file) {
    const std::string extension = Engine::Ascii::ToLower(file.extension().string());
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    if (extension == ".mp4") return "video/mp4";
    if (extension == ".ini" || extension == ".txt") return "text/plain; charset=utf-8";
    if (extension == ".xml") return "text/xml; charset=utf-8";
    return "application/octet-stream";
}

// The number N of a host "videoN.<domain>[:port]", or nullopt for any other host.
std::optional<int> VideoHostNumber(std::string_view host) {
    // Keeps the part before the first dot: "video12.local:8080" becomes "video12". Without a dot
    // the port stays attached, and the digit test below then refuses the host.
    host = host.substr(0, host.find('.'));
    // Needs at least one character after "video", so the bare word is not a video host.
    if (host.size() <= 5 || !Engine::Ascii::EqualsNoCase(host.substr(0, 5), "video")) return std::nullopt;
    host.remove_prefix(5);
    // At most six digits, which keeps stoi within the range of int. Leading zeros are accepted, so
    // "video007" is host 7.
    if (host.size() > 6 || !std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::stoi(std::string(host));
}

std::string FaultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None: return "delay";
    case FaultKind::DropMidBody: return "drop";
    case FaultKind::HtmlPage: return "html";
    case FaultKind::NotFound: return "404";
    case FaultKind::ServerError: return "500";
    case FaultKind::NotXml: return "notxml";
    case FaultKind::BadXml: return "badxml";
    case FaultKind::Doctype: return "doctype";
    case FaultKind::HugeBody: return "huge";
    case FaultKind::Trickle: return "trickle";
    case FaultKind::WrongLength: return "badlength";
    case FaultKind::Crawl: return "crawl";
    case FaultKind::ShortLength: return "shortlength";
    case FaultKind::Overlong: return "overlong";
    case FaultKind::Gzip: return "gzip";
    case FaultKind::HugeIni: return "hugeini";
    case FaultKind::Endless: return "endless";
    }
    return "none";
}

bool Matches(const FaultRule& rule, std::string_view path) {
    if (!rule.Path.empty() && rule.Path.back() == '*') {
        return path.substr(0, rule.Path.size() - 1) == std::string_view(rule.Path).substr(0, rule.Path.size() - 1);
    }
    return path == rule.Path;
}

// Sole owner of an open descriptor. Copying is disabled because two owners would close the same
// number twice, and the second close could hit a file opened since.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// What one request gets: a text reply or a file, possibly cut short.
struct Answer {
    Reply reply;
    // When set, the body comes from this file and reply.Body is empty; status and content type
    // still come from the reply.
    std::optional<fs::path> file;
};

} // namespace

// Returns the first header of that name in any case. A missing header and an empty one both give
// an empty string.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (Engine::Ascii::EqualsNoCase(key, name)) return value;
    }
    return "";
}

// State shared between the threads that handle requests and the owner of the Server. The options
// are set in the constructor and only read afterwards, so they need no lock; the members below the
// mutex are used under it.
struct Server::Impl {
    ServerOptions options;
    httplib::Server http;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    // Replaced as a whole and never changed in place; the shared pointer keeps an old version
    // alive until the last request using it is done.
    std::shared_ptr<const Content> content;
    std::vector<FaultRule> faults;
    std::deque<RecordedRequest> requests; // the latest, at most options.RequestsKept
    // The deque remembers the age of the tokens for removal, and the set answers the lookup in
    // KeepcardInfo.
    std::deque<std::string> issuedOrder; // scrambled tokens, oldest first
    std::set<std::string> issued;
    std::mt19937_64 random{std::random_device{}()};

    void Handle(const httplib::Request& request, httplib::Response& response);
    Answer Route(const Content& content, const httplib::Request& request, std::string_view path);
    Reply IssueToken();
    Reply KeepcardInfo(const Content& content, std::string_view path);
    std::optional<Fault> TakeFault(std::string_view path);
    void WaitFor(std::chrono::milliseconds delay);
    void Send(httplib::Response& response, const Answer& answer, bool drop, std::size_t& bytes);
    void SendHostile(httplib::Response& response, const Answer& answer, FaultKind kind, std::size_t& bytes);
};

// The client receives the plain token, but the set keeps its scrambled form, because that is what
// comes back in the address of an information request.
Reply Server::Impl::IssueToken() {
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string token;
    {
        // Covers the generator too, which changes state with each draw and is shared by all
        // requests.
        std::lock_guard lock(mutex);
        // Both bounds are inclusive, so the last index is the size less one: 0 to 35.
        std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
        for (std::size_t i = 0; i < TOKEN_LENGTH; ++i) token += ALPHABET[pick(random)];
        // A token fixed in the options replaces the random one, which makes the answer
        // predictable.
        if (!options.IssuedToken.empty()) token = options.IssuedToken;
        // The application keeps and sends the token scrambled; that form is what is checked.
        std::string scrambled = Corvane::Helpers::StringFunctions::EncryptString(token);
        issued.insert(scrambled);
        issuedOrder.push_back(std::move(scrambled));
        if (issuedOrder.size() > TOKENS_KEPT) {
            issued.erase(issuedOrder.front());
            issuedOrder.pop_front();
        }
    }
    // A generated token has only capital letters and digits and needs no escaping. A configured
    // one is inserted as it stands, so it must be valid XML text.
    return {200, "text/xml; charset=utf-8",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><success>true</success><value>" + token +
                "</value></response>"};
}

// Checks in a fixed order: the form of the address (404), the token (401), the keepcard (404). So
// an unknown token learns nothing about which keepcards exist.
Reply Server::Impl::KeepcardInfo(const Content& content, std::string_view path) {
    auto segments = Segments(path.substr(INFO_PREFIX.size()));
    // Exactly three segments after the prefix, the token first. A trailing slash adds an empty
    // fourth and is refused.
    if (!segments || segments->size() != 3) {
        return {404, "text/xml; charset=utf-8",
                "<response><success>false</success><message>Unknown address</message></response>"};
    }
    const std::string& token = (*segments)[0];
    bool known = false;
    {
        // Only the token lookup needs the lock; the content searched below is a constant snapshot.
        std::lock_guard lock(mutex);
        known = issued.count(token) > 0;
    }
    if (!known) {
        return {401, "text/xml; charset=utf-8",
                "<response><success>false</success><message>Token not valid</message></response>"};
    }
    // Points into the content, which the caller's shared pointer keeps alive for the whole
    // request.
    const KeepcardEntry* keepcard = content.FindKeepcard((*segments)[1], (*segments)[2]);
    if (!keepcard) {
        return {404, "text/xml; charset=utf-8",
                "<response><success>false</success><message>Keepcard not found</message></response>"};
    }
    // Built with pugixml so that special characters in the values are escaped.
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("response");
    root.append_child("success").text() = keepcard->Success.c_str();
    // An absent amount or expiration leaves its element out altogether, which a client can tell
    // from an empty element.
    if (keepcard->Amount) root.append_child("amount").text() = keepcard->Amount->c_str();
    if (keepcard->Expiration) root.append_child("expiration").text() = keepcard->Expiration->c_str();
    std::ostringstream out;
    // The declaration is suppressed because the return line puts its own, with the encoding, in
    // front.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return {200, "text/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + out.str()};
}

// Chooses the answer without sending anything. Fixed addresses are tried before files, so a file
// with the same path could not be reached.
Answer Server::Impl::Route(const Content& content, const httplib::Request& request, std::string_view path) {
    const Reply notFound{404, "text/plain; charset=utf-8", "Not Found\n"};
    if (request.method == "POST") {
        // POST is valid at the SOAP address alone; elsewhere it gets 405, whether or not the path
        // exists.
        if (path != SOAP_PATH) return {{405, "text/plain; charset=utf-8", "Method Not Allowed\n"}, {}};
        return {AnswerSoap(content, options.Namespace, request.get_header_value("SOAPAction"), request.body), {}};
    }
    if (request.method != "GET") return {{405, "text/plain; charset=utf-8", "Method Not Allowed\n"}, {}};
    if (path == TOKEN_PATH) return {IssueToken(), {}};
    if (path.substr(0, INFO_PREFIX.size()) == INFO_PREFIX) return {KeepcardInfo(content, path), {}};
    if (path == SOAP_PATH) {
        if (request.has_param("wsdl") || request.has_param("WSDL")) {
            // Uses the host the client addressed, so the description points back to the name and
            // port by which it was reached.
            const std::string location = "http://" + request.get_header_value("Host") + std::string(SOAP_PATH);
            return {{200, "text/xml; charset=utf-8", DescribeService(options.Namespace, location)}, {}};
        }
        return {{405, "text/plain; charset=utf-8", "Method Not Allowed\n"}, {}};
    }
    // The default root, unless the Host header names a video host. An unknown video number gives
    // 404 and does not fall back to the general files.
    fs::path root = content.Files;
    if (auto number = VideoHostNumber(request.get_header_value("Host"))) {
        auto host = content.VideoHosts.find(*number);
        if (host == content.VideoHosts.end()) return {notFound, {}};
        root = host->second;
    }
    auto file = FileBelow(root, path);
    if (!file) return {notFound, {}};
    // The body stays empty here; the file is opened only when the answer is sent.
    return {{200, ContentTypeOf(*file), ""}, *file};
}

// The first matching rule in the list wins and is used up by one. A positive Times counts down and
// the rule goes at 0, so Times = 2 affects two requests; a negative one lasts until the rules are
// cleared or replaced.
std::optional<Fault> Server::Impl::TakeFault(std::string_view path) {
    std::lock_guard lock(mutex);
    for (auto rule = faults.begin(); rule != faults.end(); ++rule) {
        if (rule->Times == 0 || !Matches(*rule, path)) continue;
        // Copied before the erase below, which invalidates the rule. Returning right afterwards
        // avoids using the iterator again.
        Fault fault = rule->Effect;
        if (rule->Times > 0 && --rule->Times == 0) faults.erase(rule);
        return fault;
    }
    return std::nullopt;
}

// A pause that Stop can cut short. The mutex is released while waiting, so other requests go on,
// and callers must not hold it already. The condition covers stray wake-ups and a stop that came
// before the wait.
void Server::Impl::WaitFor(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    stopRequested.wait_for(lock, delay, [this] { return stopping; });
}

// A dropped answer announces its full length but delivers half of it. The bytes reported are the
// full size in both cases.
void Server::Impl::Send(httplib::Response& response, const Answer& answer, bool drop, std::size_t& bytes) {
    response.status = answer.reply.Status;
    if (!answer.file) {
        bytes = answer.reply.Body.size();
        if (!drop) {
            response.set_content(answer.reply.Body, answer.reply.ContentType);
            return;
        }
        // Rounded down: of 101 bytes 50 are sent, and a body of one byte sends none.
        const std::size_t sent = answer.reply.Body.size() / 2;
        // The lambda owns a copy of the body, because httplib calls it after Handle has returned
        // and the answer is gone.
        response.set_content_provider(answer.reply.Body.size(), answer.reply.ContentType,
                                      [body = answer.reply.Body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset >= sent) return false; // closes the connection
                                          return sink.write(body.data() + offset, sent - offset);
                                      });
        return;
    }
    // Shared because the provider must be copyable and the descriptor is not; the file is closed
    // when the last copy of the provider goes.
    auto descriptor = std::make_shared<FileDescriptor>(::open(answer.file->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // The file was found earlier but may have vanished or be unreadable by now, which gives 500
    // and not 404.
    if (descriptor->fd < 0 || ::fstat(descriptor->fd, &status) != 0) {
        response.status = 500;
        response.set_content("The file cannot be read\n", "text/plain; charset=utf-8");
        bytes = 0;
        return;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // Only the delivery stops at the limit; the length announced below remains the full size.
    const std::size_t limit = drop ? size / 2 : size;
    bytes = size;
    // The extra byte keeps the buffer from being empty when the file is.
    auto buffer = std::make_shared<std::vector<char>>(std::min(size, FILE_CHUNK) + 1);
    // The file is read from disk chunk by chunk as the connection takes it, never whole.
    response.set_content_provider(size, answer.reply.ContentType,
                                  [descriptor, buffer, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // Ends a cut file halfway; returning false makes httplib
                                      // close the connection.
                                      if (offset >= limit) return false;
                                      // No more than the connection asks for, than is left before
                                      // the limit, and than the buffer holds.
                                      const std::size_t want = std::min({length, limit - offset, buffer->size()});
                                      // Reads at an explicit offset, so no file position has to be
                                      // kept between calls.
                                      const ssize_t got = ::pread(descriptor->fd, buffer->data(), want,
                                                                  static_cast<off_t>(offset));
                                      // Zero means the file has shrunk since its size was taken;
                                      // the promised length cannot be reached, so the transfer
                                      // fails.
                                      if (got <= 0) return false;
                                      return sink.write(buffer->data(), static_cast<std::size_t>(got));
                                  });
}

namespace {

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A gzip member of stored (uncompressed) deflate blocks: a real gzip body, no compressor needed.
std::string Gzip(std::string_view body) {
    std::string out("\x1F\x8B\x08\0\0\0\0\0\0\xFF", 10);
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(body.size() - offset, 0xFFFF);
        out += static_cast<char>(offset + length == body.size() ? 1 : 0);
        PutLittleEndian(out, static_cast<std::uint32_t>(length), 2);
        PutLittleEndian(out, static_cast<std::uint32_t>(~length & 0xFFFF), 2);
        out.append(body.substr(offset, length));
        offset += length;
    } while (offset < body.size());
    PutLittleEndian(out, Crc32(body), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    return out;
}

} // namespace

// The huge bodies, the trickles, the wrong lengths and the gzip body, which shape how the bytes go out.
void Server::Impl::SendHostile(httplib::Response& response, const Answer& answer, FaultKind kind, std::size_t& bytes) {
    response.status = answer.reply.Status;
    if (kind == FaultKind::HugeBody) {
        bytes = HUGE_BODY_SIZE;
        response.set_content_provider(HUGE_BODY_SIZE, "text/xml; charset=utf-8",
                                      [](size_t offset, size_t length, httplib::DataSink& sink) {
                                          std::string chunk(std::min({length, FILE_CHUNK, HUGE_BODY_SIZE - offset}), 'A');
                                          for (std::size_t i = offset; i < HUGE_BODY_START.size() && i - offset < chunk.size(); ++i) {
                                              chunk[i - offset] = HUGE_BODY_START[i];
                                          }
                                          return sink.write(chunk.data(), chunk.size());
                                      });
        return;
    }
    if (kind == FaultKind::HugeIni) {
        bytes = HUGE_INI_SIZE;
        response.set_content_provider(HUGE_INI_SIZE, "text/plain; charset=utf-8",
                                      [](size_t offset, size_t length, httplib::DataSink& sink) {
                                          // "a=b\n" lines; a piece starts where the last one ended.
                                          static constexpr std::string_view LINE = "a=b\n";
                                          std::string chunk(std::min<std::uint64_t>({length, FILE_CHUNK, HUGE_INI_SIZE - offset}), ' ');
                                          for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = LINE[(offset + i) % LINE.size()];
                                          return sink.write(chunk.data(), chunk.size());
                                      });
        return;
    }
    if (kind == FaultKind::Endless) {
        response.set_chunked_content_provider("text/xml; charset=utf-8", [this](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) {
                WaitFor(ENDLESS_PAUSE);
                std::lock_guard lock(mutex);
                if (stopping) return false;
            }
            static constexpr std::string_view START = "<?xml version=\"1.0\"?><response>";
            const std::string piece = offset < START.size() ? std::string(START.substr(offset, ENDLESS_BYTES))
                                                            : std::string(ENDLESS_BYTES, ' ');
            return sink.write(piece.data(), piece.size());
        });
        return;
    }
    // The reply as bytes (a file is read whole: the content of a test is small).
    std::string body = answer.reply.Body;
    if (answer.file) {
        std::ifstream in(*answer.file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes = body.size();
    const std::string type = answer.reply.ContentType;
    if (kind == FaultKind::ShortLength || kind == FaultKind::Overlong) {
        const std::size_t announced = body.size() / 2;
        const std::size_t sent = kind == FaultKind::ShortLength ? announced : body.size();
        response.set_content_provider(announced, type, [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= sent) return false;
            return sink.write(body.data() + offset, sent - offset);
        });
        return;
    }
    if (kind == FaultKind::Gzip) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(Gzip(body), type);
        bytes = response.body.size();
        return;
    }
    if (kind == FaultKind::WrongLength) {
        response.set_content_provider(body.size() * 2 + 1, type,
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset >= body.size()) return false; // closes the connection
                                          return sink.write(body.data() + offset, body.size() - offset);
                                      });
        return;
    }
    const bool crawl = kind == FaultKind::Crawl;
    const std::size_t piece = crawl ? CRAWL_BYTES : TRICKLE_BYTES;
    const std::chrono::milliseconds pause = crawl ? CRAWL_PAUSE : TRICKLE_PAUSE;
    response.set_content_provider(body.size(), type,
                                  [this, body, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) {
                                          WaitFor(pause);
                                          std::lock_guard lock(mutex);
                                          if (stopping) return false;
                                      }
                                      return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                                  });
}

void Server::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
    const auto started = std::chrono::steady_clock::now();
    const std::string target = request.target.empty() ? request.path : request.target;
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    std::shared_ptr<const Content> served;
    {
        std::lock_guard lock(mutex);
        served = content;
    }

    const std::optional<Fault> fault = TakeFault(path);
    if (fault && fault->Delay.count() > 0) WaitFor(fault->Delay);
    Answer answer;
    bool drop = false;
    switch (fault ? fault->Kind : FaultKind::None) {
    case FaultKind::HtmlPage: answer.reply = {200, "text/html; charset=utf-8", HTML_PAGE}; break;
    case FaultKind::NotFound: answer.reply = {404, "text/plain; charset=utf-8", "Not Found\n"}; break;
    case FaultKind::ServerError: answer.reply = {500, "text/plain; charset=utf-8", "Internal Server Error\n"}; break;
    case FaultKind::NotXml: answer.reply = {200, "text/plain; charset=utf-8", NOT_XML}; break;
    case FaultKind::BadXml: answer.reply = {200, "text/xml; charset=utf-8", BAD_XML}; break;
    case FaultKind::Doctype: answer.reply = {200, "text/xml; charset=utf-8", DOCTYPE_XML}; break;
    case FaultKind::HugeBody: answer.reply = {200, "text/xml; charset=utf-8", ""}; break;
    case FaultKind::HugeIni: answer.reply = {200, "text/plain; charset=utf-8", ""}; break;
    case FaultKind::Endless: answer.reply = {200, "text/xml; charset=utf-8", ""}; break;
    case FaultKind::DropMidBody: drop = true; [[fallthrough]];
    case FaultKind::ShortLength:
    case FaultKind::Overlong:
    case FaultKind::Gzip:
    case FaultKind::Trickle:
    case FaultKind::Crawl:
    case FaultKind::WrongLength:
    case FaultKind::None: answer = Route(*served, request, path); break;
    }
    std::size_t bytes = 0;
    const FaultKind kind = fault ? fault->Kind : FaultKind::None;
    if (kind != FaultKind::None && kind != FaultKind::DropMidBody && kind != FaultKind::HtmlPage &&
        kind != FaultKind::NotFound && kind != FaultKind::ServerError && kind != FaultKind::NotXml &&
        kind != FaultKind::BadXml && kind != FaultKind::Doctype) {
        SendHostile(response, answer, kind, bytes);
    } else {
        Send(response, answer, drop, bytes);
    }

    RecordedRequest recorded{request.method, target, request.get_header_value("Host"), {}, request.body,
                             response.status};
    for (const auto& [name, value] : request.headers) recorded.Headers.emplace_back(name, value);
    {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(recorded));
        while (requests.size() > options.RequestsKept) requests.pop_front();
    }
    if (options.Log) {
        // The token segment of an information request stays out of the log.
        std::string shown(path);
        if (shown.rfind(INFO_PREFIX, 0) == 0) {
            const auto tokenEnd = shown.find('/', INFO_PREFIX.size());
            shown.replace(INFO_PREFIX.size(), (tokenEnd == std::string::npos ? shown.size() : tokenEnd) - INFO_PREFIX.size(),
                          "<token>");
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::string line = request.method + " " + shown + " host=" + request.get_header_value("Host") + " -> " +
                           std::to_string(response.status) + " (" + std::to_string(bytes) + " bytes";
        if (drop) line += ", cut after " + std::to_string(bytes / 2);
        line += ")";
        if (fault) {
            line.append(" fault=").append(FaultName(fault->Kind));
            if (fault->Delay.count() > 0) line.append(" delay=").append(std::to_string(fault->Delay.count())).append("ms");
        }
        line.append(" ").append(std::to_string(elapsed.count())).append("ms");
        options.Log(line);
    }
}

Server::Server(Content content, ServerOptions options) : _impl(std::make_unique<Impl>()) {
    _impl->options = std::move(options);
    _impl->faults = content.Faults;
    _impl->content = std::make_shared<const Content>(std::move(content));
    httplib::Server& http = _impl->http;
    // SO_REUSEADDR only: with httplib's default SO_REUSEPORT a second server could bind the same
    // port and silently share its requests.
    // TCP_NODELAY (inherited by the accepted connections): a reply's header and body go out as
    // separate writes, and the second would otherwise wait for the client's delayed ACK (40 ms a
    // request on a kept-alive connection).
    http.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    http.set_tcp_nodelay(true);
    http.set_payload_max_length(8 * 1024 * 1024);
    http.set_read_timeout(std::chrono::seconds(10));
    http.set_write_timeout(std::chrono::seconds(30));
    Impl* impl = _impl.get();
    auto handler = [impl](const httplib::Request& request, httplib::Response& response) {
        impl->Handle(request, response);
    };
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Delete(".*", handler);
}

// Destroying a thread that is still joinable would end the program, so the server is stopped
// first.
Server::~Server() { Stop(); }

void Server::Start() {
    if (_impl->thread.joinable()) return;
    httplib::Server& http = _impl->http;
    if (_impl->options.Port == 0) {
        _impl->port = http.bind_to_any_port("127.0.0.1");
    } else {
        _impl->port = http.bind_to_port("127.0.0.1", _impl->options.Port) ? _impl->options.Port : -1;
    }
    if (_impl->port <= 0) {
        throw std::runtime_error("Cannot listen on 127.0.0.1:" + std::to_string(_impl->options.Port) + ": " +
                                 BindFailureReason(_impl->options.Port));
    }
    _impl->thread = std::thread([&http] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: requests held in a delay or a trickle are released first, since the server
// thread cannot finish while they wait. A second call finds no joinable thread and returns.
void Server::Stop() {
    if (!_impl->thread.joinable()) return;
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its test and its sleep.
        std::lock_guard lock(_impl->mutex);
        _impl->stopping = true;
    }
    _impl->stopRequested.notify_all();
    _impl->http.stop();
    _impl->thread.join();
}

// 0 before the first Start and -1 after a failed one, so it is meaningful only once Start has
// returned.
int Server::Port() const { return _impl->port; }

std::string Server::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_impl->port); }

// Replaces the fault rules as well, including those from AddFault. Issued tokens and recorded
// requests stay, and requests under way finish with the old content.
void Server::SetContent(Content content) {
    std::lock_guard lock(_impl->mutex);
    _impl->faults = content.Faults;
    _impl->content = std::make_shared<const Content>(std::move(content));
}

// Added at the end, so an older rule for the same path takes effect first.
void Server::AddFault(FaultRule rule) {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.push_back(std::move(rule));
}

void Server::ClearFaults() {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.clear();
}

// Returns a copy, oldest first, that the caller can read while the server goes on recording.
std::vector<RecordedRequest> Server::Requests() const {
    std::lock_guard lock(_impl->mutex);
    return {_impl->requests.begin(), _impl->requests.end()};
}

void Server::ClearRequests() {
    std::lock_guard lock(_impl->mutex);
    _impl->requests.clear();
}

} // namespace PhotoService
