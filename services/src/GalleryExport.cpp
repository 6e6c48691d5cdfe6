/*
 * Exports the gallery as a zip archive holding the readable media files and a CSV manifest of the
 * items. ExportItems reads the rows, and ExportGallery goes over them twice: first to build the
 * manifest with digests and sizes, then, inside zip_close, when libzip pulls each file through
 * EntryCallback. Both passes take their bytes from ArchivedBytes and their names from ExportName,
 * which is what makes manifest and archive agree. The archive grows under a ".part" name and is
 * synced and renamed at the end, so a failed export leaves an earlier archive of that name
 * untouched.
 */
#include "services/GalleryExport.h"

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/Ascii.h"
#include "engine/FileWriter.h"
#include "services/PhotoLedger.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"

namespace TavoLark {

namespace {

// The LEFT JOIN keeps gallery rows that have no PhotoFile row. The CASE rebuilds the file name
// from the code: "A1.mp4" is matched as it is, "A1" as "A1.jpg". A NULL in Deleted counts as not
// deleted.
constexpr const char* EXPORT_ROWS =
    "SELECT Gallery.Code AS Code, Gallery.Park AS Park, Gallery.Attraction AS Attraction, Gallery.Creation AS "
    "Creation, PhotoFile.Keepcard AS Keepcard FROM Gallery LEFT JOIN PhotoFile ON PhotoFile.FileName = (CASE WHEN "
    "Gallery.Code LIKE '%.mp4' THEN Gallery.Code ELSE Gallery.Code || '.jpg' END) WHERE Gallery.Deleted IS NULL OR "
    "Gallery.Deleted=0 ORDER BY Gallery.ID";
constexpr const char* MANIFEST_NAME = "manifest.csv";
// The column order has to match the order in which ExportGallery joins the fields of a row.
constexpr const char* MANIFEST_HEADER = "code,keepcard,park,attraction,creation,file,sha256\n";
// Stands in the sha256 column when the item's file could not be read.
constexpr const char* MISSING = "missing";
constexpr std::string_view PART_SUFFIX = ".part";

// Goes by the extension alone, in either case; WithExifDate checks the first bytes itself.
bool IsJpeg(const std::string& name) {
    const std::string lower = Engine::Ascii::ToLower(name);
    return lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

// Reduces text to letters, digits, "-" and "_" for use in a file name. A run of other characters
// becomes one "-", with none added at the start and none left at the end: "Big  Dipper!" gives
// "Big-Dipper". Text with nothing usable gives an empty piece, which ExportName leaves out.
std::string NamePiece(std::string_view text) {
    std::string piece;
    for (const char c : text) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        if (plain) {
            piece += c;
        } else if (!piece.empty() && piece.back() != '-') {
            piece += '-';
        }
    }
    while (!piece.empty() && piece.back() == '-') piece.pop_back();
    return piece;
}

// Gives nullopt for a path that is absent, not a regular file or not readable, and an empty string
// for an empty file, so callers can tell the two apart.
std::optional<std::string> ReadFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // Streaming an empty buffer sets the failbit: an empty file is read here.
    if (std::filesystem::file_size(file, error) == 0 && !error) return std::string();
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad() || !bytes) return std::nullopt;
    return std::move(bytes).str();
}

