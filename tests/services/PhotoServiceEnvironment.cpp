/*
 * Gives the test program one server and one folder, shared by its tests. The folder is named after
 * the process id, so test programs running side by side keep apart. googletest calls SetUp before
 * the first test and TearDown after the last, and the static accessors depend on what SetUp made.
 */
#include "PhotoServiceEnvironment.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace TestSupport {

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        _root = std::filesystem::temp_directory_path() / ("tavolark-photo-service-" + std::to_string(::getpid()));
        std::filesystem::remove_all(_root);
        std::filesystem::create_directories(_root / "files");
        _server = std::make_unique<PhotoService::Server>(Empty());
        _server->Start();
    }
    void TearDown() override {
        // The server goes before its folder, so nothing is served from a half-removed tree.
        _server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }

    PhotoService::Content Empty() const {
        PhotoService::Content content;
        content.Root = _root;
        content.Files = _root / "files";
        return content;
    }

    std::filesystem::path _root;
    std::unique_ptr<PhotoService::Server> _server;
};

// Registered during static initialization, ahead of the test run; googletest owns the object and
// deletes it.
Environment* const THE_ENVIRONMENT =
    static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

} // namespace

PhotoService::Server& PhotoServiceEnvironment::Server() { return *THE_ENVIRONMENT->_server; }

PhotoService::Content PhotoServiceEnvironment::EmptyContent() { return THE_ENVIRONMENT->Empty(); }

std::filesystem::path PhotoServiceEnvironment::FilesFolder() { return THE_ENVIRONMENT->_root / "files"; }

void PhotoServiceEnvironment::Reset() {
    std::filesystem::remove_all(FilesFolder());
    std::filesystem::create_directories(FilesFolder());
    Server().SetContent(EmptyContent());
    Server().ClearRequests();
}

} // namespace TestSupport
