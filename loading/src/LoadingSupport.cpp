/*
 * Finds gallery photos without a local file and downloads them, with the routine guard and line
 * reader the loading screens use. FindMissingPhotos runs the database query and the disk checks on
 * a worker and returns accepted photos apart from refused names. DownloadPhotos takes the accepted
 * ones, starts a download run and polls it once per frame, handing each outcome to the caller's
 * function. Refused names are only collected here; reporting them on screen is left to the caller.
 */
#include "LoadingSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/Strings.h"
#include "engine/Worker.h"
#include "records/Gallery.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/PhotoAddress.h"
#include "services/Thumbnail.h"
#include "storage/ConnectionScope.h"

namespace TavoLark {

namespace {

// A photo removed from the trash for good (PhotoFile.Purged) is never fetched again.
constexpr const char* GALLERY_FILES =
    "SELECT Code, ImagePath FROM Gallery WHERE NOT EXISTS (SELECT 1 FROM PhotoFile WHERE PhotoFile.Purged=1 AND "
    "PhotoFile.FileName=Gallery.Code || '.jpg')";
constexpr const char* VIDEO_SUFFIX = ".mp4";
// Has to match the '.jpg' in GALLERY_FILES, or purged photos would no longer be recognised by
// their file name.
constexpr const char* PHOTO_SUFFIX = ".jpg";

} // namespace

void DebugInfo(const std::string& message) {
    if (Globals::IsDebug) Engine::Log::Info(message);
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open " + file.string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Binary mode leaves the "\r" of a Windows line ending in place, so "code=1\r\n" would
        // otherwise give a value ending in "\r".
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    // Reaching the end of the file also stops the loop, but only a real read error sets bad().
    if (in.bad()) throw std::runtime_error("Cannot read " + file.string());
    return lines;
}

std::vector<PhotoToFetch> MissingPhotos(const std::shared_ptr<DB>& db, const std::function<bool(const std::string&)>& accept,
                                        bool logPaths, const char* firstLine, std::vector<std::string>* withoutThumbnail) {
    ConnectionScope connection(db);
    const MDDataTable table = connection->GetDataTable(GALLERY_FILES);
    // The rows are already in the table, so the connection is not kept open during the file checks
    // below.
    connection.Close();
    if (logPaths && firstLine && !table.Rows().empty()) DebugInfo(firstLine);

    std::vector<PhotoToFetch> photos;
    for (const MDDataRowPtr& row : table.Rows()) {
        std::string code;
        std::string imagePath;
        DB::GetDbValue(row->Item("Code"), code);
        DB::GetDbValue(row->Item("ImagePath"), imagePath);
        if (code.ends_with(VIDEO_SUFFIX)) continue;
        std::string fileName = code + PHOTO_SUFFIX;
        // A code from a server reply becomes a path only once it is known to be a bare name.
        if (!accept(fileName)) continue;
        const std::string path = Globals::PersistentDataPath + fileName;
        if (logPaths) DebugInfo("add url to list: " + path);
        std::error_code error;
        // The error_code overload does not throw. A path that cannot be examined counts as absent,
        // so its photo is fetched again.
        if (std::filesystem::exists(path, error)) {
            const std::string thumbnail = Globals::PersistentDataPath + std::string(Thumbnail::PREFIX) + fileName;
            // Only photos already on disk are noted here. A null withoutThumbnail turns this off.
            if (withoutThumbnail && !std::filesystem::exists(thumbnail, error)) withoutThumbnail->push_back(fileName);
            continue;
        }
        photos.push_back({std::move(imagePath), std::move(fileName)});
    }
    return photos;
}

Engine::Task<MissingPhotoList> FindMissingPhotos(bool logPaths, const char* firstLine) {
    // The search runs on a worker, so it gets the object returned by Twin() and not ActiveDB::Db
    // itself. firstLine is captured as a bare pointer and must stay valid until the task ends, as
    // a string literal does.
    std::shared_ptr<DB> db = ActiveDB::Db ? ActiveDB::Db->Twin() : nullptr;
    // Named before the co_await: a lambda temporary inside a co_await expression is miscompiled
    // (destroyed twice) by GCC 12.
    std::function<MissingPhotoList()> work = [db = std::move(db), logPaths, firstLine] {
        MissingPhotoList found;
        std::vector<std::string> withoutThumbnail;
        found.Photos = MissingPhotos(
            db,
            [&found](const std::string& name) {
                if (Engine::PlainFileNameProblem(name).empty()) return true;
                // Kept for the caller, because CheckFileName touches a screen panel and this code
                // runs on the worker.
                found.Refused.push_back(name);
                return false;
            },
            logPaths, firstLine, &withoutThumbnail);
        for (const std::string& name : withoutThumbnail) {
            const std::string thumbnail = Globals::PersistentDataPath + std::string(Thumbnail::PREFIX) + name;
            // Caught for each photo, so one image that cannot be processed does not cost the
            // others their thumbnails or lose the result.
            try {
                Thumbnail::Write(Globals::PersistentDataPath + name, thumbnail);
                Engine::Log::Info("Made the missing thumbnail " + thumbnail);
            } catch (const std::exception& failure) {
                Engine::Log::Error("ERROR saving thumbnail to " + thumbnail + ": " + failure.what());
            }
        }
        return found;
    };
    co_return co_await Engine::RunOnWorker(std::move(work));
}

// Runs the steps unless the flag says a run is active; then it returns without them, after one
// frame if waitWhenBusy is set. The flag is held by reference and must outlive the routine. It is
// cleared here only after an exception, so the steps must clear it at their normal end.
Engine::Routine OneRunAtATime(bool& requesting, Engine::Routine steps, bool waitWhenBusy) {
    if (requesting) {
        if (waitWhenBusy) co_await Engine::NextFrame();
        co_return;
    }
    requesting = true;
    try {
        co_await std::move(steps);
    } catch (...) {
        requesting = false;
        throw;
    }
}

Engine::Routine DownloadPhotos(Engine::Ref<FileManager> fileManager, Engine::Ref<Engine::ScreenObject> remaining,
                               std::vector<PhotoToFetch> photos, std::function<void(const DownloadOutcome&)> afterEach) {
    if (photos.empty()) co_return;
    const std::size_t total = photos.size();
    std::vector<FileToFetch> files;
    files.reserve(total);
    std::vector<DownloadOutcome> refusedPaths;
    for (PhotoToFetch& photo : photos) {
        try {
            // Braces evaluate from left to right, so a refused address throws before FileName is
            // moved, and the handler can still use the name.
            files.push_back({ListedImageAddress(photo.ImagePath), std::move(photo.FileName)});
        } catch (const std::invalid_argument& error) {
            Engine::Log::Error("Refused the image path of " + photo.FileName + ": " + error.what());
            refusedPaths.push_back({.FileName = photo.FileName, .Landed = false,
                                    .Failure = std::string("its image path was refused: ") + error.what(), .Sha256 = "", .Size = 0});
        }
    }
    // Refused paths are reported like failed downloads, so the caller hears of those photos too.
    // afterEach is called without a test and must not be empty.
    for (const DownloadOutcome& outcome : refusedPaths) afterEach(outcome);
    const std::shared_ptr<const DownloadRun> run = fileManager->StartDownloads(std::move(files));
    for (std::size_t seen = 0;;) {
        // Over first: once it is, the count of files done is the last one.
        const bool over = run->Over();
        const std::size_t finished = run->Finished();
        if (seen < finished) {
            for (const DownloadOutcome& outcome : run->OutcomesFrom(seen)) {
                // More files may have finished since the count was read. Stopping here leaves them
                // for the next pass.
                if (seen == finished) break;
                afterEach(outcome);
                ++seen;
            }
        }
        // Tested only after the outcomes are handed over, so the last ones are not lost.
        if (over) break;
        if (auto* label = remaining ? remaining->GetComponent<Engine::Label>() : nullptr) {
            // The photo now in progress, with refused ones counted as done: of 10 photos, 2
            // refused and 3 finished give number 6. The limit matters when all are finished but
            // the run is not yet over, which would give 11.
            const std::size_t number = std::min(refusedPaths.size() + finished + 1, total);
            label->Text = Engine::Translate("Downloading photo {0} of {1}", {std::to_string(number), std::to_string(total)});
        }
        co_await Engine::NextFrame();
    }
}

} // namespace TavoLark
