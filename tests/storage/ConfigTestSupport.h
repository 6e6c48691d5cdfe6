#pragma once

#include <filesystem>
#include <string>

#include "StorageTestSupport.h"
#include "engine/Folders.h"
#include "storage/ActiveDB.h"

namespace StorageTest {

// A temporary installation folder and private folder, rooted for Engine::Folders, with ActiveDB
// back at its start state before and after the test.
class AppFolders {
public:
    AppFolders() {
        std::filesystem::create_directories(Installation());
        std::filesystem::create_directories(Private());
        Engine::Folders::SetInstallation(Installation());
        Engine::Folders::SetPrivate(Private());
        Corvane::Tabula::Data::ActiveDB::Reset();
    }
    ~AppFolders() { Corvane::Tabula::Data::ActiveDB::Reset(); }

    std::filesystem::path Installation() const { return _root.Path() / "install"; }
    std::filesystem::path Private() const { return _root.Path() / "private"; }
    std::filesystem::path Root() const { return _root.Path(); }

private:
    TempFolder _root;
};

// The shipped database and configuration as the build assembles them.
inline std::filesystem::path BuiltAssets() {
    return std::filesystem::path(TAVOLARK_BINARY_DIR) / "assets";
}

} // namespace StorageTest
