// The gallery screen over a large gallery beside the same screen over a small one: the first
// filled frame (the screen made, the rows loaded, the visible cells' thumbnails decoded) and a
// scroll from the top to the bottom one row a frame, per frame, and the peak resident memory of
// that scroll. Each gallery runs in a process of its own (the peak is per process):
//   bench_gallery                  runs both sizes, alternating, and prints the RATIO lines (the
//                                  times of the run of the median ratio, the highest peaks)
//   bench_gallery --rows N         one run; prints "figures FIRST_MS FRAME_MS PEAK_KIB"
//   bench_gallery --first N        the first filled frame only (FRAME_MS 0), for the largest size
// The first filled frame is also taken over 100,000 rows (without the scroll, which would take
// 33,000 frames).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "MedianPair.h"
#include "app/Application.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "services/Globals.h"
#include "storage/ActiveDB.h"
#include "storage/Transaction.h"
#include "views/GridController.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int LARGE = 10'000;
constexpr int HUGE = 100'000;
constexpr int SMALL = 100;
constexpr int RUNS = 5; // odd: one run has the median ratio

double Milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// A 256 x 256 thumbnail with detail, as the downloader writes them.
std::vector<std::uint8_t> Thumbnail() {
    Engine::Image image(256, 256, 3);
    std::mt19937 random(7);
    for (auto& byte : image.Pixels()) byte = static_cast<std::uint8_t>(random() % 256);
    return Engine::EncodeJpeg(image, 75);
}

long PeakKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
}

// From here on the peak counts again from the memory resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int RunOne(int rows, bool scroll) {
    const fs::path root = fs::temp_directory_path() / ("tavolark-bench-gallery-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::copy(fs::path(TAVOLARK_BINARY_DIR) / "assets", root / "install", fs::copy_options::recursive);
    Engine::Folders::SetInstallation(root / "install");
    Engine::Folders::SetPrivate(root / "data");
    Engine::Settings::Load(root / "install" / "settings.json");
    Engine::Log::SetSink([](Engine::LogLevel, std::string_view) {});
    TavoLark::SetUpApplication();

    Engine::FrameLoop loop;
    if (!loop.LoadScreenNow("Start") ||
        !loop.RunUntil([&] { return loop.CurrentScreenName() == "Home"; }, 10)) {
        throw std::runtime_error("the application did not reach Home");
    }

    // The rows, and one thumbnail file linked under every row's name.
    const fs::path media = TavoLark::Globals::PersistentDataPath;
    const auto thumbnail = Thumbnail();
    // A file takes at most 65,000 links on ext4: a copy for every 50,000 rows.
    constexpr int LINKS_PER_FILE = 50'000;
    const auto sourceOf = [&](int row) { return media / ("thumbnail" + std::to_string(row / LINKS_PER_FILE) + ".jpg"); };
    for (int row = 0; row < rows; row += LINKS_PER_FILE) {
        std::ofstream(sourceOf(row), std::ios::binary)
            .write(reinterpret_cast<const char*>(thumbnail.data()), static_cast<std::streamsize>(thumbnail.size()));
    }
    {
        Corvane::Tabula::Data::Transaction transaction(Corvane::Tabula::Data::ActiveDB::Db);
        for (int row = 0; row < rows; ++row) {
            const std::string code = "P" + std::to_string(100000 + row);
            transaction->ExecuteNonQuery("INSERT INTO Gallery (Code, Park, Creation, Deleted) VALUES ('" + code +
                                         "', 'Parco Nord', '2026-06-14 10:12', 0)");
            fs::create_hard_link(sourceOf(row), media / ("tn_" + code + ".jpg"));
        }
        transaction.Commit();
    }
    TavoLark::Globals::UpdateCounters();

    ResetPeak();
    const auto start = Clock::now();
    if (!loop.LoadScreenNow("Gallery")) throw std::runtime_error("no gallery screen");
    loop.Step(); // the thumbnails of the visible cells arrive
    const double first = Milliseconds(Clock::now() - start);

    if (!scroll) {
        std::printf("figures %.3f 0 %ld\n", first, PeakKib());
        loop.LoadScreenNow("Home");
        fs::remove_all(root);
        return 0;
    }
    auto* grid = loop.CurrentScreen()->Get("ImageGallery").GetComponent<TavoLark::Grid::GridController>();
    const int gridRows = grid->Geometry().RowCount(grid->CellsCount());
    const auto scrollStart = Clock::now();
    int frames = 0;
    while (grid->ScrollOffset() < grid->Geometry().MaxOffset(grid->CellsCount())) {
        grid->ScrollByRows(1);
        loop.Step();
        ++frames;
    }
    const double perFrame = Milliseconds(Clock::now() - scrollStart) / frames;
    const long peak = PeakKib();
    if (frames < gridRows - 10) throw std::runtime_error("the scroll stopped early");
    std::printf("figures %.3f %.3f %ld\n", first, perFrame, peak);
    loop.LoadScreenNow("Home");
    fs::remove_all(root);
    return 0;
}

