#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "photoservice/Content.h"

namespace PhotoService {

// The service namespace of the SOAP main service, unless the server is told another one.
inline constexpr std::string_view DEFAULT_NAMESPACE = "http://tavolark.example/MainService/";

struct ServerOptions {
    int Port = 0; // 0: a port the system chooses
    std::string Namespace = std::string(DEFAULT_NAMESPACE);
    // Receives one line per request (method, path with the token hidden, host, status, body size,
    // fault applied); empty: no request log. Called from the server's threads.
    std::function<void(const std::string& line)> Log;
    // How many of the latest requests Requests() keeps; older ones are let go, so a server that
    // runs for long keeps its memory flat.
    std::size_t RequestsKept = 10000;
    // Tests that look for the token where it must not be: every token reply carries this one.
    std::string IssuedToken;
};

// A request as the server received it, kept for tests.
struct RecordedRequest {
    std::string Method;
    std::string Target; // path and query, as sent
    std::string Host;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    int Status = 0;

    // The first header of that name (compared without case), "" when absent.
    std::string Header(std::string_view name) const;
};

// The stand-in of the maker's servers, on 127.0.0.1 only:
//   GET  /rest/token                          a fresh token: <response><success>true</success><value>T</value></response>
//   GET  /rest/info/{token}/{customer}/{code} the keepcard's amount and expiration; only for the
//                                             scrambled form of a token it issued (else 401) and a
//                                             keepcard it knows (else 404)
//   POST /MainService.asmx                    the SOAP 1.1 operations CheckDB, Align,
//                                             GetImagesFromFotokey, GetImageFromPhotowall
//   GET  /MainService.asmx?wsdl               the WSDL of the binding "MainServiceSoap"
//   GET  any other path                       a file of the content's "files" folder, or of video
//                                             host N's folder for the host "videoN.<domain>"
// Faults of the content and of AddFault apply before any of these.
class Server {
public:
    explicit Server(Content content, ServerOptions options = {});
    // Stops the server.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and serves on the server's own threads; returns once it accepts
    // connections. Throws std::runtime_error when the port cannot be bound.
    void Start();
    // Ends delays under way, waits for the requests being served and closes. Idempotent.
    void Stop();

    int Port() const;
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const;

    // Replaces what is served (faults included); requests under way finish with the old content.
    void SetContent(Content content);
    void AddFault(FaultRule rule);
    void ClearFaults();

    // The latest requests (at most ServerOptions::RequestsKept), oldest first.
    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace PhotoService
