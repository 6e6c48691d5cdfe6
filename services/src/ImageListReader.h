#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace TavoLark {

// An image list reply ("<response><success>…</success><images><image>…</image>…</images></response>")
// read without building its whole document: one pass over the markup finds the content of each
// "images" child of the root "response" and the "image" elements in it; the rest of the reply (the
// outline: the reply without that content) is parsed whole, and the content a run of images at a
// time (Engine::ParseXml and Engine::ParseXmlContent), so at most RUN_IMAGES images are a
// document at once. The images come out in document order, as the children "image" of the
// children "images" of "response" in the whole document.
//
// The pass refuses (Engine::XmlError, before any image is read) markup that does not nest (an end
// tag that is not the open element's, an unclosed comment, CDATA section, tag or element) and any
// "<!" declaration other than a comment or CDATA; what the parses refuse inside a run (a bad
// character or entity reference, a malformed attribute) ends the reading at that run.
class ImageListReader {
public:
    static constexpr std::size_t RUN_IMAGES = 512;

    // Reads the outline; throws Engine::XmlError as Engine::ParseXml does for it.
    explicit ImageListReader(std::string_view reply);

    // The outline's document: the root and every node outside the images' content.
    const pugi::xml_document& Outline() const { return _outline; }
    // The number of images in the list.
    std::size_t Count() const { return _count; }
    // Hands over each image element in order, valid during the call, on the calling thread. Throws
    // Engine::XmlError for a run that does not parse, after the images of the runs before it; an
    // error thrown by `onImage` passes on. Of a list of more than one run, each run is parsed ahead
    // on a thread of the call's own while the images of the one before are handed over.
    void ForEachImage(const std::function<void(const pugi::xml_node& image)>& onImage) const;

private:
    // ForEachImage parsing each run in turn on the calling thread.
    void ForEachImageInTurn(const std::function<void(const pugi::xml_node& image)>& onImage) const;
    // Parses the run of that number into the document.
    void Parse(pugi::xml_document& document, std::size_t run) const;

    // A piece of an "images" element's content: from `begin` to `end` of the reply.
    struct Run {
        std::size_t begin;
        std::size_t end;
    };

    std::string_view _reply;
    std::vector<Run> _runs;
    std::size_t _count = 0;
    pugi::xml_document _outline;
};

} // namespace TavoLark
