#pragma once

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace StorageTest {

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        _path = std::filesystem::temp_directory_path() /
                ("storage-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    std::string File(const std::string& name) const { return (_path / name).string(); }

private:
    std::filesystem::path _path;
};

// Runs a test body and returns the message of the exception of type E it throws ("" when none).
template <typename E, typename F>
std::string MessageOf(F&& body) {
    try {
        body();
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

} // namespace StorageTest
