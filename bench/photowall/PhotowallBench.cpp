// The photowall loading screen against photo-service on 127.0.0.1 (served by this program), each
// run of the application in a process of its own:
//   - opening a photowall of 100,000 images: the longest frame from the screen's start until the
//     list is stored, every file checked and the downloads begun, beside a frame (16.7 ms);
//   - a whole run over a photowall of 10,000 photos (frames paced in real time, until the screen
//     shows the wall's photos, the end of its run), beside one curl process fetching the same files one after another
//     (a config file of url/output pairs given with -K).
//   bench_photowall                      both, alternating, and the RATIO lines
//   bench_photowall --only open|run      one of them and its RATIO line
//   bench_photowall --open|--run URL     one run of the application; prints "figures VALUE"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MedianPair.h"
#include "app/Application.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/Widgets.h"
#include "photoservice/Sample.h"
#include "photoservice/Server.h"
#include "services/Globals.h"
#include "storage/DbInitializer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int OPEN_IMAGES = 100'000;
constexpr int RUN_IMAGES = 10'000;
constexpr const char* OPEN_CODE = "pwbench100k1";
constexpr const char* RUN_CODE = "pwbench010k1";
constexpr const char* RUN_LIST = "PWBENCH010K1"; // as the content keeps it
constexpr int OPEN_RUNS = 3; // odd: one run has the median
// A whole run is paced in real time, minutes while the downloads take a frame each.
constexpr int WHOLE_RUNS = 1;
constexpr double FRAME_MS = 1000.0 / 60.0;

double Milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// The application's folders in a temporary place, its addresses pointing at `base`.
fs::path SetUpApplication(const std::string& base) {
    const fs::path root = fs::temp_directory_path() / ("tavolark-bench-photowall-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data" / "Images");
    fs::copy(fs::path(TAVOLARK_BINARY_DIR) / "assets", root / "install", fs::copy_options::recursive);
    Engine::Folders::SetInstallation(root / "install");
    Engine::Folders::SetPrivate(root / "data");
    Engine::Settings::Load(root / "install" / "settings.json");
    Engine::Settings::SetText("RemotePhotowallUrl", base + "/photowall/");
    Engine::Settings::SetText("RemoteImageBaseUrl", base + "/photos/");
    Engine::Log::SetSink([](Engine::LogLevel, std::string_view) {});
    TavoLark::SetUpApplication();
    Corvane::Tabula::InitializeDatabase();
    TavoLark::Globals::PersistentDataPath = (root / "data" / "Images").string() + "/";
    return root;
}

std::string Label(Engine::FrameLoop& loop, const char* name) {
    return loop.CurrentScreen()->Get(name).GetComponent<Engine::Label>()->Text;
}

// The longest frame of the opening of the large photowall, in ms.
double RunOpen(const std::string& base) {
    const fs::path root = SetUpApplication(base);
    double worst = 0;
    {
        Engine::FrameLoop loop;
        TavoLark::Globals::QrParams = {OPEN_CODE};
        auto start = Clock::now();
        if (!loop.LoadScreenNow("LoadPhotowall")) throw std::runtime_error("no photowall screen");
        // Until the downloads have begun (the label names the photo under way) and a few frames more.
        int framesAfter = -1;
        const auto guard = Clock::now() + std::chrono::minutes(2);
        while (framesAfter < 30 && loop.CurrentScreenName() == "LoadPhotowall") {
            loop.Step();
            worst = std::max(worst, Milliseconds(Clock::now() - start));
            const std::string left = Label(loop, "TotImages");
            if (framesAfter < 0 && left.starts_with("Downloading photo")) framesAfter = 0;
            if (framesAfter >= 0) ++framesAfter;
            if (Clock::now() > guard) throw std::runtime_error("the photowall did not load");
            usleep(1000); // the rest of a frame
            start = Clock::now();
        }
    }
    fs::remove_all(root);
    return worst;
}

