#pragma once

// Real video clips made in a test, through the engine's clip writer (the ffmpeg program).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Canvas.h"
#include "engine/VideoWriter.h"

namespace EngineTest {

// An H.264 clip of solid colours in turn, each shown for `secondsEach`, at 10 pictures a second,
// with a sine tone of `toneHz` as its sound (0: no sound).
inline void WriteColourClip(const std::filesystem::path& file, const std::vector<Engine::Color>& colours,
                            double secondsEach, double toneHz = 0, int width = 160, int height = 96) {
    constexpr int FPS = 10;
    const int framesEach = static_cast<int>(secondsEach * FPS + 0.5);
    Engine::ClipOptions options;
    options.Width = width;
    options.Height = height;
    options.FramesPerSecond = FPS;
    options.Frames = framesEach * static_cast<int>(colours.size());
    options.ToneHz = toneHz;
    Engine::WriteVideoClip(file, options, [&](int index, Engine::Image& picture) {
        const Engine::Color colour = colours[static_cast<std::size_t>(index / framesEach)];
        auto pixels = picture.Pixels();
        for (std::size_t i = 0; i < pixels.size(); i += 3) {
            pixels[i] = colour.R;
            pixels[i + 1] = colour.G;
            pixels[i + 2] = colour.B;
        }
    });
}

// The bytes of a small real clip of that length (grey, no sound), made once per length.
inline std::string ClipBytes(double seconds) {
    static std::map<double, std::string> made;
    auto found = made.find(seconds);
    if (found != made.end()) return found->second;
    static TempFolder folder;
    const auto file = folder.Path() / ("clip" + std::to_string(made.size()) + ".mp4");
    WriteColourClip(file, {Engine::Color{90, 90, 90}}, seconds, 0, 64, 36);
    return made[seconds] = ReadFile(file);
}

} // namespace EngineTest
