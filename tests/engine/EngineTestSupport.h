#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/Folders.h"

namespace EngineTest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        _path = std::filesystem::temp_directory_path() /
                ("engine-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An installation folder and a private folder in a temporary folder, set as the engine's folders.
class Installation {
public:
    Installation() {
        std::filesystem::create_directories(_root / "install" / "screens");
        std::filesystem::create_directories(_root / "data");
        Engine::Folders::SetInstallation(_root / "install");
        Engine::Folders::SetPrivate(_root / "data");
    }

    void AddScreen(const std::string& name, const std::string& layout) const {
        WriteFile(_root / "install" / "screens" / (name + ".json"), layout);
    }
    std::filesystem::path Data() const { return _root / "data"; }
    std::filesystem::path Install() const { return _root / "install"; }

private:
    TempFolder _root;
};

} // namespace EngineTest
