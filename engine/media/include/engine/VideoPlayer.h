#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"

namespace Engine {

namespace Detail {
class MediaDecoder;
} // namespace Detail

// A sound output (layout type "AudioSource"; settings "playOnAwake", true): a video player sends a
// sound track to it, and it is mixed into the engine's SoundOutput while the output plays; a paused
// output is silent.
class AudioSource : public Component {
public:
    bool PlayOnAwake = true;

    void Play() { _playing = true; }
    void Pause() { _playing = false; }
    bool IsPlaying() const { return _playing; }
    // Mixes interleaved stereo samples, starting at the sound output's sample index `first`, while
    // playing; drops them while paused.
    void Submit(std::int64_t first, std::span<const std::int16_t> samples);

    // "playing" or "paused".
    std::string State() const override { return _playing ? "playing" : "paused"; }

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;
    void Start() override;

private:
    bool _playing = false;
};

// Plays a video file (layout type "VideoPlayer"): pictures and sound decoded on a thread of its
// own, a few frames ahead; each Update presents the picture whose time has come in engine time.
// Settings: "url" (a file under the installation folder, or an absolute path; "" for none),
// "isLooping" (false), "playOnAwake" (true: plays from Start when it has a file).
//
// Prepare opens the file on the decoder's thread; the player reports prepared in the first Update
// that finds its first picture decoded (prepared handlers run then; the Update waits a short while
// for it). A missing file, one that is not a
// video, a truncated or corrupt one, an unsupported codec, a picture over 8192 pixels a side or no
// video stream: never prepared, and one error line names the file and the reason. Play prepares
// first when needed and starts once prepared. While playing, each Update advances the position by
// the frame's time; when the position reaches the length the end handlers run, and the player
// either starts over (looping) or stops at the end. The frame loop waits at most a short while for
// a picture the decoder has not made yet, then shows the last one it has.
class VideoPlayer : public Component, public Drawable {
public:
    using Handler = std::function<void(VideoPlayer& player)>;

    // Stops and forgets the preparation of the previous file.
    void SetUrl(std::filesystem::path file);
    const std::filesystem::path& Url() const { return _url; }
    bool IsLooping = false;
    // Plays from Start when it has a file; set it before the player's Start (made by code: at once).
    bool PlayOnAwake = true;

    // Sends the video's sound (one track, track 0, enabled) to the output; null (or an output
    // destroyed since) sends it nowhere.
    void SetAudioOutput(Ref<AudioSource> output) { _audioOutput = std::move(output); }
    AudioSource* AudioOutput() const { return _audioOutput.Get(); }

    void Prepare();
    void Play();
    void Pause();
    // Stops and goes back to the start (the preparation stays).
    void Stop();
    // Goes to `seconds` (clamped to the length) and shows the picture of that time; prepared only.
    void Seek(double seconds);

    bool IsPrepared() const { return _prepared; }
    bool IsPlaying() const { return _playing; }
    double Position() const { return _position; }
    double Length() const { return _length; }
    // The picture shown (RGB, the video's size); empty until prepared.
    const Image& Picture() const { return _picture; }

    void AddPreparedHandler(Handler handler) { _onPrepared.push_back(std::move(handler)); }
    // "Loop point reached": each time the end is played, looping or not.
    void AddEndHandler(Handler handler) { _onEnd.push_back(std::move(handler)); }

    // "not prepared", "prepared", "playing 1.52 / 10.00 s 640x360", "paused 1.52 / 10.00 s 640x360",
    // "ended".
    std::string State() const override;

    // Whether the player shows its picture over its object's rectangle (setting "onScreen", true);
    // off for a video shown on another surface, such as the frame video over a tracked print.
    bool OnScreen = true;
    // While prepared: the picture fitted into the rectangle (aspect kept) on black.
    void Draw(Canvas& canvas, const Rect& rect) const override;