// A whole run over the photowall of RUN_IMAGES photos, paced in real time, in seconds.
double RunWhole(const std::string& base) {
    const fs::path root = SetUpApplication(base);
    double seconds = 0;
    {
        Engine::FrameLoop loop(Engine::FrameLoopOptions{1.0 / 60.0, true});
        TavoLark::Globals::QrParams = {RUN_CODE};
        const auto start = Clock::now();
        if (!loop.LoadScreenNow("LoadPhotowall")) throw std::runtime_error("no photowall screen");
        // The screen keeps the wall's photos shown until the visitor goes on to "ARFoto".
        const auto over = [&] {
            if (loop.CurrentScreenName() != "LoadPhotowall") return true;
            const Engine::ScreenObject* wall = loop.CurrentScreen()->Find("PanelPhotowall").Get();
            return wall != nullptr && wall->ActiveInHierarchy();
        };
        if (!loop.RunUntil(over, 3600)) {
            throw std::runtime_error("the photowall run did not end");
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::size_t photos = 0;
        for (const auto& entry : fs::directory_iterator(TavoLark::Globals::PersistentDataPath)) {
            photos += entry.path().filename().string().starts_with("PWL") ? 1 : 0;
        }
        if (photos != RUN_IMAGES) throw std::runtime_error("the run fetched " + std::to_string(photos) + " photos");
    }
    fs::remove_all(root);
    return seconds;
}

// Runs this program in the given mode and returns its figure.
double Measure(const char* mode, const std::string& base) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        execl("/proc/self/exe", "bench_photowall", mode, base.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t read; (read = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(read));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double figure = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(output.c_str(), "figures %lf", &figure) != 1) {
        throw std::runtime_error(std::string("the run ") + mode + " failed: " + output);
    }
    return figure;
}

// The same photos fetched one after another by one curl process, in seconds.
double RunCurl(const PhotoService::Content& content, const std::string& base, const fs::path& work) {
    const fs::path out = work / "curl-out";
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path config = work / "curl.config";
    {
        std::ofstream lines(config);
        for (const auto& image : content.Photowalls.at(RUN_LIST).Images) {
            lines << "url = \"" << base << "/photowall/" << image.ImagePath << "\"\n"
                  << "output = \"" << (out / (image.Code + ".jpg")).string() << "\"\n";
        }
    }
    const auto start = Clock::now();
    const std::string command = "curl -sS --fail -K '" + config.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(out);
    return seconds;
}

void Ratio(const char* name, double ours, double peer) {
    std::printf("RATIO %s %.3f %.3f %.2f\n", name, ours, peer, ours / peer);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--open") {
            std::printf("figures %.3f\n", RunOpen(argv[2]));
            return 0;
        }
        if (argc == 3 && std::string(argv[1]) == "--run") {
            std::printf("figures %.3f\n", RunWhole(argv[2]));
            return 0;
        }
        const std::string only = argc == 3 && std::string(argv[1]) == "--only" ? argv[2] : "";
        if (argc != 1 && only != "open" && only != "run") {
            throw std::runtime_error("usage: bench_photowall [--only open|run]");
        }
        const bool open = only != "run";
        const bool whole = only != "open";
        const fs::path work = fs::temp_directory_path() / ("bench-photowall-" + std::to_string(getpid()));
        fs::remove_all(work);
        PhotoService::GenerateSample(work / "content");
        if (open) PhotoService::AddLargePhotowall(work / "content", OPEN_IMAGES, OPEN_CODE);
        const PhotoService::Content content = PhotoService::AddLargePhotowall(work / "content", RUN_IMAGES, RUN_CODE);
        PhotoService::Server server(content);
        server.Start();
        const std::string base = server.BaseUrl();

        std::vector<double> worst;
        std::vector<BenchSupport::Pair> runs;
        for (int run = 0; open && run < OPEN_RUNS; ++run) worst.push_back(Measure("--open", base));
        for (int run = 0; whole && run < WHOLE_RUNS; ++run) {
            const double ours = Measure("--run", base);
            runs.push_back({ours, RunCurl(content, base, work)});
        }
        if (open) {
            std::sort(worst.begin(), worst.end());
            const double worstMs = worst[worst.size() / 2];
            std::printf("photowall of %d images: worst frame of the opening %.1f ms (median of %d runs)\n", OPEN_IMAGES,
                        worstMs, OPEN_RUNS);
            Ratio("photowall_open_worst_frame_100k_ms", worstMs, FRAME_MS);
        }
        if (whole) {
            const BenchSupport::Pair run = BenchSupport::MedianPair(runs);
            std::printf("photowall of %d photos: whole run %.2f s, curl -K %.2f s (the run of the median ratio of %d)\n",
                        RUN_IMAGES, run.ours, run.peer, WHOLE_RUNS);
            Ratio("photowall_10k_run_s", run.ours, run.peer);
        }
        server.Stop();
        fs::remove_all(work);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_photowall: %s\n", error.what());
        return 1;
    }
}
