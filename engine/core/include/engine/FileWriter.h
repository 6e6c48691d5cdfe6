#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace Engine {

// Every write and sync of a file the program makes asks CheckFileOperation first: the files
// written through FileWriter (preferences, configuration, table files, downloads, thumbnails)
// and the storage engine's SQLite files (through its VFS). Tests install a hook that fails a
// chosen call, as a full disk or a failing device would; without a hook every call goes ahead.
enum class FileOperation { Write, Sync };

// Returns 0 to let the call go ahead, or the errno value it fails with (ENOSPC, EIO, ...).
using FileFaultHook = std::function<int(FileOperation, const std::filesystem::path&)>;

// Installs the hook (an empty one removes it) and returns the one it replaces. Any thread. The
// hook runs under a lock on whichever thread writes, one call at a time; it must not write files.
FileFaultHook SetFileFaultHook(FileFaultHook hook);

// 0, or the errno value the installed hook fails this call with.
int CheckFileOperation(FileOperation operation, const std::filesystem::path& path);

// A file open for writing, closed by its destructor (a failed close there is not reported).
// Every failure throws std::filesystem::filesystem_error naming the path and the reason, and
// leaves the file as far as it got; the caller removes what it does not want to keep.
class FileWriter {
public:
    enum class Mode {
        CreateNew, // the file must not exist yet
        Truncate,  // created, or emptied when it exists
        Append,    // created, or written after what it holds
    };

    // Opens the file; a created file gets exactly `permissions` (the umask does not apply).
    FileWriter(std::filesystem::path path, Mode mode,
               std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
    ~FileWriter();
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Writes all of `data` (short writes and interruptions are retried).
    void Write(std::string_view data);
    // Flushes what was written to the device (fsync).
    void Sync();
    // Closes now and reports a failed close (a late write error). Nothing is done twice.
    void Close();

    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
    int _fd = -1;
};

} // namespace Engine
