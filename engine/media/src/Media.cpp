#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "engine/Guarded.h"
#include "engine/Animator.h"
#include "engine/CodeEncoder.h"
#include "engine/Folders.h"
#include "engine/ImageTracker.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/CodeEncoder.h"
#include "engine/VideoPlayer.h"

namespace Engine {

// ---- animator ----

void Animator::Configure(ComponentSettings& settings) {
    _triggers = settings.Texts("Triggers");
    _clip = settings.Text("Clip");
    _hiddenClips = settings.Texts("HiddenClips");
}

bool Animator::Hidden() const { return std::find(_hiddenClips.begin(), _hiddenClips.end(), _clip) != _hiddenClips.end(); }

void Animator::DeclareOperations(OperationTable& table) { table.Add("SetTrigger", &Animator::SetTrigger); }

void Animator::SetTrigger(const std::string& name) {
    if (!_triggers.empty() && std::find(_triggers.begin(), _triggers.end(), name) == _triggers.end()) {
        Log::Warning("Animator of \"" + Object().Name() + "\": no trigger \"" + name + "\"");
        return;
    }
    _fired.push_back(name);
    _clip = name;
}

// ---- MP4 boxes ----

namespace {

struct Box {
    std::uint64_t start = 0;   // offset of the box
    std::uint64_t content = 0; // offset of its content
    std::uint64_t end = 0;     // offset after it
    std::array<char, 4> type{};
};

std::uint64_t BigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The box at `offset`, which must end by `limit`; none when its header is damaged.
std::optional<Box> ReadBox(std::ifstream& in, std::uint64_t offset, std::uint64_t limit) {
    if (offset + 8 > limit) return std::nullopt;
    unsigned char header[16];
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(header), 8)) return std::nullopt;
    Box box;
    box.start = offset;
    std::copy(header + 4, header + 8, box.type.begin());
    std::uint64_t size = BigEndian(header, 4);
    box.content = offset + 8;
    if (size == 1) {
        if (offset + 16 > limit || !in.read(reinterpret_cast<char*>(header + 8), 8)) return std::nullopt;
        size = BigEndian(header + 8, 8);
        box.content = offset + 16;
    } else if (size == 0) {
        size = limit - offset; // to the end of the enclosing space
    }
    if (size < box.content - offset || size > limit - offset) return std::nullopt;
    box.end = offset + size;
    return box;
}