// The bytes archived for an item: a JPEG with its date, any other file as it is.
std::optional<std::string> ArchivedBytes(const ExportItem& item, const std::filesystem::path& mediaFolder) {
    std::optional<std::string> bytes = ReadFile(mediaFolder / item.MediaFile);
    if (!bytes || !IsJpeg(item.MediaFile)) return bytes;
    // A creation text without a usable date, or a JPEG that cannot be rewritten, does not lose the
    // item: its bytes go in unchanged.
    const std::optional<std::string> date = ExifDateTime(item.Creation);
    if (!date) return bytes;
    std::optional<std::string> dated = WithExifDate(*bytes, *date);
    return dated ? dated : bytes;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: say "hi" becomes "say ""hi""".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

void SetAscii(ExifData* data, ExifIfd ifd, ExifTag tag, const std::string& value) {
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry) {
        entry = exif_entry_new();
        // The entry must be in its IFD before it is initialized, because exif_entry_initialize
        // reads the byte order through the parent and does nothing without one. The IFD takes its
        // own reference, so the one from exif_entry_new is dropped afterwards.
        exif_content_add_entry(data->ifd[ifd], entry);
        exif_entry_initialize(entry, tag);
        exif_entry_unref(entry);
    }
    // Date tags hold 20 bytes: "YYYY:MM:DD HH:MM:SS" and a NUL.
    if (entry->data && entry->size >= value.size() + 1) std::memcpy(entry->data, value.c_str(), value.size() + 1);
}

// One archived item, read when libzip writes it (so only one item's bytes are in memory at a time).
struct EntrySource {
    ExportItem Item;
    std::filesystem::path MediaFolder;
    std::filesystem::path Part;
    std::uint64_t Size = 0;
    std::string Bytes;
    std::size_t At = 0;
    zip_error_t Error{};
};

// Serves libzip's requests for one entry. A failing command stores its cause in Error and returns
// -1; libzip then fetches the cause with ZIP_SOURCE_ERROR, and it comes out of zip_close in
// ExportGallery.
zip_int64_t EntryCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<EntrySource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        // A nonzero result is passed on as the system error of a failed write, so a full disk
        // reported here reaches ThrowWriteError as ENOSPC.
        if (const int failure = Engine::CheckFileOperation(Engine::FileOperation::Write, source->Part)) {
            zip_error_set(&source->Error, ZIP_ER_WRITE, failure);
            return -1;
        }
        std::optional<std::string> bytes = ArchivedBytes(source->Item, source->MediaFolder);
        if (!bytes) {
            // ArchivedBytes gives no error code, so a file that was readable in the first pass and
            // is not now is reported as EIO.
            zip_error_set(&source->Error, ZIP_ER_READ, EIO);
            return -1;
        }
        source->Bytes = std::move(*bytes);
        source->At = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        // Hands out what is left, at most the length asked for: with 10 bytes left and a length of
        // 8192 it copies 10. The next call copies 0, and that return value tells libzip the data
        // has ended.
        const std::size_t count = std::min<std::size_t>(length, source->Bytes.size() - source->At);
        std::memcpy(data, source->Bytes.data() + source->At, count);
        source->At += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
        // Assigning a fresh string gives the memory back, where clear() could keep the capacity
        // until the source is freed.
        source->Bytes = std::string();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->Error);
        if (!stat) return -1;
        zip_stat_init(stat);
        // The size comes from the first pass, so libzip can learn it without the file being
        // loaded.
        stat->size = source->Size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->Error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->Error);
        // The last command a source receives. The state belongs to the source from its creation
        // on, so nothing may use it after this.
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list ends with -1. Seeking is not offered, so an entry is read from front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Names the final file, not the ".part" file, in the message. A systemError of 0, as for libzip
// errors with no system cause, falls through to the general text.
[[noreturn]] void ThrowWriteError(const std::filesystem::path& zipFile, int systemError, const std::string& detail) {
    if (systemError == ENOSPC || systemError == EDQUOT) {
        throw ExportError("Not enough space to export to " + zipFile.string());
    }
    throw ExportError("Cannot write " + zipFile.string() + ": " + detail);
}

void CheckDestination(const std::filesystem::path& zipFile) {
    // A bare file name such as "out.zip" has an empty parent path, which stands for the current
    // folder.
    const std::filesystem::path folder = zipFile.parent_path().empty() ? "." : zipFile.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw ExportError("The folder " + folder.string() + " does not exist");
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        throw ExportError("Cannot write into the folder " + folder.string() + ": " + std::strerror(errno));
    }
    // An existing regular file passes, since the final rename replaces it. A path that does not
    // exist yet sets the error code and counts as no folder.
    if (std::filesystem::is_directory(zipFile, error)) {
        throw ExportError(zipFile.string() + " is a folder");
    }
}

