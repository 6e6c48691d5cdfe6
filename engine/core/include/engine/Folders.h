#pragma once

#include <filesystem>

namespace Engine {

// The application's folders. The program roots them from its command line (--data, --install);
// tests root them in temporary folders. Paths never end in a separator.
//  - private: the writable folder of this installation (database working copy, media, preferences)
//  - installation: the read-only folder shipped with the application ("dbConfing.config",
//    the shipped database, settings, screen layouts)
//  - assets: the read-only folder of bundled media (the video icon); the installation folder
//    unless set apart
class Folders {
public:
    static void SetPrivate(std::filesystem::path folder);
    static void SetInstallation(std::filesystem::path folder);
    static void SetAssets(std::filesystem::path folder);

    static std::filesystem::path Private();
    static std::filesystem::path Installation();
    static std::filesystem::path Assets();
};

} // namespace Engine
