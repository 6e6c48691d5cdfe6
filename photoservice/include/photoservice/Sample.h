#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/Image.h"
#include "photoservice/Content.h"

namespace PhotoService {

// Writes a short H.264/AAC ride video of that size (15 pictures a second): a park scene drawn from
// `seed` with a car riding across it, the time played along the bottom, a tone as its sound.
void WriteRideVideo(const std::filesystem::path& file, double seconds, int width, int height, unsigned seed);

// Writes a frame video whose pictures are `width` x `height` with their alpha packed beside them
// (a picture 2 * width wide: the left half colour, the right half alpha as grey, white opaque): an
// animated border of `colour` around a transparent middle.
void WriteFrameVideo(const std::filesystem::path& file, double seconds, int width, int height,
                     std::array<std::uint8_t, 3> colour);

// A photo of that size: a landscape with many shapes of every size and colour in it, all drawn from
// `seed`, so that each photo carries detail of its own (as real photos do) that a tracker can hold.
Engine::Image PaintPhoto(int width, int height, unsigned seed);

// Writes PaintPhoto(width, height, seed) as a JPEG of quality 90.
void WriteJpegPhoto(const std::filesystem::path& file, int width, int height, unsigned seed);

// Writes `bytes` bytes of pseudo-random data chunk by chunk (never held whole), for download
// benchmarks.
void WriteLargeFile(const std::filesystem::path& file, std::uint64_t bytes);

// Writes a complete sample content folder into `folder` (created when missing): its manifest,
// keepcards with their image lists, a photowall, JPEG photos of several sizes, two single-photo
// folders (a landscape and a portrait photo) with their "config.ini", frame videos, a numbered
// video host with "info.ini", trailer and video, and a video without trailer. Returns the content as loaded from the written manifest. Throws std::runtime_error when a
// file cannot be written.
Content GenerateSample(const std::filesystem::path& folder);

// The photowall AddLargePhotowall adds (its QR text: "http://photowall.tavolark.localhost/?photowallcode="
// followed by it).
inline constexpr const char* LARGE_PHOTOWALL_CODE = "pwlarge00001";

// Adds to the content folder `folder` (a sample written by GenerateSample) the photowall `code`
// (lower case) of `images` small photos, each a file of its own (hard links of a few
// photos), and saves the manifest. Returns the content as loaded from it. Throws
// std::runtime_error when a file cannot be written, std::invalid_argument for fewer than 1 image.
Content AddLargePhotowall(const std::filesystem::path& folder, int images,
                          const std::string& code = LARGE_PHOTOWALL_CODE);

} // namespace PhotoService
