/*
 * Plays video files inside a screen object and offers a full-screen player with touch controls on
 * top of that. Prepare creates a decoder, Update waits for it to open and then, frame by frame,
 * takes sound and a picture from it, while Draw only paints the last picture taken. Two clocks run
 * side by side: _position is the place in the video and wraps when looping, _timeline is what the
 * decoder is asked for and runs on through the rounds; Seek sets both to the same value. The
 * full-screen controls drive the player through its public calls and close when it ends.
 */
#include "engine/VideoPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "MediaDecoder.h"
#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Guarded.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/ObjectKind.h"
#include "engine/Screen.h"
#include "engine/Sound.h"

namespace Engine {

namespace {

// How long a frame waits for a picture or sound the decoder has not made yet before it goes on
// with what it has.
constexpr std::chrono::milliseconds DECODER_WAIT{200};

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool IsFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

} // namespace

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::Configure(ComponentSettings& settings) {
    const std::string url = settings.Text("url");
    if (!url.empty()) {
        // A relative url is looked up in the installation folder, so it does not depend on the
        // working directory.
        const std::filesystem::path path(url);
        _url = path.is_absolute() ? path : Folders::Installation() / path;
    }
    IsLooping = settings.Bool("isLooping", false);
    PlayOnAwake = settings.Bool("playOnAwake", true);
    OnScreen = settings.Bool("onScreen", true);
}

void VideoPlayer::Draw(Canvas& canvas, const Rect& rect) const {
    if (!OnScreen || !_prepared || _picture.Empty()) return;
    canvas.FillRect(rect, Color{0, 0, 0});
    // The smaller ratio fits the whole picture in and leaves black bars: 1600x900 in an 800x800
    // rectangle gets scale 0.5, so 800x450 with 175 above and below.
    const double scale = std::min(rect.Width / _picture.Width(), rect.Height / _picture.Height());
    const double width = _picture.Width() * scale;
    const double height = _picture.Height() * scale;
    canvas.DrawImage({rect.X + (rect.Width - width) / 2, rect.Y + (rect.Height - height) / 2, width, height}, _picture);
}

void VideoPlayer::DeclareOperations(OperationTable& table) {
    table.Add("Play", &VideoPlayer::Play);
    table.Add("Pause", &VideoPlayer::Pause);
    table.Add("Stop", &VideoPlayer::Stop);
    table.Add("Prepare", &VideoPlayer::Prepare);
}

// Goes back to the unprepared state, whatever the player was doing. An earlier wish to play is
// dropped too, so Play has to be called after this, not before.
void VideoPlayer::SetUrl(std::filesystem::path file) {
    _url = std::move(file);
    _decoder.reset();
    _picture = Image();
    _preparing = _prepared = _playWanted = _playing = _ended = false;
    _position = _length = _timeline = 0;
}

// Only starts the opening; Update finds out how it went. A call while preparing or prepared
// changes nothing, and after a failure a new call tries again.
void VideoPlayer::Prepare() {
    if (_prepared || _preparing) return;
    if (!IsFile(_url)) {
        Log::Error("VideoPlayer of \"" + Object().Name() + "\" cannot prepare " + _url.string() + ": no such file");
        return;
    }
    _decoder = std::make_unique<Detail::MediaDecoder>(_url, Detail::MediaDecoder::Options{true, IsLooping, 0});
    _preparing = true;
}

// Before the video is prepared this only notes the wish and starts preparing; Update calls Play
// again once the decoder is ready.
void VideoPlayer::Play() {
    if (!_prepared) {
        _playWanted = true;
        Prepare();
        return;
    }
    if (_ended) Seek(0);
    _ended = false;
    _playing = true;
}

// Clearing _playWanted lets a pause during preparation cancel the start that was waiting for it.
void VideoPlayer::Pause() {
    _playWanted = false;
    _playing = false;
}

// Rewinds but keeps the decoder, so a later Play needs no new preparation.
void VideoPlayer::Stop() {
    _playWanted = false;
    _playing = false;
    _ended = false;
    if (_prepared) Seek(0);
}

// Works while playing or paused and leaves that as it is. Seconds outside the video are clamped to
// its ends, and before preparation the call is ignored.
void VideoPlayer::Seek(double seconds) {
    if (!_prepared) return;
    _position = _timeline = std::clamp(seconds, 0.0, _length);
    _ended = false;
    _decoder->Seek(_position);
    // Waits up to a second here, five times the usual, since a paused player takes no further
    // picture from Update.
    ShowPictureAt(_timeline, true);
}

void VideoPlayer::Start() {
    if (PlayOnAwake && !_url.empty()) Play();
}

// If no picture comes in time the previous one stays, so a slow decoder shows a held image rather
// than a blank one.
void VideoPlayer::ShowPictureAt(double time, bool waitForIt) {
    if (auto frame = _decoder->TakeFrame(time, waitForIt ? DECODER_WAIT * 5 : DECODER_WAIT)) {
        _picture = std::move(frame->Picture);
    }
}

// The decoder is read at from, a time on _timeline, while the output is addressed in engine time;
// the two differ after any pause or seek.
void VideoPlayer::PlaySound(double from, double seconds) {
    if (!_decoder->HasSound()) return;
    // The samples of this frame's span of engine time; the decoder's sound is taken even when
    // nothing hears it, so that it never holds the pictures back.
    const double now = Time::Now();
    const std::int64_t first = SoundOutput::SampleAt(now - seconds);
    // The count is the difference of two rounded positions, not a rounded duration, so rounding
    // errors do not add up from frame to frame.
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, SoundOutput::SampleAt(now) - first));
    std::vector<std::int16_t> samples(count * SoundOutput::CHANNELS);
    _decoder->TakeSound(from, samples, DECODER_WAIT);
    if (AudioSource* output = _audioOutput.Get()) output->Submit(first, samples);
}

