#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/FrameLoop.h"

namespace Engine {

// The engine's sound output: one stream of 16-bit stereo samples at SAMPLE_RATE that follows engine
// time (sample n plays at engine time n / SAMPLE_RATE, from engine time 0 on; silence where nothing
// played). Sources add their samples into it for the
// time they cover; at the start of each frame everything before the previous frame's time is mixed
// and handed on, to the setting "AudioOutputFile" (a 16-bit PCM WAV file, its header kept valid
// after every frame; nothing is written when the setting is unset) and to the device a window
// attaches. Main thread only; one per FrameLoop (made on first use).
class SoundOutput {
public:
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr int CHANNELS = 2;

    static SoundOutput& Current();

    explicit SoundOutput(FrameLoop& loop);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // The sample index of an engine time (rounded to the nearest sample).
    static std::int64_t SampleAt(double seconds);

    // Adds interleaved stereo samples starting at sample index `first`; what lies before the part
    // already handed on is dropped. Sums saturate.
    void Mix(std::int64_t first, std::span<const std::int16_t> samples);

    // Where the mixed samples go besides the file (the window's sound device); empty for none.
    using Device = std::function<void(std::span<const std::int16_t> samples)>;
    void SetDevice(Device device) { _device = std::move(device); }

    // Hands on everything before sample index `end` (the frame loop does so each frame).
    void Flush(std::int64_t end);

private:
    struct WavFile;
    void HandOn(std::int64_t end);
    std::int64_t _handedOn = 0;           // samples (per channel) before this index are gone
    std::vector<std::int32_t> _pending;   // from _handedOn on, interleaved, not yet clipped
    std::unique_ptr<WavFile> _file;
    Device _device;
    FramePump _pump;
};

} // namespace Engine
