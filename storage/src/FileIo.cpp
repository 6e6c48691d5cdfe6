#include "FileIo.h"

#include "engine/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Corvane::Tabula {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file descriptor closed when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(int fd) : _fd(fd) {}
    ~FileHandle() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return _fd; }
    // Closes now and reports a failed close (a late write error).
    int Release() {
        int result = ::close(_fd);
        _fd = -1;
        return result;
    }

private:
    int _fd;
};

// Creates a file next to `path` that no one else uses, opened for writing with `permissions`.
fs::path CreateTemporarySibling(const fs::path& path, fs::perms permissions, int& fd) {
    const auto mode = static_cast<mode_t>(permissions);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = path;
        candidate += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return candidate;
        }
        if (errno != EEXIST || attempt > 100) {
            ThrowErrno("cannot create a temporary file", candidate);
        }
    }
}

void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path, std::string& error) {
    std::error_code code;
    if (fs::is_directory(path, code)) {
        error = "cannot read " + path.string() + ": " + std::strerror(EISDIR);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    return content;
}

void WriteFileAtomically(const fs::path& path, const std::string& content, fs::perms permissions) {
    int fd = -1;
    const fs::path temporary = CreateTemporarySibling(path, permissions, fd);
    FileHandle file(fd);
    try {
        // open() applies the umask; the permissions asked for are set exactly.
        if (::fchmod(file.Get(), static_cast<mode_t>(permissions)) != 0) {
            ThrowErrno("cannot set permissions", temporary);
        }
        const char* data = content.data();
        std::size_t left = content.size();
        if (const int fault = left > 0 ? Engine::CheckFileOperation(Engine::FileOperation::Write, temporary) : 0) {
            errno = fault;
            ThrowErrno("cannot write", temporary);
        }
        while (left > 0) {
            ssize_t written = ::write(file.Get(), data, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowErrno("cannot write", temporary);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        if (const int fault = Engine::CheckFileOperation(Engine::FileOperation::Sync, temporary)) {
            errno = fault;
            ThrowErrno("cannot flush", temporary);
        }
        if (::fsync(file.Get()) != 0) {
            ThrowErrno("cannot flush", temporary);
        }
        if (file.Release() != 0) {
            ThrowErrno("cannot close", temporary);
        }
        fs::rename(temporary, path);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    SyncFolder(path.parent_path());
}

} // namespace Corvane::Tabula