// Flushes the finished archive to the disk before it takes its name.
void SyncFile(const std::filesystem::path& file, const std::filesystem::path& zipFile) {
    if (const int failure = Engine::CheckFileOperation(Engine::FileOperation::Sync, file)) {
        ThrowWriteError(zipFile, failure, std::strerror(failure));
    }
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        // errno is saved before close, which may overwrite it.
        const int failure = errno;
        if (descriptor >= 0) ::close(descriptor);
        ThrowWriteError(zipFile, failure, std::strerror(failure));
    }
    ::close(descriptor);
}

// Frees an archive that was not closed, along with the sources added to it, without writing
// anything. It serves the exception paths of ExportGallery.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Carries the callback and the item count through the single void pointer that libzip passes
// along.
struct ProgressState {
    const std::function<void(std::size_t, std::size_t)>* Progress;
    std::size_t Total;
};

} // namespace

std::vector<ExportItem> ExportItems(const std::shared_ptr<Corvane::Tabula::Data::DB>& db) {
    Corvane::Tabula::Data::ConnectionScope connection(db);
    const auto table = db->GetDataTable(EXPORT_ROWS);
    connection.Close();
    std::vector<ExportItem> items;
    for (const auto& row : table.Rows()) {
        ExportItem item;
        item.Code = row->Item("Code").ToText();
        item.Keepcard = row->Item("Keepcard").ToText();
        item.Park = row->Item("Park").ToText();
        item.Attraction = row->Item("Attraction").ToText();
        item.Creation = row->Item("Creation").ToText();
        // The file name is derived from the code, so it is set even when the join found no
        // PhotoFile row.
        item.MediaFile = Ledger::MediaFileName(item.Code);
        items.push_back(std::move(item));
    }
    return items;
}

// Joins date, attraction and file stem with "_": creation "2026-06-14 10:12", attraction "Big
// Dipper" and file "A1.JPG" give "2026-06-14_1012_Big-Dipper_A1.jpg". The result depends on the
// item alone, which lets ExportGallery call it once for the manifest and again for the archive.
std::string ExportName(const ExportItem& item) {
    const std::size_t dot = item.MediaFile.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : Engine::Ascii::ToLower(item.MediaFile.substr(dot));
    std::string name;
    for (const std::string& piece : {NamePiece(item.Creation), NamePiece(item.Attraction),
                                     NamePiece(dot == std::string::npos ? item.MediaFile : item.MediaFile.substr(0, dot))}) {
        // Skipping empty pieces avoids a leading or doubled "_".
        if (piece.empty()) continue;
        name += (name.empty() ? "" : "_") + piece;
    }
    // "2026-06-14 10:12" gives "2026-06-14-10-12": the time reads better without its separators.
    if (name.size() >= 16 && name[10] == '-' && name[13] == '-') name = name.substr(0, 10) + "_" + name.substr(11, 2) + name.substr(14);
    return (name.empty() ? "item" : name) + extension;
}

// Collects up to six runs of digits, whatever separates them, as year, month, day, hour, minute
// and second. "2026-06-14 10:12" gives "2026:06:14 10:12:00"; "14.06.2026" gives nullopt, because
// the first number must be a year of four digits.
std::optional<std::string> ExifDateTime(std::string_view creation) {
    std::vector<int> numbers;
    for (std::size_t at = 0; at < creation.size() && numbers.size() < 6;) {
        if (!std::isdigit(static_cast<unsigned char>(creation[at]))) {
            ++at;
            continue;
        }
        int value = 0;
        std::size_t digits = 0;
        // Four digits at most per number keeps the value below 10000, so it cannot overflow. A
        // longer run is split: "20260614" becomes 2026 and 614, and the month check refuses it.
        while (at < creation.size() && std::isdigit(static_cast<unsigned char>(creation[at])) && digits < 4) {
            value = value * 10 + (creation[at++] - '0');
            ++digits;
        }
        numbers.push_back(value);
    }
    if (numbers.size() < 3 || numbers[0] < 1000 || numbers[0] > 9999 || numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 ||
        numbers[2] > 31) {
        return std::nullopt;
    }
    // Hour, minute and second are optional and become 0 when absent.
    numbers.resize(6, 0);
    if (numbers[3] > 23 || numbers[4] > 59 || numbers[5] > 59) return std::nullopt;
    char text[64]; // room for any int, though the checks above keep it to 19 characters
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", numbers[0], numbers[1], numbers[2], numbers[3],
                  numbers[4], numbers[5]);
    return std::string(text);
}

