/*
 * Keeps the database's record of the gallery's files (digest, size, keepcard, trash time) and of
 * the last sync for each code. Records are found by file name, which MediaFileName derives from
 * the gallery code, and writers call EnsureRow first because an UPDATE does nothing without a row.
 * A photo's way through the trash is NoteTrashed, then either Restore or DeleteNow, which
 * PurgeTrash calls for items past their time. The tables must exist before the other functions are
 * used; EnsureTables makes them.
 */
#include "services/PhotoLedger.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/Strings.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"

namespace TavoLark::Ledger {

namespace {

using Corvane::Helpers::DateTime;
using Corvane::Tabula::Data::ConnectionScope;
using Corvane::Tabula::Data::DB;

// Year first and zero-padded, so comparing two stamps as text gives their order in time.
// PurgeTrash and the sorting in Trash depend on it.
constexpr const char* STAMP_PATTERN = "yyyy-MM-dd HH:mm:ss";
constexpr const char* THUMBNAIL_PREFIX = "tn_";
constexpr const char* VIDEO_SUFFIX = ".mp4";

// The same tables as the shipped schema's, for working copies made before them.
constexpr const char* CREATE_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS SyncStatus (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, customer TEXT, code TEXT, "
    "LastSync TEXT, Listed INTEGER DEFAULT 0, Here INTEGER DEFAULT 0, Failed INTEGER DEFAULT 0, LastError TEXT, "
    "FailedCodes TEXT)",
    "CREATE TABLE IF NOT EXISTS PhotoFile (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, FileName TEXT, "
    "Keepcard TEXT, Sha256 TEXT, Size INTEGER DEFAULT 0, TrashedAt TEXT, Purged INTEGER DEFAULT 0, InAlbum INTEGER DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS IX_PhotoFile_FileName ON PhotoFile (FileName)",
    "CREATE INDEX IF NOT EXISTS IX_SyncStatus_code ON SyncStatus (code)",
};

// The statements here are put together as strings; text values go into them through this, in the
// database's own quoting.
std::string Quoted(const DbPtr& db, const std::string& text) { return db->DBFormat().TextToDb(text); }

// Empty text reads as 0, which covers columns without a value. Text that does not start with a
// number makes std::stoll throw.
std::int64_t ToInt64(const Corvane::Tabula::Data::DbValue& value) {
    const std::string text = value.ToText();
    return text.empty() ? 0 : std::stoll(text);
}

// Makes sure the file has its row, so that updates of single columns find one.
void EnsureRow(const DbPtr& db, const std::string& fileName) {
    // The index on FileName is not unique, so this look-up is what keeps a file to one row. The
    // caller has the connection open.
    if (db->GetDataRow("SELECT ID FROM PhotoFile WHERE FileName=" + Quoted(db, fileName)) == nullptr) {
        db->ExecuteNonQuery("INSERT INTO PhotoFile (FileName) VALUES (" + Quoted(db, fileName) + ")");
    }
}

// Reads its columns by name, so the row has to come from a query that selects them all, such as
// SELECT *. Empty flags read as false.
PhotoRecord RecordOf(const Corvane::Tabula::Data::MDDataRow& row) {
    return PhotoRecord{.FileName = row.Item("FileName").ToText(),
                       .Keepcard = row.Item("Keepcard").ToText(),
                       .Sha256 = row.Item("Sha256").ToText(),
                       .Size = ToInt64(row.Item("Size")),
                       .TrashedAt = row.Item("TrashedAt").ToText(),
                       .Purged = ToInt64(row.Item("Purged")) != 0,
                       .InAlbum = ToInt64(row.Item("InAlbum")) != 0};
}

// A file that is missing or cannot be read counts as 0, so the sums over many files carry on.
std::int64_t SizeOrZero(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The counterpart of Lines: names are separated by a line break, so a name must not contain one.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "\n") + name;
    return text;
}

// Empty lines are dropped, so empty text gives an empty list and a line break at the end adds
// nothing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further line break, find gives npos and min turns it into the text's size. The
        // last line is then taken whole, and the next start lies past the end, which stops the
        // loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct GalleryRow {
    std::string Code;
    bool Deleted = false;
};

