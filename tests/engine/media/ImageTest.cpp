/*
 * Checks the encoding, decoding and refusals of Engine::Image on pictures built in memory.
 * Gradient supplies pixels whose values follow from their position, so a decoded picture can be
 * compared with its source or with arithmetic done in the test. Two builders start from a valid
 * small file and overwrite the size in its header, which makes a file claim millions of pixels
 * without holding them. Refusals are matched on the text of the ImageError, so rewording a message
 * in the engine breaks these tests. The decode budget is shared between tests: the one that
 * changes it must put the default back.
 */
#include "engine/Image.h"

#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Engine::Image;
using Engine::ImageError;
using Engine::ImageSize;
using Engine::EncodePng;

// Red runs from 0 to 255 across and green from 0 to 255 down, so a shifted, swapped or flipped
// picture shows up as wrong values. Three bytes are written whatever the channel count, so it must
// be 3 or 4.
Image Gradient(int width, int height, int channels) {
    Image image(width, height, channels);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* pixel = image.Row(y);
        for (int x = 0; x < width; ++x, pixel += channels) {
            // The divisor is held at 1 or more because a picture one pixel wide would otherwise
            // divide by zero; its only column gets red 0.
            pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            pixel[2] = 64;
            if (channels == 4) {
                // Alpha varies and is 0 at the top left corner, which gives the PNG test pixels
                // that are transparent and still carry a colour.
                pixel[3] = static_cast<std::uint8_t>((x + y) & 0xFF);
            }
        }
    }
    return image;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Folds both outcomes into one string, so a test can compare either with a single EXPECT_EQ. An
// exception other than ImageError passes through and fails the test.
std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
    try {
        Engine::DecodeImage(bytes, 3);
    } catch (const ImageError& error) {
        return error.what();
    }
    return "decoded";
}

// The CRC-32 that PNG chunks use, computed bit by bit with the register starting at all ones and
// inverted at the end.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives a mask of all ones when the low bit is set and zero otherwise,
            // so the polynomial is applied only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its integers with the highest byte first: 16384 (0x4000) is written as 00 00 40 00.
// The four bytes from `at` on must already exist, as nothing is appended.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A real small PNG whose header claims width x height (its CRC mended): a few hundred bytes.
std::vector<std::uint8_t> PngClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = EncodePng(Gradient(8, 8, 3));
    // Signature (8), length (4), "IHDR" (4), then width and height; the CRC covers type and data.
    PutBigEndian(png, 16, width);
    PutBigEndian(png, 20, height);
    // Comes after both size writes because it covers them. The 17 bytes from offset 12 are the
    // type (4) and the header data (13), which puts the CRC itself at 12 + 17 = 29. With a stale
    // CRC the file could be refused as damaged before its size mattered.
    PutBigEndian(png, 29, Crc32(png.data() + 12, 17));
    return png;
}

