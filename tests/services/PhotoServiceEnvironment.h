#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "photoservice/Content.h"
#include "photoservice/Server.h"

namespace TestSupport {

// The photo-service stand-in, started once per test program on a port the system chooses, with an
// empty content folder of its own. Tests give it the content they need (SetContent) and read what
// it received (Requests); SetUp of each fixture should call Reset.
class PhotoServiceEnvironment {
public:
    static PhotoService::Server& Server();
    // A content rooted in the environment's folder, with no keepcards, lists, files or faults.
    static PhotoService::Content EmptyContent();
    // The folder the content's files are served from ("files" below the root).
    static std::filesystem::path FilesFolder();
    // Empty content, no faults, no recorded requests.
    static void Reset();
    static std::string Url(const std::string& path) { return Server().BaseUrl() + path; }
};

} // namespace TestSupport