// Gives no value for an unknown id, so callers can tell that from a row that is merely not
// deleted. The caller has the connection open.
std::optional<GalleryRow> GalleryRowOf(const DbPtr& db, std::int64_t id) {
    const auto row = db->GetDataRow("SELECT Code, Deleted FROM Gallery WHERE ID=" + std::to_string(id));
    if (row == nullptr) return std::nullopt;
    return GalleryRow{row->Item("Code").ToText(), ToInt64(row->Item("Deleted")) != 0};
}

} // namespace

// "A1" becomes "A1.jpg", while "clip.mp4" stays as it is. The CASE expression in StorageUsed's
// query repeats this rule, so the two must change together.
std::string MediaFileName(const std::string& code) {
    return code.ends_with(VIDEO_SUFFIX) ? code : code + ".jpg";
}

// The invariant culture keeps the stamps the same whatever the user's language; a regional format
// would break their comparison as text.
std::string StampOf(const DateTime& time) {
    return Corvane::Helpers::DateFormat::Format(time, STAMP_PATTERN, Corvane::Helpers::Culture::Invariant());
}

// Can be run again at will, since the statements skip what exists. For the same reason, a column
// added to a CREATE TABLE above does not reach a table that is already there.
void EnsureTables(const DbPtr& db) {
    ConnectionScope connection(db);
    for (const char* statement : CREATE_TABLES) db->ExecuteNonQuery(statement);
    connection.Close();
}

namespace {

// Takes bytes through Add, in as many pieces as needed, then gives the digest once: Hex finalizes
// the context, so neither may be called after it.
class Sha256 {
public:
    // The context is owned before it is initialized, so it is freed even if the constructor
    // throws.
    Sha256() : _context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    void Add(const char* bytes, std::size_t count) { EVP_DigestUpdate(_context.get(), bytes, count); }
    // Writes each byte as two lower-case digits, high half first: 0xA5 becomes "a5", and the 32
    // bytes make 64 characters. Digests are stored and compared as text, so the case must not
    // change.
    std::string Hex() {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(_context.get(), bytes, &length);
        static const char* const HEX = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += HEX[bytes[i] >> 4];
            text += HEX[bytes[i] & 15];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> _context;
};

} // namespace

// Reads the file in pieces of 64 KiB, so memory use does not grow with the file. No value means
// that it could not be opened or read; an empty file still has a digest.
std::optional<FileDigest> DigestOfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 sha;
    FileDigest digest;
    std::array<char, 1 << 16> buffer{};
    while (in) {
        in.read(buffer.data(), buffer.size());
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes belong to the file. Hence the count is used before the loop tests the stream
        // again.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        sha.Add(buffer.data(), static_cast<std::size_t>(got));
        digest.Size += got;
    }
    // Reaching the end sets the eof and fail bits as a matter of course; the bad bit alone means a
    // read error, for which a digest of half the file would be wrong.
    if (in.bad()) return std::nullopt;
    digest.Sha256 = sha.Hex();
    return digest;
}

// Gives the same text as DigestOfFile for the same content, so bytes in memory can be compared
// with a recorded digest.
std::string DigestOfBytes(std::string_view bytes) {
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    return sha.Hex();
}

// Sets the digest and size and leaves the other columns, such as Keepcard, TrashedAt and Purged,
// as they were.
void RecordLanded(const DbPtr& db, const std::string& fileName, const FileDigest& digest) {
    ConnectionScope connection(db);
    EnsureRow(db, fileName);
    db->ExecuteNonQuery("UPDATE PhotoFile SET Sha256=" + Quoted(db, digest.Sha256) + ", Size=" +
                        std::to_string(digest.Size) + " WHERE FileName=" + Quoted(db, fileName));
    connection.Close();
}

// A file without a row gets one, so a keepcard can be assigned before the file's digest is
// recorded. An earlier keepcard is replaced, and the list shares one connection.
void AssignKeepcard(const DbPtr& db, const std::string& keepcardCode, const std::vector<std::string>& fileNames) {
    ConnectionScope connection(db);
    for (const std::string& fileName : fileNames) {
        EnsureRow(db, fileName);
        db->ExecuteNonQuery("UPDATE PhotoFile SET Keepcard=" + Quoted(db, keepcardCode) +
                            " WHERE FileName=" + Quoted(db, fileName));
    }
    connection.Close();
}

