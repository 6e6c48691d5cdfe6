/*
 * Turns JPEG and PNG bytes into 8-bit RGB or RGBA images, encodes images back, and reads image
 * files from disk. The format is chosen by the leading bytes, not by the file name. A decode reads
 * the header, checks the full size against a process-wide pixel budget, picks a reduced size that
 * still covers what the caller needs, and only then allocates pixels. Codec failures come out as
 * ImageError, while libpng's long jumps are confined to small helpers that return false. Codec
 * handles sit in owners that free them when an exception passes through.
 */
#include "engine/Image.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/Screen.h"

namespace Engine {
namespace {

constexpr std::array<std::uint8_t, 3> JPEG_SIGNATURE{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The length test comes first, so input shorter than the signature, empty input included, gives
// false instead of being read past its end.
template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
    return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

void CheckChannels(int channels) {
    if (channels != 3 && channels != 4) {
        throw ImageError("Unsupported channel count " + std::to_string(channels));
    }
}

struct TurboJpegCloser {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegCloser>;

// Takes ownership of the handle at once, so a later throw still destroys it. A failed init has no
// handle to ask, hence the error text is fetched with null.
TurboJpeg OpenTurboJpeg(tjhandle handle) {
    if (handle == nullptr) {
        throw ImageError(std::string("JPEG codec unavailable: ") + tjGetErrorStr2(nullptr));
    }
    return TurboJpeg(handle);
}

// The libjpeg-turbo API takes the buffer size as unsigned long and offsets as int.
unsigned long JpegLength(std::span<const std::uint8_t> bytes) {
    // unsigned long has 32 bits on Windows, so a larger size_t could be cut short by the cast
    // below. INT32_MAX fits on every platform.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw ImageError("JPEG data too large");
    }
    return static_cast<unsigned long>(bytes.size());
}

struct JpegHeader {
    ImageSize size;
    int colorspace = 0;
};

// Fills in the full, unscaled size and the stored colour space. DecodeJpeg needs the colour space
// to choose between its direct path and its CMYK path.
JpegHeader ReadJpegHeader(tjhandle handle, std::span<const std::uint8_t> bytes) {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), JpegLength(bytes), &width, &height, &subsampling,
                            &colorspace) != 0) {
        throw ImageError(std::string("Invalid JPEG: ") + tjGetErrorStr2(handle));
    }
    // The header reader accepts data that ends before the frame header.
    if (width <= 0 || height <= 0) {
        throw ImageError("Invalid JPEG: no frame header");
    }
    return {{width, height}, colorspace};
}

bool Covers(ImageSize size, ImageSize atLeast) {
    return size.width >= atLeast.width && size.height >= atLeast.height;
}

// One side is widened before multiplying: 50000 x 50000 is 2,500,000,000, which would overflow a
// 32-bit int.
std::int64_t PixelCount(ImageSize size) { return std::int64_t{size.width} * size.height; }

// The smallest offered scale whose result still covers `atLeast`; full size when none is asked.
ImageSize JpegDecodeSize(ImageSize full, ImageSize atLeast) {
    // One positive side is enough to ask for a reduction; a side left at zero or below is met by
    // whatever size comes out.
    if (atLeast.width <= 0 && atLeast.height <= 0) {
        return full;
    }
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Starting from the full size means a request larger than the picture gets the full size. For
    // 4000 x 3000 and at least 1000 x 700, 1/4 gives 1000 x 750 and wins, since 1/8 gives 500 x
    // 375 and no longer covers.
    ImageSize best = full;
    for (int i = 0; factors != nullptr && i < count; ++i) {
        // Only reductions: enlargements cost time and gain nothing.
        if (factors[i].num > factors[i].denom) {
            continue;
        }
        // TJSCALED rounds up, as the decoder does: 1001 pixels at 1/8 become 126. The sizes must
        // agree, because the output buffer is allocated from this result.
        const ImageSize scaled{TJSCALED(full.width, factors[i]), TJSCALED(full.height, factors[i])};
        if (Covers(scaled, atLeast) && PixelCount(scaled) < PixelCount(best)) {
            best = scaled;
        }
    }
    return best;
}

// TurboJPEG returns a non-zero status for warnings as well. Those still leave a picture in the
// buffer, for example from data cut off near its end, so only real errors throw.
void ThrowUnlessWarning(tjhandle handle, int status) {
    if (status != 0 && tjGetErrorCode(handle) != TJERR_WARNING) {
        throw ImageError(std::string("Invalid JPEG: ") + tjGetErrorStr2(handle));
    }
}

