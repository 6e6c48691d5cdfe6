#pragma once

// For test programs that link engine and PkgConfig::PNG.

#include "engine/Image.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

namespace TestSupport {

// The image (3 or 4 channels) encoded as PNG.
inline std::vector<std::uint8_t> EncodePng(const Engine::Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.Width());
    png.height = static_cast<png_uint_32>(image.Height());
    png.format = image.Channels() == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&png, nullptr, &size, 0, image.Pixels().data(), 0, nullptr), 0);
    std::vector<std::uint8_t> bytes(size);
    EXPECT_NE(png_image_write_to_memory(&png, bytes.data(), &size, 0, image.Pixels().data(), 0, nullptr), 0);
    bytes.resize(size);
    return bytes;
}

} // namespace TestSupport
