#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "engine/Error.h"

namespace Engine {

// A text that is not the XML the reader accepts.
class XmlError : public EngineError {
public:
    using EngineError::EngineError;
};

// The one checked parse step every XML text from outside goes through. Parses `text` into
// `document` (replacing what it held). Throws XmlError ("XML parse error: <description> at offset
// N") when the text is not well-formed XML (text or a second element beside the root element
// included), has no root element, or carries a document type declaration: no DTD is read and no
// entity beyond XML's predefined ones and character references is ever expanded. The text an
// element starts with is its value() (pugixml's parse_embed_pcdata); read texts with InnerText.
void ParseXml(pugi::xml_document& document, std::string_view text);
// An element's content (elements, texts, comments, CDATA side by side, in any number) into the
// children of `document`, parsed as ParseXml parses (the same XmlError), for reading a long
// element's children a run at a time. A document type or XML declaration is refused.
void ParseXmlContent(pugi::xml_document& document, std::string_view text);

// The local part of an element or attribute name ("soap:Body" -> "Body").
std::string_view LocalName(const pugi::xml_node& node);
// The namespace URI of an element, resolved through the xmlns declarations of it and its
// ancestors; "" when its prefix (or the default) is bound to none.
std::string NamespaceUri(const pugi::xml_node& element);
// The first descendant element of that name (compared as written, prefix included) in document
// order, or an empty node.
pugi::xml_node FirstDescendant(const pugi::xml_node& node, std::string_view name);
// All the character data of an element: its value (see ParseXml), then its direct text and CDATA
// children, concatenated.
std::string InnerText(const pugi::xml_node& element);

} // namespace Engine
