/*
 * Makes blocking SOAP 1.1 calls over HTTP POST. Invoke is the full path: it builds the request
 * with BuildEnvelope, sends it through an HttpClient of its own, waits for it and hands the status
 * and body to ReadReply, which returns the requested values in the order asked. The helpers above
 * it find elements by local name, so the prefixes a server chooses do not matter, while namespaces
 * are compared by URI where they decide the meaning. Failures leave as SoapError, a fault sent by
 * the server as SoapFault and a cancelled wait as SoapCancelled.
 */
#include "engine/Soap.h"

#include <sstream>

#include "engine/Http.h"
#include "engine/Xml.h"

namespace Engine {

namespace {

constexpr std::string_view XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

// The first element child, skipping text, comments and processing instructions.
pugi::xml_node FirstElement(const pugi::xml_node& parent) {
    for (const pugi::xml_node& child : parent.children()) {
        if (child.type() == pugi::node_element) return child;
    }
    // A null node tests false, so callers can treat an empty parent like a missing element.
    return {};
}

// Compares the name without its prefix, so "soap:Body" and "s:Body" both match "Body". The
// namespace is not looked at; the first match wins when a name is repeated, and a null node means
// there was none.
pugi::xml_node ChildByLocalName(const pugi::xml_node& parent, std::string_view name) {
    for (const pugi::xml_node& child : parent.children()) {
        if (child.type() == pugi::node_element && LocalName(child) == name) return child;
    }
    return {};
}

// Tells whether the element carries a true nil attribute from the XML Schema instance namespace.
// The prefix is resolved through its declaration rather than assumed: for i:nil="true" the code
// looks for xmlns:i on the element and then on its ancestors, and the attribute counts only if
// that declaration holds XSI_NAMESPACE.
bool IsNil(const pugi::xml_node& element) {
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        std::string_view name = attribute.name();
        const auto colon = name.find(':');
        // An attribute without a prefix belongs to no namespace, so a plain "nil" is passed over.
        if (colon == std::string_view::npos || name.substr(colon + 1) != "nil") continue;
        const std::string declaration = "xmlns:" + std::string(name.substr(0, colon));
        // Climbs from the element outwards and ends at the document node, which is not an element.
        for (pugi::xml_node at = element; at && at.type() == pugi::node_element; at = at.parent()) {
            if (const pugi::xml_attribute declared = at.attribute(declaration.c_str())) {
                if (declared.value() == XSI_NAMESPACE) {
                    // XML Schema booleans may be written as "true" or "1"; other values mean not
                    // nil.
                    return std::string_view(attribute.value()) == "true" ||
                           std::string_view(attribute.value()) == "1";
                }
                // The nearest declaration decides. If it binds the prefix to another URI, an outer
                // one is hidden and must not be consulted.
                break;
            }
        }
    }
    return false;
}

} // namespace

SoapClient::SoapClient(std::string endpoint, std::string namespaceUri, std::chrono::milliseconds timeout,
                       std::size_t maxReplySize)
    : _endpoint(std::move(endpoint)), _namespace(std::move(namespaceUri)), _timeout(timeout),
      _maxReplySize(maxReplySize) {}

// Joined without a separator, so the namespace has to end with its own: "urn:shop/" and "GetItem"
// give "urn:shop/GetItem".
std::string SoapClient::Action(std::string_view operation) const { return _namespace + std::string(operation); }

// Builds the tree in pugixml and serialises it, which escapes parameter values: "a<b" goes out as
// "a&lt;b". Parameters are written in the order given.
std::string SoapClient::BuildEnvelope(std::string_view operation, const std::vector<SoapParameter>& parameters) const {
    pugi::xml_document document;
    pugi::xml_node envelope = document.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = std::string(ENVELOPE_NAMESPACE).c_str();
    envelope.append_attribute("xmlns:xsi") = std::string(XSI_NAMESPACE).c_str();
    envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    pugi::xml_node call = envelope.append_child("soap:Body").append_child(std::string(operation).c_str());
    // A default namespace on the call element also covers the unprefixed parameter elements below
    // it.
    call.append_attribute("xmlns") = _namespace.c_str();
    for (const auto& parameter : parameters) {
        call.append_child(parameter.Name.c_str()).append_child(pugi::node_pcdata).set_value(parameter.Value.c_str());
    }
    std::ostringstream out;
    // Raw output adds no indentation or line breaks. The declaration is suppressed here because
    // the return line writes one that names the encoding.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + out.str();
}