struct Figures {
    double first = 0;
    double frame = 0;
    long peak = 0;
};

// Runs this program for one size and returns its figures.
Figures Measure(int rows, bool scroll = true) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        const std::string count = std::to_string(rows);
        execl("/proc/self/exe", "bench_gallery", scroll ? "--rows" : "--first", count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t read; (read = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(read));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Figures figures;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "figures %lf %lf %ld", &figures.first, &figures.frame, &figures.peak) != 3) {
        throw std::runtime_error("the run of " + std::to_string(rows) + " rows failed: " + output);
    }
    return figures;
}

void Ratio(const char* name, double ours, double peer) {
    std::printf("RATIO %s %.3f %.3f %.2f\n", name, ours, peer, ours / peer);
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--rows") return RunOne(std::stoi(argv[2]), true);
        if (argc == 3 && std::string(argv[1]) == "--first") return RunOne(std::stoi(argv[2]), false);
        std::vector<BenchSupport::Pair> firsts;
        std::vector<BenchSupport::Pair> frames;
        std::vector<BenchSupport::Pair> hugeFirsts;
        long largePeak = 0;
        long smallPeak = 0;
        for (int run = 0; run < RUNS; ++run) {
            const Figures large = Measure(LARGE);
            const Figures small = Measure(SMALL);
            const Figures huge = Measure(HUGE, false);
            firsts.push_back({large.first, small.first});
            hugeFirsts.push_back({huge.first, small.first});
            frames.push_back({large.frame, small.frame});
            largePeak = std::max(largePeak, large.peak);
            smallPeak = std::max(smallPeak, small.peak);
        }
        const BenchSupport::Pair first = BenchSupport::MedianPair(firsts);
        const BenchSupport::Pair frame = BenchSupport::MedianPair(frames);
        const BenchSupport::Pair hugeFirst = BenchSupport::MedianPair(hugeFirsts);
        std::printf("gallery of %d rows: first filled frame %.2f ms\n", HUGE, hugeFirst.ours);
        std::printf("gallery of %d rows: first filled frame %.2f ms, scroll %.3f ms a frame, peak %.1f MiB\n", LARGE,
                    first.ours, frame.ours, largePeak / 1024.0);
        std::printf("gallery of %d rows: first filled frame %.2f ms, scroll %.3f ms a frame, peak %.1f MiB\n", SMALL,
                    first.peer, frame.peer, smallPeak / 1024.0);
        std::printf("(times: the run of the median ratio of %d alternating runs; peaks: the highest)\n", RUNS);
        Ratio("gallery_first_frame_10000_vs_100_rows_ms", first.ours, first.peer);
        Ratio("gallery_scroll_frame_10000_vs_100_rows_ms", frame.ours, frame.peer);
        Ratio("gallery_scroll_peak_10000_vs_100_rows_mib", largePeak / 1024.0, smallPeak / 1024.0);
        Ratio("gallery_first_frame_100000_vs_100_rows_ms", hugeFirst.ours, hugeFirst.peer);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_gallery: %s\n", error.what());
        return 1;
    }
}
