#pragma once

#include "engine/Image.h"

#include <mutex>
#include <vector>

namespace TavoLark {

// Multi-threaded bilinear image scaler. The target rows are split into slices over the processors:
// short-lived worker threads take all slices but the last, which the calling thread takes itself,
// and the call returns only when every slice is done, so no worker touches the image afterwards.
// The state of the operation is static: one scaling at a time, called from the main thread.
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

    // c1 + (c2 - c1) x value on each channel, neither value nor the result clamped.
    static Color ColorLerpUnclamped(const Color& c1, const Color& c2, float value);

    // The processor count the row split assumes; 0, the default, takes the device's.
    static void SetProcessorCount(int count);
    // The number of row slices, the calling thread's included, for newHeight target rows:
    // the smaller of the processor count and newHeight.
    static int SliceCount(int newHeight);

private:
    // Target rows from start up to, not including, end.
    struct ThreadData {
        int start;
        int end;
    };

    static void ThreadedScale(Engine::Image& image, int newWidth, int newHeight);
    static void BilinearScale(ThreadData slice);

    // Source and target pixels, row by row from the bottom row.
    static std::vector<Color> texColors;
    static std::vector<Color> newColors;
    static int w;
    static float ratioX;
    static float ratioY;
    static int w2;
    static int finishCount;
    static std::mutex mutex;
    static int _processorCount;
};

} // namespace TavoLark
