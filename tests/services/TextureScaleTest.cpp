/*
 * Checks bilinear image scaling by comparing it, byte for byte, with a slow single-threaded scaler
 * written out in the test. The parameterised cases build a noise image, scale it through both
 * paths and demand identical pixels whatever the processor count, so splitting the work must not
 * change a result. Further tests pin how many slices a size is cut into, the scaling of a range of
 * columns, the refusals with their messages, and the direction in which rows run. Processor count
 * and smallest slice are static settings shared by the tests, so a test that changes them has to
 * put them back before it ends.
 */
#include "services/TextureScale.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TavoLark::TextureScale;
using Color = TextureScale::Color;

// Bilinear scaling written plainly, one pixel at a time on one thread, straight from the rule:
// rows counted from the bottom, ratios (size - 1) / new size in single precision.
Engine::Image ReferenceScale(const Engine::Image& source, int newWidth, int newHeight) {
    // The source must be at least 2 x 2. With a width of 1 the ratio becomes 0, and the neighbour
    // at x0 + 1 would lie outside the row.
    const int width = source.Width();
    const int height = source.Height();
    const int channels = source.Channels();
    // Row(0) is the top of the image, so the row index is flipped here and again when the target
    // is written. Three-channel pixels count as opaque.
    auto at = [&](int x, int rowFromBottom) {
        const std::uint8_t* pixel = source.Row(height - 1 - rowFromBottom) + x * channels;
        return Color{pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f,
                     channels == 4 ? pixel[3] / 255.0f : 1.0f};
    };
    auto lerp = [](const Color& a, const Color& b, float t) {
        return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                     a.a + (b.a - a.a) * t};
    };
    // Adding 0.5 before the cast, which truncates, rounds to the nearest byte. The clamp keeps the
    // product within 0 to 255.
    auto byte = [](float value) {
        return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    // Divides twice on purpose: (width - 1) / newWidth computed directly can differ in the last
    // bit, and the tests compare exact bytes. Since x stays below newWidth, sx stays below width -
    // 1 and x0 + 1 is a valid column. From 480 to 455 the ratio is about 1.0527, so the last
    // column, 454, samples at about 477.95 and blends columns 477 and 478.
    const float ratioX = 1.0f / (static_cast<float>(newWidth) / static_cast<float>(width - 1));
    const float ratioY = 1.0f / (static_cast<float>(newHeight) / static_cast<float>(height - 1));
    Engine::Image target(newWidth, newHeight, channels);
    for (int y = 0; y < newHeight; ++y) {
        const float sy = static_cast<float>(y) * ratioY;
        const int y0 = static_cast<int>(std::floor(sy));
        for (int x = 0; x < newWidth; ++x) {
            const float sx = static_cast<float>(x) * ratioX;
            const int x0 = static_cast<int>(std::floor(sx));
            // Rows count upwards from the bottom, so `top` holds row y0, the one nearer the bottom
            // edge, and `bottom` the row above it.
            const Color top = lerp(at(x0, y0), at(x0 + 1, y0), sx - static_cast<float>(x0));
            const Color bottom = lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), sx - static_cast<float>(x0));
            const Color color = lerp(top, bottom, sy - static_cast<float>(y0));
            std::uint8_t* pixel = target.Row(newHeight - 1 - y) + x * channels;
            pixel[0] = byte(color.r);
            pixel[1] = byte(color.g);
            pixel[2] = byte(color.b);
            if (channels == 4) {
                pixel[3] = byte(color.a);
            }
        }
    }
    return target;
}

// Splits over `count` processors however small the image (one pixel a slice at least).
class ProcessorCount {
public:
    // The smallest slice drops to one pixel because the small test images would otherwise run as a
    // single slice and never exercise the split.
    explicit ProcessorCount(int count) {
        TextureScale::SetProcessorCount(count);
        TextureScale::SetMinSlicePixels(1);
    }
    // Puts back the defaults, where 0 selects the device's own processor count. As a destructor it
    // also runs when an ASSERT returns early from the test.
    ~ProcessorCount() {
        TextureScale::SetProcessorCount(0);
        TextureScale::SetMinSlicePixels(TextureScale::MIN_SLICE_PIXELS);
    }
};

struct ScaleCase {
    int width;
    int height;
    int channels;
    int newWidth;
    int newHeight;
    int processors;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScaleCase. Failures then show readable sizes.
void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.width << " x " << c.height << " x " << c.channels << " to " << c.newWidth << " x " << c.newHeight
         << " on " << c.processors;
}

class ServicesTextureScaleCases : public testing::TestWithParam<ScaleCase> {};

