#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"
#include "views/FeedbackBar.h"
#include "engine/Routine.h"
#include "engine/VideoPlayer.h"
#include "helpers/DateTime.h"

namespace TavoLark {

class FileManager;

// The video view (screen "Video"): the trailer left by the video loading screen
// (Globals::TrailerName) loops behind the interface; the full video (Globals::VideoName) can be
// downloaded from its folder on the video server, is then recorded in the gallery and plays full
// screen; the full video (or, while it is missing, the trailer) can be saved to the album and
// shared.
//
// Settings: "BtnDownloadFullVideo", "BtnFullScreen", "PanelNetworkError", "PanelSave",
// "FondoRighe" (objects, all required); "Feedback" (a FeedbackBar telling why a save or share did
// not work; optional). The screen object carries the FileManager too.
class VideoController : public Engine::Component {
public:
    static constexpr const char* ALBUM = "Tavolark";
    static constexpr const char* NEXT_SCREEN = "Home";

    // The day a downloaded video is recorded under; tests fix it.
    std::function<Corvane::Helpers::DateTime()> Today = [] { return Corvane::Helpers::DateTime::Today(); };

    // The gallery's creation text of a day: yyyy-MM-dd.
    static std::string CreationText(const Corvane::Helpers::DateTime& day);

    void Prepared(Engine::VideoPlayer& vPlayer);
    // Aborts a download under way (its partial file goes) and opens "Home".
    void Back();
    // Starts the full download unless one is under way.
    void DownloadFullVideo();
    void PlayFullScreen();
    void SaveToGallery();
    void ShareVideo();

    bool FullVideoIsPresent() const { return _fullVideoIsPresent; }
    Engine::VideoPlayer* TrailerPlayer() const { return vPlayerTrailer.Get(); }

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

private:
    Engine::Routine DownloadFullVideoAsync();
    Engine::Routine PlayFullScreenAndWait();
    std::string MediaPath(const std::string& name) const;

    Engine::Ref<Engine::ScreenObject> BtnDownloadFullVideo;
    Engine::Ref<Engine::ScreenObject> BtnFullScreen;
    Engine::Ref<Engine::ScreenObject> PanelNetworkError;
    Engine::Ref<Engine::ScreenObject> PanelSave;
    Engine::Ref<Engine::ScreenObject> FondoRighe;
    Engine::Ref<FeedbackBar> Feedback;
    Engine::Ref<FileManager> _fileManager;
    Engine::Ref<Engine::AudioSource> _audioSourceTrailer;
    Engine::Ref<Engine::AudioSource> _audioSourceFull;
    bool _fullVideoIsPresent = false;
    bool _downloading = false; // one download at a time
    Engine::Ref<Engine::VideoPlayer> vPlayerTrailer;
};

} // namespace TavoLark
