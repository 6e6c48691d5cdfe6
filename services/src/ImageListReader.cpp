#include "ImageListReader.h"

#include <array>
#include <atomic>
#include <exception>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>

#include "engine/Xml.h"

namespace TavoLark {

namespace {

constexpr std::size_t NONE = std::string_view::npos;

[[noreturn]] void Fail(const char* what, std::size_t offset) {
    throw Engine::XmlError(std::string("XML parse error: ") + what + " at offset " + std::to_string(offset));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters TagEnd stops at, marked in a table: one test a character on the pass's hottest path.
constexpr std::array<bool, 256> TAG_MARKS = [] {
    std::array<bool, 256> marks{};
    for (const unsigned char c : {'"', '\'', '>', '<'}) marks[c] = true;
    return marks;
}();

// The characters that end a tag's name or may begin what TagEnd has to read.
constexpr std::array<bool, 256> NAME_ENDS = [] {
    std::array<bool, 256> marks = TAG_MARKS;
    for (const unsigned char c : {' ', '\t', '\n', '\r', '/'}) marks[c] = true;
    return marks;
}();

// The ">" that ends the tag opened at `tag`, attribute values skipped; NONE when there is none.
std::size_t TagEnd(std::string_view text, std::size_t tag) {
    for (std::size_t at = tag + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (!TAG_MARKS[static_cast<unsigned char>(c)]) continue;
        if (c == '"' || c == '\'') {
            at = text.find(c, at + 1);
            if (at == NONE) return NONE;
        } else if (c == '>') {
            return at;
        } else if (c == '<') {
            return NONE;
        }
    }
    return NONE;
}

// The end of the markup that starts at `tag` with `open` and ends with `close`, or a failure.
std::size_t SkipPast(std::string_view text, std::size_t tag, std::string_view open, std::string_view close,
                     const char* unclosed) {
    const std::size_t end = text.find(close, tag + open.size());
    if (end == NONE) Fail(unclosed, tag);
    return end + close.size();
}

} // namespace

ImageListReader::ImageListReader(std::string_view reply) : _reply(reply) {
    std::vector<std::string_view> open; // the names of the open elements, the root first
    std::string outline;
    std::size_t copied = 0;          // the reply before this is in the outline or a run
    std::size_t content = NONE;      // where the content of the "images" element open now begins
    std::size_t runBegin = 0;
    std::size_t runImages = 0;
    const auto imageEnded = [&](std::size_t end) {
        ++_count;
        if (++runImages < RUN_IMAGES) return;
        _runs.push_back({runBegin, end});
        runBegin = end;
        runImages = 0;
    };

    for (std::size_t at = reply.find('<'); at != NONE; at = reply.find('<', at)) {
        const std::string_view rest = reply.substr(at);
        const char kind = rest.size() > 1 ? rest[1] : '\0';
        if (kind == '!') {
            if (rest.starts_with("<!--")) {
                at = SkipPast(reply, at, "<!--", "-->", "Comment not closed");
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                at = SkipPast(reply, at, "<![CDATA[", "]]>", "CDATA section not closed");
                continue;
            }
            Fail("Document type declarations are not accepted", at);
        }
        if (kind == '?') {
            at = SkipPast(reply, at, "<?", "?>", "Processing instruction not closed");
            continue;
        }
        if (kind == '/') {
            std::size_t end = NONE;
            std::string_view name;
            if (const std::size_t nameEnd = at + 2 + (open.empty() ? 0 : open.back().size());
                !open.empty() && nameEnd < reply.size() && reply[nameEnd] == '>' &&
                reply.compare(at + 2, open.back().size(), open.back()) == 0) {
                name = open.back(); // the usual end tag: the open element's name and ">"
                end = nameEnd;
            } else {
                end = TagEnd(reply, at);
                if (end == NONE) Fail("Tag not closed", at);
                name = reply.substr(at + 2, end - at - 2);
                while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
                if (open.empty() || open.back() != name) Fail("Mismatched end tag", at);
            }
            open.pop_back();
            if (content != NONE && open.size() == 2 && name == "image") {
                imageEnded(end + 1);
            } else if (content != NONE && open.size() == 1) {
                // The "images" element ends: its content goes to the runs, the rest to the outline.
                if (runBegin < at) _runs.push_back({runBegin, at});
                outline.append(reply.substr(copied, content - copied));
                copied = at;
                content = NONE;
            }
            at = end + 1;
        } else {
            // The usual start tag: a name and ">", which ends where the name does.
            std::size_t nameEnd = at + 1;
            while (nameEnd < reply.size() && !NAME_ENDS[static_cast<unsigned char>(reply[nameEnd])]) ++nameEnd;
            std::size_t end = nameEnd;
            if (nameEnd == reply.size() || reply[nameEnd] != '>') {
                end = TagEnd(reply, at);
                if (end == NONE) Fail("Tag not closed", at);
                nameEnd = at + 1;
                while (nameEnd < end && !IsSpace(reply[nameEnd]) && reply[nameEnd] != '/') ++nameEnd;
            }
            const std::string_view name = reply.substr(at + 1, nameEnd - at - 1);
            if (reply[end - 1] == '/') {
                if (content != NONE && open.size() == 2 && name == "image") imageEnded(end + 1);
            } else {
                open.push_back(name);
                if (open.size() == 2 && open.front() == "response" && name == "images") {
                    content = end + 1;
                    runBegin = content;
                    runImages = 0;
                }
            }
            at = end + 1;
        }
    }
    if (!open.empty()) Fail("Element not closed", reply.size());
    outline.append(reply.substr(copied));
    Engine::ParseXml(_outline, outline);
}

void ImageListReader::Parse(pugi::xml_document& document, std::size_t run) const {
    const Run& piece = _runs[run];
    Engine::ParseXmlContent(document, _reply.substr(piece.begin, piece.end - piece.begin));
}

void ImageListReader::ForEachImageInTurn(const std::function<void(const pugi::xml_node& image)>& onImage) const {
    pugi::xml_document document;
    for (std::size_t run = 0; run < _runs.size(); ++run) {
        Parse(document, run);
        for (const pugi::xml_node& image : document.children("image")) onImage(image);
    }
}

void ImageListReader::ForEachImage(const std::function<void(const pugi::xml_node& image)>& onImage) const {
    if (_runs.size() < 2) {
        ForEachImageInTurn(onImage);
        return;
    }
    // Run i is parsed into slot i % 2 on a thread of its own while the images of the run before are
    // handed over; a slot is filled again once its images are all handed over.
    struct Slot {
        pugi::xml_document document;
        std::exception_ptr failure;
    };
    std::array<Slot, 2> slots;
    std::counting_semaphore<> empty(2);
    std::counting_semaphore<> filled(0);
    std::atomic<bool> stop{false};
    const auto parseAhead = [&] {
        for (std::size_t run = 0; run < _runs.size(); ++run) {
            empty.acquire();
            if (stop.load()) return;
            Slot& slot = slots[run % 2];
            try {
                Parse(slot.document, run);
            } catch (...) {
                slot.failure = std::current_exception();
                filled.release();
                return;
            }
            filled.release();
        }
    };
    std::jthread parser;
    try {
        parser = std::jthread(parseAhead);
    } catch (const std::system_error&) {
        ForEachImageInTurn(onImage); // no thread to be had
        return;
    }
    // Leaving early (a run that does not parse, an error of onImage): the parser stops before the
    // slots go.
    struct StopParser {
        std::atomic<bool>& stop;
        std::counting_semaphore<>& empty;
        std::jthread& parser;
        ~StopParser() {
            stop.store(true);
            empty.release();
            parser.join();
        }
    } stopParser{stop, empty, parser};
    for (std::size_t run = 0; run < _runs.size(); ++run) {
        filled.acquire();
        const Slot& slot = slots[run % 2];
        if (slot.failure) std::rethrow_exception(slot.failure);
        for (const pugi::xml_node& image : slot.document.children("image")) onImage(image);
        empty.release();
    }
}

} // namespace TavoLark