    VideoPlayer();
    ~VideoPlayer() override;

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;
    void Start() override;
    void Update() override;

private:
    void ShowPictureAt(double time, bool waitForIt);
    void PlaySound(double from, double seconds);
    void Raise(std::vector<Handler>& handlers);
    std::filesystem::path _url;
    Ref<AudioSource> _audioOutput;
    std::unique_ptr<Detail::MediaDecoder> _decoder;
    Image _picture;
    double _timeline = 0; // the decoder's timeline: the position plus the rounds looped since the last seek
    bool _preparing = false;   // the decoder is opening the file
    bool _prepared = false;
    bool _playWanted = false;  // Play was called before the player was prepared
    bool _playing = false;
    bool _ended = false;
    double _position = 0;
    double _length = 0;
    std::vector<Handler> _onPrepared;
    std::vector<Handler> _onEnd;
};

// What opening a video file found: its length and picture size, or why it cannot be played.
struct VideoProbe {
    std::string Problem; // "" when it plays; else "no such file", "not a video file (...)", ...
    double Length = 0;
    int Width = 0;
    int Height = 0;
    bool HasSound = false;
};

// Opens the file as the player does and decodes its first picture (waits for it). Never throws for
// the file's content.
VideoProbe ProbeVideo(const std::filesystem::path& file);

// How the full-screen player shows its controls and fits the picture to the screen.
enum class FullScreenControls { Full, Minimal, CancelOnInput, Hidden };
enum class FullScreenScaling { AspectFit, AspectFill, Fill, None };

struct FullScreenOptions {
    std::string Background = "black";
    FullScreenControls Controls = FullScreenControls::Full;
    FullScreenScaling Scaling = FullScreenScaling::AspectFit;
    std::string DoneLabel = "Done"; // in the visitor's language
};

// The platform's full-screen player: plays the video at the address ("file://" followed by a path,
// or a path) over everything on the current screen, as the object "FullScreenPlayer" (a panel, so
// nothing under it takes the pointer) with a VideoPlayer and FullScreenPlayerControls; the object goes
// when the video has played or the visitor taps Done. Logs "Full-screen player: playing PATH
// (LENGTH s)" with the options; a file that cannot be played is logged as an error with the reason
// instead. Without a running screen it only checks and logs. Returns whether it plays.
bool PlayFullScreenMovie(const std::string& address, const FullScreenOptions& options = {});

// The full-screen player's face (type name "FullScreenPlayerControls"), on the object of its VideoPlayer:
// the picture fitted on black, and then a play/pause mark in the middle, a
// time bar along the bottom (a tap on it seeks there), the time played and the length beside it,
// and "Done" at the top left. A tap elsewhere plays or pauses; CancelOnInput: any tap closes;
// Minimal: Done and play/pause only; Hidden: nothing drawn, nothing taken. The object is destroyed
// when the video ends or Done is tapped.
class FullScreenPlayerControls : public Component, public Drawable {
public:
    FullScreenControls Controls = FullScreenControls::Full;
    std::string DoneLabel = "Done";

    static constexpr double BAR_HEIGHT = 36;
    static constexpr double MARGIN = 60;
    // Where the parts are, for a screen rectangle.
    static Rect TimeBar(const Rect& screen);
    static Rect DoneButton(const Rect& screen);
    static Rect PlayButton(const Rect& screen);

    // "playing 0:03 / 0:12" or "paused 0:03 / 0:12".
    std::string State() const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;
    // The back key while the player is open: it closes as Done does (with hidden controls it
    // keeps playing). Whether it took the key: always, until it is closing.
    bool OnBack();

protected:
    void Start() override;
    void Update() override;

private:
    void Close();
    Ref<VideoPlayer> _player;
    bool _closing = false;
};

// Registers the engine's own component types ("Animator", "AudioSource", "VideoPlayer",
// "ImageTracker", "ImageTarget" and the code components of engine/CodeEncoder.h). Called as the
// program starts in every program that links engine_layouts (engine/ui).
void RegisterEngineComponents();

} // namespace Engine