// Marking a file again changes nothing.
void MarkInAlbum(const DbPtr& db, const std::string& fileName) {
    ConnectionScope connection(db);
    EnsureRow(db, fileName);
    db->ExecuteNonQuery("UPDATE PhotoFile SET InAlbum=1 WHERE FileName=" + Quoted(db, fileName));
    connection.Close();
}

// No value means that the file has no row, which says nothing about whether it is on disk.
std::optional<PhotoRecord> Find(const DbPtr& db, const std::string& fileName) {
    ConnectionScope connection(db);
    const auto row = db->GetDataRow("SELECT * FROM PhotoFile WHERE FileName=" + Quoted(db, fileName));
    connection.Close();
    if (row == nullptr) return std::nullopt;
    return RecordOf(*row);
}

// Ordered by ID, that is, in the order in which the rows were made.
std::vector<PhotoRecord> FilesOf(const DbPtr& db, const std::string& keepcardCode) {
    ConnectionScope connection(db);
    const auto table = db->GetDataTable("SELECT * FROM PhotoFile WHERE Keepcard=" + Quoted(db, keepcardCode) +
                                        " ORDER BY ID");
    connection.Close();
    std::vector<PhotoRecord> records;
    for (const auto& row : table.Rows()) records.push_back(RecordOf(*row));
    return records;
}

// Adds up the sizes on disk per keepcard, thumbnails included, with files that have no keepcard
// under "". Trashed photos count as long as their files are there, as the query does not look at
// Deleted.
std::map<std::string, std::int64_t> StorageUsed(const DbPtr& db, const std::filesystem::path& mediaFolder) {
    ConnectionScope connection(db);
    const auto table = db->GetDataTable(
        "SELECT Gallery.Code AS Code, PhotoFile.Keepcard AS Keepcard FROM Gallery LEFT JOIN PhotoFile ON "
        "PhotoFile.FileName = (CASE WHEN Gallery.Code LIKE '%.mp4' THEN Gallery.Code ELSE Gallery.Code || '.jpg' END)");
    connection.Close();
    std::map<std::string, std::int64_t> used;
    for (const auto& row : table.Rows()) {
        const std::string fileName = MediaFileName(row->Item("Code").ToText());
        // A keepcard seen for the first time starts at 0, and one whose files are all gone stays
        // in the map with 0.
        used[row->Item("Keepcard").ToText()] +=
            SizeOrZero(mediaFolder / fileName) + SizeOrZero(mediaFolder / (THUMBNAIL_PREFIX + fileName));
    }
    return used;
}

// Takes photo sizes from the recorded Size column and asks the disk only about videos, which
// spares a look at every photo. Thumbnails are not counted, so the total can be lower than the sum
// of StorageUsed.
std::int64_t GalleryStorage(const DbPtr& db, const std::filesystem::path& mediaFolder) {
    ConnectionScope connection(db);
    const auto photos = db->GetDataRow("SELECT SUM(Size) AS Total FROM PhotoFile WHERE Purged=0 AND Sha256 IS NOT NULL");
    const auto videos = db->GetDataTable("SELECT Code FROM Gallery WHERE Code LIKE '%.mp4'");
    connection.Close();
    // SUM over no rows gives NULL, which ToInt64 is meant to read as 0.
    std::int64_t used = photos ? ToInt64(photos->Item("Total")) : 0;
    for (const auto& row : videos.Rows()) used += SizeOrZero(mediaFolder / row->Item("Code").ToText());
    return used;
}

// Starts from the PhotoFile rows of the keepcard instead of from the gallery, so a file counts
// even if its gallery row is gone. Purged files add 0 once they are off the disk.
std::int64_t StorageUsedBy(const DbPtr& db, const std::string& keepcardCode, const std::filesystem::path& mediaFolder) {
    std::int64_t used = 0;
    for (const PhotoRecord& file : FilesOf(db, keepcardCode)) {
        used += SizeOrZero(mediaFolder / file.FileName) + SizeOrZero(mediaFolder / (THUMBNAIL_PREFIX + file.FileName));
    }
    return used;
}

