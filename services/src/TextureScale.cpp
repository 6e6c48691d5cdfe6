/*
 * Resizes an image in place by bilinear interpolation, spreading the rows over several threads.
 * The pixels are unpacked into an array of float colours, slices of target rows are interpolated
 * from it into a second array, and that one is packed into a new image which replaces the
 * caller's. Source, target and ratios travel through static fields, so two resizes must not run at
 * once.
 */
#include "services/TextureScale.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace TavoLark {

// The source colours, widths and ratios are set before the workers start and are then only read,
// so they need no lock. newColors is written without one as well, which works because the slices
// cover disjoint rows. The mutex guards finishCount alone.
std::vector<TextureScale::Color> TextureScale::texColors;
std::vector<TextureScale::Color> TextureScale::newColors;
int TextureScale::w = 0;
float TextureScale::ratioX = 0;
float TextureScale::ratioY = 0;
int TextureScale::w2 = 0;
int TextureScale::finishCount = 0;
std::mutex TextureScale::mutex;
int TextureScale::_processorCount = 0;

namespace {

constexpr float BYTE_SCALE = 255.0f;

// The clamp comes first because converting an out-of-range float to a byte is undefined. Adding
// 0.5 turns truncation into rounding: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
// 255.
std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * BYTE_SCALE + 0.5f);
}

// The image's pixels as colours, the bottom row first.
std::vector<TextureScale::Color> ReadColors(const Engine::Image& image) {
    std::vector<TextureScale::Color> colors(static_cast<std::size_t>(image.Width()) * image.Height());
    const int channels = image.Channels();
    auto out = colors.begin();
    // Row 0 of the array is the image's last row, so sampling starts exactly on the bottom edge.
    // WriteColors walks the same way, which keeps the picture upright.
    for (int y = image.Height() - 1; y >= 0; --y) {
        const std::uint8_t* pixel = image.Row(y);
        for (int x = 0; x < image.Width(); ++x, pixel += channels, ++out) {
            *out = {pixel[0] / BYTE_SCALE, pixel[1] / BYTE_SCALE, pixel[2] / BYTE_SCALE,
                    channels == 4 ? pixel[3] / BYTE_SCALE : 1.0f};
        }
    }
    return colors;
}

// Fills the image from colours laid out as ReadColors gives them.
void WriteColors(const std::vector<TextureScale::Color>& colors, Engine::Image& image) {
    const int channels = image.Channels();
    auto in = colors.begin();
    for (int y = image.Height() - 1; y >= 0; --y) {
        std::uint8_t* pixel = image.Row(y);
        for (int x = 0; x < image.Width(); ++x, pixel += channels, ++in) {
            pixel[0] = ToByte(in->r);
            pixel[1] = ToByte(in->g);
            pixel[2] = ToByte(in->b);
            if (channels == 4) {
                pixel[3] = ToByte(in->a);
            }
        }
    }
}

} // namespace

// A target pixel blends two neighbouring columns and two neighbouring rows, hence the minimum of 2
// x 2. Both checks run before anything is changed.
void TextureScale::Bilinear(Engine::Image& image, int newWidth, int newHeight) {
    if (image.Width() < 2 || image.Height() < 2) {
        throw std::invalid_argument("Bilinear scaling needs an image of at least 2 x 2 pixels, not " +
                                    std::to_string(image.Width()) + " x " +
                                    std::to_string(image.Height()));
    }
    if (newWidth < 1 || newHeight < 1) {
        throw std::invalid_argument("Bilinear scaling to an empty size " + std::to_string(newWidth) +
                                    " x " + std::to_string(newHeight));
    }
    ThreadedScale(image, newWidth, newHeight);
}

TextureScale::Color TextureScale::ColorLerpUnclamped(const Color& c1, const Color& c2, float value) {
    return {c1.r + (c2.r - c1.r) * value, c1.g + (c2.g - c1.g) * value,
            c1.b + (c2.b - c1.b) * value, c1.a + (c2.a - c1.a) * value};
}

