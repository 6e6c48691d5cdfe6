#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "engine/Image.h"

namespace Engine::Detail {

// A decoded picture and the time it is due, in seconds of the clip's timeline (each round of a
// loop adds the clip's length; a seek starts the timeline again at its target).
struct DecodedFrame {
    double Time = 0;
    Image Picture; // RGB
};

// Decodes a video file on a thread of its own, ahead of the frame loop: it opens and checks the file
// (Status() says when it is done), then keeps a few pictures and a little sound decoded. The
// presenting side (any one thread) takes the picture whose time has come and the sound of the time
// it plays. Every queue is bounded; a slow reader holds the decoder back, never the other way.
class MediaDecoder {
public:
    static constexpr int MAX_SIDE = 8192;
    static constexpr std::size_t MAX_FRAMES = 4;

    enum class State { Opening, Ready, Failed };

    struct Options {
        bool Sound = true;     // decode the sound track too (when there is one)
        bool Looping = false;  // start over at the end
        int Threads = 0;       // the codec's threads; 0 lets it choose
        // A V4L2 device: no length, pictures timed from the first one, the oldest dropped when the
        // queue is full (a device does not wait).
        bool Device = false;
    };

    MediaDecoder(std::filesystem::path file, Options options);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    State Status() const;
    // Waits up to `wait` until the file is opened and its first picture decoded, or it failed.
    State WaitUntilOpened(std::chrono::milliseconds wait) const;
    // Why the file cannot be played (when Failed): "not a video file (...)", "no video stream" ...
    std::string Problem() const;
    // Known once Ready.
    double Length() const { return _length; }
    int Width() const { return _width; }
    int Height() const { return _height; }
    bool HasSound() const { return _hasSound; }

    void SetLooping(bool looping);
    // Restarts the timeline at `seconds` of the clip: what was decoded is dropped, the next picture
    // taken is the one showing at `seconds`.
    void Seek(double seconds);

    // Takes the newest decoded picture due at `time` (and drops the older ones). Waits up to `wait`
    // while the decoder has not yet reached `time`. None when no new picture is due.
    std::optional<DecodedFrame> TakeFrame(double time, std::chrono::milliseconds wait);
    // Fills `samples` (interleaved stereo at the sound output's rate) with the sound from `from` on,
    // waiting up to `wait` for the decoder; silence where there is none.
    void TakeSound(double from, std::span<std::int16_t> samples, std::chrono::milliseconds wait);
    // Whether the decoder has played out the file (not looping) and every picture was taken.
    bool Drained() const;

private:
    struct Codec;
    void Run();
    void Open();
    void Decode();

    const std::filesystem::path _file;
    const Options _options;
    double _length = 0;
    int _width = 0;
    int _height = 0;
    bool _hasSound = false;

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    State _state = State::Opening;
    std::string _problem;
    bool _stop = false;
    bool _looping = false;
    bool _ended = false;
    std::optional<double> _seekTo;
    std::uint64_t _serial = 0;
    std::deque<DecodedFrame> _frames;
    std::deque<std::int16_t> _sound;
    double _soundStart = 0; // the time of _sound's first sample
    std::thread _thread;
};

} // namespace Engine::Detail
