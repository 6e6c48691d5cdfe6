#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/Image.h"

namespace Engine {

struct ClipOptions {
    int Width = 320;
    int Height = 240;
    int FramesPerSecond = 25;
    int Frames = 25;
    // A sine tone of this frequency as the sound track (AAC, 48 kHz); 0 for a clip without sound.
    double ToneHz = 0;
    // The encoder's picture format; "yuv444p" takes odd sizes, "yuv420p" needs even ones.
    std::string PixelFormat = "yuv420p";
    // libx264's constant rate factor: higher is smaller and coarser.
    int Quality = 28;
};

// Writes an MP4 file (H.264 video, AAC sound when a tone is asked for) of `options.Frames` pictures
// that `paint` draws, one call per picture with the picture's index and an RGB image of the clip's
// size (zeroed the first time, then holding the previous picture). Encodes with the ffmpeg program
// (on PATH), fed through a pipe. Throws EngineError naming the file when ffmpeg cannot be started
// or fails.
void WriteVideoClip(const std::filesystem::path& file, const ClipOptions& options,
                    const std::function<void(int index, Image& picture)>& paint);

} // namespace Engine
