// Opening a video file: any bytes either open with a sane length and picture size or give a reason,
// never a crash, a hang or a picture larger than the player accepts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/VideoPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tavolark-fuzz-media-" + std::to_string(::getpid()) + ".mp4");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Engine::VideoProbe probe = Engine::ProbeVideo(file);
    if (probe.Problem.empty()) {
        if (!(probe.Length > 0) || probe.Width <= 0 || probe.Height <= 0 || probe.Width > 8192 || probe.Height > 8192) {
            std::abort();
        }
    }
    return 0;
}
