/*
 * Compares the gallery's table with the media folder and reports the differences without changing
 * either. CheckPhotos first goes through the rows, testing the pictures that should be on disk and
 * collecting the file names that belong to the gallery, then walks the folder and sorts the files
 * outside that set. The set has to be complete before the walk, or gallery files would be reported
 * as strangers. DescribeReport turns the report into text.
 */
#include "services/PhotoCheck.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "engine/Ascii.h"
#include "engine/Image.h"
#include "services/PhotoLedger.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"

namespace TavoLark {

namespace {

// The CASE repeats the rule of Ledger::MediaFileName: code "A1" is matched with "A1.jpg", "v.mp4"
// with itself. The LEFT JOIN keeps gallery rows that have no PhotoFile row yet.
constexpr const char* GALLERY_FILES =
    "SELECT Gallery.Code AS Code, Gallery.ImagePath AS ImagePath, Gallery.Deleted AS Deleted, PhotoFile.Keepcard AS "
    "Keepcard, PhotoFile.Sha256 AS Sha256, PhotoFile.Size AS Size, PhotoFile.Purged AS Purged FROM Gallery LEFT JOIN "
    "PhotoFile ON PhotoFile.FileName = (CASE WHEN Gallery.Code LIKE '%.mp4' THEN Gallery.Code ELSE Gallery.Code || "
    "'.jpg' END) ORDER BY Gallery.ID";
constexpr const char* THUMBNAIL_PREFIX = "tn_";
constexpr const char* PART_SUFFIX = ".part";
// The smallest decode is enough to know every scan of the picture can be read.
constexpr Engine::ImageSize CHECK_SIZE{1, 1};

// A file that cannot be opened gives no bytes, so JpegProblem calls it "empty".
std::vector<std::uint8_t> Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "" when the bytes are a whole JPEG that decodes, else the problem.
std::string JpegProblem(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return "empty";
    try {
        // The decoded picture is thrown away; what counts is whether decoding throws.
        Engine::DecodeImage(bytes, 3, CHECK_SIZE);
    } catch (const std::exception&) {
        return "does not decode";
    }
    // The decoder fills in a picture whose data ends early; a whole one ends with its EOI marker.
    std::size_t end = bytes.size();
    while (end > 2 && bytes[end - 1] == 0) --end;
    // Zero bytes after the marker were skipped above, so a file ending in FF D9 00 00 still counts
    // as whole.
    if (end < 2 || bytes[end - 2] != 0xFF || bytes[end - 1] != 0xD9) return "truncated";
    return "";
}

bool IsJpegName(const std::string& name) {
    const std::string lower = Engine::Ascii::ToLower(name);
    return lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

} // namespace

PhotoCheckReport CheckPhotos(const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                             const std::filesystem::path& mediaFolder) {
    Corvane::Tabula::Data::ConnectionScope connection(db);
    const auto rows = db->GetDataTable(GALLERY_FILES);
    // The rows are already read, so the connection is not held during the slow work on the files.
    connection.Close();

    PhotoCheckReport report;
    std::set<std::string> ours;
    for (const auto& row : rows.Rows()) {
        const std::string code = row->Item("Code").ToText();
        const std::string fileName = Ledger::MediaFileName(code);
        // Entered before the skip below, so that videos and files in the trash are not listed as
        // foreign later.
        ours.insert(fileName);
        ours.insert(THUMBNAIL_PREFIX + fileName);
        const bool inTrash = row->Item("Deleted").ToText() == "1";
        // Videos are not JPEGs, and a trashed or purged photo need not be on disk, so none of them
        // is counted as checked.
        if (code.ends_with(".mp4") || inTrash || row->Item("Purged").ToText() == "1") continue;
        ++report.Checked;
        PhotoToRepair repair{.FileName = fileName,
                             .ImagePath = row->Item("ImagePath").ToText(),
                             .Keepcard = row->Item("Keepcard").ToText(),
                             .Problem = ""};
        const std::filesystem::path file = mediaFolder / fileName;
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            repair.Problem = "missing";
        } else {
            const std::vector<std::uint8_t> bytes = Bytes(file);
            const std::string recorded = row->Item("Sha256").ToText();
            repair.Problem = JpegProblem(bytes);
            // The digest finds a file that changed but still decodes. Without a recorded digest,
            // decoding is the only test.
            if (repair.Problem.empty() && !recorded.empty()) {
                const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                if (Ledger::DigestOfBytes(view) != recorded) repair.Problem = "damaged (its SHA-256 changed)";
            }
        }
        if (!repair.Problem.empty()) report.Repairs.push_back(std::move(repair));
    }

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mediaFolder, error)) {
        const std::string name = entry.path().filename().string();
        // Files ending in ".part" are left out of the report altogether.
        if (ours.contains(name) || name.ends_with(PART_SUFFIX)) continue;
        std::error_code statError;
        if (!entry.is_regular_file(statError)) {
            report.Foreign.push_back(name);
            continue;
        }
        if (entry.file_size(statError) == 0) {
            // Tested before the JPEG check, which would otherwise list an empty ".jpg" as
            // truncated.
            report.Empty.push_back(name);
        } else if (IsJpegName(name) && !JpegProblem(Bytes(entry.path())).empty()) {
            report.Truncated.push_back(name);
        } else {
            report.Foreign.push_back(name);
        }
    }
    // A folder that cannot be opened makes the loop run zero times and sets the error, so it is
    // raised here instead of passing for an empty folder.
    if (error) throw std::filesystem::filesystem_error("Cannot list the media folder", mediaFolder, error);
    return report;
}

// Starts with a summary such as "Checked 5 photos: 2 to repair", then gives one line per finding,
// repairs first.
std::vector<std::string> DescribeReport(const PhotoCheckReport& report) {
    std::vector<std::string> lines;
    lines.push_back("Checked " + std::to_string(report.Checked) + (report.Checked == 1 ? " photo: " : " photos: ") +
                    (report.Repairs.empty() ? std::string("all good") : std::to_string(report.Repairs.size()) + " to repair"));
    for (const PhotoToRepair& repair : report.Repairs) lines.push_back(repair.FileName + ": " + repair.Problem);
    for (const std::string& name : report.Empty) lines.push_back(name + ": empty file, not of the gallery (left alone)");
    for (const std::string& name : report.Truncated) {
        lines.push_back(name + ": truncated or damaged picture, not of the gallery (left alone)");
    }
    for (const std::string& name : report.Foreign) lines.push_back(name + ": not a file of the gallery (left alone)");
    return lines;
}

} // namespace TavoLark
