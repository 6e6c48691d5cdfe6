#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Tabula::Data {
class DB;
}

namespace TavoLark {

// An export that could not be written; the message says why ("The folder /x does not exist").
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One gallery item to export.
struct ExportItem {
    std::string Code;
    std::string Keepcard; // "" when no keepcard list named it
    std::string Park;
    std::string Attraction;
    std::string Creation;  // as the service gave it, "2026-06-14 10:12"
    std::string MediaFile; // its file in the media folder
};

struct ExportResult {
    std::size_t Exported = 0;
    std::vector<std::string> Missing; // media files that could not be read
};

// Every Gallery row not marked deleted, in row order. Database errors reach the caller.
std::vector<ExportItem> ExportItems(const std::shared_ptr<Corvane::Tabula::Data::DB>& db);

// The item's name in the archive: creation date and time, ride and code, its extension
// ("2026-06-14_1012_Log-Flume_K7D2X9A001.jpg"); only letters, digits, '-' and '_' besides the dot.
std::string ExportName(const ExportItem& item);

// "2026:06:14 10:12:00" of a creation text holding a date and maybe a time; nullopt without a date.
std::optional<std::string> ExifDateTime(std::string_view creation);

// A copy of the JPEG with an APP1 Exif segment holding DateTimeOriginal (and DateTime) = dateTime
// right after its start, any Exif segment it had left out; nullopt when the bytes are no JPEG.
std::optional<std::string> WithExifDate(std::string_view jpeg, const std::string& dateTime);

// Writes the ZIP `zipFile`: each item under its ExportName (JPEGs with their creation date as EXIF
// DateTimeOriginal; the media files themselves are not changed) and "manifest.csv" (code, keepcard,
// park, attraction, creation date, file name, SHA-256 of the file as archived; "missing" for a file
// that cannot be read, which is left out and the export goes on). It is written as zipFile +
// ".part" and renamed only when whole, so nothing is ever left under the final name after a
// failure. `progress(done, total)` is called as items are prepared and written (any thread: the
// calling one). Throws ExportError for a folder that does not exist or cannot be written, a full
// disk or any other write failure. Runs on the calling thread (the screens call it on a worker).
ExportResult ExportGallery(const std::vector<ExportItem>& items, const std::filesystem::path& mediaFolder,
                           const std::filesystem::path& zipFile,
                           const std::function<void(std::size_t, std::size_t)>& progress = {});

} // namespace TavoLark
