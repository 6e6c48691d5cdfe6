#pragma once

#include "engine/Image.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace TavoLark {

// The thumbnails the gallery grid shows: the photo scaled with TextureScale::Bilinear to HEIGHT
// rows, its aspect kept, then its central HEIGHT x HEIGHT block when it came out wider; stored as
// an RGB JPEG of QUALITY under PREFIX + the photo's file name.
class Thumbnail {
public:
    static constexpr int HEIGHT = 256;
    static constexpr int QUALITY = 75;
    static constexpr std::string_view PREFIX = "tn_";

    // The scaled width for a photo of width x height: floor(HEIGHT / height x width), computed in
    // single precision. 0 for a photo too narrow to keep a column (or without pixels).
    static int ScaledWidth(int width, int height);
    // The first column of the cut out of an image scaledWidth wide: (scaledWidth - HEIGHT) / 2
    // rounded down when it is at least HEIGHT wide, else 0 (the whole image is kept).
    static int CropLeft(int scaledWidth);

    // Scales a decoded RGB photo, of any size of at least 2 x 2, to scaledWidth x HEIGHT and cuts
    // the thumbnail out of it. Throws std::invalid_argument for a smaller photo or a scaledWidth
    // below 1.
    static Engine::Image FromImage(Engine::Image photo, int scaledWidth);

    // Decodes the photo file (JPEG or PNG), makes its thumbnail and writes it as JPEG to
    // `thumbnail`, replacing an earlier file only once the new one is whole. The scaled width is
    // computed from the photo's full size; a JPEG is decoded at the smallest DCT scale that still
    // covers the scaled size. Throws Engine::ImageError for a file that cannot be read or decoded,
    // std::invalid_argument for a photo too small to scale, std::runtime_error when the thumbnail
    // cannot be written; `thumbnail` is then left as it was.
    static void Write(const std::filesystem::path& photo, const std::filesystem::path& thumbnail);
    // The JPEG bytes Write stores, made the same way; it throws as Write does before writing.
    static std::vector<std::uint8_t> Make(const std::filesystem::path& photo);
};

} // namespace TavoLark