// Builds a copy of the JPEG with a new Exif segment right after the start marker, in place of an
// Exif segment found among the header segments. The image data is copied, not encoded again. Gives
// nullopt when the input does not start with FF D8 or the block cannot be built.
std::optional<std::string> WithExifDate(std::string_view jpeg, const std::string& dateTime) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        return std::nullopt;
    }
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), &exif_data_unref);
    if (!data) return std::nullopt;
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    SetAscii(data.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME, dateTime);
    SetAscii(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, dateTime);
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data.get(), &saved, &savedSize);
    std::unique_ptr<unsigned char, decltype(&std::free)> block(saved, &std::free);
    // A JPEG segment states its length in 16 bits, and that length includes its own two bytes,
    // hence the 2 added here and below.
    if (!block || savedSize + 2 > 0xFFFF) return std::nullopt;

    std::string out(jpeg.substr(0, 2));
    const std::size_t segmentLength = savedSize + 2;
    out += static_cast<char>(0xFF);
    out += static_cast<char>(0xE1);
    // The length is stored high byte first: 300 is 0x012C and becomes 01 2C.
    out += static_cast<char>(segmentLength >> 8);
    out += static_cast<char>(segmentLength & 0xFF);
    out.append(reinterpret_cast<const char*>(block.get()), savedSize);
    // The segments before the image data, without an Exif block of their own; the rest as it is.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
        // These markers end the walk: DA starts the scan, after which the bytes are no longer a
        // chain of segments, and the others carry no length field.
        if (marker == 0xDA || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) break;
        const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        // A length below 2 or past the end means the chain cannot be followed; everything from
        // here on is then copied as it stands.
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        // Other data, such as XMP, also uses the E1 marker, so only a segment starting with the
        // Exif signature is left out. The explicit 6 is needed because the literal contains NULs.
        const bool exif = marker == 0xE1 && jpeg.substr(at + 4, 6) == std::string_view("Exif\0\0", 6);
        if (!exif) out.append(jpeg.substr(at, 2 + length));
        // The length leaves out the two marker bytes: a segment of length 16 takes 18 bytes.
        at += 2 + length;
    }
    out.append(jpeg.substr(at));
    return out;
}

