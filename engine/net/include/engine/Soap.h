#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Error.h"

namespace Engine {

// A SOAP call that did not come back with a result: no connection, a time-out, a reply that is
// not a SOAP envelope, or an HTTP status other than 200 without a fault.
class SoapError : public EngineError {
public:
    using EngineError::EngineError;
};

// The service answered with a SOAP fault; what() is its faultstring.
class SoapFault : public SoapError {
public:
    SoapFault(std::string code, std::string text, std::string detail)
        : SoapError(text), Code(std::move(code)), Text(std::move(text)), Detail(std::move(detail)) {}
    std::string Code;   // faultcode as written, e.g. "soap:Client"
    std::string Text;   // faultstring
    std::string Detail; // the text of the detail element, "" when absent
};

// The call was cancelled before its reply came.
class SoapCancelled : public SoapError {
public:
    SoapCancelled() : SoapError("The SOAP call was cancelled") {}
};

struct SoapParameter {
    std::string Name;
    std::string Value;
};

// A SOAP 1.1 client for document/literal wrapped operations of one service: the request body is
// one element named after the operation, in the service namespace, with one child per parameter
// in the given order; the reply's body holds operation + "Response" in the same namespace, whose
// children carry the result and the out values. The SOAPAction header is the namespace URI followed
// by the operation name. Replies go through Engine::ParseXml (no DTD, no entities).
class SoapClient {
public:
    static constexpr std::string_view ENVELOPE_NAMESPACE = "http://schemas.xmlsoap.org/soap/envelope/";
    // The default largest reply body: a longer one ends the call with a SoapError, as an
    // unreadable reply does.
    static constexpr std::size_t MAX_REPLY_SIZE = 64 * 1024 * 1024;

    SoapClient(std::string endpoint, std::string namespaceUri, std::chrono::milliseconds timeout,
               std::size_t maxReplySize = MAX_REPLY_SIZE);

    const std::string& Endpoint() const { return _endpoint; }
    const std::string& Namespace() const { return _namespace; }
    std::chrono::milliseconds Timeout() const { return _timeout; }
    std::size_t MaxReplySize() const { return _maxReplySize; }

    // Sends the call and blocks the calling thread until the reply (any thread may call; calls do
    // not share state). Returns the text of each named child of the response element, in the
    // order of `returnNames`; std::nullopt for a child that is absent or xsi:nil. Throws SoapFault
    // for a fault, SoapCancelled when `cancel` was set during the call, SoapError otherwise.
    std::vector<std::optional<std::string>> Invoke(std::string_view operation,
                                                   const std::vector<SoapParameter>& parameters,
                                                   const std::vector<std::string>& returnNames,
                                                   const std::atomic<bool>* cancel = nullptr) const;

    // The two halves of Invoke, for tests and for other transports.
    std::string Action(std::string_view operation) const;
    std::string BuildEnvelope(std::string_view operation, const std::vector<SoapParameter>& parameters) const;
    // Reads a reply given its HTTP status and body; throws as Invoke does.
    std::vector<std::optional<std::string>> ReadReply(std::string_view operation, long status,
                                                      std::string_view body,
                                                      const std::vector<std::string>& returnNames) const;

private:
    std::string _endpoint;
    std::string _namespace;
    std::chrono::milliseconds _timeout;
    std::size_t _maxReplySize;
};

} // namespace Engine
