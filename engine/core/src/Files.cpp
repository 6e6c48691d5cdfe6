/*
 * Replaces files as a whole by writing a temporary sibling and renaming it into place, with
 * helpers for checking names, locking a folder, flushing and clearing away leftovers. Single files
 * go through WriteBeside, which writes, flushes, closes, renames and then flushes the folder.
 * WriteFilesAtomically writes the whole batch before flushing any of it, and reports filesystem
 * errors per file instead of throwing them. Temporary names carry the writer's process id;
 * CreateTemporarySibling makes them and ParseTemporaryName reads them, so the two must agree on
 * the form.
 */
#include "engine/Files.h"

#include "engine/FileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

namespace Engine {

namespace fs = std::filesystem;

namespace {

// Takes errno as it stands, so nothing that may change it can come between the failed call and
// this one.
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
        // For save.json in process 412 the names are save.json.tmp412-0, save.json.tmp412-1 and so
        // on. Staying in the same folder lets the later rename replace the target in one step.
        candidate += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        try {
            return FileWriter(candidate, FileWriter::Mode::CreateNew, permissions);
        } catch (const fs::filesystem_error& error) {
            // Only a name already taken leads to another try, and after number 101 that error goes
            // out as well.
            if (error.code() != std::errc::file_exists || attempt > 100) throw;
        }
    }
}

// Runs `write` on a new file beside `path`, then flushes it and renames it over `path`.
void WriteBeside(const fs::path& path, fs::perms permissions, const std::function<void(FileWriter&)>& write) {
    // The result has `permissions`, not those of the file it replaces.
    FileWriter file = CreateTemporarySibling(path, permissions);
    const fs::path temporary = file.Path();
    try {
        write(file);
        // Flushed before the rename, so that after a crash `path` does not lead to content that
        // never reached the disk. Until the rename, `path` keeps its old file.
        file.Sync();
        file.Close();
        fs::rename(temporary, path);
    } catch (...) {
        // Removal takes an error code so that a failure here cannot replace the exception being
        // passed on, which may also come from `write`.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    // The rename is a change to the folder, so the folder needs its own flush to make it last.
    SyncFolder(path.parent_path());
}

} // namespace

// Returns the first problem as words that fit into a sentence, or an empty string for a usable
// name. `extraBytes` keeps room for what the caller will add to the name.
std::string PlainFileNameProblem(std::string_view name, std::size_t extraBytes) {
    if (name.empty()) return "it is empty";
    if (name == "." || name == "..") return "it is \".\" or \"..\"";
    // A loop, not find_first_of, which searches the set once for each character.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; })) {
        return "it holds a folder separator";
    }
    for (const char c : name) {
        // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
    }
    const std::size_t extension = name.rfind('.');
    // Catches "..json", whose part before the last dot is ".", and also ".json", where that part
    // is empty. A name like ".a.json" gets past this to the leading dot test.
    if (extension != std::string_view::npos &&
        name.substr(0, extension).find_first_not_of('.') == std::string_view::npos) {
        return "it is only dots before its extension";
    }
    if (name.front() == '.') return "it begins with a dot";
    // The min keeps the unsigned subtraction from wrapping; with too many extra bytes the limit is
    // 0 and the name is refused.
    const std::size_t limit = MAX_FILE_NAME_BYTES - std::min(extraBytes, MAX_FILE_NAME_BYTES);
    if (name.size() > limit) return "it is longer than " + std::to_string(limit) + " bytes";
    return "";
}

bool IsPlainFileName(std::string_view name) { return PlainFileNameProblem(name).empty(); }

// A tab, byte 0x09, becomes "\x09". Backslashes are not escaped, so the result is for reading and
// cannot be turned back reliably.
std::string PrintableFileName(std::string_view name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char HEX[] = "0123456789ABCDEF";
            text += "\\x";
            text += HEX[byte >> 4];
            text += HEX[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

// The lock belongs to the open descriptor, so it ends with this object or with the process, even a
// killed one. The lock file itself stays, and its presence does not mean that the folder is in
// use.
FolderLock::FolderLock(const fs::path& folder) {
    const fs::path file = folder / LOCK_FILE;
    _fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_fd < 0) ThrowErrno("Cannot open the lock file", file);
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close() may change errno, and put back below for ThrowErrno.
        const int reason = errno;
        ::close(_fd);
        _fd = -1;
        if (reason == EWOULDBLOCK) {
            throw FolderInUse("the data folder " + folder.string() + " is in use by another process");
        }
        errno = reason;
        ThrowErrno("Cannot lock", file);
    }
}

FolderLock::~FolderLock() {
    if (_fd >= 0) ::close(_fd);
}

