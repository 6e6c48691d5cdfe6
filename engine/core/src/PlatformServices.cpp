/*
 * Connects the engine to services of the platform: camera permission, photo album, share sheet and
 * browser. Each Current() looks in the running FrameLoop's Platform and, when the slot is empty,
 * fills it from the settings, so a service put there earlier is used as it is. The album is a
 * folder on disk, while sharing and browsing run a configured program through RunProgram and wait
 * for it to end. With no program configured, those two only record what was asked.
 */
#include <cerrno>
#include <cstring>
#include <fstream>

#include <spawn.h>
#include <sys/wait.h>

#include "engine/Browser.h"
#include "engine/CameraPermission.h"
#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/PhotoAlbum.h"
#include "engine/Platform.h"
#include "engine/Preferences.h"
#include "engine/Settings.h"
#include "engine/ShareSheet.h"

extern char** environ;

namespace Engine {

Platform::Platform() = default;
Platform::~Platform() = default;

namespace {

// Runs the program with these arguments (no shell) and waits for it. Returns "" on a zero exit,
// otherwise what went wrong.
std::string RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers but does not write to the strings; they are borrowed
    // from arguments, which outlives the call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (started != 0) return "cannot start " + arguments[0] + ": " + std::strerror(started);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal handled by this process can interrupt the wait; only then is it tried again, as
        // the child still has to be collected.
        if (errno != EINTR) return "cannot wait for " + arguments[0] + ": " + std::strerror(errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status)) return arguments[0] + " exited with status " + std::to_string(WEXITSTATUS(status));
    return arguments[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
}

AlbumPermission PermissionFromSetting(const std::string& text) {
    if (text == "Denied") return AlbumPermission::Denied;
    if (text == "ShouldAsk") return AlbumPermission::ShouldAsk;
    return AlbumPermission::Granted;
}

} // namespace

// ---- camera permission ----

CameraPermission& CameraPermission::Current() {
    Platform& platform = FrameLoop::Current().Services();
    if (!platform.camera) {
        const std::string state = Settings::Text("CameraPermission");
        if (state.empty()) {
            platform.camera = std::make_unique<CameraPermission>();
        } else {
            // Any text but "granted" counts as a refusal, for the present state and for the later
            // answer alike.
            platform.camera = std::make_unique<CameraPermission>(state == "granted",
                                                                 Settings::Text("CameraPermissionAnswer") == "granted");
        }
    }
    return *platform.camera;
}

bool CameraPermission::IsGranted() const {
    // The answer to a request counts from _answerFrame on; until then the earlier state holds.
    if (_answerFrame >= 0 && FrameLoop::Exists() && FrameLoop::Current().FrameCount() >= _answerFrame) return _answer;
    return _granted;
}

void CameraPermission::Request() {
    ++_requests;
    if (!_exists) return;
    // Settles an earlier answer before _answerFrame moves on. Asked in frame 10, the answer shows
    // from frame 11; asked again in frame 11, the first answer is kept in _granted until frame 12.
    _granted = IsGranted();
    _answerFrame = FrameLoop::Exists() ? FrameLoop::Current().FrameCount() + 1 : 0;
}

// ---- photo album ----

std::string_view AlbumPermissionName(AlbumPermission permission) {
    switch (permission) {
    case AlbumPermission::Denied: return "Denied";
    case AlbumPermission::Granted: return "Granted";
    case AlbumPermission::ShouldAsk: return "ShouldAsk";
    }
    return "Denied";
}

PhotoAlbum& PhotoAlbum::Current() {
    Platform& platform = FrameLoop::Current().Services();
    if (!platform.album) {
        const std::string folder = Settings::Text("PicturesFolder");
        platform.album = std::make_unique<FolderPhotoAlbum>(
            folder.empty() ? Folders::Private() / "Pictures" : std::filesystem::path(folder),
            PermissionFromSetting(Settings::Text("AlbumPermission", "Granted")));
    }
    return *platform.album;
}

void FolderPhotoAlbum::SaveImage(const std::filesystem::path& file, const std::string& album, const std::string& fileName) {
    Save(file, album, fileName);
}

void FolderPhotoAlbum::SaveVideo(const std::filesystem::path& file, const std::string& album, const std::string& fileName) {
    Save(file, album, fileName);
}

void FolderPhotoAlbum::Save(const std::filesystem::path& file, const std::string& album, const std::string& fileName) {
    if (_permission != AlbumPermission::Granted) {
        throw AlbumError("Permission to write to the photo album: " + std::string(AlbumPermissionName(_permission)));
    }
    // Both names become parts of the target path, so they are checked before any folder is made.
    if (!IsPlainFileName(album)) throw AlbumError("Not an album name: \"" + album + "\"");
    if (!IsPlainFileName(fileName)) throw AlbumError("Not a file name: \"" + fileName + "\"");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) throw AlbumError("File not found: " + file.string());

    const auto folder = _folder / album;
    // A phone's album is the user's own: a new folder is readable by the user only.
    if (std::filesystem::create_directories(folder, error)) {
        // Reached only for a folder made just now; one that existed keeps its permissions. The
        // check below covers a failure of either call.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    if (error) throw AlbumError("Cannot make the album folder " + folder.string() + ": " + error.message());
    const auto target = folder / fileName;
    using std::filesystem::perms;
    try {
        CopyFileAtomically(file, target, perms::owner_read | perms::owner_write);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw AlbumError("Cannot save " + target.string() + ": " + failure.code().message());
    }
}

// ---- share sheet ----

ShareSheet& ShareSheet::Current() {
    Platform& platform = FrameLoop::Current().Services();
    if (!platform.share) platform.share = std::make_unique<CommandShareSheet>(Settings::Text("ShareCommand"));
    return *platform.share;
}

// Checks every file before starting the program, so one missing file means that nothing is shared.
// A request is recorded only after success. A subject and two files make four arguments: the
// command, the subject and the two paths.
void CommandShareSheet::Share(const ShareRequest& request) {
    for (const auto& file : request.Files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) throw ShareError("File not found: " + file.string());
    }
    if (!_command.empty()) {
        std::vector<std::string> arguments{_command, request.Subject};
        for (const auto& file : request.Files) arguments.push_back(file.string());
        const std::string problem = RunProgram(arguments);
        if (!problem.empty()) throw ShareError("Sharing failed: " + problem);
    }
    _shared.push_back(request);
}

// ---- browser ----

Browser& Browser::Current() {
    Platform& platform = FrameLoop::Current().Services();
    if (!platform.browser) platform.browser = std::make_unique<CommandBrowser>(Settings::Text("BrowserCommand"));
    return *platform.browser;
}

void CommandBrowser::Open(const std::string& address) {
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
        throw std::invalid_argument("Not a web address: \"" + address + "\"");
    }
    if (!_command.empty()) {
        const std::string problem = RunProgram({_command, address});
        if (!problem.empty()) throw std::runtime_error("Opening the browser failed: " + problem);
    }
    _opened.push_back(address);
}

} // namespace Engine