Image DecodeJpeg(std::span<const std::uint8_t> bytes, int channels, ImageSize atLeast) {
    const TurboJpeg handle = OpenTurboJpeg(tjInitDecompress());
    const JpegHeader header = ReadJpegHeader(handle.get(), bytes);
    // The budget applies to the size in the header, even if a reduced decode would need far less
    // memory, and it is checked before any pixels are allocated.
    CheckDecodeBudget(header.size);
    const ImageSize size = JpegDecodeSize(header.size, atLeast);
    Image image(size.width, size.height, channels);
    // For other colour spaces the decoder writes straight into the image in the wanted channel
    // order. CMYK and YCCK cannot be converted to RGB by the library, so they take the longer way
    // below.
    if (header.colorspace != TJCS_CMYK && header.colorspace != TJCS_YCCK) {
        const int format = channels == 3 ? TJPF_RGB : TJPF_RGBA;
        ThrowUnlessWarning(handle.get(), tjDecompress2(handle.get(), bytes.data(), JpegLength(bytes),
                                                       image.Pixels().data(), size.width,
                                                       static_cast<int>(image.RowBytes()), size.height,
                                                       format, 0));
        return image;
    }
    // The decoder gives CMYK as stored, inverted (255 is no ink) as every CMYK JPEG writer stores it.
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(PixelCount(size)) * 4);
    ThrowUnlessWarning(handle.get(), tjDecompress2(handle.get(), bytes.data(), JpegLength(bytes), cmyk.data(),
                                                   size.width, size.width * 4, size.height, TJPF_CMYK, 0));
    std::uint8_t* out = image.Pixels().data();
    for (std::size_t i = 0; i < cmyk.size(); i += 4, out += channels) {
        // Since 255 means no ink, each colour is multiplied by the black value. A stored 200 with
        // k = 128 gives (25600 + 127) / 255 = 100; the 127 rounds to nearest.
        const unsigned k = cmyk[i + 3];
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>((cmyk[i + c] * k + 127) / 255);
        }
        if (channels == 4) {
            out[3] = 0xFF;
        }
    }
    return image;
}

// libpng reports errors by a long jump; these two steps hold no C++ object across it, the
// buffers they fill are made by the caller.
struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    char error[200] = "";
};

