#include "services/TextureScale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TavoLark {

std::atomic<int> TextureScale::_processorCount{0};
std::atomic<int> TextureScale::_minSlicePixels{TextureScale::MIN_SLICE_PIXELS};

namespace {

constexpr float BYTE_SCALE = 255.0f;

// The clamp comes first because converting an out-of-range float to a byte is undefined. Adding
// 0.5 turns truncation into rounding: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
// 255.
std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * BYTE_SCALE + 0.5f);
}

// Rows are counted from the bottom row, as the scaling rule has them. Each target pixel is
// TextureScale::ColorLerpUnclamped of its four source samples, channel by channel, in the same
// single-precision steps; each column's sample place and each byte's unit value are worked out
// once.
struct Scaling {
    const Engine::Image& source;
    Engine::Image& target;
    float ratioX;
    float ratioY;
    int firstColumn; // the scaled image's column of the target's first

    static float Unit(std::uint8_t byte) {
        static const std::array<float, 256> UNITS = [] {
            std::array<float, 256> units{};
            for (std::size_t value = 0; value < units.size(); ++value) units[value] = static_cast<float>(value) / BYTE_SCALE;
            return units;
        }();
        return UNITS[byte];
    }

    const std::uint8_t* SourceRow(int rowFromBottom) const { return source.Row(source.Height() - 1 - rowFromBottom); }

    // Target rows (from the bottom) from start up to, not including, end.
    void Rows(int start, int end) const {
        // The ratios keep the sample one pixel inside the source; the clamps only matter where
        // single precision rounds that away (a few pixels scaled to millions).
        const int lastRow = source.Height() - 2;
        const int lastColumn = source.Width() - 2;
        const std::size_t channels = static_cast<std::size_t>(target.Channels());
        const std::size_t width = static_cast<std::size_t>(target.Width());
        std::vector<std::size_t> left(width);
        std::vector<float> xLerps(width);
        for (std::size_t column = 0; column < width; ++column) {
            const int x = firstColumn + static_cast<int>(column);
            const int xFloor = std::min(static_cast<int>(std::floor(static_cast<float>(x) * ratioX)), lastColumn);
            left[column] = static_cast<std::size_t>(xFloor) * channels;
            xLerps[column] = static_cast<float>(x) * ratioX - static_cast<float>(xFloor);
        }
        const auto lerp = [](float from, float to, float value) { return from + (to - from) * value; };
        for (int y = start; y < end; ++y) {
            const int yFloor = std::min(static_cast<int>(std::floor(static_cast<float>(y) * ratioY)), lastRow);
            const float yLerp = static_cast<float>(y) * ratioY - static_cast<float>(yFloor);
            const std::uint8_t* upper = SourceRow(yFloor);
            const std::uint8_t* lower = SourceRow(yFloor + 1);
            std::uint8_t* pixel = target.Row(target.Height() - 1 - y);
            for (std::size_t column = 0; column < width; ++column, pixel += channels) {
                const float xLerp = xLerps[column];
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::size_t here = left[column] + c;
                    const float top = lerp(Unit(upper[here]), Unit(upper[here + channels]), xLerp);
                    const float bottom = lerp(Unit(lower[here]), Unit(lower[here + channels]), xLerp);
                    pixel[c] = ToByte(lerp(top, bottom, yLerp));
                }
            }
        }
    }
};

} // namespace

void TextureScale::Bilinear(Engine::Image& image, int newWidth, int newHeight) {
    image = BilinearColumns(image, newWidth, newHeight, 0, newWidth);
}

Engine::Image TextureScale::BilinearColumns(const Engine::Image& image, int newWidth, int newHeight, int firstColumn,
                                            int columns) {
    if (image.Width() < 2 || image.Height() < 2) {
        throw std::invalid_argument("Bilinear scaling needs an image of at least 2 x 2 pixels, not " +
                                    std::to_string(image.Width()) + " x " +
                                    std::to_string(image.Height()));
    }
    if (newWidth < 1 || newHeight < 1) {
        throw std::invalid_argument("Bilinear scaling to an empty size " + std::to_string(newWidth) +
                                    " x " + std::to_string(newHeight));
    }
    if (firstColumn < 0 || columns < 1 || columns > newWidth - firstColumn) {
        throw std::invalid_argument("Columns " + std::to_string(firstColumn) + " to " +
                                    std::to_string(firstColumn + columns - 1) + " are not within the width " +
                                    std::to_string(newWidth));
    }
    // Made before any worker starts, so a refused size leaves the image alone.
    Engine::Image scaled(columns, newHeight, image.Channels());
    const Scaling scaling{image, scaled,
                          1.0f / (static_cast<float>(newWidth) / static_cast<float>(image.Width() - 1)),
                          1.0f / (static_cast<float>(newHeight) / static_cast<float>(image.Height() - 1)), firstColumn};
    const int slices = SliceCount(columns, newHeight);
    const int slice = newHeight / slices;
    {
        // jthreads join when destroyed, also when starting one of them throws.
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(slices - 1));
        for (int i = 0; i < slices - 1; ++i) {
            workers.emplace_back([&scaling, i, slice] { scaling.Rows(slice * i, slice * (i + 1)); });
        }
        scaling.Rows(slice * (slices - 1), newHeight);
    }
    return scaled;
}

TextureScale::Color TextureScale::ColorLerpUnclamped(const Color& c1, const Color& c2, float value) {
    return {c1.r + (c2.r - c1.r) * value, c1.g + (c2.g - c1.g) * value,
            c1.b + (c2.b - c1.b) * value, c1.a + (c2.a - c1.a) * value};
}

void TextureScale::SetProcessorCount(int count) {
    _processorCount = std::max(count, 0);
}

void TextureScale::SetMinSlicePixels(int pixels) {
    _minSlicePixels = std::max(pixels, 1);
}

int TextureScale::SliceCount(int width, int height) {
    const int configured = _processorCount;
    const int processors =
        configured > 0 ? configured : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const std::int64_t worth = static_cast<std::int64_t>(width) * height / _minSlicePixels.load();
    return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>({processors, height, worth})));
}

} // namespace TavoLark