std::optional<Box> FindBox(std::ifstream& in, std::uint64_t from, std::uint64_t limit, std::string_view type) {
    for (std::uint64_t offset = from; offset < limit;) {
        auto box = ReadBox(in, offset, limit);
        if (!box) return std::nullopt;
        if (std::string_view(box->type.data(), 4) == type) return box;
        offset = box->end;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> ReadMp4Duration(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;

    auto first = ReadBox(in, 0, size);
    if (!first || std::string_view(first->type.data(), 4) != "ftyp") return std::nullopt;
    auto moov = FindBox(in, first->end, size, "moov");
    if (!moov) return std::nullopt;
    auto mvhd = FindBox(in, moov->content, moov->end, "mvhd");
    if (!mvhd) return std::nullopt;

    unsigned char header[32];
    const std::uint64_t available = mvhd->end - mvhd->content;
    in.seekg(static_cast<std::streamoff>(mvhd->content));
    if (available < 20 || !in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(std::min<std::uint64_t>(available, 32)))) {
        return std::nullopt;
    }
    std::uint64_t timescale = 0;
    std::uint64_t duration = 0;
    if (header[0] == 0) {
        timescale = BigEndian(header + 12, 4);
        duration = BigEndian(header + 16, 4);
        if (duration == 0xFFFFFFFFu) return std::nullopt; // unknown
    } else if (header[0] == 1 && available >= 32) {
        timescale = BigEndian(header + 20, 4);
        duration = BigEndian(header + 24, 8);
        if (duration == ~std::uint64_t{0}) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (timescale == 0) return std::nullopt;
    return static_cast<double>(duration) / static_cast<double>(timescale);
}

// ---- sound output ----

void AudioSource::Configure(ComponentSettings& settings) { PlayOnAwake = settings.Bool("playOnAwake", true); }

void AudioSource::DeclareOperations(OperationTable& table) {
    table.Add("Play", &AudioSource::Play);
    table.Add("Pause", &AudioSource::Pause);
}

void AudioSource::Start() {
    if (PlayOnAwake) Play();
}

// ---- video player ----

namespace {

// Why a video file cannot be played: "no such file" or "not an MP4 file"; "" when it can.
std::string Unplayable(const std::filesystem::path& file, std::optional<double>& length) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return "no such file";
    length = ReadMp4Duration(file);
    return length ? "" : "not an MP4 file";
}

} // namespace

void VideoPlayer::Configure(ComponentSettings& settings) {
    const std::string url = settings.Text("url");
    if (!url.empty()) {
        const std::filesystem::path path(url);
        _url = path.is_absolute() ? path : Folders::Installation() / path;
    }
    IsLooping = settings.Bool("isLooping", false);
    PlayOnAwake = settings.Bool("playOnAwake", true);
    OnScreen = settings.Bool("onScreen", true);
}

void VideoPlayer::Draw(Canvas& canvas, const Rect& rect) const {
    if (!OnScreen || !_prepared || _ended) return;
    canvas.FillRect(rect, Color{24, 24, 28});
    // A play mark in the middle, the name under it, the time played along the bottom.
    const double size = std::min(rect.Width, rect.Height) / 8;
    const double centreX = rect.X + rect.Width / 2;
    const double centreY = rect.Y + rect.Height / 2;
    const Color mark{235, 235, 235, _playing ? std::uint8_t{90} : std::uint8_t{220}};
    for (double y = -size; y <= size; y += size / 12) {
        const double half = (size - std::abs(y)) * 0.9;
        canvas.Line(centreX - half * 0.6, centreY + y, centreX + half * 1.2, centreY + y, mark, size / 12);
    }
    canvas.Text({rect.X, centreY + size * 1.4, rect.Width, 60}, _url.filename().string(), Color{235, 235, 235}, 36,
                TextAlign::Center);
    if (_length > 0) {
        const Rect track{rect.X, rect.Y + rect.Height - 12, rect.Width, 12};
        canvas.FillRect(track, Color{80, 80, 86});
        canvas.FillRect({track.X, track.Y, track.Width * std::clamp(_position / _length, 0.0, 1.0), track.Height},
                        Color{47, 111, 181});
    }
}

void VideoPlayer::DeclareOperations(OperationTable& table) {
    table.Add("Play", &VideoPlayer::Play);
    table.Add("Pause", &VideoPlayer::Pause);
    table.Add("Stop", &VideoPlayer::Stop);
    table.Add("Prepare", &VideoPlayer::Prepare);
}

void VideoPlayer::SetUrl(std::filesystem::path file) {
    _url = std::move(file);
    _preparing = _prepared = _playWanted = _playing = _ended = false;
    _position = _length = 0;
}

void VideoPlayer::Prepare() {
    if (_prepared || _preparing) return;
    std::optional<double> length;
    if (const std::string problem = Unplayable(_url, length); !problem.empty()) {
        Log::Error("VideoPlayer of \"" + Object().Name() + "\" cannot prepare " + _url.string() + ": " + problem);
        return;
    }
    _length = *length;
    _preparing = true;
}

void VideoPlayer::Play() {
    if (!_prepared) {
        _playWanted = true;
        Prepare();
        return;
    }
    if (_ended) _position = 0;
    _ended = false;
    _playing = true;
}

void VideoPlayer::Pause() {
    _playWanted = false;
    _playing = false;
}

void VideoPlayer::Stop() {
    _playWanted = false;
    _playing = false;
    _ended = false;
    _position = 0;
}

void VideoPlayer::Start() {
    if (PlayOnAwake && !_url.empty()) Play();
}

void VideoPlayer::Update() {
    if (_preparing) {
        _preparing = false;
        _prepared = true;
        Raise(_onPrepared);
        if (_playWanted) {
            _playWanted = false;
            Play();
        }
        return; // playing starts with the next frame
    }
    if (!_playing) return;
    constexpr double TOLERANCE = 1e-9;
    _position += Time::DeltaTime();
    if (_position + TOLERANCE < _length) return;
    if (IsLooping) {
        // Once round per frame at most, even for a video shorter than a frame (or of no length).
        const double rounds = _length > 0 ? std::floor((_position + TOLERANCE) / _length) : 0.0;
        _position = _length > 0 ? std::max(0.0, _position - rounds * _length) : 0.0;
    } else {
        _position = _length;
        _playing = false;
        _ended = true;
    }
    Raise(_onEnd);
}

void VideoPlayer::Raise(std::vector<Handler>& handlers) {
    const auto current = handlers; // a handler may add handlers
    for (const auto& handler : current) Detail::Guarded([&] { handler(*this); });
}

std::string VideoPlayer::State() const {
    char position[64];
    std::snprintf(position, sizeof position, "%.2f/%.2f", _position, _length);
    if (_playing) return std::string("playing ") + position;
    if (_ended) return "ended";
    if (!_prepared) return "not prepared";
    if (_position > 0) return std::string("paused ") + position;
    return "prepared";
}

bool PlayFullScreenMovie(const std::string& address, const FullScreenOptions& options) {
    constexpr std::string_view FILE_SCHEME = "file://";
    const std::filesystem::path file =
        address.starts_with(FILE_SCHEME) ? address.substr(FILE_SCHEME.size()) : address;
    std::optional<double> length;
    if (const std::string problem = Unplayable(file, length); !problem.empty()) {
        Log::Error("Full-screen player cannot play " + file.string() + ": " + problem);
        return false;
    }
    static constexpr const char* CONTROLS[] = {"full controls", "minimal controls", "cancel on input", "no controls"};
    static constexpr const char* SCALING[] = {"aspect fit", "aspect fill", "fill", "no scaling"};
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", *length);
    Log::Info("Full-screen player: playing " + file.string() + " (" + seconds + "), " + options.Background +
              " background, " + CONTROLS[static_cast<int>(options.Controls)] + ", " +
              SCALING[static_cast<int>(options.Scaling)]);
    return true;
}

} // namespace Engine