void VideoPlayer::Update() {
    if (_preparing) {
        // A decoder that is still opening can hold the frame up for DECODER_WAIT; the next frame
        // then asks again.
        const auto status = _decoder->WaitUntilOpened(DECODER_WAIT);
        if (status == Detail::MediaDecoder::State::Opening) return;
        _preparing = false;
        if (status == Detail::MediaDecoder::State::Failed) {
            Log::Error("VideoPlayer of \"" + Object().Name() + "\" cannot prepare " + _url.string() + ": " +
                       _decoder->Problem());
            _decoder.reset();
            _playWanted = false;
            return;
        }
        // Must be set before the handlers and Play below: with it still false, Play would only
        // note the wish again.
        _prepared = true;
        _length = _decoder->Length();
        ShowPictureAt(0, true);
        // The handlers run before _playWanted is read, so one that calls Pause or Stop prevents
        // the start.
        Raise(_onPrepared);
        if (_playWanted) {
            _playWanted = false;
            Play();
        }
        return; // playing starts with the next frame
    }
    if (!_playing) return;
    if (_decoder->Status() == Detail::MediaDecoder::State::Failed) {
        Log::Error("VideoPlayer of \"" + Object().Name() + "\" stopped playing " + _url.string() + ": " +
                   _decoder->Problem());
        _playing = false;
        return;
    }
    // Passed on each frame because IsLooping may be changed while the video plays.
    _decoder->SetLooping(IsLooping);
    const double step = Time::DeltaTime();
    // Sound is taken for the span from the old _timeline to the new one, so it must come before
    // the clocks advance; the picture is the one at the end of that span.
    PlaySound(_timeline, step);
    _timeline += step;
    _position += step;
    // Added steps can fall a hair short: ten steps of 0.1 sum to 0.9999999999999999, which would
    // cost a video of 1 second an extra frame.
    constexpr double TOLERANCE = 1e-9;
    if (_position + TOLERANCE < _length) {
        ShowPictureAt(_timeline, false);
        return;
    }
    if (IsLooping) {
        // Once round per frame at most, even for a video shorter than a frame.
        const double rounds = std::floor((_position + TOLERANCE) / _length);
        // With a length of 0.5 and a position of 1.3, two rounds are taken off and 0.3 is left.
        // The max catches a position that reached the end only through TOLERANCE and would turn
        // slightly negative.
        _position = std::max(0.0, _position - rounds * _length);
    } else {
        _position = _length;
        _playing = false;
        _ended = true;
    }
    ShowPictureAt(_timeline, false);
    // Runs after each looping round as well as at the final end. It comes last because a handler
    // may stop or seek the player, which later steps here would overwrite.
    Raise(_onEnd);
}

void VideoPlayer::Raise(std::vector<Handler>& handlers) {
    const auto current = handlers; // a handler may add handlers
    for (const auto& handler : current) Detail::Guarded([&] { handler(*this); });
}

// The order of the tests matters: a player paused at 0 reads "prepared", not "paused".
std::string VideoPlayer::State() const {
    char position[96];
    std::snprintf(position, sizeof position, "%.2f / %.2f s %dx%d", _position, _length, _picture.Width(),
                  _picture.Height());
    if (_playing) return std::string("playing ") + position;
    if (_ended) return "ended";
    if (!_prepared) return "not prepared";
    if (_position > 0) return std::string("paused ") + position;
    return "prepared";
}

