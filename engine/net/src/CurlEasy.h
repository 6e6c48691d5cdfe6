#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace Engine::Detail {

struct CurlEasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// One easy handle with what it points at: the error buffer and the header list must live as long
// as the handle, so they are kept together. Move-only.
class CurlEasy {
public:
    CurlEasy();
    CurlEasy(CurlEasy&&) noexcept = default;
    CurlEasy& operator=(CurlEasy&&) noexcept = default;

    CURL* Handle() const { return _handle.get(); }

    // The common options of every request of the engine: the address (plain HTTP or HTTPS only,
    // TLS verification on, no redirects to other protocols), the time-outs (the connect time-out
    // covers the TCP connect and the TLS handshake), the headers, and no signals (threads).
    void Setup(const std::string& url, std::chrono::milliseconds connectTimeout,
               std::chrono::milliseconds timeout,
               const std::vector<std::pair<std::string, std::string>>& headers);
    // Makes the request a POST of the given body (copied by libcurl).
    void SetPostBody(const std::string& body);

    // The error text of the last transfer: libcurl's detailed message when it wrote one, else the
    // general text of the code.
    std::string ErrorMessage(CURLcode code) const;
    long Status() const;

private:
    std::unique_ptr<CURL, CurlEasyCleanup> _handle;
    std::unique_ptr<char[]> _errorBuffer;
    CurlList _headers;
};

// Initialises libcurl once per process (thread-safe).
void EnsureCurlInitialised();

} // namespace Engine::Detail