void TextureScale::SetProcessorCount(int count) {
    _processorCount = std::max(count, 0);
}

// hardware_concurrency may return 0 when the number is unknown, so at least one is taken. The cap
// at newHeight keeps a slice from being empty.
int TextureScale::SliceCount(int newHeight) {
    const int processors =
        _processorCount > 0 ? _processorCount
                            : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return std::min(processors, newHeight);
}

void TextureScale::ThreadedScale(Engine::Image& image, int newWidth, int newHeight) {
    // Built before any worker starts, so a refused size leaves the image and the state alone.
    Engine::Image scaled(newWidth, newHeight, image.Channels());

    texColors = ReadColors(image);
    newColors.assign(static_cast<std::size_t>(newWidth) * newHeight, Color{});
    // Source step per target pixel, taken from the width less one so that a right-hand neighbour
    // exists: 5 columns scaled to 8 give 4 / 8 = 0.5, and the last target column samples at 3.5,
    // between columns 3 and 4.
    ratioX = 1.0f / (static_cast<float>(newWidth) / static_cast<float>(image.Width() - 1));
    ratioY = 1.0f / (static_cast<float>(newHeight) / static_cast<float>(image.Height() - 1));
    w = image.Width();
    w2 = newWidth;

    const int cores = SliceCount(newHeight);
    {
        const std::lock_guard lock(mutex);
        finishCount = 0;
    }
    if (cores >= 2) {
        // The division rounds down and the calling thread takes the rest: 10 rows on 4 threads
        // give 0-2, 2-4 and 4-6 to the workers and 6-10 to the caller, ends excluded.
        const int slice = newHeight / cores;
        // jthreads join when destroyed, also when starting one of them throws.
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(cores - 1));
        for (int i = 0; i < cores - 1; ++i) {
            workers.emplace_back(BilinearScale, ThreadData{slice * i, slice * (i + 1)});
        }
        BilinearScale({slice * (cores - 1), newHeight});
        for (;;) {
            {
                const std::lock_guard lock(mutex);
                if (finishCount >= cores) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        BilinearScale({0, newHeight});
    }

    WriteColors(newColors, scaled);
    image = std::move(scaled);
    texColors = {};
    newColors = {};
}

void TextureScale::BilinearScale(ThreadData slice) {
    // The ratios keep the sample one pixel inside the source; the clamps only matter where single
    // precision rounds that away (a few pixels scaled to millions).
    const int lastRow = static_cast<int>(texColors.size() / w) - 2;
    for (int y = slice.start; y < slice.end; ++y) {
        const int yFloor = std::min(static_cast<int>(std::floor(static_cast<float>(y) * ratioY)), lastRow);
        const std::size_t y1 = static_cast<std::size_t>(yFloor) * w;
        const std::size_t y2 = static_cast<std::size_t>(yFloor + 1) * w;
        const std::size_t yw = static_cast<std::size_t>(y) * w2;
        // Measured from the capped row: if rounding lands on the last source row, yFloor is one
        // less and the fraction becomes 1, which selects that last row.
        const float yLerp = static_cast<float>(y) * ratioY - static_cast<float>(yFloor);
        for (int x = 0; x < w2; ++x) {
            const int xFloor = std::min(static_cast<int>(std::floor(static_cast<float>(x) * ratioX)), w - 2);
            const float xLerp = static_cast<float>(x) * ratioX - static_cast<float>(xFloor);
            const Color top = ColorLerpUnclamped(texColors[y1 + xFloor], texColors[y1 + xFloor + 1], xLerp);
            const Color bottom =
                ColorLerpUnclamped(texColors[y2 + xFloor], texColors[y2 + xFloor + 1], xLerp);
            newColors[yw + x] = ColorLerpUnclamped(top, bottom, yLerp);
        }
    }
    const std::lock_guard lock(mutex);
    ++finishCount;
}

} // namespace TavoLark