// Uses decimal units: 999 gives "999 B", 2340000 gives "2.3 MB". The unit is chosen before
// rounding, so 999999 gives "1000 KB" and not "1.0 MB".
std::string FormatBytes(std::int64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%" PRId64 " B", bytes);
    } else if (bytes < 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1000LL * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

// ---- the trash ----

void NoteTrashed(const DbPtr& db, std::int64_t galleryId, const DateTime& now) {
    ConnectionScope connection(db);
    const auto row = GalleryRowOf(db, galleryId);
    // Records the time alone; the Deleted flag of the gallery row is not touched here. An unknown
    // id changes nothing.
    if (row) {
        const std::string fileName = MediaFileName(row->Code);
        EnsureRow(db, fileName);
        db->ExecuteNonQuery("UPDATE PhotoFile SET TrashedAt=" + Quoted(db, StampOf(now)) +
                            " WHERE FileName=" + Quoted(db, fileName));
    }
    connection.Close();
}

std::vector<TrashItem> Trash(const DbPtr& db, const std::filesystem::path& mediaFolder) {
    ConnectionScope connection(db);
    const auto table = db->GetDataTable("SELECT ID, Code FROM Gallery WHERE Deleted=1 ORDER BY ID DESC");
    std::vector<TrashItem> items;
    for (const auto& row : table.Rows()) {
        TrashItem item;
        item.Id = ToInt64(row->Item("ID"));
        item.Code = row->Item("Code").ToText();
        item.FileName = MediaFileName(item.Code);
        std::error_code error;
        item.FilePresent = std::filesystem::is_regular_file(mediaFolder / item.FileName, error);
        // DeleteNow leaves the gallery row with Deleted=1, so without this test purged photos
        // would stay in the list.
        if (!item.FilePresent) continue;
        // A file without a row keeps an empty TrashedAt, which PurgeTrash handles as a case of its
        // own.
        if (const auto record = db->GetDataRow("SELECT TrashedAt FROM PhotoFile WHERE FileName=" +
                                               Quoted(db, item.FileName))) {
            item.TrashedAt = record->Item("TrashedAt").ToText();
        }
        items.push_back(std::move(item));
    }
    connection.Close();
    // Latest first. The sort is stable, so items with equal times keep the query's order of
    // highest ID first, and those without a time come last, as "" is the smallest text.
    std::stable_sort(items.begin(), items.end(),
                     [](const TrashItem& a, const TrashItem& b) { return a.TrashedAt > b.TrashedAt; });
    return items;
}

// Returns false and changes nothing unless the row exists, is deleted and still has its file, so a
// purged photo cannot come back without its picture.
bool Restore(const DbPtr& db, std::int64_t galleryId, const std::filesystem::path& mediaFolder) {
    ConnectionScope connection(db);
    const auto row = GalleryRowOf(db, galleryId);
    std::error_code error;
    const bool restorable =
        row && row->Deleted && std::filesystem::is_regular_file(mediaFolder / MediaFileName(row->Code), error);
    if (restorable) {
        db->ExecuteNonQuery("UPDATE Gallery SET Deleted=0 WHERE ID=" + std::to_string(galleryId));
        // The old time must go: if the photo were deleted again and kept it, PurgeTrash could
        // remove the file before its days were over.
        db->ExecuteNonQuery("UPDATE PhotoFile SET TrashedAt=NULL WHERE FileName=" +
                            Quoted(db, MediaFileName(row->Code)));
    }
    connection.Close();
    return restorable;
}

// Removes the photo and its thumbnail from disk and marks the record as purged, while the gallery
// row stays. Returns false for an unknown id or a photo that is not in the trash.
bool DeleteNow(const DbPtr& db, std::int64_t galleryId, const std::filesystem::path& mediaFolder) {
    ConnectionScope connection(db);
    const auto row = GalleryRowOf(db, galleryId);
    connection.Close();
    if (!row || !row->Deleted) return false;
    const std::string fileName = MediaFileName(row->Code);
    std::error_code error;
    std::filesystem::remove(mediaFolder / fileName, error);
    // A file that is already gone is no error for remove, so the marking below still takes place.
    // A real failure throws before it, and the photo stays in the trash for another try.
    if (error) throw std::filesystem::filesystem_error("Cannot delete", mediaFolder / fileName, error);
    // The result is ignored: a thumbnail that is missing or cannot be removed does not stop the
    // purge.
    std::filesystem::remove(mediaFolder / (THUMBNAIL_PREFIX + fileName), error);
    ConnectionScope marking(db);
    EnsureRow(db, fileName);
    // Marked after the file is removed, so the record does not call a file purged that is still on
    // disk.
    db->ExecuteNonQuery("UPDATE PhotoFile SET Purged=1 WHERE FileName=" + Quoted(db, fileName));
    marking.Close();
    return true;
}

// Goes through a list that Trash has already built, so deleting along the way does not disturb it.
// Returns the number of photos deleted in this run.
int PurgeTrash(const DbPtr& db, const std::filesystem::path& mediaFolder, const DateTime& now) {
    const std::string limit = StampOf(now.AddDays(-TRASH_DAYS));
    int purged = 0;
    for (const TrashItem& item : Trash(db, mediaFolder)) {
        // Has to come before the comparison below: "" sorts before the limit, so such an item
        // would be deleted at once.
        if (item.TrashedAt.empty()) {
            // Deleted before the trash kept times: its 30 days start now.
            ConnectionScope connection(db);
            EnsureRow(db, item.FileName);
            db->ExecuteNonQuery("UPDATE PhotoFile SET TrashedAt=" + Quoted(db, StampOf(now)) +
                                " WHERE FileName=" + Quoted(db, item.FileName));
            connection.Close();
            continue;
        }
        // An item stamped exactly at the limit is kept until a later run. If a file cannot be
        // deleted, the exception ends the run, and what was purged before it stays purged.
        if (item.TrashedAt < limit && DeleteNow(db, item.Id, mediaFolder)) ++purged;
    }
    return purged;
}

// ---- sync status ----

void SaveSyncStatus(const DbPtr& db, const SyncReport& status) {
    ConnectionScope connection(db);
    // The column FailedCodes takes the names in FailedFiles, joined by line breaks; FindSyncStatus
    // splits them again.
    const std::string values = "customer=" + Quoted(db, status.Customer) + ", LastSync=" + Quoted(db, status.LastSync) +
                               ", Listed=" + std::to_string(status.Listed) + ", Here=" + std::to_string(status.Here) +
                               ", Failed=" + std::to_string(status.Failed) + ", LastError=" +
                               Quoted(db, status.LastError) + ", FailedCodes=" + Quoted(db, Joined(status.FailedFiles));
    // A new code first gets a bare row, so the UPDATE below serves both cases and there is one row
    // per code.
    if (db->GetDataRow("SELECT ID FROM SyncStatus WHERE code=" + Quoted(db, status.Code)) == nullptr) {
        db->ExecuteNonQuery("INSERT INTO SyncStatus (code) VALUES (" + Quoted(db, status.Code) + ")");
    }
    db->ExecuteNonQuery("UPDATE SyncStatus SET " + values + " WHERE code=" + Quoted(db, status.Code));
    connection.Close();
}

// No value means that no status was saved for this code; Lines turns the stored text back into the
// list of failed files.
std::optional<SyncReport> FindSyncStatus(const DbPtr& db, const std::string& code) {
    ConnectionScope connection(db);
    const auto row = db->GetDataRow("SELECT * FROM SyncStatus WHERE code=" + Quoted(db, code));
    connection.Close();
    if (row == nullptr) return std::nullopt;
    return SyncReport{.Customer = row->Item("customer").ToText(),
                      .Code = row->Item("code").ToText(),
                      .LastSync = row->Item("LastSync").ToText(),
                      .Listed = static_cast<int>(ToInt64(row->Item("Listed"))),
                      .Here = static_cast<int>(ToInt64(row->Item("Here"))),
                      .Failed = static_cast<int>(ToInt64(row->Item("Failed"))),
                      .LastError = row->Item("LastError").ToText(),
                      .FailedFiles = Lines(row->Item("FailedCodes").ToText())};
}

// An empty LastSync is reported as never synced, whatever the other fields hold.
std::string Describe(const SyncReport& status) {
    if (status.LastSync.empty()) return Engine::Translate("Never synced");
    // The first 16 characters of a stamp in the form "yyyy-MM-dd HH:mm:ss" leave out the seconds;
    // shorter text is taken whole.
    const std::string text = Engine::Translate("Synced {0}: {1} listed, {2} here, {3} failed",
                                               {status.LastSync.substr(0, 16), std::to_string(status.Listed),
                                                std::to_string(status.Here), std::to_string(status.Failed)});
    // The error text is added as stored, outside the translated sentence.
    return status.LastError.empty() ? text : text + " (" + status.LastError + ")";
}

} // namespace TavoLark::Ledger
