#include "services/Thumbnail.h"

#include "engine/Files.h"
#include "services/ServiceError.h"
#include "services/TextureScale.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace TavoLark {
namespace {

// A reader never sees half a thumbnail: it is written beside the target and moved over it.
void WriteWhole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    using std::filesystem::perms;
    try {
        Engine::WriteFileAtomically(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                    perms::owner_read | perms::owner_write);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw ServiceError("Cannot write " + target.string() + ": " + failure.code().message());
    }
}

} // namespace

// Keeps the aspect ratio, so a photo twice as wide as high gives 2 * HEIGHT. An extremely narrow
// one can floor to 0, which Bilinear refuses with an exception.
int Thumbnail::ScaledWidth(int width, int height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const float scale = static_cast<float>(HEIGHT) / static_cast<float>(height);
    const float scaled = std::floor(scale * static_cast<float>(width));
    // Beyond any image Engine::Image can hold; keeps the conversion defined.
    constexpr float LIMIT = static_cast<float>(Engine::Image::MAX_PIXELS);
    return static_cast<int>(std::min(scaled, LIMIT));
}

// An odd surplus leaves the extra column on the right: HEIGHT + 5 drops 2 columns on the left and
// 3 on the right.
int Thumbnail::CropLeft(int scaledWidth) {
    return scaledWidth < HEIGHT ? 0 : (scaledWidth - HEIGHT) / 2;
}

Engine::Image Thumbnail::FromImage(Engine::Image photo, int scaledWidth) {
    // Only the columns of the cut are scaled.
    return TextureScale::BilinearColumns(photo, scaledWidth, HEIGHT, CropLeft(scaledWidth), std::min(scaledWidth, HEIGHT));
}

std::vector<std::uint8_t> Thumbnail::Make(const std::filesystem::path& photo) {
    const std::vector<std::uint8_t> bytes = Engine::ReadImageFile(photo);
    const Engine::ImageSize full = Engine::ReadImageSize(bytes);
    const int scaledWidth = ScaledWidth(full.width, full.height);
    Engine::Image decoded = Engine::DecodeImage(bytes, 3, {std::max(scaledWidth, 2), HEIGHT});
    const Engine::Image small = FromImage(std::move(decoded), scaledWidth);
    return Engine::EncodeJpeg(small, QUALITY);
}

void Thumbnail::Write(const std::filesystem::path& photo, const std::filesystem::path& thumbnail) {
    WriteWhole(thumbnail, Make(photo));
}

} // namespace TavoLark
