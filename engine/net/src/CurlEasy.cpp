/*
 * Prepares one libcurl easy handle for a request and reads its outcome back. The constructor sets
 * up libcurl for the process, then the handle and its error buffer; Setup must follow before a
 * transfer, and SetPostBody only for a POST. ErrorMessage and Status are for after the transfer.
 */
#include "CurlEasy.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace Engine::Detail {

void EnsureCurlInitialised() {
    static std::once_flag once;
    // If the initialiser throws, the flag stays unset, so the next caller tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

CurlEasy::CurlEasy() : _errorBuffer(std::make_unique<char[]>(CURL_ERROR_SIZE)) {
    EnsureCurlInitialised();
    _handle.reset(curl_easy_init());
    if (!_handle) throw std::runtime_error("libcurl could not create a transfer");
    _errorBuffer[0] = '\0';
    curl_easy_setopt(Handle(), CURLOPT_ERRORBUFFER, _errorBuffer.get());
}

void CurlEasy::Setup(const std::string& url, std::chrono::milliseconds connectTimeout,
                     std::chrono::milliseconds timeout,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    CURL* easy = Handle();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));

    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(list, line.c_str());
        // A failed append returns null and leaves the old list alone, so it is still ours to free.
        if (!grown) {
            curl_slist_free_all(list);
            throw std::runtime_error("libcurl could not hold the request headers");
        }
        list = grown;
    }
    // libcurl keeps only a pointer to the list, so the member must own it.
    _headers.reset(list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, _headers.get());
}

void CurlEasy::SetPostBody(const std::string& body) {
    curl_easy_setopt(Handle(), CURLOPT_POST, 1L);
    // The size goes first: libcurl copies that many bytes, so a body holding a zero byte is copied
    // whole.
    curl_easy_setopt(Handle(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(Handle(), CURLOPT_COPYPOSTFIELDS, body.c_str());
}

std::string CurlEasy::ErrorMessage(CURLcode code) const {
    if (_errorBuffer[0] != '\0') return std::string(_errorBuffer.get());
    return curl_easy_strerror(code);
}

long CurlEasy::Status() const {
    long status = 0;
    // Stays 0 when no response has come.
    curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace Engine::Detail
