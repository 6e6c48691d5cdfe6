/*
 * Answers the SOAP 1.1 calls of the main service from a Content and writes the WSDL that describes
 * them. AnswerSoap checks a request from the outside in (XML, envelope, single call element,
 * SOAPAction, operation, parameter sequence), then reads the parameters and wraps the result in an
 * envelope; whatever fails on the way becomes a fault reply. Operations() is the shared contract:
 * requests are checked against it and DescribeService generates the WSDL from it. Image lists
 * travel as an XML document of their own, carried as text inside the result element. Nothing is
 * kept between calls apart from that constant table.
 */
#include "MainServiceEndpoint.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/Xml.h"
#include "helpers/StringFunctions.h"

namespace PhotoService {

namespace {

// Identifies SOAP 1.1. AnswerSoap compares it exactly, so an envelope in another namespace, such
// as that of SOAP 1.2, gets a fault.
constexpr const char* ENVELOPE_NAMESPACE = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* XML_CONTENT_TYPE = "text/xml; charset=utf-8";

// The contract the WSDL states: each operation's request and response element, a sequence of
// qualified child elements, each at most once.
struct Field {
    const char* name;
    const char* type;
    // Used twice: as minOccurs in the WSDL and as the missing-element check in SequenceFault.
    bool required;
};
// The order of `in` is the order in which a request must send its elements. `out` only feeds the
// WSDL, so the names and order that AnswerSoap passes to ResponseReply have to be kept equal to it
// by hand.
struct Operation {
    const char* name;
    std::vector<Field> in;
    std::vector<Field> out;
};

// Built on the first call and constant afterwards, so threads can share it. A new operation needs
// a row here and a branch in AnswerSoap. The field names must match, spelling included, those
// AnswerSoap asks Parameter for.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"CheckDB", {}, {{"CheckDBResult", "s:string", false}}},
        {"Align",
         {{"sparam", "s:string", false}, {"iparam", "s:unsignedInt", true}},
         {{"AlignResult", "s:string", false}, {"intout", "s:unsignedInt", true}}},
        {"GetImagesFromFotokey",
         {{"fotokey", "s:string", false}, {"autentication", "s:string", false}},
         {{"GetImagesFromFotokeyResult", "s:string", false}}},
        {"GetImageFromPhotowall",
         {{"photowall", "s:string", false}, {"autentication", "s:string", false}},
         {{"GetImageFromPhotowallResult", "s:string", false}}},
    };
    return operations;
}

// Why the request element of `operation` breaks its sequence; nullopt when it follows it.
std::optional<std::string> SequenceFault(const pugi::xml_node& call, const Operation& operation,
                                         const std::string& serviceNamespace) {
    const std::string name = operation.name;
    // Index of the first field not yet passed. It only moves forward, which is what exposes
    // repeated and misplaced elements.
    std::size_t next = 0;
    for (const pugi::xml_node& child : call.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string element(Engine::LocalName(child));
        if (Engine::NamespaceUri(child) != serviceNamespace) {
            return "The element " + element + " of " + name + " is not in the namespace " + serviceNamespace;
        }
        // Skips optional fields the caller left out. In Align, iparam alone skips sparam and is
        // accepted, leaving `next` at 2; a sparam after it then finds no field left and is
        // refused. An unknown element sent before iparam stops at that required field, so the
        // message says iparam is missing.
        while (next < operation.in.size() && operation.in[next].name != element) {
            if (operation.in[next].required) {
                return "The element " + std::string(operation.in[next].name) + " of " + name + " is missing";
            }
            ++next;
        }
        if (next == operation.in.size()) {
            return "The element " + element + " is not expected in " + name + " (the sequence is out of order, " +
                   "repeats an element or names an unknown one)";
        }
        ++next;
    }
    // Covers the fields after the last element sent: an Align call without children fails here on
    // iparam.
    for (; next < operation.in.size(); ++next) {
        if (operation.in[next].required) {
            return "The element " + std::string(operation.in[next].name) + " of " + name + " is missing";
        }
    }
    return std::nullopt;
}

// The declaration pugixml would write is turned off, because this one names the encoding and a
// document may have only one. Raw format adds no indentation.
std::string Save(const pugi::xml_document& document) {
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + out.str();
}

// The returned node is a handle into `document`, which must outlive it.
pugi::xml_node NewEnvelopeBody(pugi::xml_document& document) {
    pugi::xml_node envelope = document.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = ENVELOPE_NAMESPACE;
    envelope.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    return envelope.append_child("soap:Body");
}

