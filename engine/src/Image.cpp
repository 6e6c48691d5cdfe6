/*
 * Reads JPEG and PNG data into Image objects and encodes them again, through libjpeg-turbo and
 * libpng's simplified API. The format is chosen by the leading signature bytes, never by a file
 * name. Decoding reads the header first and checks the pixel count against Image::MAX_PIXELS
 * before pixel memory is allocated. Codec state is held by small owners that release it on every
 * path, and failures in the codecs are turned into ImageError with the library's message.
 */
#include "engine/Image.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace Engine {
namespace {

constexpr std::array<std::uint8_t, 3> JPEG_SIGNATURE{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
    // The length test comes first because equal would read past the end of shorter data.
    return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

void CheckChannels(int channels) {
    if (channels != 3 && channels != 4) {
        throw ImageError("Unsupported channel count " + std::to_string(channels));
    }
}

// Lets a unique_ptr release the codec handle, also when an exception passes through.
struct TurboJpegCloser {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegCloser>;

// Takes ownership of a handle fresh from tjInitDecompress or tjInitCompress. With a null handle
// there is no instance to ask, so the library's general error text is used.
TurboJpeg OpenTurboJpeg(tjhandle handle) {
    if (handle == nullptr) {
        throw ImageError(std::string("JPEG codec unavailable: ") + tjGetErrorStr2(nullptr));
    }
    return TurboJpeg(handle);
}

// The libjpeg-turbo API takes the buffer size as unsigned long and offsets as int.
unsigned long JpegLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw ImageError("JPEG data too large");
    }
    return static_cast<unsigned long>(bytes.size());
}

ImageSize ReadJpegHeader(tjhandle handle, std::span<const std::uint8_t> bytes) {
    int width = 0;
    int height = 0;
    // The call requires somewhere to put the subsampling and colour space; both are ignored
    // afterwards.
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
    return {width, height};
}

// The smallest offered scale whose result still covers `atLeast`; full size when none is asked.
ImageSize JpegDecodeSize(ImageSize full, ImageSize atLeast) {
    // One positive side is enough to ask for a reduction; a side left at 0 is met by any scale.
    if (atLeast.width <= 0 && atLeast.height <= 0) {
        return full;
    }
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Starting from the full size means a request larger than the image returns it unscaled.
    ImageSize best = full;
    for (int i = 0; factors != nullptr && i < count; ++i) {
        // Only reductions: enlargements cost time and gain nothing.
        if (factors[i].num > factors[i].denom) {
            continue;
        }
        // TJSCALED rounds up, as the decoder does. For a 4000 x 3000 image and at least 800 x 600,
        // the factor 1/4 gives 1000 x 750 and fits, while 1/8 gives 500 x 375 and is refused, so
        // 1000 x 750 is chosen.
        const ImageSize scaled{TJSCALED(full.width, factors[i]), TJSCALED(full.height, factors[i])};
        if (scaled.width >= atLeast.width && scaled.height >= atLeast.height &&
            std::int64_t{scaled.width} * scaled.height < std::int64_t{best.width} * best.height) {
            best = scaled;
        }
    }
    return best;
}

// Lets the decoder shrink while it decodes, which is cheaper than scaling afterwards. The result
// may be larger than `atLeast`, so a caller that needs an exact size still has to resize.
Image DecodeJpeg(std::span<const std::uint8_t> bytes, int channels, ImageSize atLeast) {
    const TurboJpeg handle = OpenTurboJpeg(tjInitDecompress());
    const ImageSize full = ReadJpegHeader(handle.get(), bytes);
    // The limit applies to the stored size, even if a smaller scale would be decoded.
    if (std::int64_t{full.width} * full.height > Image::MAX_PIXELS) {
        throw ImageError("Image too large: " + std::to_string(full.width) + " x " +
                         std::to_string(full.height));
    }
    const ImageSize size = JpegDecodeSize(full, atLeast);
    Image image(size.width, size.height, channels);
    const int format = channels == 3 ? TJPF_RGB : TJPF_RGBA;
    // The requested width and height select the scale, so they must be values JpegDecodeSize took
    // from the library's factors. A nonzero result that is merely a warning, as for data with a
    // damaged or missing tail, keeps whatever was decoded.
    if (tjDecompress2(handle.get(), bytes.data(), JpegLength(bytes), image.Pixels().data(),
                      size.width, static_cast<int>(image.RowBytes()), size.height, format, 0) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        throw ImageError(std::string("Invalid JPEG: ") + tjGetErrorStr2(handle.get()));
    }
    return image;
}

// Owns libpng's read state between the header and the pixel step, so that a throw in between does
// not leak it.
struct PngReader {
    png_image image{};

