#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Engine {

// The longest name of one entry of a folder on the file systems the application writes to.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// The longest suffix WriteFileAtomically adds to a name for its temporary: ".tmp<pid>-<n>".
inline constexpr std::size_t TEMPORARY_SUFFIX_BYTES = 15;

// Why `name` is not the plain name of one entry of a folder, or "" when it is: "it is empty",
// "it is \".\" or \"..\"", "it holds a folder separator" (a slash or a backslash), "it holds a control
// character" (a NUL among them, which would cut the name short), "it is only dots before its
// extension" (".jpg", "..jpg": hidden or odd names), "it begins with a dot" (".HIDDEN.jpg", a
// hidden file), "it is longer than N bytes". `extraBytes` is
// what the caller adds to the name for files of its own (a prefix, a suffix): N is
// MAX_FILE_NAME_BYTES less that, so the longest of them still fits.
std::string PlainFileNameProblem(std::string_view name, std::size_t extraBytes = 0);

// PlainFileNameProblem(name) is "".
bool IsPlainFileName(std::string_view name);

// The name as a log line can carry it: control bytes as \xNN.
std::string PrintableFileName(std::string_view name);

// A text from outside (a server's fault string, an INI line, a name) as a log line can carry it:
// control bytes as \xNN, and cut after `limit` bytes with " ... (N bytes)" giving its full length.
inline constexpr std::size_t LOGGED_TEXT_BYTES = 512;
std::string PrintableText(std::string_view text, std::size_t limit = LOGGED_TEXT_BYTES);

// Flushes the folder's entries to the device, so a rename or a new file in it lasts a crash.
// Failures are ignored.
void SyncFolder(const std::filesystem::path& folder) noexcept;

// Flushes the data of written files, all on one file system, to the device: up to SYNC_EACH_UP_TO
// files each by its own fsync (which waits for their data alone), more at once by one sync of
// their file system (syncfs), where a sync of each would cost a device flush apiece. Each file is
// asked of the fault hook first (FileOperation::Sync). Returns, for each file in order, 0 when its
// data is on the device or the errno value it failed with (a failed syncfs fails them all).
inline constexpr std::size_t SYNC_EACH_UP_TO = 8;
std::vector<int> SyncFiles(const std::vector<std::filesystem::path>& files);

// Replaces the file at `path` with `content`: written to a new file beside it, flushed to the
// device, renamed over it, the folder synced. The file holds its old content or the whole new one,
// never a part. The new file gets exactly `permissions`. Throws std::filesystem::filesystem_error
// naming the path and the reason; the old file is then untouched and nothing is left beside it.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         std::filesystem::perms permissions);

// WriteFileAtomically for many files of one file system at once: each written beside itself, all
// flushed to the device together (SyncFiles), each renamed over its file, and each folder synced
// once. Returns, for each file in order, no error when it holds its new content, else why not
// (the file is then untouched and nothing is left beside it).
struct FileContent {
    std::filesystem::path Path;
    std::string Content;
};
std::vector<std::error_code> WriteFilesAtomically(const std::vector<FileContent>& files, std::filesystem::perms permissions);

// The same with the content of the file `source`, read in pieces.
void CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path,
                        std::filesystem::perms permissions);

// The one process using a data folder: an exclusive lock (flock) on the file `folder`/LOCK_FILE,
// held until the object goes (the system lets go of it when the process ends, however it ends).
class FolderLock {
public:
    static constexpr std::string_view LOCK_FILE = ".tavolark.lock";

    // Throws FolderInUse when another process holds the lock, std::filesystem::filesystem_error
    // when the lock file cannot be made.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int _fd = -1;
};

class FolderInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True unless a process of that id is known not to run (kill(pid, 0) says ESRCH).
bool ProcessMayRun(long pid) noexcept;

// Removes what a killed process left of WriteFileAtomically / CopyFileAtomically beside `path`:
// the files named path + ".tmp<pid>-<n>" of processes no longer running. For start-up, before the
// file is used. Failures are ignored.
void RemoveStaleTemporaries(const std::filesystem::path& path) noexcept;

// A name of that form, "<target>.tmp<pid>-<n>": the target's name and the writing process; nullopt
// for any other name.
struct TemporaryName {
    std::string Target;
    long Writer = 0;
};
std::optional<TemporaryName> ParseTemporaryName(std::string_view name);

} // namespace Engine
