/*
 * Tests the making of thumbnails from photo files: a photo is scaled to 256 pixels high, cut
 * centrally to at most 256 wide, and written as a JPEG. The tests work in temporary folders, write
 * a photo, run Thumbnail::Write and then inspect the resulting file through its header, pixels or
 * quantisation tables. The width and crop arithmetic is also checked directly. Failure cases list
 * the folder afterwards, since a failed write must leave neither a thumbnail nor a partial file
 * behind.
 */
#include "services/Thumbnail.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ServicesTest::TempFolder;
using TavoLark::Thumbnail;

// The defaults match no real header: sizes are 0, and -1 is none of TurboJPEG's colour spaces,
// whose values start at 0.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int colorspace = -1;
};

JpegHeader ReadJpegHeader(const std::vector<std::uint8_t>& bytes) {
    // The handle is a plain pointer, so unique_ptr with tjDestroy as its deleter frees it on
    // return.
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    JpegHeader header;
    int subsampling = 0;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. The
    // caller therefore continues after a failure here.
    EXPECT_EQ(tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &header.width,
                                  &header.height, &subsampling, &header.colorspace),
              0);
    return header;
}

// The quantisation tables of a JPEG, which the encoder derives from the quality.
std::vector<std::uint8_t> QuantisationTables(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> tables;
    // Skips the two-byte start marker, then walks from segment to segment. The walk ends at the
    // start of scan (0xDA), after which compressed data follows instead of segments with lengths.
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the two of the marker.
        // Bytes 00 43 mean 67, so the next segment starts 69 bytes further on.
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDB) {
            tables.insert(tables.end(), jpeg.begin() + static_cast<long>(i),
                          jpeg.begin() + static_cast<long>(i + 2 + length));
        }
        i += 2 + length;
    }
    return tables;
}

// A photo's size and the results expected from it. For 1920 x 1080 the scaled width is 256 * 1920
// / 1080 = 455.1, cut to 455, and the crop starts at (455 - 256) / 2 = 99, rounded down.
struct SizeCase {
    int width;
    int height;
    int scaledWidth;
    int cropLeft;
    int thumbnailWidth;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.width << " x " << c.height; }

class ServicesThumbnailSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ServicesThumbnailSizes, WritesRgbJpegOfTheSpecifiedSize) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(Thumbnail::ScaledWidth(c.width, c.height), c.scaledWidth);
    // CropLeft takes the scaled width, not the photo's. Widths up to 256 give 0, so a portrait
    // photo keeps its full scaled width.
    EXPECT_EQ(Thumbnail::CropLeft(c.scaledWidth), c.cropLeft);

    TempFolder folder;
    ServicesTest::WriteJpegPhoto(folder / "photo.jpg", c.width, c.height);
    Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg");

    const std::vector<std::uint8_t> written = Engine::ReadImageFile(folder / "tn_photo.jpg");
    const JpegHeader header = ReadJpegHeader(written);
    EXPECT_EQ(header.width, c.thumbnailWidth);
    EXPECT_EQ(header.height, 256);
    EXPECT_EQ(header.colorspace, TJCS_YCbCr);
    EXPECT_EQ(Engine::DecodeImage(written, 3).Channels(), 3);
    // Exactly these two names: a temporary file left by the write would fail here.
    EXPECT_EQ(folder.FileNames(), (std::vector<std::string>{"photo.jpg", "tn_photo.jpg"}));
    namespace fs = std::filesystem;
    // The mask drops special bits such as set-user-ID, leaving the ordinary permissions, which
    // must be read and write for the owner alone.
    EXPECT_EQ(fs::status(folder / "tn_photo.jpg").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_P(ServicesThumbnailSizes, ShowsTheCentralCutOfTheScaledPhoto) {
    const SizeCase& c = GetParam();
    TempFolder folder;
    ServicesTest::WriteJpegPhoto(folder / "photo.jpg", c.width, c.height);
    Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg");
    const Engine::Image thumbnail = Engine::DecodeImage(Engine::ReadImageFile(folder / "tn_photo.jpg"), 3);

    // Red follows the source column, green the source row (sampled from the bottom row up).
    for (int column : {4, thumbnail.Width() / 2, thumbnail.Width() - 5}) {
        for (int row : {4, 128, 251}) {
            const std::uint8_t* pixel = thumbnail.Row(row) + column * 3;
            // Adding cropLeft turns a thumbnail column back into a column of the scaled photo. For
            // 3000 x 2000, column 128 gives (128 + 64) * 255 / 384 = 127.5.
            const double red = (column + c.cropLeft) * 255.0 / c.scaledWidth;
            const double green = 255.0 * (1.0 - (255 - row) / 256.0);
            // The tolerance of 8 absorbs the loss of two JPEG encodings, the photo's and the
            // thumbnail's. Omitting the 99-column crop of the 1920 x 1080 case would shift red by
            // about 55.
            EXPECT_NEAR(pixel[0], red, 8.0) << "column " << column << " row " << row;
            EXPECT_NEAR(pixel[1], green, 8.0) << "column " << column << " row " << row;
            EXPECT_NEAR(pixel[2], 128, 8.0) << "column " << column << " row " << row;
        }
    }
}

// Covers a wide photo, a tall one that needs no crop, one already at 256 x 256, and one whose
// surplus width is odd (199), so the crop cannot be exactly central.
INSTANTIATE_TEST_SUITE_P(Photos, ServicesThumbnailSizes,
                         testing::Values(SizeCase{3000, 2000, 384, 64, 256},
                                         SizeCase{2000, 3000, 170, 0, 170},
                                         SizeCase{256, 256, 256, 0, 256},
                                         SizeCase{1920, 1080, 455, 99, 256}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(ServicesThumbnail, ScaledWidthInSinglePrecision) {
    struct Case {
        int width;
        int height;
        int expected;
    };
    // Fractions are cut off, not rounded: 1600 x 1200 gives 341.3 and so 341, and 10 x 3000 gives
    // 0.85 and so 0. Small photos are enlarged, as 2 x 2 shows, and a zero width or height yields
    // 0.
    for (const Case& c : {Case{4000, 3000, 341}, Case{1600, 1200, 341}, Case{3000, 2000, 384},
                          Case{1080, 1920, 144}, Case{2, 2, 256}, Case{10, 3000, 0},
                          Case{0, 100, 0}, Case{100, 0, 0}}) {
        EXPECT_EQ(Thumbnail::ScaledWidth(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

TEST(ServicesThumbnail, EncodedAtQuality75) {
    TempFolder folder;
    ServicesTest::WriteJpegPhoto(folder / "photo.jpg", 640, 480);
    Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg");
    const auto tables = QuantisationTables(Engine::ReadImageFile(folder / "tn_photo.jpg"));
    // The tables depend on the quality and not on the picture, so a small gradient serves for
    // comparison.
    const Engine::Image sample = ServicesTest::Gradient(16, 16);
    // Without this check, two empty results would compare equal and prove nothing.
    EXPECT_FALSE(tables.empty());
    EXPECT_EQ(tables, QuantisationTables(Engine::EncodeJpeg(sample, 75)));
    EXPECT_NE(tables, QuantisationTables(Engine::EncodeJpeg(sample, 74)));
    // Tables for 74 and 76 must differ, which shows that the comparison can tell neighbouring
    // qualities apart.
    EXPECT_NE(tables, QuantisationTables(Engine::EncodeJpeg(sample, 76)));
}

TEST(ServicesThumbnail, PngPhotoWithAlpha) {
    TempFolder folder;
    ServicesTest::WriteFile(folder / "photo.png", Engine::EncodePng(ServicesTest::Noise(300, 200, 4, 3)));
    Thumbnail::Write(folder / "photo.png", folder / "tn_photo.png");
    // The thumbnail is a JPEG even though its name ends in .png; reading its header as JPEG would
    // fail otherwise. JPEG has no alpha, so the photo's fourth channel does not survive.
    const JpegHeader header = ReadJpegHeader(Engine::ReadImageFile(folder / "tn_photo.png"));
    EXPECT_EQ(header.width, 256);
    EXPECT_EQ(header.height, 256);
    EXPECT_EQ(header.colorspace, TJCS_YCbCr);
}

TEST(ServicesThumbnail, ReplacesAnEarlierThumbnail) {
    TempFolder folder;
    ServicesTest::WriteFile(folder / "tn_photo.jpg", "old");
    ServicesTest::WriteJpegPhoto(folder / "photo.jpg", 400, 300);
    Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg");
    // The old content is not a JPEG, so a readable header proves the replacement. The photo scales
    // to 341 wide and is cut to 256.
    EXPECT_EQ(ReadJpegHeader(Engine::ReadImageFile(folder / "tn_photo.jpg")).width, 256);
    EXPECT_EQ(folder.FileNames(), (std::vector<std::string>{"photo.jpg", "tn_photo.jpg"}));
}

TEST(ServicesThumbnail, UndecodablePhotosWriteNothing) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(ServicesTest::Gradient(300, 300), 80);
    // Built from iterators, so zero bytes within the JPEG are kept.
    const std::string jpegText(jpeg.begin(), jpeg.end());
    const Case cases[] = {
        {"web page", "<!DOCTYPE html><html><body>Not found</body></html>"},
        {"empty", ""},
        {"JPEG signature only", "\xFF\xD8\xFF"},
        {"JPEG header cut", jpegText.substr(0, 40)},
        {"PNG signature only", "\x89PNG\r\n\x1A\n"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so a file left by one cannot affect the listing of the
        // next.
        TempFolder folder;
        ServicesTest::WriteFile(folder / "photo.jpg", c.bytes);
        EXPECT_THROW(Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg"), Engine::ImageError)
            << c.what;
        EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"photo.jpg"}) << c.what;
    }
}

TEST(ServicesThumbnail, PhotoTooNarrowToScale) {
    TempFolder folder;
    ServicesTest::WriteJpegPhoto(folder / "photo.jpg", 10, 3000);
    try {
        Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg");
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        // The scaled width is 256 * 10 / 3000 = 0.85, cut to 0. The photo itself decodes, so the
        // error is the scaler's invalid_argument rather than an ImageError.
        EXPECT_STREQ(error.what(), "Bilinear scaling to an empty size 0 x 256");
    }
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"photo.jpg"});
}

TEST(ServicesThumbnail, MissingPhoto) {
    TempFolder folder;
    EXPECT_THROW(Thumbnail::Write(folder / "photo.jpg", folder / "tn_photo.jpg"), Engine::ImageError);
    // The target must not be created before the photo has been read.
    EXPECT_TRUE(folder.FileNames().empty());
}

TEST(ServicesThumbnail, UnwritableTarget) {
    TempFolder folder;
    ServicesTest::WriteJpegPhoto(folder / "photo.jpg", 400, 300);
    // The parent folder does not exist and must not be created by the write; the listing below
    // would show it.
    EXPECT_THROW(Thumbnail::Write(folder / "photo.jpg", folder / "missing" / "tn_photo.jpg"),
                 std::runtime_error);
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"photo.jpg"});
}

} // namespace
