#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Corvane::Tabula::Data {
class DB;
}

namespace TavoLark {

// A gallery photo whose file is damaged or missing: what fetching it again needs.
struct PhotoToRepair {
    std::string FileName;
    std::string ImagePath; // of the image list (services/PhotoAddress.h: ListedImageAddress)
    std::string Keepcard;  // "" when no keepcard list named it
    std::string Problem;   // "missing", "damaged (its SHA-256 changed)", "truncated", "does not decode", "empty"
};

// What a check of the media folder found. File names only; nothing is changed or deleted.
struct PhotoCheckReport {
    std::size_t Checked = 0;              // gallery photos looked at
    std::vector<PhotoToRepair> Repairs;   // gallery photos (not in the trash) damaged or missing
    std::vector<std::string> Foreign;     // files no gallery row, thumbnail or download names
    std::vector<std::string> Empty;       // zero-byte files that are not gallery photos
    std::vector<std::string> Truncated;   // JPEGs that are not gallery photos and end early or do not decode
};

// Decodes every photo of the Gallery table (rows in the trash and purged ones left out) found in
// `mediaFolder`, compares its SHA-256 and size with those recorded when it landed (when there is a
// record), and reports damaged and missing ones; every other file of the folder is reported by
// kind. Long: call it on a worker, with a connection of its own (DB::Twin). Database errors reach
// the caller.
PhotoCheckReport CheckPhotos(const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                             const std::filesystem::path& mediaFolder);

// The report's lines: "Checked 4 photos: all good" or "Checked 4 photos: 1 to repair", then one
// line per finding ("K7D2X9A001.jpg: missing", "notes.txt: not a file of the gallery (left alone)").
std::vector<std::string> DescribeReport(const PhotoCheckReport& report);

} // namespace TavoLark
