#pragma once

#include "engine/Image.h"

#include <atomic>

namespace TavoLark {

// Multi-threaded bilinear image scaler over 8-bit pixels (no copy of the image in another form).
// The target rows are split into slices over the processors, each slice MIN_SLICE_PIXELS target
// pixels at least: short-lived worker threads take all slices but the last, which the calling
// thread takes itself, and the call returns only when every slice is done, so no worker touches
// the images afterwards. Any thread; calls are independent.
class TextureScale {
public:
    // Red, green, blue and alpha, 0 to 1.
    struct Color {
        float r = 0;
        float g = 0;
        float b = 0;
        float a = 0;

        bool operator==(const Color&) const = default;
    };

    // Scales the image in place to newWidth x newHeight with bilinear filtering (an RGB image stays
    // RGB). Throws std::invalid_argument, leaving the image as it was, unless the image is at least
    // 2 x 2 pixels and the new size at least 1 x 1.
    static void Bilinear(Engine::Image& image, int newWidth, int newHeight);
    // Columns firstColumn to firstColumn + columns - 1 of what Bilinear(image, newWidth, newHeight)
    // makes, computing those alone. Throws std::invalid_argument as Bilinear does, and when the
    // columns are not within the scaled width.
    static Engine::Image BilinearColumns(const Engine::Image& image, int newWidth, int newHeight, int firstColumn,
                                         int columns);

    // c1 + (c2 - c1) x value on each channel, neither value nor the result clamped.
    static Color ColorLerpUnclamped(const Color& c1, const Color& c2, float value);

    // The fewest target pixels worth a thread: a slice of fewer costs more to start than it saves,
    // and on a busy machine the call waits for its slowest thread (a thumbnail is one slice).
    static constexpr int MIN_SLICE_PIXELS = 1 << 18;

    // The processor count the row split assumes; 0, the default, takes the device's.
    static void SetProcessorCount(int count);
    // The fewest target pixels of a slice: MIN_SLICE_PIXELS, or the given count (at least 1) for
    // tests that split small images.
    static void SetMinSlicePixels(int pixels);
    // The number of row slices, the calling thread's included, for a target of `width` x `height`
    // pixels: the smallest of the processor count, the rows and the pixels over the fewest of a
    // slice, at least 1.
    static int SliceCount(int width, int height);

private:
    static std::atomic<int> _processorCount;
    static std::atomic<int> _minSlicePixels;
};

} // namespace TavoLark
