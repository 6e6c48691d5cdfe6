// The least a thumbnail can cost as a process of its own, for comparison: turbojpeg alone reads the
// photo decoded at the smallest DCT scale that still covers the thumbnail, resizes it bilinearly to
// the thumbnail's height (256), cuts the centre square and encodes it at quality 75 (4:2:0), as
// the downloader's thumbnail does.
//   thumbnail_floor PHOTO THUMBNAIL
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int SIDE = 256;
constexpr int QUALITY = 75;

// Prints the failed step with the library's own message and returns 1, which main passes on as the
// exit code.
int Fail(tjhandle handle, const char* what) {
    std::fprintf(stderr, "thumbnail_floor: %s: %s\n", what, handle ? tjGetErrorStr2(handle) : "");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: thumbnail_floor PHOTO THUMBNAIL\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. A photo that cannot be opened leaves the vector empty and ends at the header
    // step.
    const std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) != 0) {
        return Fail(decoder, "header");
    }
    // The width at a height of 256, rounded down: 4000 x 3000 gives 341.
    const int scaledWidth = static_cast<int>(std::floor(static_cast<float>(SIDE) / static_cast<float>(height) * width));
    // The smallest scale whose picture still covers the thumbnail's size.
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Full size is the starting choice and remains if no smaller scale covers the thumbnail. For
    // 4000 x 3000, 1/8 gives 500 x 375, which still covers 341 x 256.
    int decodedWidth = width, decodedHeight = height;
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(width, factors[i]);
        const int h = TJSCALED(height, factors[i]);
        if (w >= scaledWidth && h >= SIDE && static_cast<long>(w) * h < static_cast<long>(decodedWidth) * decodedHeight) {
            decodedWidth = w;
            decodedHeight = h;
        }
    }
    std::vector<unsigned char> decoded(static_cast<std::size_t>(decodedWidth) * decodedHeight * 3);
    // The size is one the library's own factors produce, so the decoded picture fills the buffer
    // exactly. A pitch of 0 means rows packed without padding.
    if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), decoded.data(), decodedWidth, 0, decodedHeight, TJPF_RGB,
                      0) != 0) {
        return Fail(decoder, "decode");
    }
    tjDestroy(decoder);

    // Bilinear to scaledWidth x SIDE, only the centre square's columns.
    const int left = scaledWidth < SIDE ? 0 : (scaledWidth - SIDE) / 2;
    const int outWidth = std::min(scaledWidth, SIDE);
    std::vector<unsigned char> thumbnail(static_cast<std::size_t>(outWidth) * SIDE * 3);
    const float sx = static_cast<float>(decodedWidth) / static_cast<float>(scaledWidth);
    const float sy = static_cast<float>(decodedHeight) / static_cast<float>(SIDE);
    for (int y = 0; y < SIDE; ++y) {
        // Maps pixel centres, hence the halves: with 375 rows, y = 0 falls at about 0.23 and y =
        // 255 at about 373.77. For a photo lower than 256 the first centre would fall below 0, so
        // it is held at the edge.
        const float fy = std::max(0.0f, (static_cast<float>(y) + 0.5f) * sy - 0.5f);
        const int y0 = std::min(static_cast<int>(fy), decodedHeight - 1);
        // At the last row the lower neighbour is the row itself, which keeps the read inside the
        // buffer.
        const int y1 = std::min(y0 + 1, decodedHeight - 1);
        const float wy = fy - static_cast<float>(y0);
        for (int x = 0; x < outWidth; ++x) {
            const float fx = std::max(0.0f, (static_cast<float>(x + left) + 0.5f) * sx - 0.5f);
            const int x0 = std::min(static_cast<int>(fx), decodedWidth - 1);
            const int x1 = std::min(x0 + 1, decodedWidth - 1);
            const float wx = fx - static_cast<float>(x0);
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return static_cast<float>(decoded[(static_cast<std::size_t>(py) * decodedWidth + px) * 3 + c]);
                };
                const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
                const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
                // Blends the two row results by wy. The weights lie between 0 and 1, so the value
                // stays within 0 to 255 and needs no clamp.
                thumbnail[(static_cast<std::size_t>(y) * outWidth + x) * 3 + c] =
                    static_cast<unsigned char>(std::lround(top + (bottom - top) * wy));
            }
        }
    }

    tjhandle encoder = tjInitCompress();
    // With a null buffer the library allocates the output itself, so it has to be released with
    // tjFree.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(encoder, thumbnail.data(), outWidth, 0, SIDE, TJPF_RGB, &out, &outSize, TJSAMP_420, QUALITY,
                    0) != 0) {
        return Fail(encoder, "encode");
    }
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(outSize));
    tjFree(out);
    tjDestroy(encoder);
    return 0;
}