TEST_P(ServicesTextureScaleCases, MatchesSingleThreadedReference) {
    const ScaleCase& c = GetParam();
    const ProcessorCount processors(c.processors);
    const Engine::Image source = ServicesTest::Noise(c.width, c.height, c.channels, 7u + c.newHeight);
    const Engine::Image expected = ReferenceScale(source, c.newWidth, c.newHeight);

    // Bilinear resizes the image it is given, so it gets a copy.
    Engine::Image image = source;
    TextureScale::Bilinear(image, c.newWidth, c.newHeight);

    ASSERT_EQ(image.Width(), c.newWidth);
    ASSERT_EQ(image.Height(), c.newHeight);
    ASSERT_EQ(image.Channels(), c.channels);
    const auto actual = image.Pixels();
    const auto wanted = expected.Pixels();
    // The four-iterator form of equal also fails on differing lengths. No tolerance is allowed:
    // one differing byte fails the case.
    EXPECT_TRUE(std::equal(actual.begin(), actual.end(), wanted.begin(), wanted.end()));
}

// Mixes shrinking and enlarging, three and four channels, and targets with fewer rows than
// processors (97 x 1 and 17 x 3, both on 8). The 480 x 270 pair differs only in its processors,
// which isolates the effect of the split.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ServicesTextureScaleCases,
    testing::Values(ScaleCase{2, 2, 3, 1, 1, 1}, ScaleCase{2, 2, 3, 5, 7, 3},
                    ScaleCase{7, 5, 3, 3, 2, 2}, ScaleCase{40, 30, 3, 97, 1, 8},
                    ScaleCase{40, 30, 4, 13, 9, 4}, ScaleCase{500, 375, 3, 341, 256, 15},
                    ScaleCase{480, 270, 3, 455, 256, 1}, ScaleCase{480, 270, 3, 455, 256, 2},
                    ScaleCase{300, 451, 3, 170, 256, 7}, ScaleCase{64, 64, 4, 256, 256, 16},
                    ScaleCase{33, 17, 3, 17, 3, 8}),
    [](const testing::TestParamInfo<ScaleCase>& info) {
        // Test names must be unique and may hold only letters, digits and underscores. All six
        // fields go in, as cases may differ in just one of them.
        const ScaleCase& c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
               std::to_string(c.channels) + "_to_" + std::to_string(c.newWidth) + "x" +
               std::to_string(c.newHeight) + "_on_" + std::to_string(c.processors);
    });

TEST(ServicesTextureScale, SlicesAreTheSmallerOfProcessorsAndRows) {
    const ProcessorCount processors(8);
    EXPECT_EQ(TextureScale::SliceCount(500, 1), 1);
    EXPECT_EQ(TextureScale::SliceCount(500, 3), 3);
    EXPECT_EQ(TextureScale::SliceCount(500, 256), 8);
}

TEST(ServicesTextureScale, DeviceProcessorCountByDefault) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. The size
    // asked for below is large enough that neither rows nor pixels limit the slices.
    const int device = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_EQ(TextureScale::SliceCount(10000, 100000), device);
}

TEST(ServicesTextureScale, SlicesHoldTheFewestPixelsWorthAThread) {
    // Set directly rather than through ProcessorCount, which would also lower the smallest slice
    // to one pixel and defeat this test. The checks are EXPECT, not ASSERT, so a failure still
    // reaches the reset at the end.
    TextureScale::SetProcessorCount(16);
    constexpr int MIN = TextureScale::MIN_SLICE_PIXELS;
    // A thumbnail's scale stays on the calling thread.
    EXPECT_EQ(TextureScale::SliceCount(256, 256), 1);
    EXPECT_EQ(TextureScale::SliceCount(455, 256), 1);
    EXPECT_EQ(TextureScale::SliceCount(MIN, 1), 1);
    EXPECT_EQ(TextureScale::SliceCount(MIN / 256, 256 * 2), 2);
    // The 255 extra rows fall just short of a sixth full slice, so the count rounds down to 5.
    EXPECT_EQ(TextureScale::SliceCount(MIN / 256, 256 * 5 + 255), 5);
    EXPECT_EQ(TextureScale::SliceCount(4000, 3000), 16);
    TextureScale::SetProcessorCount(0);
}

// The columns of a cut are those of the whole scaled image, computed alone, on any split.
TEST(ServicesTextureScale, ColumnsMatchTheWholeScale) {
    struct Cut {
        int newWidth;
        // Counted from the left of the whole scaled image: Cut{455, 99, 256, 1} covers columns 99
        // to 354. The one-column cuts at 0 and 454 test both edges.
        int firstColumn;
        int columns;
        int processors;
    };
    const Engine::Image source = ServicesTest::Noise(480, 270, 3, 11);
    for (const Cut& cut : {Cut{455, 99, 256, 1}, Cut{455, 99, 256, 3}, Cut{455, 0, 1, 2}, Cut{455, 454, 1, 1},
                           Cut{455, 0, 455, 4}, Cut{256, 0, 256, 1}}) {
        const ProcessorCount processors(cut.processors);
        const Engine::Image whole = ReferenceScale(source, cut.newWidth, 256);
        const Engine::Image part = TextureScale::BilinearColumns(source, cut.newWidth, 256, cut.firstColumn, cut.columns);
        ASSERT_EQ(part.Width(), cut.columns);
        ASSERT_EQ(part.Height(), 256);
        bool same = true;
        for (int y = 0; y < 256; ++y) {
            // The cut is narrower than the whole image, so rows are compared one by one, starting
            // firstColumn pixels of three bytes into the reference row.
            const std::uint8_t* wanted = whole.Row(y) + static_cast<std::size_t>(cut.firstColumn) * 3;
            same = same && std::equal(part.Row(y), part.Row(y) + part.RowBytes(), wanted);
        }
        EXPECT_TRUE(same) << "columns " << cut.firstColumn << " + " << cut.columns << " of " << cut.newWidth
                          << " on " << cut.processors;
    }
}

