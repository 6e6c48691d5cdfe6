#pragma once

#include "support/Files.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <random>
#include <string>

#include "engine/Folders.h"

namespace EngineTest {

using TestSupport::TempFolder;

using TestSupport::ReadFile;
using TestSupport::WriteFile;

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

namespace EngineTest {

// A small MP4 file: "ftyp", then "moov" holding "mvhd" (version 0 or 1) with this timescale and
// duration, then an empty "mdat".
inline std::string Mp4Bytes(unsigned timescale, unsigned long long duration, int version = 0) {
    auto be = [](unsigned long long value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    };
    auto box = [&](const std::string& type, const std::string& content) {
        return be(content.size() + 8, 4) + type + content;
    };
    std::string mvhd = std::string(1, static_cast<char>(version)) + std::string(3, '\0');
    if (version == 0) {
        mvhd += be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4);
    } else {
        mvhd += be(0, 8) + be(0, 8) + be(timescale, 4) + be(duration, 8);
    }
    mvhd += std::string(80, '\0'); // rate, volume, matrix, next track id (not read)
    return box("ftyp", "isom" + be(512, 4) + "isomiso2mp41") + box("moov", box("mvhd", mvhd)) + box("mdat", "");
}

} // namespace EngineTest
