/*
 * Writes a file through a POSIX descriptor and turns failed calls into filesystem_error with the
 * path and error number. A writer owns its descriptor until Close, destruction or a move, and
 * `_fd` is -1 once it has none. Write and Sync first ask CheckFileOperation, through which a
 * process-wide hook can make them fail before the system call.
 */
#include "engine/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace Engine {

namespace fs = std::filesystem;

namespace {

struct HookSlot {
    std::mutex mutex;
    FileFaultHook hook;
};

HookSlot& Slot() {
    static HookSlot slot;
    return slot;
}

[[noreturn]] void Throw(const char* what, const fs::path& path, int error) {
    // The generic category lets callers compare the code with std::errc values, as
    // CreateTemporarySibling does with file_exists.
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

FileFaultHook SetFileFaultHook(FileFaultHook hook) {
    std::lock_guard lock(Slot().mutex);
    // Hands back the previous hook, so a caller can restore it afterwards.
    return std::exchange(Slot().hook, std::move(hook));
}

int CheckFileOperation(FileOperation operation, const fs::path& path) {
    // The lock is held while the hook runs, so the hook must not set a hook or write through a
    // FileWriter itself. A result of 0 means go on; any other value is reported as the operation's
    // error number.
    std::lock_guard lock(Slot().mutex);
    return Slot().hook ? Slot().hook(operation, path) : 0;
}

FileWriter::FileWriter(fs::path path, Mode mode, fs::perms permissions) : _path(std::move(path)) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    switch (mode) {
    case Mode::CreateNew:
        flags |= O_EXCL;
        break;
    case Mode::Truncate:
        flags |= O_TRUNC;
        break;
    case Mode::Append:
        flags |= O_APPEND;
        break;
    }
    struct stat before {};
    const bool existed = ::stat(_path.c_str(), &before) == 0;
    _fd = ::open(_path.c_str(), flags, static_cast<mode_t>(permissions));
    if (_fd < 0) {
        Throw("cannot open for writing", _path, errno);
    }
    // open() reduces the permissions by the umask, so a new file gets them again in full here. A
    // file that was already there keeps its own.
    if (!existed && ::fchmod(_fd, static_cast<mode_t>(permissions)) != 0) {
        // Saved because close() may change errno. The descriptor is closed by hand since a
        // constructor that throws gets no destructor call.
        const int error = errno;
        ::close(std::exchange(_fd, -1));
        Throw("cannot set permissions", _path, error);
    }
}

// An error from this close is lost; call Close first to learn of it.
FileWriter::~FileWriter() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : _path(std::move(other._path)), _fd(std::exchange(other._fd, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _path = std::move(other._path);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

void FileWriter::Write(std::string_view data) {
    if (_fd < 0) {
        Throw("cannot write", _path, EBADF);
    }
    // Comes after the descriptor check and before the hook: an empty write to a closed writer
    // still throws, but one to an open writer never reaches the hook.
    if (data.empty()) {
        return;
    }
    if (const int fault = CheckFileOperation(FileOperation::Write, _path)) {
        Throw("cannot write", _path, fault);
    }
    // write() may take only part of the data: if 4 of 10 bytes are written, the next turn sends
    // the other 6. EINTR means nothing was written, so the same data is tried again.
    while (!data.empty()) {
        const ssize_t written = ::write(_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Throw("cannot write", _path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

void FileWriter::Sync() {
    if (_fd < 0) {
        Throw("cannot flush", _path, EBADF);
    }
    if (const int fault = CheckFileOperation(FileOperation::Sync, _path)) {
        Throw("cannot flush", _path, fault);
    }
    if (::fsync(_fd) != 0) {
        Throw("cannot flush", _path, errno);
    }
}

void FileWriter::Close() {
    if (_fd < 0) {
        return;
    }
    // `_fd` is cleared before the result is known, so after a failed close the destructor does not
    // close the same number again.
    if (::close(std::exchange(_fd, -1)) != 0) {
        Throw("cannot close", _path, errno);
    }
}

} // namespace Engine
