// The media paths of the engine beside their peers, each printing a RATIO line:
//   video_decode_1080p  pictures a second of a 10 s 1080p H.264 clip played through the video
//                       player's decoding (no drawing), against `ffmpeg -threads 1 -i CLIP -f null -`
//                       on the same file (higher is better: ours / ffmpeg)
//   ar_frame_720p       milliseconds per 1280x720 camera frame of tracking, warp and composite of a
//                       packed frame video on the print, against a minimal loop of the same OpenCV
//                       calls written here (ORB, matcher, homography, warpPerspective); the median
//   video_loop_memory   peak resident memory after 10 minutes of engine time of a looping trailer
//                       against after 1 minute, each in a process of its own
//   bench_media --loop SECONDS TRAILER   one looping run; prints "peak KIB"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "MedianPair.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/ImageTracker.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/VideoPlayer.h"
#include "engine/VideoWriter.h"
#include "photoservice/CameraFrame.h"
#include "photoservice/Sample.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Prints both figures and ours / peer, so 300 against 200 gives 1.50. Whether a high or a low
// ratio is good depends on the figure: pictures a second want it high, milliseconds and KiB want
// it low. The flush puts the line out at once, so it stands even if a later benchmark fails.
void Ratio(const char* name, double ours, double peer) {
    std::printf("RATIO %s %.3f %.3f %.2f\n", name, ours, peer, ours / peer);
    std::fflush(stdout);
}

// A frame loop on an empty screen, in a folder of its own.
struct Stage {
    fs::path folder;
    Engine::FrameLoop loop;
    // The second option is false, so the loop is not paced in real time: steps follow each other
    // as fast as the work allows while engine time advances by `step`.
    explicit Stage(const fs::path& root, double step) : folder(root), loop(Engine::FrameLoopOptions{step, false}) {
        // An existing folder is accepted, so repeated stages can share one path. The folders are
        // set process-wide, and the layout must be written and closed before the screen named
        // after it is loaded.
        fs::create_directories(folder / "screens");
        Engine::Folders::SetInstallation(folder);
        Engine::Folders::SetPrivate(folder);
        std::FILE* layout = std::fopen((folder / "screens" / "Empty.json").c_str(), "w");
        std::fputs(R"({"objects": []})", layout);
        std::fclose(layout);
        loop.LoadScreenNow("Empty");
    }
};

// ---- video_decode_1080p ----

constexpr int DECODE_FPS = 25;
constexpr int DECODE_SECONDS = 10;

// Seconds the player takes from Play to the end of the clip, presenting every picture.
double PlayThrough(const fs::path& root, const fs::path& clip) {
    // One step is one picture's time, 1/25 = 0.04 s, so the clip's 250 pictures come due one per
    // step.
    Stage stage(root / "decode", 1.0 / DECODE_FPS);
    auto& player = stage.loop.CurrentScreen()->CreateObject("P").AddComponent<Engine::VideoPlayer>();
    // Starting by hand keeps opening the clip out of the measured time: the loop is stepped until
    // the player is prepared, and the clock starts just before Play.
    player.PlayOnAwake = false;
    player.SetUrl(clip);
    player.Prepare();
    while (!player.IsPrepared()) stage.loop.Step();
    bool ended = false;
    // Registered before Play so the end cannot be missed. The handler writes to a local, which is
    // still alive because all the stepping happens inside this function.
    player.AddEndHandler([&](Engine::VideoPlayer&) { ended = true; });
    const auto start = Clock::now();
    player.Play();
    while (!ended) stage.loop.Step();
    return Seconds(Clock::now() - start);
}

// Times the whole ffmpeg process, from the shell's start to its exit. The null output discards the
// decoded pictures, and a non-zero status throws, so a failed decode never counts as a fast one.
double FfmpegThrough(const fs::path& clip) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i '" + clip.string() + "' -f null -";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed on " + clip.string());
    return Seconds(Clock::now() - start);
}