// A real small JPEG whose frame header claims width x height.
std::vector<std::uint8_t> JpegClaiming(int width, int height, bool progressive) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const Image image = Gradient(16, 16, 3);
    // The row pitch of 48 is 16 pixels of 3 bytes. With a null buffer and size 0, TurboJPEG
    // allocates the output itself, so it is copied into the vector and then released with tjFree.
    tjCompress2(handle, image.Pixels().data(), 16, 48, 16, TJPF_RGB, &buffer, &size, TJSAMP_420, 80,
                progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<std::uint8_t> jpeg(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    // The frame header marker differs by kind: FF C0 for baseline, FF C2 for progressive.
    const std::uint8_t marker = progressive ? 0xC2 : 0xC0;
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // After the two marker bytes come the length (2) and the precision (1), so the height is
        // at i + 5 and the width at i + 7, high byte first. The search starts at 2, behind the
        // start-of-image marker, and the loop bound keeps i + 8 inside the file.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// Walks the bytes of the first image, so the second must have at least as many; callers check the
// size and channels first. Bytes widen to int before the subtraction, so a negative difference
// does not wrap.
int MaxDifference(const Image& a, const Image& b) {
    int difference = 0;
    for (std::size_t i = 0; i < a.Pixels().size(); ++i) {
        difference = std::max(difference, std::abs(a.Pixels()[i] - b.Pixels()[i]));
    }
    return difference;
}

TEST(EngineImage, NewImageIsBlack) {
    const Image image(3, 2, 4);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.Channels(), 4);
    EXPECT_EQ(image.RowBytes(), 12u);
    EXPECT_EQ(image.Pixels().size(), 24u);
    // The count takes in the alpha bytes, so a new four-channel image is black and fully
    // transparent.
    EXPECT_EQ(std::count(image.Pixels().begin(), image.Pixels().end(), 0), 24);
}

TEST(EngineImage, RefusedImageShapes) {
    struct Case {
        int width;
        int height;
        int channels;
        const char* message;
    };
    // 65536 x 65536 is 2 to the power of 32, a product that would wrap to 0 in 32 bits and look
    // like a tiny image.
    for (const Case& c : {Case{0, 5, 3, "Invalid image size 0 x 5"}, Case{5, -1, 3, "Invalid image size 5 x -1"},
                          Case{65536, 65536, 3, "Invalid image size 65536 x 65536"},
                          Case{2, 2, 2, "Unsupported channel count 2"},
                          Case{2, 2, 1, "Unsupported channel count 1"}}) {
        try {
            Image(c.width, c.height, c.channels);
            ADD_FAILURE() << c.message;
        } catch (const ImageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(EngineImage, JpegRoundTrip) {
    const Image source = Gradient(120, 80, 3);
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(source, 95);
    EXPECT_EQ(Engine::ReadImageSize(jpeg), (ImageSize{120, 80}));

    const Image rgb = Engine::DecodeImage(jpeg, 3);
    ASSERT_EQ(rgb.Width(), 120);
    ASSERT_EQ(rgb.Height(), 80);
    ASSERT_EQ(rgb.Channels(), 3);
    // JPEG is lossy, so even at quality 95 the bytes are compared within a tolerance and not for
    // equality.
    EXPECT_LE(MaxDifference(rgb, source), 8);

    const Image rgba = Engine::DecodeImage(jpeg, 4);
    ASSERT_EQ(rgba.Channels(), 4);
    for (std::size_t i = 3; i < rgba.Pixels().size(); i += 4) {
        ASSERT_EQ(rgba.Pixels()[i], 255);
    }
}

// A JPEG can be decoded at eighths of its size. 3000 x 2000 at 1/8 is 375 x 250, short of 384 x
// 256, so 2/8 is taken and gives 750 x 500. For 257 x 256 even 7/8 falls short, so it stays whole.
// A source smaller than the request is not enlarged, and a request of 0 x 0 means full size.
TEST(EngineImage, JpegDecodedAtTheSmallestScaleThatCovers) {
    struct Case {
        ImageSize full;
        ImageSize atLeast;
        ImageSize decoded;
    };
    for (const Case& c : {Case{{4000, 3000}, {341, 256}, {500, 375}}, Case{{1920, 1080}, {455, 256}, {480, 270}},
                          Case{{1600, 1200}, {341, 256}, {400, 300}}, Case{{3000, 2000}, {384, 256}, {750, 500}},
                          Case{{300, 200}, {384, 256}, {300, 200}}, Case{{300, 200}, {0, 0}, {300, 200}},
                          Case{{257, 256}, {256, 256}, {257, 256}}}) {
        const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(Gradient(c.full.width, c.full.height, 3), 80);
        const Image image = Engine::DecodeImage(jpeg, 3, c.atLeast);
        EXPECT_EQ((ImageSize{image.Width(), image.Height()}), c.decoded)
            << c.full.width << " x " << c.full.height << " for " << c.atLeast.width << " x " << c.atLeast.height;
    }
}

TEST(EngineImage, PngKeepsColoursUnderTransparency) {
    const Image source = Gradient(40, 30, 4);
    const std::vector<std::uint8_t> png = EncodePng(source);
    EXPECT_EQ(Engine::ReadImageSize(png), (ImageSize{40, 30}));

    const Image rgba = Engine::DecodeImage(png, 4);
    EXPECT_TRUE(std::ranges::equal(rgba.Pixels(), source.Pixels()));

    const Image rgb = Engine::DecodeImage(png, 3);
    ASSERT_EQ(rgb.Width(), 40);
    ASSERT_EQ(rgb.Channels(), 3);
    for (int i = 0; i < 40 * 30; ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            // Dropping alpha must leave the colours as stored, neither blended with a background
            // nor multiplied by alpha.
            ASSERT_EQ(rgb.Pixels()[i * 3 + channel], source.Pixels()[i * 4 + channel]);
        }
    }
}

TEST(EngineImage, RgbPngGetsOpaqueAlpha) {
    const Image rgba = Engine::DecodeImage(EncodePng(Gradient(5, 5, 3)), 4);
    for (std::size_t i = 3; i < rgba.Pixels().size(); i += 4) {
        ASSERT_EQ(rgba.Pixels()[i], 255);
    }
}

TEST(EngineImage, PngOfNoImageIsRefused) {
    EXPECT_THROW(EncodePng(Image()), ImageError);
}

TEST(EngineImage, NotAnImage) {
    EXPECT_EQ(ErrorOf({}), "Unknown image format");
    EXPECT_EQ(ErrorOf(Bytes("<!DOCTYPE html>")), "Unknown image format");
    EXPECT_EQ(ErrorOf(Bytes("\xFF\xD8")), "Unknown image format");
    EXPECT_THROW(Engine::ReadImageSize(Bytes("GIF89a")), ImageError);
    // Three bytes are enough to be taken for a JPEG, while the two above are not; from here on the
    // error comes from the JPEG side.
    EXPECT_EQ(ErrorOf(Bytes("\xFF\xD8\xFF")), "Invalid JPEG: no frame header");
    // Only the start of the message is compared, as the signature alone is recognised as PNG and
    // the rest of the text is the detail of the failure.
    EXPECT_EQ(ErrorOf(Bytes("\x89PNG\r\n\x1A\n")).rfind("Invalid PNG: ", 0), 0u);
}

TEST(EngineImage, DamagedFilesNeverCrash) {
    // Every cut of a real file and random changes to it either decode or give an ImageError.
    const std::vector<std::uint8_t> files[] = {Engine::EncodeJpeg(Gradient(64, 48, 3), 85),
                                               EncodePng(Gradient(64, 48, 4))};
    // The fixed seed makes each run change the same bytes, so a failure can be repeated.
    std::mt19937 random(11);
    for (const std::vector<std::uint8_t>& file : files) {
        for (std::size_t length = 0; length < file.size(); length += 7) {
            const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<long>(length));
            try {
                const Image image = Engine::DecodeImage(cut, 3);
                // A cut file that still decodes must keep its full width, as the header is
                // untouched. The changed files below get no such check, because a change may hit
                // the size itself.
                EXPECT_EQ(image.Width(), 64);
            } catch (const ImageError&) {
            }
        }
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> changed = file;
            for (int i = 0; i < 8; ++i) {
                changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
            }
            try {
                Engine::DecodeImage(changed, 4, {16, 16});
            } catch (const ImageError&) {
            }
        }
    }
}

TEST(EngineImage, JpegWithHugeDeclaredSizeIsRefused) {
    std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(Gradient(16, 16, 3), 80);
    // The baseline frame header holds the height and width after its length and precision.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // 60000 x 60000
            jpeg[i + 5] = jpeg[i + 7] = 0xEA;
            // 60000 is 0xEA60, so both sides get EA as the high byte and 60 as the low one.
            jpeg[i + 6] = jpeg[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_EQ(ErrorOf(jpeg), "Image too large: 60000 x 60000 is more than 50000000 pixels");
}

// The pixel count a header claims is checked against the budget before anything is allocated:
// the refusal names the budget, not an allocation that failed (these would need 768 MiB and more).
TEST(EngineImage, DecompressionBombsAreRefusedByTheBudget) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ImageSize atLeast;
    };
    // 16384 x 16384 is about 268 million pixels. The cases with a 256 x 256 request show that the
    // claimed size counts, not the reduced one: at 1/8 the JPEG would be only 2048 x 2048. 7072 x
    // 7072 is 50013184 pixels, just above the limit, where 7071 x 7071 would pass.
    const Case cases[] = {
        {"png", PngClaiming(16384, 16384), {}},
        {"png for a thumbnail", PngClaiming(16384, 16384), {256, 256}},
        {"progressive jpeg", JpegClaiming(16384, 16384, true), {}},
        {"jpeg scaled down", JpegClaiming(16384, 16384, false), {256, 256}},
        {"jpeg just over", JpegClaiming(7072, 7072, false), {}},
    };
    for (const Case& c : cases) {
        try {
            Engine::DecodeImage(c.bytes, 3, c.atLeast);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const ImageError& error) {
            EXPECT_NE(std::string(error.what()).find("is more than 50000000 pixels"), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// The picture has 16 x 16 = 256 pixels, so the two budgets show that the limit itself is still
// allowed. The checks are EXPECT and not ASSERT, since an ASSERT that fails would leave the test
// before the default is restored.
TEST(EngineImage, DecodeBudgetIsASetting) {
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(Gradient(16, 16, 3), 80);
    Engine::SetDecodeBudget(255);
    EXPECT_EQ(ErrorOf(jpeg), "Image too large: 16 x 16 is more than 255 pixels");
    Engine::SetDecodeBudget(256);
    EXPECT_EQ(ErrorOf(jpeg), "decoded");
    Engine::SetDecodeBudget(Engine::DEFAULT_DECODE_BUDGET);
}

// A PNG asked for at a smaller size is read row by row, each block of pixels averaged.
TEST(EngineImage, PngReducedWhileRead) {
    const Image source = Gradient(40, 30, 3);
    const std::vector<std::uint8_t> png = EncodePng(source);
    struct Case {
        ImageSize atLeast;
        ImageSize decoded;
    };
    // The largest block whose result still covers the request is used, with partial blocks
    // counted. For 8 x 8, blocks of 4 give 10 x 8, while blocks of 5 would give 8 x 6, too low.
    // For 11 x 8, blocks of 4 are too narrow, so blocks of 3 give 14 x 10.
    for (const Case& c : {Case{{8, 8}, {10, 8}}, Case{{11, 8}, {14, 10}}, Case{{40, 1}, {40, 30}}, Case{{}, {40, 30}}}) {
        const Image image = Engine::DecodeImage(png, 3, c.atLeast);
        ASSERT_EQ((ImageSize{image.Width(), image.Height()}), c.decoded) << c.atLeast.width;
        // Recovers the block side by dividing and rounding up: 40 / 10 is 4, and 40 / 14 is 2 with
        // a remainder, so 3.
        const int block = 40 / image.Width() + (40 % image.Width() != 0);
        // The last block of a row: columns from (width - 1) x block to 39, rows 0 to block - 1.
        for (int channel = 0; channel < 3; ++channel) {
            int sum = 0;
            int count = 0;
            for (int y = 0; y < block; ++y) {
                for (int x = (image.Width() - 1) * block; x < 40; ++x, ++count) {
                    sum += source.Row(y)[x * 3 + channel];
                }
            }
            // The average is rounded to nearest by adding half the count. With blocks of 3 the
            // last one starts at column 39 and holds one column of 3 rows, so it is divided by 3,
            // not 9.
            EXPECT_EQ(image.Row(0)[(image.Width() - 1) * 3 + channel], (sum + count / 2) / count) << channel;
        }
    }
}

// The tracker and the code reader refuse a frame too small to look at, with a clear reason.
TEST(EngineImage, CameraFramesTooSmallAreRefused) {
    const TestSupport::TempFolder folder;
    // One short side is enough for a refusal, as 15 x 200 shows; the 16 x 16 frame after the loop
    // is the smallest accepted.
    for (const auto& [width, height, shown] : {std::tuple{1, 1, "1 x 1"}, std::tuple{15, 200, "15 x 200"}}) {
        TestSupport::WriteFile(folder.Path() / "frame.png", EncodePng(Gradient(width, height, 3)));
        try {
            Engine::DecodeCameraFrame(folder.Path() / "frame.png");
            ADD_FAILURE() << shown;
        } catch (const ImageError& error) {
            EXPECT_EQ(error.what(), std::string("The frame is too small: ") + shown + " (at least 16 x 16)");
        }
    }
    TestSupport::WriteFile(folder.Path() / "frame.png", EncodePng(Gradient(16, 16, 3)));
    EXPECT_EQ(Engine::DecodeCameraFrame(folder.Path() / "frame.png").Width(), 16);
}

TEST(EngineImage, CmykJpegComesAsRgb) {
    // Stored inverted, as CMYK writers do: 255 is no ink. Full cyan ink, half magenta, no yellow.
    constexpr int SIZE = 16;
    std::vector<std::uint8_t> cmyk;
    for (int i = 0; i < SIZE * SIZE; ++i) {
        cmyk.insert(cmyk.end(), {0, 128, 255, 255});
    }
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Without chroma subsampling and with a single flat colour, compression shifts the values very
    // little, which is what allows the tolerance of 3 below.
    ASSERT_EQ(tjCompress2(handle, cmyk.data(), SIZE, SIZE * 4, SIZE, TJPF_CMYK, &buffer, &size, TJSAMP_444, 95, 0), 0);
    const std::vector<std::uint8_t> jpeg(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);

    for (const int channels : {3, 4}) {
        const Image image = Engine::DecodeImage(jpeg, channels);
        ASSERT_EQ(image.Width(), SIZE);
        const std::uint8_t* pixel = image.Row(SIZE / 2) + SIZE / 2 * channels;
        // With inverted values each colour is ink times black over 255: 0, 128 and 255 with black
        // at 255 give RGB 0, 128, 255. Reading them as not inverted would turn the picture dark.
        EXPECT_NEAR(pixel[0], 0, 3);
        EXPECT_NEAR(pixel[1], 128, 3);
        EXPECT_NEAR(pixel[2], 255, 3);
        if (channels == 4) {
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

TEST(EngineImage, EncodeRefusals) {
    struct Case {
        Image image;
        int quality;
        const char* message;
    };
    // Each case has one thing wrong: the quality cases use a valid RGB image, so 0 and 101, just
    // outside 1 to 100, are what gets refused.
    const Case cases[] = {{Image(4, 4, 4), 75, "JPEG encoding needs a non-empty RGB image"},
                          {Image(), 75, "JPEG encoding needs a non-empty RGB image"},
                          {Image(4, 4, 3), 0, "JPEG quality out of range: 0"},
                          {Image(4, 4, 3), 101, "JPEG quality out of range: 101"}};
    for (const Case& c : cases) {
        try {
            Engine::EncodeJpeg(c.image, c.quality);
            ADD_FAILURE() << c.message;
        } catch (const ImageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(EngineImage, ReadImageFile) {
    const TestSupport::TempFolder temp;
    const std::filesystem::path& folder = temp.Path();
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(Gradient(8, 8, 3), 80);
    TestSupport::WriteFile(folder / "a.jpg", jpeg);
    // The file's bytes come back unchanged and still encoded; the cases below show that the format
    // is nevertheless checked while reading.
    EXPECT_EQ(Engine::ReadImageFile(folder / "a.jpg"), jpeg);
    for (const std::string text : {"", "\xFF\xD8", "a large file that is no image"}) {
        TestSupport::WriteFile(folder / "c.bin", text);
        try {
            Engine::ReadImageFile(folder / "c.bin");
            ADD_FAILURE() << text;
        } catch (const ImageError& error) {
            EXPECT_STREQ(error.what(), "Unknown image format");
        }
    }
    try {
        // This name was never written to the folder, so the message must be about reading and
        // carry the path, not be the one for an unknown format.
        Engine::ReadImageFile(folder / "b.jpg");
        ADD_FAILURE() << "no error";
    } catch (const ImageError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read " + (folder / "b.jpg").string());
    }
}

} // namespace