// Blocks the caller for up to a minute while the file opens. An empty Problem means success;
// otherwise the other fields keep their defaults.
VideoProbe ProbeVideo(const std::filesystem::path& file) {
    VideoProbe probe;
    if (!IsFile(file)) {
        probe.Problem = "no such file";
        return probe;
    }
    Detail::MediaDecoder decoder(file, {true, false, 1});
    if (decoder.WaitUntilOpened(std::chrono::minutes(1)) != Detail::MediaDecoder::State::Ready) {
        probe.Problem = decoder.Status() == Detail::MediaDecoder::State::Failed ? decoder.Problem() : "it takes too long to open";
        return probe;
    }
    probe.Length = decoder.Length();
    probe.Width = decoder.Width();
    probe.Height = decoder.Height();
    probe.HasSound = decoder.HasSound();
    return probe;
}

// True means that the video could be opened, not that it was shown: with no frame loop or no
// current screen, the call ends after the log line. The player itself runs later, through the
// screen's updates.
bool PlayFullScreenMovie(const std::string& address, const FullScreenOptions& options) {
    constexpr std::string_view FILE_SCHEME = "file://";
    const std::filesystem::path file =
        address.starts_with(FILE_SCHEME) ? address.substr(FILE_SCHEME.size()) : address;
    const VideoProbe probe = ProbeVideo(file);
    if (!probe.Problem.empty()) {
        Log::Error("Full-screen player cannot play " + file.string() + ": " + probe.Problem);
        return false;
    }
    // Both tables are indexed by the number of the enum value, so their order has to follow
    // FullScreenControls and the scaling enum.
    static constexpr const char* CONTROLS[] = {"full controls", "minimal controls", "cancel on input", "no controls"};
    static constexpr const char* SCALING[] = {"aspect fit", "aspect fill", "fill", "no scaling"};
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", probe.Length);
    Log::Info("Full-screen player: playing " + file.string() + " (" + seconds + "), " + options.Background +
              " background, " + CONTROLS[static_cast<int>(options.Controls)] + ", " +
              SCALING[static_cast<int>(options.Scaling)]);
    Screen* screen = FrameLoop::Exists() ? FrameLoop::Current().CurrentScreen() : nullptr;
    if (!screen) return true;
    ScreenObject& object = screen->CreateObject("FullScreenPlayer");
    object.Width = Device::ScreenWidth();
    object.Height = Device::ScreenHeight();
    if (auto panel = ObjectKinds::Create("panel", KindLayout{})) object.Attach(std::move(panel));
    auto& sound = object.AddComponent<AudioSource>();
    auto& player = object.AddComponent<VideoPlayer>();
    player.PlayOnAwake = false;
    // Has to come before Play, whose wish to play it would otherwise clear.
    player.SetUrl(file);
    player.SetAudioOutput(&sound);
    auto& controls = object.AddComponent<FullScreenPlayerControls>();
    controls.Controls = options.Controls;
    controls.DoneLabel = options.DoneLabel;
    player.Play();
    return true;
}

// ---- full-screen controls ----

