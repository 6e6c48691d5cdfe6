#pragma once

#include "engine/Image.h"

#include <atomic>

namespace TavoLark {

// Multi-threaded bilinear image scaler over 8-bit pixels (no copy of the image in another form).
// The target rows are split into slices over the processors: short-lived worker threads take all
// slices but the last, which the calling thread takes itself, and the call returns only when every
// slice is done, so no worker touches the images afterwards. Any thread; calls are independent.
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
    // The same with the rows split into `slices` slices at most (1: all on the calling thread; 0:
    // SliceCount's), for callers that scale many images at once on threads of their own.
    static void Bilinear(Engine::Image& image, int newWidth, int newHeight, int slices);

    // c1 + (c2 - c1) x value on each channel, neither value nor the result clamped.
    static Color ColorLerpUnclamped(const Color& c1, const Color& c2, float value);

    // The processor count the row split assumes; 0, the default, takes the device's.
    static void SetProcessorCount(int count);
    // The number of row slices, the calling thread's included, for newHeight target rows:
    // the smaller of the processor count and newHeight.
    static int SliceCount(int newHeight);

private:
    static std::atomic<int> _processorCount;
};

} // namespace TavoLark
