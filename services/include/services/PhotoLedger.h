#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/DateTime.h"

namespace Corvane::Tabula::Data {
class DB;
}

namespace TavoLark {

// What the application keeps beside the Gallery table, in tables of its own (PhotoFile and
// SyncStatus, in the shipped schema and made in older working copies by EnsureTables): each
// media file's keepcard, its SHA-256 and size when it landed, when it went to the trash, and each
// keepcard's last sync. Every function opens and closes the connection it needs (ConnectionScope)
// and lets database errors through. Any thread that owns `db`.
namespace Ledger {

using DbPtr = std::shared_ptr<Corvane::Tabula::Data::DB>;

// Days an item stays in the trash before the start-up purge removes it.
constexpr int TRASH_DAYS = 30;

// The file of a Gallery row in the media folder: the code of a video (".mp4") as it is, of a photo
// with ".jpg".
std::string MediaFileName(const std::string& code);

// Creates the two tables and their indexes when the database lacks them.
void EnsureTables(const DbPtr& db);

// Lower-case hexadecimal SHA-256 of the file's bytes and their count; nullopt when it cannot be read.
struct FileDigest {
    std::string Sha256;
    std::int64_t Size = 0;
};
std::optional<FileDigest> DigestOfFile(const std::filesystem::path& file);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string DigestOfBytes(std::string_view bytes);

// The record of a file that has just landed (its digest), kept with its keepcard if known.
void RecordLanded(const DbPtr& db, const std::string& fileName, const FileDigest& digest);
// The files a keepcard's image list names belong to it.
void AssignKeepcard(const DbPtr& db, const std::string& keepcardCode, const std::vector<std::string>& fileNames);

struct PhotoRecord {
    std::string FileName;
    std::string Keepcard;
    std::string Sha256; // "" when it never landed here
    std::int64_t Size = 0;
    std::string TrashedAt;
    bool Purged = false; // removed from the trash: never fetched again
    bool InAlbum = false; // saved to the phone's album at least once
};
// The file was saved to the phone's album.
void MarkInAlbum(const DbPtr& db, const std::string& fileName);
std::optional<PhotoRecord> Find(const DbPtr& db, const std::string& fileName);
std::vector<PhotoRecord> FilesOf(const DbPtr& db, const std::string& keepcardCode);

// Bytes of the media folder's files (with their thumbnails) per keepcard code, "" for files of no
// keepcard; files that are not there count nothing.
std::map<std::string, std::int64_t> StorageUsed(const DbPtr& db, const std::filesystem::path& mediaFolder);
// The storage of the whole gallery without a look at every file: the recorded sizes of the photos
// that landed and were not removed, and the sizes of the videos' files (thumbnails not counted).
std::int64_t GalleryStorage(const DbPtr& db, const std::filesystem::path& mediaFolder);
// The same as StorageUsed for one keepcard's files.
std::int64_t StorageUsedBy(const DbPtr& db, const std::string& keepcardCode, const std::filesystem::path& mediaFolder);
// "12.3 MB", "512 KB", "0 B": decimal units, as phones show storage.
std::string FormatBytes(std::int64_t bytes);

// ---- the trash ----

// A Gallery row in the trash: marked deleted, with the time it went there.
struct TrashItem {
    std::int64_t Id = 0;
    std::string Code;
    std::string FileName;
    std::string TrashedAt; // "yyyy-MM-dd HH:mm:ss", local time; "" when deleted before it was kept
    bool FilePresent = false;
};

// Notes when the row (just marked deleted) went to the trash.
void NoteTrashed(const DbPtr& db, std::int64_t galleryId, const Corvane::Helpers::DateTime& now);
// The rows marked deleted whose file is still in the media folder, newest first.
std::vector<TrashItem> Trash(const DbPtr& db, const std::filesystem::path& mediaFolder);
// Deleted=0 again; false when the row is not in the trash or its file has gone.
bool Restore(const DbPtr& db, std::int64_t galleryId, const std::filesystem::path& mediaFolder);
// Removes the file and its thumbnail; the row stays marked deleted, so it is never fetched again.
// False when the row is not marked deleted.
bool DeleteNow(const DbPtr& db, std::int64_t galleryId, const std::filesystem::path& mediaFolder);
// DeleteNow for every item in the trash for more than TRASH_DAYS at `now`; rows marked deleted with
// no time yet get `now`. Returns how many were removed.
int PurgeTrash(const DbPtr& db, const std::filesystem::path& mediaFolder, const Corvane::Helpers::DateTime& now);

// ---- sync status ----

struct SyncReport {
    std::string Customer;
    std::string Code;
    std::string LastSync; // "yyyy-MM-dd HH:mm:ss"; "" for never
    int Listed = 0;
    int Here = 0;
    int Failed = 0;
    std::string LastError;
    std::vector<std::string> FailedFiles;
};
void SaveSyncStatus(const DbPtr& db, const SyncReport& status);
std::optional<SyncReport> FindSyncStatus(const DbPtr& db, const std::string& code);
// "Synced 2027-01-03 09:12: 4 listed, 3 here, 1 failed (HTTP 404)", "Never synced" (in the
// visitor's language; the last error as it was recorded).
std::string Describe(const SyncReport& status);

// "yyyy-MM-dd HH:mm:ss" of a time.
std::string StampOf(const Corvane::Helpers::DateTime& time);

} // namespace Ledger
} // namespace TavoLark
