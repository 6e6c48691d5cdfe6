#pragma once

// The engine's media library (engine_media): images (JPEG, PNG), the painter's interface
// (engine/Canvas.h), video and audio clips, the animator, codes (ZXing), the QR scanner and the
// image tracker (OpenCV). It uses the core only; its component types are registered with the
// interface library's (engine_layouts).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/Error.h"

namespace Engine {

struct Texture;

// A decoded image, a file that is not one, or a size no image can have. The message says which.
class ImageError : public EngineError {
public:
    using EngineError::EngineError;
};

struct ImageSize {
    int width = 0;
    int height = 0;

    bool operator==(const ImageSize&) const = default;
};

// 8-bit pixels, rows from the top, channels interleaved: 3 for RGB, 4 for RGBA.
class Image {
public:
    // Images larger than this many pixels are refused before anything is allocated.
    static constexpr std::int64_t MAX_PIXELS = std::int64_t{1} << 28;

    Image() = default;
    // Copies share their original's Version; the version is atomic, as threads may write rows of
    // one image side by side.
    Image(const Image& other)
        : _width(other._width), _height(other._height), _channels(other._channels), _pixels(other._pixels),
          _version(other.Version()) {}
    Image(Image&& other) noexcept
        : _width(other._width), _height(other._height), _channels(other._channels),
          _pixels(std::move(other._pixels)), _version(other.Version()) {}
    Image& operator=(const Image& other) {
        if (this != &other) *this = Image(other);
        return *this;
    }
    Image& operator=(Image&& other) noexcept {
        _width = other._width;
        _height = other._height;
        _channels = other._channels;
        _pixels = std::move(other._pixels);
        _version.store(other.Version(), std::memory_order_relaxed);
        return *this;
    }
    // All pixels zero. Throws ImageError unless width and height are positive, their product at
    // most MAX_PIXELS, and channels 3 or 4.
    Image(int width, int height, int channels);

    int Width() const { return _width; }
    int Height() const { return _height; }
    int Channels() const { return _channels; }
    bool Empty() const { return _pixels.empty(); }
    std::size_t RowBytes() const { return static_cast<std::size_t>(_width) * _channels; }

    // Handing the pixels out for writing gives the image a new Version.
    std::span<std::uint8_t> Pixels() {
        _version.store(NextVersion(), std::memory_order_relaxed);
        return _pixels;
    }
    std::span<const std::uint8_t> Pixels() const { return _pixels; }
    std::uint8_t* Row(int y) {
        _version.store(NextVersion(), std::memory_order_relaxed);
        return _pixels.data() + y * RowBytes();
    }
    const std::uint8_t* Row(int y) const { return _pixels.data() + y * RowBytes(); }

    // Differs between any two images whose pixels may differ (a copy shares its original's until
    // either is written); a drawing back end keeps one texture per version. 0 for an empty image.
    std::uint64_t Version() const { return _version.load(std::memory_order_relaxed); }

private:
    static std::uint64_t NextVersion() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }
    int _width = 0;
    int _height = 0;
    int _channels = 0;
    std::vector<std::uint8_t> _pixels;
    std::atomic<std::uint64_t> _version{0};
};

// The decoded-size budget: the most pixels a picture from outside may claim in its header. Every
// decoder checks it against the header before allocating anything, whatever size is asked for.
// Any thread; the program sets it once from its settings.
inline constexpr std::int64_t DEFAULT_DECODE_BUDGET = 50'000'000;
std::int64_t DecodeBudget();
// Takes `pixels` clamped to 1 .. Image::MAX_PIXELS.
void SetDecodeBudget(std::int64_t pixels);
// Throws ImageError "Image too large: W x H is more than N pixels" when `size` exceeds the budget.
void CheckDecodeBudget(ImageSize size);

// The smallest camera frame the code reader and the image tracker look at, in each direction.
inline constexpr int MIN_CAMERA_FRAME_SIDE = 16;

// Decodes a camera frame file as RGB; throws ImageError when it cannot be read, is beyond the
// decode budget, or is smaller than MIN_CAMERA_FRAME_SIDE ("The frame is too small: W x H").
Image DecodeCameraFrame(const std::filesystem::path& file);

// The size stored in a JPEG or PNG header, without decoding the pixels.
// Throws ImageError when the bytes are neither, or their header is damaged.
ImageSize ReadImageSize(std::span<const std::uint8_t> bytes);

// Decodes a JPEG or PNG (recognised by its leading bytes) into `channels` (3 or 4) channels.
// Alpha is dropped for 3 channels and is opaque for a JPEG; a CMYK JPEG comes as RGB. With a
// non-zero `atLeast`, the image comes at the smallest reduction (1/8 steps: a JPEG's DCT scales, a
// non-interlaced PNG's rows averaged in blocks as they are read) whose size is still at least
// `atLeast` in both directions, so no full-size buffer is made. A header beyond the decode budget
// is refused first (CheckDecodeBudget). Throws ImageError on any bytes it cannot decode, with the
// decoder's reason; a JPEG whose data ends early still decodes (the decoder fills the rest).
Image DecodeImage(std::span<const std::uint8_t> bytes, int channels, ImageSize atLeast = {});

// DecodeImage at the smallest reduction whose longer side is still at least `longestSide`
// (full size when the image is smaller).
Image DecodeImageToFit(std::span<const std::uint8_t> bytes, int channels, int longestSide);

// Encodes a 3-channel image as a baseline JPEG, 4:2:0, at quality 1 to 100.
// Throws ImageError for another channel count, an empty image or a quality out of range.
std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality);

// Encodes a 3- or 4-channel image as a PNG (RGB or RGBA). Throws ImageError for an empty image or
// when the encoder fails.
std::vector<std::uint8_t> EncodePng(const Image& image);

// The whole content of a JPEG or PNG file. Throws ImageError naming the file when it cannot be
// read, and "Unknown image format" when it does not begin like a JPEG or PNG, having read only its
// first bytes (a large download that is no image is never loaded whole).
std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& file);

// A texture (engine/Screen.h) of the image file (JPEG or PNG), decoded to RGBA (or the channels
// asked for); Name is the file's name. Throws ImageError when the file cannot be read or decoded.
std::shared_ptr<const Texture> LoadTexture(const std::filesystem::path& file, int channels = 4);

} // namespace Engine
