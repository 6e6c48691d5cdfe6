#pragma once

#include "support/Files.h"
#include "support/TempFolder.h"

#include "engine/Image.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace ServicesTest {

using TestSupport::ReadFile;
using TestSupport::TempFolder;
using TestSupport::WriteFile;

// Red rises from left to right and green from top to bottom, each from 0 to 255; blue is 128.
inline Engine::Image Gradient(int width, int height) {
    Engine::Image image(width, height, 3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* pixel = image.Row(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            pixel[0] = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
            pixel[1] = static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
            pixel[2] = 128;
        }
    }
    return image;
}

// Every channel of every pixel random, the same for the same seed.
inline Engine::Image Noise(int width, int height, int channels, unsigned seed) {
    Engine::Image image(width, height, channels);
    std::mt19937 random(seed);
    for (std::uint8_t& value : image.Pixels()) {
        value = static_cast<std::uint8_t>(random() & 0xFF);
    }
    return image;
}

// A real JPEG photo of the given size, written to `path`.
inline void WriteJpegPhoto(const std::filesystem::path& path, int width, int height) {
    WriteFile(path, Engine::EncodeJpeg(Gradient(width, height), 90));
}

} // namespace ServicesTest
