#pragma once

#include "support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FrameLoop.h"
#include "engine/Screen.h"
#include "photoservice/Content.h"
#include "photoservice/Server.h"

namespace LoadingTest {

// photo-service on a port the system chooses, serving the generated sample content (written once
// per test program) plus a few files of these tests: a 48 MiB photo "big/BIG001.jpg" below the
// photowall folder and a video folder video/test/big/v1/ whose video is as large.
class SampleService {
public:
    static PhotoService::Server& Server();
    static const PhotoService::Content& Sample();
    static std::filesystem::path Files();
    static std::filesystem::path VideoHost();
    // The sample content, no faults, no recorded requests.
    static void Reset();
    static constexpr std::uint64_t BIG_FILE_BYTES = 48ull * 1024 * 1024;
};

// The application's components on a copy of the built installation folder, its server addresses
// pointing at SampleService, the shipped database activated and an empty media folder; the frame
// clock is stepped by hand.
// The label texts a loading screen showed while image lists were read: each "Reading the list"
// (the reply awaited) or "Reading the list: N of M" with N <= M, grouped by thousands; none when
// no list was read.
void ExpectListProgress(const std::vector<std::string>& texts, bool listRead);

// The counts of photos left a screen showed, frame by frame, against every count of the run
// ("3", "2", "1"): the first of them, then some of the others in their order (downloads on the
// worker may end several in one frame); none when the run fetched nothing.
void ExpectCountsDown(const std::vector<std::string>& shown, const std::vector<std::string>& counts);

class LoadingFixture : public ::testing::Test {
protected:
    // A fresh root for every SetUp, so a table of cases can start each case anew.
    std::unique_ptr<TestSupport::TempFolder> root;
    std::filesystem::path install;
    std::filesystem::path data;
    std::filesystem::path media;
    std::unique_ptr<Engine::FrameLoop> loop;

    void SetUp() override;
    void TearDown() override;

    // Opens the screen at once with these QR parameters.
    void Open(const std::string& screen, std::vector<std::string> qrParams = {});
    // Steps frames, really waiting a millisecond between them, until the condition holds (a minute
    // of real time at most); after each frame `watch` runs when given.
    bool StepUntil(const std::function<bool()>& condition, const std::function<void()>& watch = {});
    // Steps until the opened screen was left or its loader's routines have ended.
    bool StepUntilSettled(const std::function<void()>& watch = {});

    std::string ScreenName() const { return loop->CurrentScreenName(); }
    Engine::ScreenObject& Object(const std::string& name) const { return loop->CurrentScreen()->Get(name); }
    bool Shown(const std::string& name) const;
    template <class T>
    T& Loader() const {
        T* component = Object("Loader").GetComponent<T>();
        if (!component) throw std::logic_error("no such loader");
        return *component;
    }

    // The names of the files of the media folder, sorted.
    std::vector<std::string> MediaFiles() const;
    // Every file below the test's root folder outside the media folder and the installation, but
    // the database and the preferences.
    std::vector<std::string> FilesOutsideMedia() const;

    static void Sql(const std::string& statement);
    // The rows of the query, each column as text ("NULL" for SQL NULL).
    static std::vector<std::vector<std::string>> Rows(const std::string& query);
    static void AddGalleryRow(const std::string& code, const std::string& imagePath, bool deleted = false);
    static void StoreKeepcard(const std::string& customer, const std::string& code);
    // The requests photo-service received whose path starts with the prefix.
    static std::vector<std::string> RequestsTo(const std::string& prefix);
};

} // namespace LoadingTest
