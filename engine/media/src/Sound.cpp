/*
 * Mixes the sounds given to it into one stream of 16-bit samples placed on engine time. Mix adds
 * samples to a buffer of sums that begins at sample _handedOn; once a frame the pump calls Flush,
 * and HandOn takes the finished front of that buffer, clips it and passes it to the WAV file and
 * the device, where set. What was handed on is final, so sound arriving too late is dropped.
 */
#include "engine/Sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Platform.h"
#include "engine/Settings.h"

namespace Engine {

// A 16-bit PCM WAV file whose sizes are rewritten after each append, so the file is complete
// whenever the program stops.
struct SoundOutput::WavFile {
    std::FILE* file = nullptr;
    std::uint32_t dataBytes = 0;
    std::string path;

    explicit WavFile(std::string name) : path(std::move(name)) {
        file = std::fopen(path.c_str(), "wb");
        if (!file) {
            Log::Error("Cannot write the sound output to " + path);
            return;
        }
        WriteHeader();
    }
    ~WavFile() {
        if (file) std::fclose(file);
    }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    static void Put32(unsigned char* at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    static void Put16(unsigned char* at, std::uint16_t value) {
        at[0] = static_cast<unsigned char>(value);
        at[1] = static_cast<unsigned char>(value >> 8);
    }

    // Rewrites the header in place from dataBytes. The size at byte 4 leaves out the first 8
    // bytes: 400 data bytes give 436 for a file of 444. The file position ends up behind the
    // header, so Append must seek to the end first.
    void WriteHeader() {
        constexpr std::uint32_t BYTES_PER_FRAME = CHANNELS * 2;
        unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        Put32(header + 4, 36 + dataBytes);
        Put32(header + 16, 16);
        Put16(header + 20, 1); // PCM
        Put16(header + 22, CHANNELS);
        Put32(header + 24, SAMPLE_RATE);
        Put32(header + 28, SAMPLE_RATE * BYTES_PER_FRAME);
        Put16(header + 32, BYTES_PER_FRAME);
        Put16(header + 34, 16);
        std::copy_n("data", 4, header + 36);
        Put32(header + 40, dataBytes);
        std::fseek(file, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, file);
    }

    void Append(std::span<const std::int16_t> samples) {
        if (!file || samples.empty()) return;
        std::vector<unsigned char> bytes(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) Put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
        std::fseek(file, 0, SEEK_END);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            Log::Error("Cannot write the sound output to " + path);
            // With file null, later appends do nothing; the header keeps the size of the last
            // append that succeeded.
            std::fclose(file);
            file = nullptr;
            return;
        }
        dataBytes += static_cast<std::uint32_t>(bytes.size());
        WriteHeader();
        std::fflush(file);
    }
};

SoundOutput& SoundOutput::Current() {
    Platform& platform = FrameLoop::Current().Services();
    if (!platform.sound) platform.sound = std::make_shared<SoundOutput>(FrameLoop::Current());
    return *platform.sound;
}

SoundOutput::SoundOutput(FrameLoop& loop) {
    if (const std::string path = Settings::Text("AudioOutputFile"); !path.empty()) _file = std::make_unique<WavFile>(path);
    // Hands on only the time before the current frame's span, so sound submitted for this frame
    // still finds its place in the buffer.
    _pump = loop.AddFramePump([this, &loop] { Flush(SampleAt(loop.Time() - loop.DeltaTime())); });
}

SoundOutput::~SoundOutput() = default;

std::int64_t SoundOutput::SampleAt(double seconds) { return std::llround(seconds * SAMPLE_RATE); }

void SoundOutput::Mix(std::int64_t first, std::span<const std::int16_t> samples) {
    // Both skip and offset count from _handedOn, and at most one is above zero. With _handedOn at
    // 1000, samples from 990 lose their first 10 frames, and samples from 1020 land 20 frames into
    // the buffer.
    std::int64_t skip = std::max<std::int64_t>(0, _handedOn - first) * CHANNELS;
    if (skip >= static_cast<std::int64_t>(samples.size())) return;
    const std::size_t offset = static_cast<std::size_t>(std::max<std::int64_t>(0, first - _handedOn)) * CHANNELS;
    const std::size_t count = samples.size() - static_cast<std::size_t>(skip);
    if (_pending.size() < offset + count) _pending.resize(offset + count, 0);
    for (std::size_t i = 0; i < count; ++i) _pending[offset + i] += samples[static_cast<std::size_t>(skip) + i];
}

void SoundOutput::Flush(std::int64_t end) {
    // In pieces of a second at most (the first flush covers the time before the output was made).
    while (end - _handedOn > SAMPLE_RATE) HandOn(_handedOn + SAMPLE_RATE);
    HandOn(end);
}

void SoundOutput::HandOn(std::int64_t end) {
    if (end <= _handedOn) return;
    const auto count = static_cast<std::size_t>(end - _handedOn) * CHANNELS;
    // Stretches nothing was mixed into go out as silence, which keeps the output in step with
    // engine time.
    if (_pending.size() < count) _pending.resize(count, 0);
    std::vector<std::int16_t> mixed(count);
    // Clipping waits until all sums are complete: 30000 + 10000 gives 32767, but with -20000 added
    // as well it gives 20000.
    for (std::size_t i = 0; i < count; ++i) mixed[i] = static_cast<std::int16_t>(std::clamp(_pending[i], -32768, 32767));
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(count));
    _handedOn = end;
    if (_file) _file->Append(mixed);
    if (_device) _device(mixed);
}

} // namespace Engine