void VideoDecode(const fs::path& root) {
    const fs::path clip = root / "clip1080.mp4";
    // The clip is synthesised from ffmpeg's own test source, so no input file is needed. It is
    // made once, and both sides decode the same file in every run.
    const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=" +
                             std::to_string(DECODE_FPS) + ":d=" + std::to_string(DECODE_SECONDS) +
                             " -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p '" + clip.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("cannot make the 1080p clip");
    const double pictures = DECODE_FPS * DECODE_SECONDS;
    std::vector<BenchSupport::Pair> pairs;
    for (int run = 0; run < 5; ++run) {
        // Both sides are measured back to back within a run, so a slow spell of the machine tends
        // to touch both. 250 pictures in 0.5 s would be 500 pictures/s.
        const double ours = pictures / PlayThrough(root, clip);
        const double peer = pictures / FfmpegThrough(clip);
        std::printf("  run %d: player %.1f pictures/s, ffmpeg -threads 1 %.1f pictures/s\n", run, ours, peer);
        pairs.push_back({ours, peer});
    }
    const auto median = BenchSupport::MedianPair(pairs);
    Ratio("video_decode_1080p", median.ours, median.peer);
}

// ---- ar_frame_720p ----

constexpr int AR_FRAMES = 31;

// The same calls in a minimal loop: the frame in grey with its light evened out, ORB features matched
// to the target's, a homography with RANSAC, the frame video's colour and alpha warped onto the
// frame and blended.
struct MinimalTracker {
    cv::Ptr<cv::ORB> orb = cv::ORB::create(4000);
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    std::vector<cv::KeyPoint> targetPoints;
    // Row i describes targetPoints[i]; Frame relies on this when it looks points up by queryIdx.
    cv::Mat targetDescriptors;
    cv::Size targetSize;

    explicit MinimalTracker(const cv::Mat& target) {
        cv::Mat grey;
        cv::cvtColor(target, grey, cv::COLOR_RGB2GRAY);
        // Brings the longer side to 640: a 1200x800 print is scaled by 0.533 to 640x427. The
        // keypoints, and so the homography, are in these scaled pixels, which is why targetSize is
        // kept.
        const double scale = 640.0 / std::max(grey.cols, grey.rows);
        cv::resize(grey, grey, cv::Size(), scale, scale, cv::INTER_AREA);
        clahe->apply(grey, grey);
        cv::ORB::create(1500)->detectAndCompute(grey, cv::noArray(), targetPoints, targetDescriptors);
        targetSize = grey.size();
    }

    // Replaces `frame` with the blended picture, or leaves it as it was when there are too few
    // matches or no homography.
    void Frame(cv::Mat& frame, const cv::Mat& colour, const cv::Mat& alpha) const {
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
        clahe->apply(grey, grey);
        std::vector<cv::KeyPoint> points;
        cv::Mat descriptors;
        orb->detectAndCompute(grey, cv::noArray(), points, descriptors);
        std::vector<std::vector<cv::DMatch>> pairs;
        // Hamming distance suits ORB's binary descriptors. The target is the query side and the
        // frame the train side, with up to two nearest frame features for each target feature.
        cv::BFMatcher(cv::NORM_HAMMING).knnMatch(targetDescriptors, descriptors, pairs, 2);
        std::vector<cv::Point2f> from;
        std::vector<cv::Point2f> to;
        for (const auto& pair : pairs) {
            // Keeps a match only if it is clearly better than the runner-up: with distances 30 and
            // 50 the limit is 40, so it stays, while 45 and 50 is dropped as ambiguous. A frame
            // with one feature yields no second neighbour, hence the size check.
            if (pair.size() == 2 && pair[0].distance < 0.8 * pair[1].distance) {
                from.push_back(targetPoints[pair[0].queryIdx].pt);
                to.push_back(points[pair[0].trainIdx].pt);
            }
        }
        // A homography needs at least four point pairs.
        if (from.size() < 4) return;
        const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, 4.0);
        if (homography.empty()) return;
        // From the overlay's pixels to the target's matching size, then into the frame.
        const cv::Mat toTarget = (cv::Mat_<double>(3, 3) << double(targetSize.width) / colour.cols, 0, 0, 0,
                                  double(targetSize.height) / colour.rows, 0, 0, 0, 1);
        // The right-hand matrix applies first: for a 480x320 overlay and a 640x427 target, corner
        // (480, 320) goes to (640, 427), and the homography then takes it into the frame.
        const cv::Mat warp = homography * toTarget;
        cv::Mat warpedColour;
        cv::Mat warpedAlpha;
        // Pixels outside the warped overlay are filled with zero, so their alpha is zero too and
        // the frame shows through there.
        cv::warpPerspective(colour, warpedColour, warp, frame.size());
        cv::warpPerspective(alpha, warpedAlpha, warp, frame.size());
        cv::Mat weight;
        // Alpha 255 becomes weight 1 and 0 becomes 0. blendLinear needs float weights, and since
        // the two weights sum to 1 the result is colour * weight + frame * rest.
        warpedAlpha.convertTo(weight, CV_32F, 1.0 / 255);
        const cv::Mat rest = 1.0 - weight;
        cv::Mat blended;
        cv::blendLinear(warpedColour, frame, weight, rest, blended);
        frame = blended;
    }
};

