#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/Image.h"
#include "photoservice/Content.h"

namespace PhotoService {

// Writes a small valid MP4 file (ISO base media: "ftyp", "moov" with "mvhd" and one video track
// whose "tkhd" and "mdhd" carry the duration and size, and "mdat" with `payloadBytes` of data).
// The track has no samples: players read its duration and size, there is no picture to decode.
void WriteMp4(const std::filesystem::path& file, std::chrono::milliseconds duration, int width, int height,
              std::size_t payloadBytes = 16 * 1024);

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
