// One thumbnail per process, the way the downloader makes it, for timing whole runs:
//   thumbnail_bench thumbnail PHOTO THUMBNAIL
//   thumbnail_bench make-photo WIDTH HEIGHT PHOTO      (a photo-like JPEG of quality 90)
#include "engine/Image.h"
#include "services/Thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <string>

namespace {

// Smooth colour fields with edges and grain, so the encoder sees what a photo gives it.
Engine::Image PhotoLike(int width, int height) {
    Engine::Image image(width, height, 3);
    // The fixed seed makes repeated runs of one build draw the same grain, so a given size yields
    // the same photo.
    std::mt19937 random(42);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* pixel = image.Row(y);
        // v and u run from 0 to just under 1, so the pattern stretches with the image instead of
        // repeating more often in a larger one.
        const float v = static_cast<float>(y) / static_cast<float>(height);
        for (int x = 0; x < width; ++x, pixel += 3) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const float field = std::sin(u * 9.0f + std::cos(v * 7.0f) * 2.0f) * std::cos(v * 5.0f - u * 3.0f);
            // A stripe fills the first 8% of each period: at width 2300 a row has a period of 100
            // pixels, about 8 of them stripe.
            const bool stripe = std::fmod(u * 23.0f + v * 11.0f, 1.0f) < 0.08f;
            const float base[3] = {120.0f + 90.0f * field, 100.0f + 70.0f * std::sin(v * 13.0f + u),
                                   90.0f + 80.0f * std::cos(u * 17.0f - v * 4.0f)};
            for (int channel = 0; channel < 3; ++channel) {
                // Grain is drawn for each channel separately, so it tints pixels as well as
                // lightening or darkening them.
                const float value = (stripe ? 230.0f : base[channel]) + grain(random);
                // Grain can push a value past either end, such as 230 + 28 = 258, and converting
                // an out-of-range float to a byte is undefined, hence the clamp first.
                pixel[channel] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
        }
    }
    return image;
}

int Usage() {
    std::fputs("usage: thumbnail_bench thumbnail PHOTO THUMBNAIL\n"
               "       thumbnail_bench make-photo WIDTH HEIGHT PHOTO\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "thumbnail" && argc == 4) {
            TavoLark::Thumbnail::Write(argv[2], argv[3]);
            return 0;
        }
        if (command == "make-photo" && argc == 5) {
            // A size that is not a number makes stoi throw, which ends in the handler below with
            // exit code 1, not the usage code 2.
            const std::vector<std::uint8_t> jpeg =
                Engine::EncodeJpeg(PhotoLike(std::stoi(argv[2]), std::stoi(argv[3])), 90);
            std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
            // A file that could not be opened leaves the stream failed, so the write does nothing
            // and the exit code is 1.
            return out ? 0 : 1;
        }
        return Usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thumbnail_bench: %s\n", error.what());
        return 1;
    }
}