    // libpng refuses the structure unless its version is set before the first call; the other
    // fields must start as zero.
    PngReader() { image.version = PNG_IMAGE_VERSION; }
    ~PngReader() { png_image_free(&image); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Parses the header only, after which width and height are known. The bytes are not copied, so
    // they must outlive the later pixel read.
    void Begin(std::span<const std::uint8_t> bytes) {
        if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
            throw ImageError(std::string("Invalid PNG: ") + image.message);
        }
    }
};

Image DecodePng(std::span<const std::uint8_t> bytes, int channels) {
    PngReader reader;
    reader.Begin(bytes);
    // PNG sides are unsigned; clamping before the cast keeps them from turning negative and
    // slipping under the limit below.
    const ImageSize size{static_cast<int>(std::min<png_uint_32>(reader.image.width, INT32_MAX)),
                         static_cast<int>(std::min<png_uint_32>(reader.image.height, INT32_MAX))};
    if (std::int64_t{size.width} * size.height > Image::MAX_PIXELS) {
        throw ImageError("Image too large: " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
    }
    // Read as RGBA and drop alpha afterwards: the colours stay as stored instead of being
    // composited onto a background.
    reader.image.format = PNG_FORMAT_RGBA;
    Image rgba(size.width, size.height, 4);
    // The null arguments stand for no background colour and no colour map, neither of which RGBA
    // output needs. The row stride is counted in components, which equals bytes for this 8-bit
    // format.
    if (png_image_finish_read(&reader.image, nullptr, rgba.Pixels().data(),
                              static_cast<png_int_32>(rgba.RowBytes()), nullptr) == 0) {
        throw ImageError(std::string("Invalid PNG: ") + reader.image.message);
    }
    if (channels == 4) {
        return rgba;
    }
    Image rgb(size.width, size.height, 3);
    const std::span<const std::uint8_t> from = rgba.Pixels();
    const std::span<std::uint8_t> to = rgb.Pixels();
    // Source and target advance by 4 and 3 bytes: pixel 2 is read from 8, 9 and 10 and written to
    // 6, 7 and 8, and its alpha at 11 is skipped.
    for (std::size_t i = 0, j = 0; i < from.size(); i += 4, j += 3) {
        to[j] = from[i];
        to[j + 1] = from[i + 1];
        to[j + 2] = from[i + 2];
    }
    return rgb;
}

} // namespace

Image::Image(int width, int height, int channels)
    : _width(width), _height(height), _channels(channels), _version(NextVersion()) {
    // Channels and size are both checked before the buffer is allocated, so a refused image costs
    // no memory. Pixels start out as zero.
    CheckChannels(channels);
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > MAX_PIXELS) {
        throw ImageError("Invalid image size " + std::to_string(width) + " x " + std::to_string(height));
    }
    _pixels.resize(RowBytes() * static_cast<std::size_t>(height));
}