// Checks the reply from the outside in and throws at the first mismatch: well-formed XML,
// envelope, fault, HTTP status, response element. Only then are the values read.
std::vector<std::optional<std::string>> SoapClient::ReadReply(std::string_view operation, long status,
                                                              std::string_view body,
                                                              const std::vector<std::string>& returnNames) const {
    pugi::xml_document document;
    try {
        ParseXml(document, body);
    } catch (const XmlError& error) {
        throw SoapError("The reply of " + std::string(operation) + " (HTTP status " + std::to_string(status) +
                        ") is not a SOAP envelope: " + error.what());
    }
    const pugi::xml_node envelope = document.document_element();
    const pugi::xml_node soapBody = ChildByLocalName(envelope, "Body");
    if (LocalName(envelope) != "Envelope" || NamespaceUri(envelope) != ENVELOPE_NAMESPACE || !soapBody) {
        throw SoapError("The reply of " + std::string(operation) + " (HTTP status " + std::to_string(status) +
                        ") is not a SOAP envelope");
    }
    // An empty Body gives a null node here, which passes the fault test and is rejected further
    // down.
    const pugi::xml_node content = FirstElement(soapBody);
    // Faults are tested before the status because SOAP 1.1 sends them with HTTP 500; the other
    // order would lose the server's explanation.
    if (content && LocalName(content) == "Fault" && NamespaceUri(content) == ENVELOPE_NAMESPACE) {
        // faultcode, faultstring and detail are unqualified in SOAP 1.1.
        throw SoapFault(InnerText(content.child("faultcode")), InnerText(content.child("faultstring")),
                        InnerText(content.child("detail")));
    }
    if (status != 200) {
        throw SoapError("The server answered " + std::string(operation) + " with HTTP status " + std::to_string(status));
    }
    const std::string responseName = std::string(operation) + "Response";
    if (!content || LocalName(content) != responseName || NamespaceUri(content) != _namespace) {
        throw SoapError("The reply of " + std::string(operation) + " holds no " + responseName + " element");
    }
    std::vector<std::optional<std::string>> values;
    for (const auto& name : returnNames) {
        const pugi::xml_node value = ChildByLocalName(content, name);
        // Each requested name yields exactly one entry, so positions match returnNames. A missing
        // and a nil element both become nullopt, while an empty element becomes an empty string.
        if (!value || IsNil(value)) {
            values.emplace_back(std::nullopt);
        } else {
            values.emplace_back(InnerText(value));
        }
    }
    return values;
}

std::vector<std::optional<std::string>> SoapClient::Invoke(std::string_view operation,
                                                           const std::vector<SoapParameter>& parameters,
                                                           const std::vector<std::string>& returnNames,
                                                           const std::atomic<bool>* cancel) const {
    HttpRequestOptions options;
    options.Url = _endpoint;
    options.Method = HttpMethod::Post;
    options.Body = BuildEnvelope(operation, parameters);
    // SOAP 1.1 carries the action as a quoted string, so the quotes are part of the header value.
    options.Headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + Action(operation) + "\""}};
    options.ConnectTimeout = _timeout;
    options.Timeout = _timeout;
    options.MaxBodySize = _maxReplySize;
    const std::string failed = "The SOAP call " + std::string(operation) + " to " + _endpoint + " failed: ";
    // A client of the call's own, pumped by this thread while it blocks.
    HttpClient client;
    std::shared_ptr<HttpRequest> request;
    try {
        request = client.Send(std::move(options), {});
    } catch (const std::invalid_argument& error) {
        // Arguments that Send rejects are reported like other call failures, with the operation
        // and endpoint in front.
        throw SoapError(failed + error.what());
    }
    client.Wait(*request, cancel);
    // Tested before the request state, so a cancelled call is reported as cancelled and not as a
    // failed transfer. A flag set just as the reply completes also discards that reply.
    if (cancel && *cancel) throw SoapCancelled();
    if (request->State() != HttpRequestState::Finished) throw SoapError(failed + request->ErrorMessage());
    return ReadReply(operation, request->Response().StatusCode, request->Response().Body, returnNames);
}

} // namespace Engine