void ArFrame(const fs::path&) {
    const Engine::Image print = PhotoService::PaintPhoto(1200, 800, 21);
    const Engine::Image scene = PhotoService::PaintPhoto(1280, 720, 22);
    const auto camera = PhotoService::MakeCameraFrame(scene, &print, {0.5, 0.5, 0.45, 12, 0.08, 0.85});
    // A packed frame video picture: a coloured border over a transparent middle.
    Engine::Image overlay(960, 320, 3);
    // The left 480 columns hold colour and the right 480 hold alpha as grey. Pixel (10, 100) lies
    // in the 30-pixel border, so it is coloured and its partner at (490, 100) is 255; in the
    // middle both are 0.
    for (int y = 0; y < overlay.Height(); ++y) {
        std::uint8_t* row = overlay.Row(y);
        for (int x = 0; x < 480; ++x) {
            const bool border = x < 30 || y < 30 || x >= 450 || y >= 290;
            row[3 * x] = border ? 220 : 0;
            row[3 * x + 1] = border ? 170 : 0;
            row[3 * x + 2] = border ? 40 : 0;
            std::fill_n(row + 3 * (480 + x), 3, static_cast<std::uint8_t>(border ? 255 : 0));
        }
    }
    // Built before the clock starts, like MinimalTracker below, so neither side's frame times
    // include preparing the print.
    const Engine::TargetMatcher matcher(print);

    // These headers borrow the images' pixels without copying, so the images must outlive them and
    // nothing may write through them. They also take rows to be tightly packed.
    const cv::Mat frameMat(camera.Picture.Height(), camera.Picture.Width(), CV_8UC3,
                           const_cast<std::uint8_t*>(camera.Picture.Pixels().data()));
    const cv::Mat printMat(print.Height(), print.Width(), CV_8UC3, const_cast<std::uint8_t*>(print.Pixels().data()));
    const cv::Mat overlayMat(overlay.Height(), overlay.Width(), CV_8UC3, const_cast<std::uint8_t*>(overlay.Pixels().data()));
    const cv::Mat colour = overlayMat.colRange(0, 480).clone();
    cv::Mat alpha;
    // The three channels of the alpha half are equal, so the first one is enough.
    cv::extractChannel(overlayMat.colRange(480, 960), alpha, 0);
    const MinimalTracker minimal(printMat);

    std::vector<double> ours;
    std::vector<double> peer;
    int found = 0;
    for (int i = 0; i < AR_FRAMES; ++i) {
        // Finding and compositing are timed together; a frame in which the print is not found
        // costs only the search and is not counted in `found`.
        auto start = Clock::now();
        if (const auto corners = matcher.Find(camera.Picture)) {
            const Engine::Image composed = Engine::ComposeOnPrint(camera.Picture, overlay, *corners, true);
            found += !composed.Empty();
        }
        ours.push_back(Seconds(Clock::now() - start) * 1000);
        // Cloned before the clock restarts, so each round begins from the untouched camera picture
        // and the copy is not charged to the peer.
        cv::Mat frame = frameMat.clone();
        start = Clock::now();
        minimal.Frame(frame, colour, alpha);
        peer.push_back(Seconds(Clock::now() - start) * 1000);
    }
    // Each side is sorted on its own, so the two medians may come from different rounds. Index 31
    // / 2 = 15 has fifteen values on either side.
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    std::printf("  %d of %d frames tracked; median %.1f ms per frame (the 33 ms of a 30 frames/s camera)\n", found,
                AR_FRAMES, ours[AR_FRAMES / 2]);
    Ratio("ar_frame_720p", ours[AR_FRAMES / 2], peer[AR_FRAMES / 2]);
}

