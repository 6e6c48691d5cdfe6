/*
 * Gives a test an installation of its own: constructing the object makes the folders and points
 * the engine at them, and AddScreen then fills in layouts. It has to exist before a screen is
 * loaded.
 */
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

    // The name comes without its extension: "One" is written to screens/One.json.
    void AddScreen(const std::string& name, const std::string& layout) const {
        WriteFile(_root / "install" / "screens" / (name + ".json"), layout);
    }
    std::filesystem::path Data() const { return _root / "data"; }
    std::filesystem::path Install() const { return _root / "install"; }

private:
    TempFolder _root;
};

} // namespace EngineTest
