#include "engine/Geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/Device.h"

// A file of its own: the widgets measure their texts with these, and a program that shows no
// screen (a downloader's bar and label) then links none of the placing of screens.
namespace Engine {

namespace {

constexpr double AVERAGE_GLYPH_WIDTH = 0.56; // of the font's height, DejaVu Sans

} // namespace

int EstimatedLines(std::string_view text, double width, double size) {
    const double perLine = std::max(1.0, std::floor(width / (size * AVERAGE_GLYPH_WIDTH)));
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        // UTF-8 continuation bytes do not start a glyph.
        const auto glyphs = std::count_if(paragraph.begin(), paragraph.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        lines += std::max(1, static_cast<int>(std::ceil(static_cast<double>(glyphs) / perLine)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

double EstimatedWidth(std::string_view text, double size) {
    const auto glyphs = std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return static_cast<double>(glyphs) * size * AVERAGE_GLYPH_WIDTH * 1.1; // bold is wider
}

double ScreenGeometry::Unit() {
    return std::min(Device::ScreenWidth(), Device::ScreenHeight()) / REFERENCE_SHORT_SIDE;
}

} // namespace Engine
