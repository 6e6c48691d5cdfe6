#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"

namespace Engine {

// The duration in seconds stored in an MP4 file's movie header (the "ftyp" box first, then
// "moov" holding "mvhd"), read from the boxes without loading the media. None when the file cannot
// be read, is not an MP4, or its header gives no duration.
std::optional<double> ReadMp4Duration(const std::filesystem::path& file);

// A sound output (layout type "AudioSource"; settings "playOnAwake", true): a video player sends a
// sound track to it, and it is heard while the output plays. There is no sound here: the output
// keeps its state for `show`.
class AudioSource : public Component {
public:
    bool PlayOnAwake = true;

    void Play() { _playing = true; }
    void Pause() { _playing = false; }
    bool IsPlaying() const { return _playing; }

    // "playing" or "paused".
    std::string State() const override { return _playing ? "playing" : "paused"; }

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;
    void Start() override;

private:
    bool _playing = false;
};

// Plays a video file in engine time (layout type "VideoPlayer"). There is no picture here: the
// player reads the file's boxes, knows its length, and plays that length of engine time.
// Settings: "url" (a file under the installation folder, or an absolute path; "" for none),
// "isLooping" (false), "playOnAwake" (true: plays from Start when it has a file).
//
// Prepare reads the file; the player reports prepared in its next Update (prepared handlers run
// then). A missing file or one that is not an MP4 is never prepared (an error is logged). Play
// prepares first when needed and starts once prepared. While playing, each Update advances the
// position by the frame's time; when the position reaches the length the end handlers run, and the
// player either starts over (looping) or stops at the end.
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

    bool IsPrepared() const { return _prepared; }
    bool IsPlaying() const { return _playing; }
    double Position() const { return _position; }
    double Length() const { return _length; }

    void AddPreparedHandler(Handler handler) { _onPrepared.push_back(std::move(handler)); }
    // "Loop point reached": each time the end is played, looping or not.
    void AddEndHandler(Handler handler) { _onEnd.push_back(std::move(handler)); }

    // "not prepared", "prepared", "playing 1.20/3.00", "paused 1.20/3.00", "ended".
    std::string State() const override;

    // Whether the player shows its picture over its object's rectangle (setting "onScreen", true);
    // off for a video shown on another surface, such as the frame video over a tracked print.
    bool OnScreen = true;
    // While prepared: the picture's place, dark, with the file's name and the time played (there is
    // no decoder of the pictures here).
    void Draw(Canvas& canvas, const Rect& rect) const override;

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;
    void Start() override;
    void Update() override;

private:
    void Raise(std::vector<Handler>& handlers);
    std::filesystem::path _url;
    Ref<AudioSource> _audioOutput;
    bool _preparing = false;   // the file was read; prepared is reported in the next Update
    bool _prepared = false;
    bool _playWanted = false;  // Play was called before the player was prepared
    bool _playing = false;
    bool _ended = false;
    double _position = 0;
    double _length = 0;
    std::vector<Handler> _onPrepared;
    std::vector<Handler> _onEnd;
};

// How the full-screen player shows its controls and fits the picture to the screen.
enum class FullScreenControls { Full, Minimal, CancelOnInput, Hidden };
enum class FullScreenScaling { AspectFit, AspectFill, Fill, None };

struct FullScreenOptions {
    std::string Background = "black";
    FullScreenControls Controls = FullScreenControls::Full;
    FullScreenScaling Scaling = FullScreenScaling::AspectFit;
};

// The platform's full-screen player: plays the video at the address ("file://" followed by a path,
// or a path) over everything and returns once it has played. Here it reads the file's length and
// logs "Full-screen player: playing PATH (LENGTH s)" with the options; a missing file or one that
// is not an MP4 is logged as an error instead. Returns whether it played.
bool PlayFullScreenMovie(const std::string& address, const FullScreenOptions& options = {});

// Registers the engine's own component types ("Animator", "AudioSource", "VideoPlayer",
// "ImageTracker", "ImageTarget" and the code components of engine/CodeEncoder.h). Called as the
// program starts in every program that links engine_layouts (engine/ui).
void RegisterEngineComponents();

} // namespace Engine
