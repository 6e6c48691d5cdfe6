/*
 * Turns objects of registered types into XML text and back. The two Serializer methods look up the
 * type's entry in a process-wide registry and run its callback, so AddType must have run for that
 * type first; an unknown type throws SerializerError. Write and Read convert between a tree of
 * Element values and a document through pugixml, while the Text and Parse functions convert single
 * values to and from element text. Element text holding characters XML cannot carry is refused in
 * both directions. The mutex covers registry access alone, not the callbacks.
 */
#include "helpers/Serializer.h"

#include "helpers/DateFormat.h"
#include "helpers/Utf8.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace Corvane::Helpers {

namespace SerializerDetail {

namespace {

// Deeper documents than any serializable type needs are refused before they can exhaust the stack.
constexpr int MaxDepth = 200;

constexpr std::string_view DateTimePattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss";

bool IsXmlCharacter(char32_t c) {
    // The gap from 0xD800 to 0xDFFF matters for numeric references such as "&#xD800;"; text
    // decoded by Utf8::Characters never yields a surrogate.
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string CharacterCode(std::uint32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
    return code;
}

// The code of the first character XML 1.0 cannot carry (a control character other than tab and line
// breaks, U+FFFE, U+FFFF, or a byte of malformed UTF-8), if any.
std::optional<std::uint32_t> FirstNonXmlCharacter(std::string_view text) {
    for (const auto& character : Utf8::Characters(text)) {
        char32_t c = character.codePoint;
        // A malformed byte is also decoded as U+FFFD, so the source bytes tell it apart from a
        // genuine replacement character. The bad byte is then reported by its raw value, for
        // example 0xFF.
        if (c == U'\uFFFD' && character.bytes != "\uFFFD") {
            return static_cast<unsigned char>(character.bytes[0]);
        }
        if (!IsXmlCharacter(c)) {
            return c;
        }
    }
    return std::nullopt;
}

void CheckText(const std::string& text) {
    if (auto code = FirstNonXmlCharacter(text)) {
        throw SerializerError("There was an error generating the XML document: character " + CharacterCode(*code) +
                              " cannot be written in XML.");
    }
}

[[noreturn]] void UnreadableCharacter(std::uint32_t code) {
    throw SerializerError("There is an error in XML document: character " + CharacterCode(code) +
                          " cannot be read in XML.");
}

// The parser turns "&#0;" into a terminator (the text is cut short) and writes other references as
// given, so every character reference outside comments, CDATA sections and processing instructions
// must be well formed and name a character XML can carry.
void CheckCharacterReferences(std::string_view xml) {
    // An unterminated section moves the scan to the end of the text, which leaves the parser to
    // report it.
    auto skipPast = [&xml](std::size_t from, std::string_view end) {
        std::size_t found = xml.find(end, from);
        return found == std::string_view::npos ? xml.size() : found + end.size();
    };
    std::size_t i = 0;
    while (i < xml.size()) {
        std::string_view rest = xml.substr(i);
        if (rest.starts_with("<!--")) {
            // The search starts after the four opening characters, so the dashes of "<!-->" cannot
            // also serve as the closing mark.
            i = skipPast(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.starts_with("&#")) {
            // Only a lower-case x marks a hexadecimal reference. In "&#x41;" the digits start at 3
            // and the semicolon is at 5, so "41" is read as 65 and the scan moves on by 6.
            bool hex = rest.size() > 2 && rest[2] == 'x';
            std::size_t digitsStart = hex ? 3 : 2;
            std::size_t end = rest.find(';', digitsStart);
            std::uint32_t value = 0;
            // Without a semicolon the digits come out empty, which the check below refuses, so the
            // npos in end never reaches the addition that advances i.
            auto digits = rest.substr(digitsStart, end == std::string_view::npos ? 0 : end - digitsStart);
            auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            // The number must fill the whole range up to the semicolon, or "&#12a;" would pass as
            // 12. A value too large for 32 bits sets error and is refused as malformed too.
            if (digits.empty() || error != std::errc() || last != digits.data() + digits.size()) {
                throw SerializerError("There is an error in XML document: malformed character reference at offset " +
                                      std::to_string(i) + ".");
            }
            if (!IsXmlCharacter(value)) {
                UnreadableCharacter(value);
            }
            i += end + 1;
        } else {
            ++i;
        }
    }
}

void AppendNode(pugi::xml_node parent, const Element& element) {
    pugi::xml_node node = parent.append_child(element.name.c_str());
    // An element without text gets no text node at all, and text is checked before it enters the
    // document. All text goes ahead of the child elements.
    if (!element.text.empty()) {
        CheckText(element.text);
        node.append_child(pugi::node_pcdata).set_value(element.text.c_str());
    }
    for (const Element& child : element.children) {
        AppendNode(node, child);
    }
}

Element FromNode(pugi::xml_node node, int depth) {
    // The root has depth 0, so 201 nested levels are accepted and the next one throws. The check
    // comes before any recursion into the children.
    if (depth > MaxDepth) {
        throw SerializerError("There is an error in XML document: elements are nested too deeply.");
    }
    Element element{node.name(), {}, {}};
    for (pugi::xml_node child : node.children()) {
        switch (child.type()) {
        case pugi::node_element: element.children.push_back(FromNode(child, depth + 1)); break;
        case pugi::node_pcdata:
        // Text and CDATA pieces are joined even when child elements stand between them:
        // "<a>x<b/>y</a>" gives the text "xy" and one child. Attributes are not carried over into
        // the Element.
        case pugi::node_cdata: element.text += child.value(); break;
        default: break; // comments, processing instructions
        }
    }
    if (auto code = FirstNonXmlCharacter(element.text)) {
        UnreadableCharacter(*code);
    }
    return element;
}

} // namespace

std::string Write(const Element& root) {
    pugi::xml_document document;
    // The declaration is appended before the root because nodes are saved in document order and it
    // has to come first.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    AppendNode(document, root);
    std::ostringstream out;
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

Element Read(std::string_view xml) {
    // This must run on the raw text, before parsing: once the parser has replaced the references,
    // a text cut short by "&#0;" can no longer be recognised.
    CheckCharacterReferences(xml);
    pugi::xml_document document;
    // Line ends are kept as written and a blank-only text survives; a DOCTYPE is parsed only to be refused.
    // Text outside the root element is kept in the tree (as a fragment) so that it can be refused too.
    unsigned int options = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single |
                           pugi::parse_doctype | pugi::parse_fragment;
    pugi::xml_parse_result result = document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
    if (!result) {
        throw SerializerError("There is an error in XML document: " + std::string(result.description()) +
                              " at offset " + std::to_string(result.offset) + ".");
    }
    pugi::xml_node root;
    for (pugi::xml_node node : document.children()) {
        switch (node.type()) {
        case pugi::node_doctype: throw SerializerError("There is an error in XML document: DTD is prohibited.");
        case pugi::node_element:
            if (root) {
                throw SerializerError("There is an error in XML document: there is more than one root element.");
            }
            root = node;
            break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            // Blank text between top-level nodes is harmless, but a CDATA section outside the root
            // is refused even when it is blank or empty.
            if (node.type() == pugi::node_cdata ||
                std::string_view(node.value()).find_first_not_of(" \t\r\n") != std::string_view::npos) {
                throw SerializerError("There is an error in XML document: text outside the root element.");
            }
            break;
        default: break; // the declaration, comments, processing instructions
        }
    }
    // Parsing as a fragment also accepts input with no element at all, so an empty or comment-only
    // document gets past the parser and is caught here.
    if (!root) {
        throw SerializerError("There is an error in XML document: the root element is missing.");
    }
    return FromNode(root, 0);
}

const Element* FindChild(const Element& parent, std::string_view name) {
    // The first child with the name wins, and later duplicates are ignored. The returned pointer
    // refers into the parent's own children, so it is valid only while the parent lives and that
    // list is unchanged; a missing child gives null.
    for (const Element& child : parent.children) {
        if (child.name == name) {
            return &child;
        }
    }
    return nullptr;
}

// Every call ends in an exception, and the Parse functions rely on that: they have no value to
// return after calling it.
void InvalidValue(const Element& element, std::string_view typeName) {
    throw SerializerError("There is an error in XML document: <" + element.name + "> '" + element.text +
                          "' is not a valid " + std::string(typeName) + ".");
}

std::string Text(bool value) { return value ? "true" : "false"; }

namespace {

// The shortest text that reads back as the same value.
template <class Floating>
std::string FloatingText(Floating value) {
    // NaN and the infinities are handled first because to_chars would spell them "nan" and "inf",
    // which the matching parser refuses.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc() ? end : buffer);
}

} // namespace

std::string Text(double value) { return FloatingText(value); }
// The value stays a float throughout: widened to double, 0.1f would be written as
// 0.10000000149011612 instead of 0.1.
std::string Text(float value) { return FloatingText(value); }

std::string Text(const DateTime& value) {
    std::string text = DateFormat::Format(value, DateTimePattern, Culture::Invariant());
    // Only a value that is not on a whole second gets a fraction, so the text has two possible
    // forms, and ParseDateTime tries a pattern for each.
    if (std::int64_t fraction = value.Ticks() % TimeSpan::TicksPerSecond; fraction != 0) {
        text += DateFormat::Format(value, ".FFFFFFF", Culture::Invariant());
    }
    return text;
}

bool ParseBool(const Element& element) {
    // The comparison is exact, with no trimming or case folding, so "True" and " true" are both
    // invalid.
    if (element.text == "true" || element.text == "1") {
        return true;
    }
    if (element.text == "false" || element.text == "0") {
        return false;
    }
    InvalidValue(element, "boolean");
}

namespace {

// The XML Schema spellings of a floating-point value: "NaN", "INF", "-INF" or a finite number.
template <class Floating>
Floating ParseFloating(const Element& element, std::string_view typeName) {
    const std::string& text = element.text;
    if (text == "NaN") {
        return std::numeric_limits<Floating>::quiet_NaN();
    }
    if (text == "INF") {
        return std::numeric_limits<Floating>::infinity();
    }
    if (text == "-INF") {
        return -std::numeric_limits<Floating>::infinity();
    }
    Floating value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which XML does not spell that way.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        InvalidValue(element, typeName);
    }
    return value;
}

} // namespace

double ParseDouble(const Element& element) { return ParseFloating<double>(element, "double"); }
float ParseFloat(const Element& element) { return ParseFloating<float>(element, "float"); }

DateTime ParseDateTime(const Element& element) {
    Culture invariant = Culture::Invariant();
    if (auto value = DateFormat::ParseExact(element.text, std::string(DateTimePattern) + ".FFFFFFF", invariant)) {
        return *value;
    }
    if (auto value = DateFormat::ParseExact(element.text, DateTimePattern, invariant)) {
        return *value;
    }
    InvalidValue(element, "dateTime");
}

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Entries are never removed, so references to them stay valid.
std::map<std::type_index, TypeEntry>& Registry() {
    static std::map<std::type_index, TypeEntry> registry;
    return registry;
}

std::string Demangled(std::type_index type) {
    int status = 0;
    // The demangled name is allocated with malloc, so it has to be released with free. If
    // demangling fails, the raw type name goes into the message instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

} // namespace

void AddType(std::type_index type, TypeEntry entry) {
    std::lock_guard lock(RegistryMutex());
    Registry().emplace(type, std::move(entry)); // a type registered again keeps its entry
}

const TypeEntry& FindType(std::type_index type) {
    // The lock ends on return, yet the reference stays usable, because entries are neither
    // replaced nor moved. Callers can therefore run a callback without holding the mutex, and the
    // callback can use the registry again.
    std::lock_guard lock(RegistryMutex());
    auto found = Registry().find(type);
    if (found == Registry().end()) {
        throw SerializerError("The type " + Demangled(type) + " is not registered for XML serialization.");
    }
    return found->second;
}

} // namespace SerializerDetail

std::string Serializer::XmlSerializeToString(const std::any& objectInstance) {
    // An empty any reports the type void, so without this check the error would blame an
    // unregistered type.
    if (!objectInstance.has_value()) {
        throw SerializerError("There was an error generating the XML document: the object is empty.");
    }
    // The lookup uses the exact type stored in the any; a base class or a pointer to a registered
    // type does not match its entry.
    return SerializerDetail::FindType(objectInstance.type()).serialize(objectInstance);
}

std::any Serializer::XmlDeserializeFromString(std::string_view objectData, std::type_index type) {
    return SerializerDetail::FindType(type).deserialize(objectData);
}

} // namespace Corvane::Helpers