TEST(ServicesTextureScale, ColumnsOutsideTheWidthAreRefused) {
    const Engine::Image source = ServicesTest::Noise(8, 8, 3, 3);
    // In turn: a negative start, no columns, a range that runs past the end (3 + 6 = 9 > 8), and a
    // start just beyond the last column, 7.
    for (const auto& [first, columns] : {std::pair{-1, 2}, std::pair{0, 0}, std::pair{3, 6}, std::pair{8, 1}}) {
        EXPECT_THROW(TextureScale::BilinearColumns(source, 8, 4, first, columns), std::invalid_argument)
            << first << " + " << columns;
    }
    try {
        TextureScale::BilinearColumns(source, 8, 4, 3, 6);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        // The message names the last column inclusively: 3 + 6 - 1 = 8.
        EXPECT_STREQ(error.what(), "Columns 3 to 8 are not within the width 8");
    }
}

TEST(ServicesTextureScale, RefusedSizesLeaveTheImageAlone) {
    const Engine::Image narrow = ServicesTest::Noise(1, 5, 3, 1);
    const Engine::Image square = ServicesTest::Noise(4, 4, 3, 2);
    struct Refused {
        const Engine::Image* source;
        int newWidth;
        int newHeight;
    };
    // The first case fails on its source, which is one pixel wide; the others ask for a zero or
    // negative size. Size and pixels are then compared with the source, so a refusal must come
    // before the image is changed.
    for (const Refused& refused : {Refused{&narrow, 4, 4}, Refused{&square, 0, 4}, Refused{&square, 4, 0},
                                   Refused{&square, -3, 2}}) {
        Engine::Image image = *refused.source;
        EXPECT_THROW(TextureScale::Bilinear(image, refused.newWidth, refused.newHeight),
                     std::invalid_argument);
        EXPECT_EQ(image.Width(), refused.source->Width());
        EXPECT_TRUE(std::ranges::equal(image.Pixels(), refused.source->Pixels()));
    }
}

TEST(ServicesTextureScale, RefusalNamesTheSize) {
    Engine::Image image = ServicesTest::Noise(1, 5, 3, 1);
    try {
        TextureScale::Bilinear(image, 4, 4);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Bilinear scaling needs an image of at least 2 x 2 pixels, not 1 x 5");
    }
}

TEST(ServicesTextureScale, ColorLerpIsUnclamped) {
    const Color from{0.0f, 0.5f, 1.0f, 1.0f};
    const Color to{1.0f, 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(TextureScale::ColorLerpUnclamped(from, to, 0.0f), from);
    EXPECT_EQ(TextureScale::ColorLerpUnclamped(from, to, 1.0f), to);
    EXPECT_EQ(TextureScale::ColorLerpUnclamped(from, to, 0.25f), (Color{0.25f, 0.5f, 0.75f, 0.75f}));
    // Factors outside 0 to 1 extrapolate: red gives 0 + 1 * 2 = 2 and blue 1 + (0 - 1) * 2 = -1.
    // The inputs and results are exact in binary floating point, so plain equality works.
    EXPECT_EQ(TextureScale::ColorLerpUnclamped(from, to, 2.0f), (Color{2.0f, 0.5f, -1.0f, -1.0f}));
    EXPECT_EQ(TextureScale::ColorLerpUnclamped(from, to, -0.5f), (Color{-0.5f, 0.5f, 1.5f, 1.5f}));
}

TEST(ServicesTextureScale, KeepsBottomRowAtTheBottom) {
    // Two rows: black on top, white below. Scaled to three rows, the first sample (row 0 counted
    // from the bottom) lies exactly on the white row.
    Engine::Image image(2, 2, 3);
    std::fill(image.Row(1), image.Row(1) + image.RowBytes(), std::uint8_t{255});
    TextureScale::Bilinear(image, 2, 3);
    // The ratio is 1/3, so the samples lie 0, 1/3 and 2/3 of the way from white to black: 255, 170
    // and 85. The top row is not black, because sampling stops short of the last source row.
    EXPECT_EQ(image.Row(2)[0], 255);
    EXPECT_EQ(image.Row(1)[0], 170);
    EXPECT_EQ(image.Row(0)[0], 85);
}

} // namespace
