/*
 * Plays named triggers on an animator and passes sound samples to the output. SetTrigger(), also
 * reachable through the operation table, makes the trigger's name the current clip, and Hidden()
 * follows from that clip. An AudioSource mixes submitted samples only while it is playing.
 */
#include <algorithm>

#include "engine/Animator.h"
#include "engine/Log.h"
#include "engine/Sound.h"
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
    // An empty list accepts every name. With only "open" listed, "close" is logged and neither
    // fires nor changes the clip.
    if (!_triggers.empty() && std::find(_triggers.begin(), _triggers.end(), name) == _triggers.end()) {
        Log::Warning("Animator of \"" + Object().Name() + "\": no trigger \"" + name + "\"");
        return;
    }
    _fired.push_back(name);
    _clip = name;
}

// ---- sound output ----

void AudioSource::Configure(ComponentSettings& settings) { PlayOnAwake = settings.Bool("playOnAwake", true); }

void AudioSource::DeclareOperations(OperationTable& table) {
    table.Add("Play", &AudioSource::Play);
    table.Add("Pause", &AudioSource::Pause);
}

void AudioSource::Submit(std::int64_t first, std::span<const std::int16_t> samples) {
    if (_playing) SoundOutput::Current().Mix(first, samples);
}

void AudioSource::Start() {
    if (PlayOnAwake) Play();
}

} // namespace Engine