void ReadPngData(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // offset stays at or below the size, so the subtraction cannot wrap, whereas offset + length
    // could. png_error does not return, so the copy runs only when enough bytes remain.
    if (length > source->bytes.size() - source->offset) {
        png_error(png, "the data ends early");
    }
    std::memcpy(data, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// libpng requires that an error handler does not return. The message is therefore saved first, and
// the jump lands in the setjmp of the helper that is running, which returns false.
void OnPngError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof source->error, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr; decoding simply goes
// on.
void OnPngWarning(png_structp, png_const_charp) {}

struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
    std::size_t rowBytes = 0;
};

// Reads the header and sets the transforms to 8-bit `channels`: palettes and grey expanded,
// alpha stripped (the colours as stored, not composited) or made opaque.
bool ReadPngInfo(png_structp png, png_infop info, int channels, PngLayout& layout) {
    // setjmp gives 0 on the direct call and a non-zero value when OnPngError jumps back here, so
    // this branch is the failure exit for all libpng calls below.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // The order matters: the transforms depend on the header, and png_read_update_info must follow
    // them, because the row size read afterwards describes the transformed rows and not the stored
    // ones.
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (channels == 3) {
        png_set_strip_alpha(png);
    } else {
        // Adds 0xFF only where the picture has no alpha; real alpha, or transparency expanded from
        // a palette, is kept.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Gives 1 for a plain image and 7 for an interlaced one. It has to be asked before the update
    // call.
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.rowBytes = png_get_rowbytes(png, info);
    return true;
}

// The whole image into `rows` (interlaced images need every row at once).
bool ReadPngImage(png_structp png, png_bytepp rows) {
    // Set again here because the jump target left by ReadPngInfo belongs to a function that has
    // already returned, and jumping there would be undefined.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

// Reads the rows one by one into `row`, averaging each block x block of pixels into one of `out`
// (`sums` holds one output row of channel sums); the blocks at the right and bottom edges may be
// smaller.
bool ReadPngReduced(png_structp png, png_uint_32 width, png_uint_32 height, int block, png_bytep row,
                    std::uint32_t* sums, Image* out) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const int channels = out->Channels();
    const auto step = static_cast<png_uint_32>(block);
    // sums has one entry per channel of an output row. An entry adds at most 8 x 8 pixels of 255,
    // which is 16320, so 32 bits are ample.
    const std::size_t sumCount = static_cast<std::size_t>(out->Width()) * static_cast<std::size_t>(channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        // A new band of input rows begins, so the sums of the previous band are cleared.
        if (y % step == 0) {
            std::memset(sums, 0, sumCount * sizeof *sums);
        }
        for (png_uint_32 x = 0; x < width; ++x) {
            std::uint32_t* sum = sums + static_cast<std::size_t>(x / step) * channels;
            const png_byte* pixel = row + static_cast<std::size_t>(x) * channels;
            for (int c = 0; c < channels; ++c) {
                sum[c] += pixel[c];
            }
        }
        // The band is written out at its last row or at the last row of the picture. With height
        // 10 and block 4 that happens at y = 3, 7 and 9, the last band having just two rows.
        if ((y + 1) % step != 0 && y + 1 != height) {
            continue;
        }
        const png_uint_32 rows = y % step + 1;
        std::uint8_t* target = out->Row(static_cast<int>(y / step));
        for (png_uint_32 column = 0; column < static_cast<png_uint_32>(out->Width()); ++column) {
            // Counts the pixels really added, so edge blocks are not darkened. At width 10 and
            // block 4, column 2 spans min(4, 10 - 8) = 2 pixels, and with two rows the divisor is
            // 4.
            const png_uint_32 count = rows * std::min(step, width - column * step);
            for (int c = 0; c < channels; ++c) {
                const std::size_t i = static_cast<std::size_t>(column) * channels + c;
                // Adding half the divisor rounds to nearest: a sum of 10 over 4 pixels gives (10 +
                // 2) / 4 = 3.
                target[i] = static_cast<std::uint8_t>((sums[i] + count / 2) / count);
            }
        }
    }
    return true;
}

// Owns the reader and its info struct together, so every throw in DecodePng releases them. The
// destroy call accepts null pointers, which covers a creation that failed halfway. Copying is off
// because two owners would free the same structs.
struct PngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReadStruct() = default;
    ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;
};

// Division rounded up, so a partial block at the edge still gets a pixel: 10 pixels in blocks of 4
// give 3.
int ReducedLength(png_uint_32 length, int block) {
    return static_cast<int>((length + static_cast<png_uint_32>(block) - 1) / static_cast<png_uint_32>(block));
}

Image DecodePng(std::span<const std::uint8_t> bytes, int channels, ImageSize atLeast) {
    PngSource source{bytes};
    PngReadStruct read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
    read.info = read.png == nullptr ? nullptr : png_create_info_struct(read.png);
    if (read.info == nullptr) {
        throw ImageError("PNG codec unavailable");
    }
    png_set_read_fn(read.png, &source, ReadPngData);
    PngLayout layout;
    if (!ReadPngInfo(read.png, read.info, channels, layout)) {
        throw ImageError(std::string("Invalid PNG: ") + source.error);
    }
    // PNG sizes are unsigned; capping them avoids a negative int, and a capped side still counts
    // as huge in the budget check.
    const ImageSize full{static_cast<int>(std::min<png_uint_32>(layout.width, INT32_MAX)),
                         static_cast<int>(std::min<png_uint_32>(layout.height, INT32_MAX))};
    CheckDecodeBudget(full);
    // The buffers below are sized by width x channels while libpng writes rowBytes per row. If the
    // two differed, rows would be written past their end or misread.
    if (layout.rowBytes != static_cast<std::size_t>(full.width) * channels) {
        throw ImageError("Invalid PNG: unexpected row layout");
    }
    // Interlaced images fill their rows in several passes, so they are read whole.
    int block = 1;
    // Tries the strongest reduction first and stops at the first that covers the request. For 3000
    // x 2000 and at least 1000 x 600, blocks of 8 down to 4 are too small and 3 gives 1000 x 667.
    // If none fits, block stays 1.
    for (int k = 8; k > 1 && layout.passes == 1 && (atLeast.width > 0 || atLeast.height > 0); --k) {
        if (Covers({ReducedLength(layout.width, k), ReducedLength(layout.height, k)}, atLeast)) {
            block = k;
            break;
        }
    }
    if (block == 1) {
        Image image(full.width, full.height, channels);
        std::vector<png_bytep> rows(static_cast<std::size_t>(full.height));
        for (int y = 0; y < full.height; ++y) {
            // libpng takes a table of row pointers; pointing them into the image lets it decode in
            // place without another copy.
            rows[static_cast<std::size_t>(y)] = image.Row(y);
        }
        if (!ReadPngImage(read.png, rows.data())) {
            throw ImageError(std::string("Invalid PNG: ") + source.error);
        }
        return image;
    }
    Image image(ReducedLength(layout.width, block), ReducedLength(layout.height, block), channels);
    // Both buffers are made here rather than in ReadPngReduced, so a long jump skips no destructor
    // and they are freed normally.
    std::vector<png_byte> row(layout.rowBytes);
    std::vector<std::uint32_t> sums(image.RowBytes());
    if (!ReadPngReduced(read.png, layout.width, layout.height, block, row.data(), sums.data(), &image)) {
        throw ImageError(std::string("Invalid PNG: ") + source.error);
    }
    return image;
}

// The header alone, through the simplified reader.
struct PngReader {
    png_image image{};

    PngReader() { image.version = PNG_IMAGE_VERSION; }
    ~PngReader() { png_image_free(&image); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    void Begin(std::span<const std::uint8_t> bytes) {
        if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
            throw ImageError(std::string("Invalid PNG: ") + image.message);
        }
    }
};

// Shared by all decodes in the process; atomic, so one thread may change it while another is
// checking a size.
std::atomic<std::int64_t> decodeBudget{DEFAULT_DECODE_BUDGET};

} // namespace

