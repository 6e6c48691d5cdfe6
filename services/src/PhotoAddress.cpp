/*
 * Builds the remote addresses of photos, frames and listed images from the base addresses in
 * Globals, with each name checked and put through TavolarkServiceManager::PathSegment first.
 */
#include "services/PhotoAddress.h"

#include "engine/Files.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"

namespace TavoLark {
namespace {

// Refuses pieces that would change the folder the address points to ("." and "..") or leave it
// without a name.
std::string Segment(std::string_view piece, std::string_view what) {
    if (piece.empty() || piece == "." || piece == "..") {
        throw std::invalid_argument("The " + std::string(what) + " \"" + Engine::PrintableFileName(piece) +
                                    "\" is not a name");
    }
    return TavolarkServiceManager::PathSegment(piece);
}

} // namespace

std::string PhotoFolderFileAddress(std::string_view folder, std::string_view file) {
    return Globals::RemoteImageBaseUrl + Segment(folder, "photo folder") + "/" + Segment(file, "file");
}

std::string FrameAddress(std::string_view file) {
    return Globals::RemoteFrameBaseUrl + Segment(file, "frame");
}

// Goes piece by piece so that the slashes stay separators; "a//b", "/a" and "a/" throw, as one of
// their pieces is empty.
std::string ListedImageAddress(std::string_view imagePath) {
    std::string address = Globals::RemotePhotowallUrl;
    for (std::size_t start = 0;;) {
        const std::size_t slash = imagePath.find('/', start);
        address += Segment(imagePath.substr(start, slash - start), "image path segment");
        if (slash == std::string_view::npos) return address;
        address += "/";
        start = slash + 1;
    }
}

} // namespace TavoLark