namespace {

// Whole seconds, rounded down, with minutes that run past 59: 75.9 gives 1:15, 3600 gives 60:00,
// and a negative time 0:00.
std::string Clock(double seconds) {
    const int whole = static_cast<int>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

} // namespace

Rect FullScreenPlayerControls::TimeBar(const Rect& screen) {
    return {screen.X + MARGIN, screen.Y + screen.Height - MARGIN - 2 * BAR_HEIGHT, screen.Width - 2 * MARGIN,
            BAR_HEIGHT};
}

// Used by both Draw and Update, so the area that reacts is the area that is drawn.
Rect FullScreenPlayerControls::DoneButton(const Rect& screen) { return {screen.X + MARGIN, screen.Y + MARGIN, 240, 110}; }

// A fifth of the shorter side, centred: 1920x1080 gives a square of 216 at 852, 432. It only
// places the mark; Update does not test it.
Rect FullScreenPlayerControls::PlayButton(const Rect& screen) {
    const double side = std::min(screen.Width, screen.Height) / 5;
    return {screen.X + (screen.Width - side) / 2, screen.Y + (screen.Height - side) / 2, side, side};
}

void FullScreenPlayerControls::Start() {
    _player = GetComponent<VideoPlayer>();
    if (_player) _player->AddEndHandler([this](VideoPlayer&) { Close(); });
}

void FullScreenPlayerControls::Close() {
    // A tap, the back key and the end handler can each ask to close; only the first request stops
    // the player and destroys the object.
    if (_closing) return;
    _closing = true;
    if (_player) _player->Stop();
    OwnerScreen().Destroy(Object());
}

// With hidden controls the back key is still reported as handled but closes nothing; once closing
// has begun it is left to others.
bool FullScreenPlayerControls::OnBack() {
    if (_closing) return false;
    if (Controls != FullScreenControls::Hidden) Close();
    return true;
}

// Acts on releases only. The done button is tested first, then the time bar; a release anywhere
// else switches between playing and paused.
void FullScreenPlayerControls::Update() {
    VideoPlayer* player = _player.Get();
    if (!player || _closing || Controls == FullScreenControls::Hidden) return;
    const Rect screen{Object().Position.X, Object().Position.Y, Object().Width, Object().Height};
    for (const PointerEvent& pointer : Input::EventsOf<PointerEvent>()) {
        if (pointer.Action != PointerAction::Up) continue;
        if (Controls == FullScreenControls::CancelOnInput || DoneButton(screen).Contains(pointer.X, pointer.Y)) {
            Close();
            return;
        }
        const Rect bar = TimeBar(screen);
        const Rect reach{bar.X, bar.Y - bar.Height, bar.Width, bar.Height * 3}; // a finger's height
        if (Controls == FullScreenControls::Full && reach.Contains(pointer.X, pointer.Y) && player->IsPrepared()) {
            // A bar from 100 that is 800 wide turns a release at 300 into 0.25, so 15 s of a 60 s
            // video. The clamp keeps rounding from leaving the video.
            player->Seek(std::clamp((pointer.X - bar.X) / bar.Width, 0.0, 1.0) * player->Length());
        } else if (player->IsPlaying()) {
            player->Pause();
        } else {
            player->Play();
        }
    }
}

void FullScreenPlayerControls::Draw(Canvas& canvas, const Rect& rect) const {
    const VideoPlayer* player = _player.Get();
    if (!player || Controls == FullScreenControls::Hidden) return;
    const Color light{240, 240, 240};
    const Rect done = DoneButton(rect);
    canvas.FillRect(done, Color{0, 0, 0, 150});
    canvas.Text({done.X, done.Y + 30, done.Width, done.Height - 30}, DoneLabel, light, 44, TextAlign::Center);
    // The play mark while paused, two bars while playing, faint over the picture.
    const Rect play = PlayButton(rect);
    const Color mark{255, 255, 255, 170};
    if (player->IsPlaying()) {
        canvas.FillRect({play.X + play.Width * 0.25, play.Y + play.Height * 0.2, play.Width * 0.17, play.Height * 0.6}, mark);
        canvas.FillRect({play.X + play.Width * 0.58, play.Y + play.Height * 0.2, play.Width * 0.17, play.Height * 0.6}, mark);
    } else {
        // Draws a triangle pointing right as stacked lines: they reach 0.3 of the width at the top
        // and bottom and 0.8 in the middle. Each is 0.025 thick at a spacing of 0.02, so no gaps
        // show.
        for (double y = 0.2; y <= 0.8; y += 0.02) {
            const double reach = 0.3 + 0.5 * (1 - std::abs(y - 0.5) / 0.3);
            canvas.Line(play.X + play.Width * 0.3, play.Y + play.Height * y, play.X + play.Width * reach,
                        play.Y + play.Height * y, mark, play.Height * 0.025);
        }
    }
    if (Controls != FullScreenControls::Full) return;
    const Rect bar = TimeBar(rect);
    canvas.FillRect({bar.X, bar.Y - 2 * bar.Height, bar.Width, 4 * bar.Height}, Color{0, 0, 0, 120});
    canvas.FillRect(bar, Color{90, 90, 96});
    // The length is 0 until the video is prepared, and the test avoids dividing by it.
    const double played = player->Length() > 0 ? std::clamp(player->Position() / player->Length(), 0.0, 1.0) : 0.0;
    canvas.FillRect({bar.X, bar.Y, bar.Width * played, bar.Height}, Color{47, 111, 181});
    canvas.Text({bar.X, bar.Y - 1.6 * bar.Height, bar.Width, 1.4 * bar.Height},
                Clock(player->Position()) + " / " + Clock(player->Length()), light, 40, TextAlign::Left);
}

std::string FullScreenPlayerControls::State() const {
    const VideoPlayer* player = _player.Get();
    if (!player) return "no player";
    return std::string(player->IsPlaying() ? "playing " : "paused ") + Clock(player->Position()) + " / " +
           Clock(player->Length());
}

} // namespace Engine