// SOAP 1.1 over HTTP sends faults with status 500, even when the client caused them. The prefix in
// `code` must be one that NewEnvelopeBody declares, since a faultcode is a qualified name.
Reply FaultReply(const char* code, const std::string& text) {
    pugi::xml_document document;
    pugi::xml_node fault = NewEnvelopeBody(document).append_child("soap:Fault");
    fault.append_child("faultcode").text() = code;
    fault.append_child("faultstring").text() = text.c_str();
    return {500, XML_CONTENT_TYPE, Save(document)};
}

// Thrown by UnsignedParameter and turned into a fault reply in AnswerSoap. It does not derive from
// std::exception, so a handler for that type would not catch it.
struct ClientFault {
    std::string text;
};

using Values = std::vector<std::pair<std::string, std::string>>;

// The default namespace set on the response element also covers its unprefixed children, as the
// qualified elements of the WSDL require. Values are written in the order given, and pugixml
// escapes them on saving, so an image list's own markup arrives as plain text.
Reply ResponseReply(const std::string& serviceNamespace, const std::string& operation, const Values& values) {
    pugi::xml_document document;
    pugi::xml_node response = NewEnvelopeBody(document).append_child((operation + "Response").c_str());
    response.append_attribute("xmlns") = serviceNamespace.c_str();
    for (const auto& [name, value] : values) response.append_child(name.c_str()).text() = value.c_str();
    return {200, XML_CONTENT_TYPE, Save(document)};
}

// Ignores the prefix, since clients may choose their own; callers check the namespace where it
// matters. Without a match the node is empty and tests as false.
pugi::xml_node ChildByLocalName(const pugi::xml_node& parent, std::string_view name) {
    for (const pugi::xml_node& child : parent.children()) {
        if (child.type() == pugi::node_element && Engine::LocalName(child) == name) return child;
    }
    return {};
}

// A parameter's text; nullopt when the element is absent (the service takes it as null).
std::optional<std::string> Parameter(const pugi::xml_node& call, const char* name) {
    const pugi::xml_node element = ChildByLocalName(call, name);
    if (!element) return std::nullopt;
    return Engine::InnerText(element);
}

// The whole text must be one number that fits: "12x" leaves characters over, 4294967296 is out of
// range, and an absent or empty element fails the test for empty text. Each of these throws
// ClientFault.
std::uint32_t UnsignedParameter(const pugi::xml_node& call, const char* name) {
    const std::string text = Parameter(call, name).value_or("");
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw ClientFault{std::string("The parameter ") + name + " is not an unsigned 32-bit integer: \"" + text + "\""};
    }
    return value;
}

// A missing or wrong digest gives the same reply as an unknown code, a list with success "false",
// so the caller cannot tell the cases apart. The digest is calculated from the code as the client
// sent it, not from the upper-cased key it is found under.
std::string ImageListOf(const ImageList* list, const std::optional<std::string>& code,
                        const std::optional<std::string>& digest) {
    // Only a code with its own digest gets its list.
    if (!code || !digest || *digest != Corvane::Helpers::StringFunctions::CalculateAuthentication(*code)) {
        return ImageListText(nullptr);
    }
    return ImageListText(list);
}

// The header is accepted with or without its quotes. The size check keeps a single quote character
// from counting as both the opening and the closing one.
std::string Unquoted(std::string_view action) {
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
        action = action.substr(1, action.size() - 2);
    }
    return std::string(action);
}

} // namespace