Image::Image(int width, int height, int channels)
    : _width(width), _height(height), _channels(channels), _version(NextVersion()) {
    // Channels and size are checked before the resize, so a bad request allocates no pixels. The
    // product is taken in 64 bits so that two large sides cannot wrap round below MAX_PIXELS.
    CheckChannels(channels);
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > MAX_PIXELS) {
        throw ImageError("Invalid image size " + std::to_string(width) + " x " + std::to_string(height));
    }
    _pixels.resize(RowBytes() * static_cast<std::size_t>(height));
}

std::int64_t DecodeBudget() { return decodeBudget.load(); }

// Zero or a negative value becomes 1 pixel instead of lifting the limit, and nothing above
// MAX_PIXELS is kept, as the Image constructor would refuse it anyway.
void SetDecodeBudget(std::int64_t pixels) { decodeBudget = std::clamp<std::int64_t>(pixels, 1, Image::MAX_PIXELS); }

void CheckDecodeBudget(ImageSize size) {
    // A picture of exactly the budget passes.
    if (PixelCount(size) > DecodeBudget()) {
        throw ImageError("Image too large: " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                         " is more than " + std::to_string(DecodeBudget()) + " pixels");
    }
}

// Returns the stored size without decoding pixels or checking the budget, so even a picture
// DecodeImage would refuse can be measured.
ImageSize ReadImageSize(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, JPEG_SIGNATURE)) {
        const TurboJpeg handle = OpenTurboJpeg(tjInitDecompress());
        return ReadJpegHeader(handle.get(), bytes).size;
    }
    if (StartsWith(bytes, PNG_SIGNATURE)) {
        PngReader reader;
        reader.Begin(bytes);
        return {static_cast<int>(std::min<png_uint_32>(reader.image.width, INT32_MAX)),
                static_cast<int>(std::min<png_uint_32>(reader.image.height, INT32_MAX))};
    }
    throw ImageError("Unknown image format");
}

Image DecodeImage(std::span<const std::uint8_t> bytes, int channels, ImageSize atLeast) {
    CheckChannels(channels);
    if (StartsWith(bytes, JPEG_SIGNATURE)) {
        return DecodeJpeg(bytes, channels, atLeast);
    }
    if (StartsWith(bytes, PNG_SIGNATURE)) {
        return DecodePng(bytes, channels, atLeast);
    }
    throw ImageError("Unknown image format");
}

