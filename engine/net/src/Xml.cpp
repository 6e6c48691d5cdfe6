#include "engine/Xml.h"

namespace Engine {

namespace {

// Empties the document and throws the parse error, as both readers report one.
[[noreturn]] void Fail(pugi::xml_document& document, std::string_view description, std::ptrdiff_t offset) {
    document.reset();
    throw XmlError("XML parse error: " + std::string(description) + " at offset " + std::to_string(offset));
}

// pugixml drops a DOCTYPE, an XML declaration and any text beside the document element silently;
// parsed as a fragment with those kept as nodes, each can be checked by the caller. An element's
// text that comes before anything else in it is kept as the element's value rather than as a node
// of its own (InnerText reads both), which halves the nodes of a list of values.
void LoadFragment(pugi::xml_document& document, std::string_view text) {
    document.reset();
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_doctype | pugi::parse_declaration |
                                 pugi::parse_fragment | pugi::parse_embed_pcdata);
    if (!result) Fail(document, result.description(), result.offset);
}

} // namespace

void ParseXml(pugi::xml_document& document, std::string_view text) {
    LoadFragment(document, text);
    auto fail = [&](std::string_view description, std::ptrdiff_t offset) { Fail(document, description, offset); };
    int elements = 0;
    pugi::xml_node outside; // the first text beside the document element
    for (const pugi::xml_node& child : document.children()) {
        switch (child.type()) {
        case pugi::node_doctype: fail("Document type declarations are not accepted", 0); break;
        case pugi::node_declaration:
            if (child != document.first_child()) fail("XML declaration not at the start", child.offset_debug());
            break;
        case pugi::node_element:
            if (++elements > 1) fail("More than one document element", child.offset_debug());
            break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            if (!outside) outside = child;
            break;
        default: break;
        }
    }
    if (elements == 0) fail("No document element found", static_cast<std::ptrdiff_t>(text.size()));
    if (outside) fail("Text outside the document element", outside.offset_debug());
    if (document.first_child().type() == pugi::node_declaration) document.remove_child(document.first_child());
}

void ParseXmlContent(pugi::xml_document& document, std::string_view text) {
    LoadFragment(document, text);
    auto fail = [&](std::string_view description, std::ptrdiff_t offset) { Fail(document, description, offset); };
    for (const pugi::xml_node& child : document.children()) {
        if (child.type() == pugi::node_doctype) fail("Document type declarations are not accepted", 0);
        if (child.type() == pugi::node_declaration) fail("XML declaration not at the start", child.offset_debug());
    }
}

std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string NamespaceUri(const pugi::xml_node& element) {
    std::string_view name = element.name();
    const auto colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node at = element; at && at.type() == pugi::node_element; at = at.parent()) {
        if (const pugi::xml_attribute declared = at.attribute(attribute.c_str())) return declared.value();
    }
    return "";
}

pugi::xml_node FirstDescendant(const pugi::xml_node& node, std::string_view name) {
    const std::string wanted(name);
    return node.find_node([&](const pugi::xml_node& candidate) {
        return candidate.type() == pugi::node_element && wanted == candidate.name();
    });
}

std::string InnerText(const pugi::xml_node& element) {
    std::string text = element.type() == pugi::node_element ? element.value() : "";
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

} // namespace Engine