bool ProcessMayRun(long pid) noexcept {
    // Signal 0 is not delivered; it only tests for the process. Any error but ESRCH, such as EPERM
    // for another user's process, counts as running. Ids of 0 or less are answered first because
    // kill() takes them as process groups.
    return pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The limit counts bytes before escaping. A text of 500 bytes with a limit of 80 gives its first
// 80 bytes, escaped, and then " ... (500 bytes)".
std::string PrintableText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return PrintableFileName(text);
    return PrintableFileName(text.substr(0, limit)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

std::optional<TemporaryName> ParseTemporaryName(std::string_view name) {
    // The last ".tmp" counts, so a target may hold one itself: "a.tmp.txt.tmp412-0" gives the
    // target "a.tmp.txt" and the writer 412.
    const std::size_t at = name.rfind(".tmp");
    if (at == std::string_view::npos) return std::nullopt;
    // The rest is "<pid>-<n>".
    const std::string_view rest = name.substr(at + 4);
    const std::size_t dash = rest.find('-');
    const auto digits = [](std::string_view text) {
        // At most nine digits, so std::stol cannot overflow.
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos && text.size() < 10;
    };
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
    return TemporaryName{std::string(name.substr(0, at)), std::stol(std::string(rest.substr(0, dash)))};
}

void RemoveStaleTemporaries(const fs::path& path) noexcept {
    try {
        const std::string target = path.filename().string();
        std::error_code error;
        // With `error` passed in, a folder that cannot be opened gives an empty loop; a failure
        // further on throws and ends in the catch.
        for (const auto& entry : fs::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), error)) {
            const auto temporary = ParseTemporaryName(entry.path().filename().string());
            if (!temporary || temporary->Target != target) continue;
            // A file whose writer may still run could be a write in progress, so it stays. That
            // covers this process's own temporaries too.
            if (temporary->Writer > 0 && !ProcessMayRun(temporary->Writer)) {
                std::error_code ignored;
                fs::remove(entry.path(), ignored);
            }
        }
    } catch (...) {
        // A folder that cannot be read keeps what it holds.
    }
}

void SyncFolder(const fs::path& folder) noexcept {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Returns one error number per file, in the order given, with 0 for success. Above SYNC_EACH_UP_TO
// a single syncfs replaces the separate flushes; it reaches only the file system of the first
// file's folder, so a large batch has to lie on one file system.
std::vector<int> SyncFiles(const std::vector<fs::path>& files) {
    std::vector<int> failures(files.size(), 0);
    if (files.empty()) return failures;
    for (std::size_t i = 0; i < files.size(); ++i) failures[i] = CheckFileOperation(FileOperation::Sync, files[i]);
    if (files.size() <= SYNC_EACH_UP_TO) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (failures[i] != 0) continue;
            const Descriptor fd(::open(files[i].c_str(), O_RDONLY | O_CLOEXEC));
            // fsync flushes the file's data whichever descriptor wrote it, so opening for reading
            // is enough.
            failures[i] = fd.Get() < 0 ? errno : ::fsync(fd.Get()) != 0 ? errno : 0;
        }
        return failures;
    }
    const fs::path& folder = files.front().parent_path();
    const Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int error = fd.Get() < 0 ? errno : ::syncfs(fd.Get()) != 0 ? errno : 0;
    if (error != 0) {
        // One syncfs stands for the whole batch, so its error goes to every file that has no fault
        // of its own yet.
        for (int& failure : failures) failure = failure != 0 ? failure : error;
    }
    return failures;
}

void WriteFileAtomically(const fs::path& path, std::string_view content, fs::perms permissions) {
    WriteBeside(path, permissions, [&](FileWriter& file) { file.Write(content); });
}

// The result matches `files` by index, and an entry without an error means that file was replaced.
// Each file changes as a whole but the batch does not: some may be new while others keep their old
// content.
std::vector<std::error_code> WriteFilesAtomically(const std::vector<FileContent>& files, fs::perms permissions) {
    std::vector<std::error_code> failures(files.size());
    std::vector<fs::path> temporaries(files.size());
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            FileWriter file = CreateTemporarySibling(files[i].Path, permissions);
            temporaries[i] = file.Path();
            file.Write(files[i].Content);
            file.Close();
            written.push_back(i);
        } catch (const fs::filesystem_error& error) {
            failures[i] = error.code();
            std::error_code ignored;
            // The entry is empty if the temporary could not be created, and then there is nothing
            // to remove.
            if (!temporaries[i].empty()) fs::remove(temporaries[i], ignored);
        }
    }
    std::vector<fs::path> toSync;
    for (const std::size_t i : written) toSync.push_back(temporaries[i]);
    const std::vector<int> synced = SyncFiles(toSync);
    std::vector<fs::path> folders;
    for (std::size_t k = 0; k < written.size(); ++k) {
        // `synced` follows `written`, not `files`. If file 1 of files 0 to 2 failed, `written` is
        // {0, 2} and synced[1] belongs to file 2.
        const std::size_t i = written[k];
        std::error_code error = synced[k] != 0 ? std::error_code(synced[k], std::generic_category()) : std::error_code();
        if (!error) fs::rename(temporaries[i], files[i].Path, error);
        if (error) {
            failures[i] = error;
            std::error_code ignored;
            fs::remove(temporaries[i], ignored);
            continue;
        }
        const fs::path folder = files[i].Path.parent_path();
        // Each folder is listed once, so many files in one folder cost a single folder flush.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const fs::path& folder : folders) SyncFolder(folder);
    return failures;
}

void CopyFileAtomically(const fs::path& source, const fs::path& path, fs::perms permissions) {
    // Opened before WriteBeside starts, so a missing source leaves no temporary behind.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) ThrowErrno("cannot open", source);
    WriteBeside(path, permissions, [&](FileWriter& file) {
        std::array<char, 1 << 16> buffer{};
        while (true) {
            const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                ThrowErrno("cannot read", source);
            }
            // A read of 0 bytes is the end of the file; returning lets WriteBeside flush and
            // rename the copy.
            if (got == 0) return;
            file.Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    });
}

} // namespace Engine