// The result covers the scaled size and may be larger than longestSide, since the decoders offer
// fixed steps. A 3000 x 2000 PNG asked for 1024 comes out as 1500 x 1000, because blocks of 3
// would give just 1000.
Image DecodeImageToFit(std::span<const std::uint8_t> bytes, int channels, int longestSide) {
    const ImageSize full = ReadImageSize(bytes);
    if (longestSide <= 0 || std::max(full.width, full.height) <= longestSide) {
        return DecodeImage(bytes, channels);
    }
    // Both sides shrink by the same factor and are rounded up, so a very thin picture still asks
    // for at least 1 pixel on its short side.
    const double scale = static_cast<double>(longestSide) / std::max(full.width, full.height);
    return DecodeImage(bytes, channels,
                       {static_cast<int>(std::ceil(full.width * scale)), static_cast<int>(std::ceil(full.height * scale))});
}

std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality) {
    if (image.Empty() || image.Channels() != 3) {
        throw ImageError("JPEG encoding needs a non-empty RGB image");
    }
    if (quality < 1 || quality > 100) {
        throw ImageError("JPEG quality out of range: " + std::to_string(quality));
    }
    const TurboJpeg handle = OpenTurboJpeg(tjInitCompress());
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), image.Pixels().data(), image.Width(),
                                   static_cast<int>(image.RowBytes()), image.Height(), TJPF_RGB,
                                   &buffer, &size, TJSAMP_420, quality, 0);
    // TurboJPEG allocates the buffer itself, so it must go back through tjFree. The owner is set
    // up before the status is checked, which frees the buffer on the failing path too.
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, tjFree);
    if (status != 0) {
        throw ImageError(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle.get()));
    }
    return {buffer, buffer + size};
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
    if (image.Empty()) {
        throw ImageError("PNG encoding needs a non-empty image");
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.Width());
    png.height = static_cast<png_uint_32>(image.Height());
    png.format = image.Channels() == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const auto rowBytes = static_cast<png_int_32>(image.RowBytes());
    png_alloc_size_t size = 0;
    // With no memory given, the first call just works out the size; the second writes into a
    // vector of that length, and the final resize trims it to what was written.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.Pixels().data(), rowBytes, nullptr) == 0) {
        throw ImageError(std::string("PNG encoding failed: ") + png.message);
    }
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.Pixels().data(), rowBytes, nullptr) == 0) {
        throw ImageError(std::string("PNG encoding failed: ") + png.message);
    }
    bytes.resize(size);
    return bytes;
}

Image DecodeCameraFrame(const std::filesystem::path& file) {
    // Always decoded at full size in RGB, so the minimum side is tested against the real frame
    // size.
    Image frame = DecodeImage(ReadImageFile(file), 3);
    if (frame.Width() < MIN_CAMERA_FRAME_SIDE || frame.Height() < MIN_CAMERA_FRAME_SIDE) {
        throw ImageError("The frame is too small: " + std::to_string(frame.Width()) + " x " +
                         std::to_string(frame.Height()) + " (at least " + std::to_string(MIN_CAMERA_FRAME_SIDE) +
                         " x " + std::to_string(MIN_CAMERA_FRAME_SIDE) + ")");
    }
    return frame;
}

std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Opening and measuring can fail separately, for instance on a directory, so both results are
    // checked before size is used.
    if (!in || error) {
        throw ImageError("Cannot read " + file.string());
    }
    // Reads just the signature first, so a huge file of another kind is refused before memory is
    // taken for it. A file under eight bytes gives what it has, and an empty one ends in "Unknown
    // image format".
    std::vector<std::uint8_t> bytes(std::min<std::uintmax_t>(size, PNG_SIGNATURE.size()));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw ImageError("Cannot read " + file.string());
    }
    if (!StartsWith(bytes, JPEG_SIGNATURE) && !StartsWith(bytes, PNG_SIGNATURE)) {
        throw ImageError("Unknown image format");
    }
    const std::size_t head = bytes.size();
    // Growing the vector keeps the bytes already read; the stream stands right after them, so the
    // second read fills in the rest.
    bytes.resize(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data() + head), static_cast<std::streamsize>(size - head))) {
        throw ImageError("Cannot read " + file.string());
    }
    return bytes;
}

std::shared_ptr<const Texture> LoadTexture(const std::filesystem::path& file, int channels) {
    auto pixels = std::make_shared<Image>(DecodeImage(ReadImageFile(file), channels));
    auto texture = std::make_shared<Texture>();
    texture->Name = file.filename().string();
    texture->Width = pixels->Width();
    texture->Height = pixels->Height();
    // The pointer is handed over last, because width and height are still read through it above.
    texture->Pixels = std::move(pixels);
    return texture;
}

} // namespace Engine
