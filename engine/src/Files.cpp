/*
 * Replaces files so that a reader sees either the old content or the complete new one. Both public
 * writers go through WriteBeside, which fills a temporary file in the target's folder, syncs it,
 * renames it over the target and then syncs the folder. They differ only in the callback that
 * supplies the bytes.
 */
#include "engine/Files.h"

#include "engine/FileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

namespace Engine {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void ThrowErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return _fd; }

private:
    int _fd;
};

// A new file beside `path` that no one else uses.
FileWriter CreateTemporarySibling(const fs::path& path, fs::perms permissions) {
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = path;
        // The process id separates concurrent processes and the counter separates writers within
        // one: process 42 first tries "a.txt.tmp42-0", then "a.txt.tmp42-1".
        candidate += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        try {
            return FileWriter(candidate, FileWriter::Mode::CreateNew, permissions);
        } catch (const fs::filesystem_error& error) {
            // Only a name that is taken leads to another try; other errors, or a clash past
            // attempt 100, reach the caller.
            if (error.code() != std::errc::file_exists || attempt > 100) throw;
        }
    }
}

// Runs `write` on a new file beside `path`, then flushes it and renames it over `path`.
void WriteBeside(const fs::path& path, fs::perms permissions, const std::function<void(FileWriter&)>& write) {
    FileWriter file = CreateTemporarySibling(path, permissions);
    const fs::path temporary = file.Path();
    try {
        write(file);
        // The data must be on disk before the rename, or a crash could leave the final name on an
        // incomplete file.
        file.Sync();
        file.Close();
        fs::rename(temporary, path);
    } catch (...) {
        // A failed removal is ignored so that the original exception is the one rethrown.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    // Makes the rename itself durable, as the new name is an entry in the folder.
    SyncFolder(path.parent_path());
}

} // namespace

bool IsPlainFileName(std::string_view name) {
    // The explicit length of 3 keeps the NUL character in the set; as a plain literal the view
    // would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void SyncFolder(const fs::path& folder) noexcept {
    // An empty folder, as parent_path gives for a bare file name, means the current one. A failure
    // to open it is silently accepted.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void WriteFileAtomically(const fs::path& path, std::string_view content, fs::perms permissions) {
    WriteBeside(path, permissions, [&](FileWriter& file) { file.Write(content); });
}

void CopyFileAtomically(const fs::path& source, const fs::path& path, fs::perms permissions) {
    // Opened before the temporary file is created, so an unreadable source leaves nothing to clean
    // up.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) ThrowErrno("cannot open", source);
    WriteBeside(path, permissions, [&](FileWriter& file) {
        std::array<char, 1 << 16> buffer{};
        while (true) {
            // A read may return less than the buffer holds, so just the bytes received are
            // written. Zero marks the end of the file, and an interrupted read is repeated.
            const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                ThrowErrno("cannot read", source);
            }
            if (got == 0) return;
            file.Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    });
}

} // namespace Engine