// ---- video_loop_memory ----

long PeakKib() {
    // On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so each loop length
    // needs a process of its own.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int LoopRun(double seconds, const fs::path& trailer) {
    const fs::path root = fs::temp_directory_path() / ("tavolark-bench-loop-" + std::to_string(::getpid()));
    {
        // At 1/60 s a step, 60 s of engine time is about 3,600 steps, run without waiting for real
        // time.
        Stage stage(root, 1.0 / 60);
        Engine::ScreenObject& object = stage.loop.CurrentScreen()->CreateObject("Trailer");
        auto& sound = object.AddComponent<Engine::AudioSource>();
        auto& player = object.AddComponent<Engine::VideoPlayer>();
        player.PlayOnAwake = false;
        player.IsLooping = true;
        player.SetUrl(trailer);
        player.SetAudioOutput(&sound);
        player.Play();
        stage.loop.RunFor(seconds);
        // A stopped player would make the memory figure meaningless, so the run exits with 1,
        // which LoopPeak turns into an exception.
        if (!player.IsPlaying()) {
            std::fprintf(stderr, "the trailer stopped playing\n");
            return 1;
        }
    }
    // The stage's scope has ended by now, so the loop and player are gone before their folder is
    // removed. The peak still covers them.
    fs::remove_all(root);
    std::printf("peak %ld\n", PeakKib());
    return 0;
}

long LoopPeak(const char* self, double seconds, const fs::path& trailer) {
    const std::string command = std::string("'") + self + "' --loop " + std::to_string(seconds) + " '" + trailer.string() + "'";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) throw std::runtime_error("cannot run " + command);
    // Stays -1 until a "peak" line is read; other output leaves it unchanged. Reading to the end
    // before pclose lets the child finish writing.
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, child)) std::sscanf(line, "peak %ld", &peak);
    if (pclose(child) != 0 || peak < 0) throw std::runtime_error("the loop run failed: " + command);
    return peak;
}

// The ten-minute peak is put over the one-minute peak, so 1.00 means no growth: 52,000 KiB against
// 50,000 KiB gives 1.04.
void LoopMemory(const char* self, const fs::path& root) {
    const fs::path trailer = root / "trailer.mp4";
    PhotoService::WriteRideVideo(trailer, 8.0, 480, 270, 11);
    const long minute = LoopPeak(self, 60, trailer);
    const long tenMinutes = LoopPeak(self, 600, trailer);
    std::printf("  peak resident memory: %ld KiB after 1 minute, %ld KiB after 10 minutes\n", minute, tenMinutes);
    Ratio("video_loop_memory", static_cast<double>(tenMinutes), static_cast<double>(minute));
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Handled before anything else, so a child started by LoopPeak does its single run and
        // never starts the benchmarks itself.
        if (argc == 4 && std::string(argv[1]) == "--loop") return LoopRun(std::stod(argv[2]), argv[3]);
        const fs::path root = fs::temp_directory_path() / ("tavolark-bench-media-" + std::to_string(::getpid()));
        fs::create_directories(root);
        VideoDecode(root);
        ArFrame(root);
        LoopMemory(argv[0], root);
        fs::remove_all(root);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_media: %s\n", error.what());
        return 1;
    }
}