// A null list gives success "false" and an empty images element, so the reply has the same shape
// either way. No XML declaration is written, as the result is embedded as text in another
// document.
std::string ImageListText(const ImageList* list) {
    pugi::xml_document document;
    pugi::xml_node response = document.append_child("response");
    response.append_child("success").text() = list ? list->Success.c_str() : "false";
    pugi::xml_node images = response.append_child("images");
    if (list) {
        for (const auto& image : list->Images) {
            pugi::xml_node entry = images.append_child("image");
            entry.append_child("code").text() = image.Code.c_str();
            entry.append_child("id").text() = image.Id.c_str();
            entry.append_child("creation").text() = image.Creation.c_str();
            entry.append_child("attraction").text() = image.Attraction.c_str();
            entry.append_child("park").text() = image.Park.c_str();
            entry.append_child("imagepath").text() = image.ImagePath.c_str();
            // An absent value leaves the element out, while an empty one still writes it.
            if (image.Expired) entry.append_child("expired").text() = image.Expired->c_str();
        }
    }
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// The checks depend on their order: the operation's name is only meaningful once the envelope and
// namespace are right, and parameters are read only after the sequence has been accepted.
Reply AnswerSoap(const Content& content, const std::string& serviceNamespace, std::string_view soapAction,
                 std::string_view body) {
    pugi::xml_document document;
    try {
        Engine::ParseXml(document, body);
    } catch (const Engine::XmlError& error) {
        return FaultReply("soap:Client", std::string("The request is not well-formed XML: ") + error.what());
    }
    const pugi::xml_node envelope = document.document_element();
    const pugi::xml_node soapBody = ChildByLocalName(envelope, "Body");
    if (Engine::LocalName(envelope) != "Envelope" || Engine::NamespaceUri(envelope) != ENVELOPE_NAMESPACE ||
        !soapBody || Engine::NamespaceUri(soapBody) != ENVELOPE_NAMESPACE) {
        return FaultReply("soap:Client", "The request is not a SOAP 1.1 envelope");
    }
    pugi::xml_node call;
    // Comments and white space around the call are passed over, but a second element is refused
    // rather than ignored.
    for (const pugi::xml_node& child : soapBody.children()) {
        if (child.type() != pugi::node_element) continue;
        if (call) return FaultReply("soap:Client", "The SOAP body holds more than one element");
        call = child;
    }
    if (!call || Engine::NamespaceUri(call) != serviceNamespace) {
        return FaultReply("soap:Client", "The request names no operation of the namespace " + serviceNamespace);
    }
    const std::string operation(Engine::LocalName(call));
    // Namespace and operation are joined without a separator, so a namespace meant to end in a
    // slash must be configured with it. The comparison is exact, letter case included.
    if (Unquoted(soapAction) != serviceNamespace + operation) {
        return FaultReply("soap:Client", "The SOAPAction header \"" + Unquoted(soapAction) +
                                             "\" does not match the operation " + operation);
    }
    const auto& operations = Operations();
    const auto known = std::find_if(operations.begin(), operations.end(),
                                    [&](const Operation& entry) { return operation == entry.name; });
    if (known == operations.end()) {
        return FaultReply("soap:Client", "Unknown operation " + operation);
    }
    // Once this passes, Align has its iparam element and no parameter occurs twice, so looking up
    // the first child of a name is enough.
    if (const auto fault = SequenceFault(call, *known, serviceNamespace)) {
        return FaultReply("soap:Client", *fault);
    }
    try {
        if (operation == "CheckDB") {
            return ResponseReply(serviceNamespace, operation, {{"CheckDBResult", "OK"}});
        }
        if (operation == "Align") {
            const std::uint32_t iparam = UnsignedParameter(call, "iparam");
            const std::string sparam = Parameter(call, "sparam").value_or("");
            // An sparam of "x" with iparam 41 gives "Aligned x" and 42. The sum is kept to 32
            // bits, so 4294967295 comes back as 0 and still fits the unsignedInt of the contract.
            return ResponseReply(serviceNamespace, operation,
                                 {{"AlignResult", "Aligned " + sparam},
                                  {"intout", std::to_string(static_cast<std::uint32_t>(iparam + 1))}});
        }
        // A missing fotokey is no fault: it passes the sequence check as optional, and the reply
        // has status 200 with a list whose success is "false".
        if (operation == "GetImagesFromFotokey") {
            const auto code = Parameter(call, "fotokey");
            const std::string list =
                ImageListOf(code ? content.FindFotokey(*code) : nullptr, code, Parameter(call, "autentication"));
            return ResponseReply(serviceNamespace, operation, {{"GetImagesFromFotokeyResult", list}});
        }
        // Works like the fotokey branch but searches a map of its own, so a code known only as a
        // fotokey is not found here.
        if (operation == "GetImageFromPhotowall") {
            const auto code = Parameter(call, "photowall");
            const std::string list =
                ImageListOf(code ? content.FindPhotowall(*code) : nullptr, code, Parameter(call, "autentication"));
            return ResponseReply(serviceNamespace, operation, {{"GetImageFromPhotowallResult", list}});
        }
    } catch (const ClientFault& fault) {
        return FaultReply("soap:Client", fault.text);
    }
    // Reached only by an operation that has a row in Operations() but no branch above; the present
    // rows all return earlier.
    return FaultReply("soap:Client", "Unknown operation " + operation);
}

// The sections refer to each other by name through the tns prefix: the port to the binding, the
// binding to the port type, the port type to the messages and the messages to the schema elements.
// A name changed in one place must be changed where it is referred to, or clients generated from
// the WSDL will not resolve it.
std::string DescribeService(const std::string& serviceNamespace, const std::string& location) {
    const std::vector<Operation>& operations = Operations();

    pugi::xml_document document;
    pugi::xml_node definitions = document.append_child("wsdl:definitions");
    definitions.append_attribute("xmlns:wsdl") = "http://schemas.xmlsoap.org/wsdl/";
    definitions.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/wsdl/soap/";
    definitions.append_attribute("xmlns:s") = "http://www.w3.org/2001/XMLSchema";
    definitions.append_attribute("xmlns:tns") = serviceNamespace.c_str();
    definitions.append_attribute("targetNamespace") = serviceNamespace.c_str();

    pugi::xml_node schema = definitions.append_child("wsdl:types").append_child("s:schema");
    // Tells clients to put parameters in the service namespace too, which SequenceFault insists
    // on.
    schema.append_attribute("elementFormDefault") = "qualified";
    schema.append_attribute("targetNamespace") = serviceNamespace.c_str();
    // Adds one schema element. An empty field list, such as the request of CheckDB, still gets an
    // empty sequence.
    auto element = [&](const std::string& name, const std::vector<Field>& fields) {
        pugi::xml_node type = schema.append_child("s:element");
        type.append_attribute("name") = name.c_str();
        pugi::xml_node sequence = type.append_child("s:complexType").append_child("s:sequence");
        for (const auto& field : fields) {
            pugi::xml_node child = sequence.append_child("s:element");
            child.append_attribute("minOccurs") = field.required ? "1" : "0";
            child.append_attribute("maxOccurs") = "1";
            child.append_attribute("name") = field.name;
            child.append_attribute("type") = field.type;
        }
    };
    for (const auto& operation : operations) {
        element(operation.name, operation.in);
        element(std::string(operation.name) + "Response", operation.out);
    }
    for (const auto& operation : operations) {
        // Two messages for each operation: AlignSoapIn refers to tns:Align and AlignSoapOut to
        // tns:AlignResponse, the element name ResponseReply builds.
        for (const char* direction : {"In", "Out"}) {
            pugi::xml_node message = definitions.append_child("wsdl:message");
            // pugixml copies the text it is given, so the temporary string may end with the
            // statement.
            message.append_attribute("name") = (std::string(operation.name) + "Soap" + direction).c_str();
            pugi::xml_node part = message.append_child("wsdl:part");
            part.append_attribute("name") = "parameters";
            part.append_attribute("element") =
                ("tns:" + std::string(operation.name) + (direction[0] == 'O' ? "Response" : "")).c_str();
        }
    }
    pugi::xml_node portType = definitions.append_child("wsdl:portType");
    portType.append_attribute("name") = "MainServiceSoap";
    for (const auto& operation : operations) {
        pugi::xml_node entry = portType.append_child("wsdl:operation");
        entry.append_attribute("name") = operation.name;
        entry.append_child("wsdl:input").append_attribute("message") =
            ("tns:" + std::string(operation.name) + "SoapIn").c_str();
        entry.append_child("wsdl:output").append_attribute("message") =
            ("tns:" + std::string(operation.name) + "SoapOut").c_str();
    }
    pugi::xml_node binding = definitions.append_child("wsdl:binding");
    // May share its name with the port type because WSDL keeps the names of bindings and port
    // types apart.
    binding.append_attribute("name") = "MainServiceSoap";
    binding.append_attribute("type") = "tns:MainServiceSoap";
    binding.append_child("soap:binding").append_attribute("transport") = "http://schemas.xmlsoap.org/soap/http";
    for (const auto& operation : operations) {
        pugi::xml_node entry = binding.append_child("wsdl:operation");
        entry.append_attribute("name") = operation.name;
        pugi::xml_node soapOperation = entry.append_child("soap:operation");
        // Must be built as AnswerSoap builds the value it compares the header with, or clients
        // that follow the WSDL would be refused.
        soapOperation.append_attribute("soapAction") = (serviceNamespace + operation.name).c_str();
        // Document style with literal use puts the request element directly in the SOAP body,
        // which is why AnswerSoap can take the operation from that element's name.
        soapOperation.append_attribute("style") = "document";
        entry.append_child("wsdl:input").append_child("soap:body").append_attribute("use") = "literal";
        entry.append_child("wsdl:output").append_child("soap:body").append_attribute("use") = "literal";
    }
    pugi::xml_node service = definitions.append_child("wsdl:service");
    service.append_attribute("name") = "MainService";
    pugi::xml_node port = service.append_child("wsdl:port");
    port.append_attribute("name") = "MainServiceSoap";
    port.append_attribute("binding") = "tns:MainServiceSoap";
    // Comes from the caller, since this code does not know the address clients reach the service
    // at.
    port.append_child("soap:address").append_attribute("location") = location.c_str();
    return Save(document);
}

} // namespace PhotoService
