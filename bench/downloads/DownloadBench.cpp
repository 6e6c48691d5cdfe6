// One download per process through the downloader on a real-time frame loop, for timing whole
// runs and reading their peak memory:
//   download_bench URL MEDIA_FOLDER NAME
#include "engine/FrameLoop.h"
#include "services/FileManager.h"
#include "services/Globals.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: download_bench URL MEDIA_FOLDER NAME\n", stderr);
        return 2;
    }
    try {
        // File names are appended directly to this path, so it has to end in a slash.
        TavoLark::Globals::PersistentDataPath = std::string(argv[2]) + "/";
        Engine::FrameLoop loop(Engine::FrameLoopOptions{1.0 / 60.0, true});
        TavoLark::FileManager manager;
        bool done = false;
        bool downloaded = false;
        // The routine owns its strings, but writes its result through references to locals of
        // main. That holds because main stays in the loop below until finished is set, which
        // happens after the result has been stored.
        const auto download = [](TavoLark::FileManager& files, std::string url, std::string name, bool& finished,
                                 bool& succeeded) -> Engine::Routine {
            succeeded = co_await files.DownloadFile(std::move(url), std::move(name));
            finished = true;
        };
        loop.StartRoutine(download(manager, argv[1], argv[3], done, downloaded));
        // The download advances only as frames are stepped, so the loop runs until the routine
        // reports its end.
        while (!done) {
            loop.Step();
        }
        // Exit codes: 0 for a finished download, 1 for a failed one or an exception, 2 for wrong
        // arguments.
        if (!downloaded) {
            std::fputs("download_bench: the download failed\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download_bench: %s\n", error.what());
        return 1;
    }
}