// Throws ExportError when the archive cannot be made. An unreadable media file is no error in the
// first pass: it gets a manifest row and a place in Missing, but no archive entry.
ExportResult ExportGallery(const std::vector<ExportItem>& items, const std::filesystem::path& mediaFolder,
                           const std::filesystem::path& zipFile,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
    CheckDestination(zipFile);
    std::filesystem::path part = zipFile;
    // The suffix is added to the whole name, "out.zip" to "out.zip.part", which keeps both in one
    // folder for the rename at the end.
    part += PART_SUFFIX;
    std::error_code ignored;
    std::filesystem::remove(part, ignored);

    // Each item is read and hashed first, so the manifest is whole and unreadable files are known
    // before anything is written.
    const std::size_t total = items.size();
    ExportResult result;
    std::string manifest = MANIFEST_HEADER;
    // Holds pointers into items, which must therefore stay unchanged until zip_close has returned.
    std::vector<std::pair<const ExportItem*, std::uint64_t>> archived;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ExportItem& item = items[i];
        const std::string name = ExportName(item);
        const std::optional<std::string> bytes = ArchivedBytes(item, mediaFolder);
        if (bytes) archived.emplace_back(&item, bytes->size());
        if (!bytes) result.Missing.push_back(item.MediaFile);
        manifest += CsvField(item.Code) + "," + CsvField(item.Keepcard) + "," + CsvField(item.Park) + "," +
                    CsvField(item.Attraction) + "," + CsvField(item.Creation) + "," + CsvField(name) + "," +
                    (bytes ? Ledger::DigestOfBytes(*bytes) : MISSING) + "\n";
        // Reading is the first half of the progress and writing the second: with 4 items this pass
        // reports 1 to 4 of 8, and half of the writing done reports 6 of 8.
        if (progress) progress(i + 1, 2 * total);
    }

    int openError = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        // The text belongs to the error object, so it is copied before zip_error_fini.
        const std::string message = zip_error_strerror(&error);
        const int system = zip_error_code_system(&error);
        zip_error_fini(&error);
        ThrowWriteError(zipFile, system, message);
    }
    for (const auto& [item, size] : archived) {
        auto* state = new EntrySource;
        state->Item = *item;
        state->MediaFolder = mediaFolder;
        state->Part = part;
        state->Size = size;
        zip_error_init(&state->Error);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_function_create(&EntryCallback, state, &error);
        if (!source) {
            // No source was created, so libzip will not send ZIP_SOURCE_FREE and the state is
            // released by hand. Once the source exists, zip_source_free does that through the
            // callback.
            zip_error_fini(&state->Error);
            delete state;
            throw ExportError(std::string("Cannot export: ") + zip_error_strerror(&error));
        }
        // On success the archive owns the source. A name already in the archive makes this fail,
        // because ZIP_FL_OVERWRITE is not given.
        const zip_int64_t index = zip_file_add(archive.get(), ExportName(*item).c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw ExportError(std::string("Cannot export: ") + zip_strerror(archive.get()));
        }
        // Photos and videos are compressed already.
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The 0 tells libzip not to free the buffer. It does not copy it either, so manifest must live
    // until the archive is closed.
    zip_source_t* manifestSource = zip_source_buffer(archive.get(), manifest.data(), manifest.size(), 0);
    if (!manifestSource || zip_file_add(archive.get(), MANIFEST_NAME, manifestSource, ZIP_FL_ENC_UTF_8) < 0) {
        if (manifestSource) zip_source_free(manifestSource);
        throw ExportError(std::string("Cannot export: ") + zip_strerror(archive.get()));
    }

    ProgressState state{&progress, total};
    if (progress) {
        zip_register_progress_callback_with_state(
            archive.get(), 0.01,
            [](zip_t*, double done, void* data) {
                const auto* shown = static_cast<ProgressState*>(data);
                (*shown->Progress)(shown->Total + static_cast<std::size_t>(done * static_cast<double>(shown->Total)),
                                   2 * shown->Total);
            },
            nullptr, &state);
    }
    // The entries are read and written here, through EntryCallback. When it fails the archive
    // stays open: its error can still be read, and ZipDiscard frees it later.
    if (zip_close(archive.get()) != 0) {
        zip_error_t* error = zip_get_error(archive.get());
        const std::string message = zip_error_strerror(error);
        const int system = zip_error_code_system(error);
        std::filesystem::remove(part, ignored);
        ThrowWriteError(zipFile, system, message);
    }
    // A successful zip_close has freed the archive, so the deleter must not run on it.
    archive.release(); // closed

    try {
        SyncFile(part, zipFile);
    } catch (...) {
        std::filesystem::remove(part, ignored);
        throw;
    }
    std::error_code error;
    // Within one folder the rename replaces an existing archive in a single step. It comes after
    // the sync so that the final name does not point to data still unwritten.
    std::filesystem::rename(part, zipFile, error);
    if (error) {
        std::filesystem::remove(part, ignored);
        ThrowWriteError(zipFile, error.value(), error.message());
    }
    result.Exported = archived.size();
    return result;
}

} // namespace TavoLark
