#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace TestSupport {

// A key and a certificate signed by itself for "127.0.0.1", valid for an hour.
struct SelfSignedCertificate {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(2048), &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{X509_new(), &X509_free};

    SelfSignedCertificate() {
        X509* cert = certificate.get();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key.get(), EVP_sha256());
    }
};

// An https server on 127.0.0.1 (a port the system chooses) with a self-signed certificate, for the
// life of the object; it answers every GET and POST with "secret" and counts the requests that
// got through the handshake.
class SelfSignedServer {
public:
    SelfSignedServer() : _server(_self.certificate.get(), _self.key.get()) {
        auto answer = [this](const httplib::Request&, httplib::Response& response) {
            ++_requests;
            response.set_content("secret", "text/plain");
        };
        _server.Get(".*", answer);
        _server.Post(".*", answer);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SelfSignedServer() {
        _server.stop();
        _thread.join();
    }
    SelfSignedServer(const SelfSignedServer&) = delete;
    SelfSignedServer& operator=(const SelfSignedServer&) = delete;

    std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(_port) + path; }
    int Requests() const { return _requests; }

private:
    SelfSignedCertificate _self;
    httplib::SSLServer _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<int> _requests{0};
};

} // namespace TestSupport
