/*
 * Keeps the process-wide private, installation and asset folders behind one mutex. Setters
 * normalise a path before storing it, and getters return copies taken under the lock.
 */
#include "engine/Folders.h"

#include <mutex>

namespace Engine {

namespace {

struct FolderSet {
    std::mutex mutex;
    std::filesystem::path privateFolder;
    std::filesystem::path installation;
    std::filesystem::path assets;
};

FolderSet& Current() {
    static FolderSet folders;
    return folders;
}

std::filesystem::path Normalised(std::filesystem::path folder) {
    // Made absolute when set, so a later change of the working directory does not move the folder.
    folder = std::filesystem::absolute(std::move(folder)).lexically_normal();
    // "/data/app/" normalises to a path with an empty last part; its parent is "/data/app", so
    // both spellings are stored alike. The root has no shorter form and is kept.
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

} // namespace

void Folders::SetPrivate(std::filesystem::path folder) {
    std::lock_guard lock(Current().mutex);
    Current().privateFolder = Normalised(std::move(folder));
}

void Folders::SetInstallation(std::filesystem::path folder) {
    std::lock_guard lock(Current().mutex);
    Current().installation = Normalised(std::move(folder));
}

void Folders::SetAssets(std::filesystem::path folder) {
    std::lock_guard lock(Current().mutex);
    Current().assets = Normalised(std::move(folder));
}

std::filesystem::path Folders::Private() {
    std::lock_guard lock(Current().mutex);
    return Current().privateFolder;
}

std::filesystem::path Folders::Installation() {
    std::lock_guard lock(Current().mutex);
    return Current().installation;
}

std::filesystem::path Folders::Assets() {
    std::lock_guard lock(Current().mutex);
    // Chosen on each read, so an installation folder set later still serves as the asset folder.
    return Current().assets.empty() ? Current().installation : Current().assets;
}

} // namespace Engine