// Reads just the header, without decoding pixels. For a JPEG this is the stored size, before any
// reduction DecodeImage might choose.
ImageSize ReadImageSize(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, JPEG_SIGNATURE)) {
        const TurboJpeg handle = OpenTurboJpeg(tjInitDecompress());
        return ReadJpegHeader(handle.get(), bytes);
    }
    if (StartsWith(bytes, PNG_SIGNATURE)) {
        PngReader reader;
        reader.Begin(bytes);
        return {static_cast<int>(std::min<png_uint_32>(reader.image.width, INT32_MAX)),
                static_cast<int>(std::min<png_uint_32>(reader.image.height, INT32_MAX))};
    }
    throw ImageError("Unknown image format");
}

// `atLeast` affects JPEG alone, since PNG has no reduced decoding here and comes back at full
// size. An unsupported channel count is reported before the data is looked at.
Image DecodeImage(std::span<const std::uint8_t> bytes, int channels, ImageSize atLeast) {
    CheckChannels(channels);
    if (StartsWith(bytes, JPEG_SIGNATURE)) {
        return DecodeJpeg(bytes, channels, atLeast);
    }
    if (StartsWith(bytes, PNG_SIGNATURE)) {
        return DecodePng(bytes, channels);
    }
    throw ImageError("Unknown image format");
}

std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality) {
    // The pixels are passed on as TJPF_RGB, three bytes each, so an RGBA image has to be converted
    // first.
    if (image.Empty() || image.Channels() != 3) {
        throw ImageError("JPEG encoding needs a non-empty RGB image");
    }
    if (quality < 1 || quality > 100) {
        throw ImageError("JPEG quality out of range: " + std::to_string(quality));
    }
    const TurboJpeg handle = OpenTurboJpeg(tjInitCompress());
    // A null buffer with size 0 makes the library allocate the output itself.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), image.Pixels().data(), image.Width(),
                                   static_cast<int>(image.RowBytes()), image.Height(), TJPF_RGB,
                                   &buffer, &size, TJSAMP_420, quality, 0);
    // Takes the buffer before the status is checked, so it is released on failure too. It came
    // from the library's allocator and has to go back through tjFree; the return copies the bytes
    // out first.
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, tjFree);
    if (status != 0) {
        throw ImageError(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle.get()));
    }
    return {buffer, buffer + size};
}

// Keeps the alpha channel if the image has one. The output is written in two passes, the first to
// learn its size and the second to fill a buffer of that size.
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
    // With no memory given, libpng only reports the size needed. The 0 after the size means the
    // pixels are 8-bit already and need no conversion.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.Pixels().data(), rowBytes, nullptr) == 0) {
        throw ImageError(std::string("PNG encoding failed: ") + png.message);
    }
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.Pixels().data(), rowBytes, nullptr) == 0) {
        throw ImageError(std::string("PNG encoding failed: ") + png.message);
    }
    // The second call sets size to the bytes really written, so the vector is trimmed to that.
    bytes.resize(size);
    return bytes;
}

// Reads the signature first and the rest only if it matches, so a large file of another kind is
// refused after 8 bytes. A 1000-byte PNG is read as 8 and then 992 bytes.
std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // One test covers both a file that did not open and a size that could not be found.
    if (!in || error) {
        throw ImageError("Cannot read " + file.string());
    }
    // A shorter file is read whole here. An empty one reads nothing, matches no signature and ends
    // as an unknown format.
    std::vector<std::uint8_t> bytes(std::min<std::uintmax_t>(size, PNG_SIGNATURE.size()));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw ImageError("Cannot read " + file.string());
    }
    if (!StartsWith(bytes, JPEG_SIGNATURE) && !StartsWith(bytes, PNG_SIGNATURE)) {
        throw ImageError("Unknown image format");
    }
    const std::size_t head = bytes.size();
    bytes.resize(size);
    // Fewer bytes than the size promised, as when the file shrinks meanwhile, fail the read and no
    // partial data is returned.
    if (!in.read(reinterpret_cast<char*>(bytes.data() + head), static_cast<std::streamsize>(size - head))) {
        throw ImageError("Cannot read " + file.string());
    }
    return bytes;
}

} // namespace Engine
