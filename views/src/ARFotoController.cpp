/*
 * Runs an augmented-reality photo view, in which a printed photo becomes a tracking target and a
 * video plays over it. One routine, started with the screen, decodes the photo on a worker, builds
 * the target, then prepares the video a frame later. From then on the tracker's found and lost
 * callbacks drive playback and the hint text, gated by a flag that the video's prepared callback
 * sets. Sharing works apart from this set-up and needs only the globally stored photo record.
 */
#include "views/ARFotoController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/ShareSheet.h"
#include "engine/Strings.h"
#include "engine/Worker.h"
#include "records/Gallery.h"
#include "services/Globals.h"

namespace TavoLark {

// The path is plain concatenation, so PersistentDataPath has to end with its own separator; the
// photo's path is built the same way. A later change of FrameName does not reach this instance.
ARFotoController::ARFotoController() : video(Globals::PersistentDataPath + Globals::FrameName) {}

void ARFotoController::Configure(Engine::ComponentSettings& settings) {
    Tracker = settings.ComponentOn<Engine::ImageTracker>("Tracker");
    TransparentVideo = settings.ComponentOn<Engine::VideoPlayer>("TransparentVideo");
    if (!Tracker) settings.RequiredObject("Tracker");
    if (!TransparentVideo) settings.RequiredObject("TransparentVideo");
    QuadVideoSurface = settings.RequiredObject("QuadVideoSurface");
    target = settings.Object("target");
    Feedback = settings.ComponentOn<FeedbackBar>("Feedback");
    Hint = settings.ComponentOn<Engine::Label>("Hint");
    // Kept because OnTargetFound overwrites the label, and OnTargetLost puts this text back.
    if (Hint) _searchHint = Hint->Text;
}

void ARFotoController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("ShareFoto", &ARFotoController::ShareFoto);
    table.Add("Back", &ARFotoController::Back);
}

void ARFotoController::Start() { StartRoutine(ActivateAR()); }

Engine::Vector3 ARFotoController::OverlayScale(int width, int height) {
    // A square photo counts as tall: 1200x1600 and 1000x1000 give a y scale of 1.33, 1600x1200
    // gives 0.75.
    return height >= width ? Engine::Vector3{1, TALL_SCALE, 1} : Engine::Vector3{1, WIDE_SCALE, 1};
}

Engine::Routine ARFotoController::ActivateAR() {
    // A target from the layout ends the routine here, before any handler is registered or the
    // video is prepared.
    if (target) co_return;
    if (!Globals::LastARFoto) throw std::logic_error("No photo to look for: no photo QR code has been read");
    // Built before the hand-over and captured by value, so the worker does not read Globals.
    const std::string photoPath = Globals::PersistentDataPath + Globals::LastARFoto->ImagePath();
    // Decoded on a worker: the camera picture goes on while the photo is read.
    std::function<std::shared_ptr<const Engine::Texture>()> decode = [photoPath] { return LoadImageAtPath(photoPath); };
    const auto photo = co_await Engine::RunOnWorker(std::move(decode));
    if (!photo) co_return;
    // Same rule as OverlayScale; keep the two in step.
    vertical = photo->Height >= photo->Width;

    target = OwnerScreen().CreateObject(TARGET_NAME);
    auto& imageTarget = target->AddComponent<Engine::ImageTarget>();
    imageTarget.Load(TARGET_NAME, photoPath, *photo->Pixels, *Tracker);
    // The target and the video are on other objects, which may outlive this one.
    const Engine::Ref<ARFotoController> self = this;
    imageTarget.AddFoundHandler([self] {
        if (self) self->OnTargetFound();
    });
    imageTarget.AddLostHandler([self] {
        if (self) self->OnTargetLost();
    });

    _audioSource = Object().AddComponent<Engine::AudioSource>();
    _audioSource->PlayOnAwake = false;
    _audioSource->Pause();

    QuadVideoSurface->SetParent(target.Get());
    QuadVideoSurface->Scale = OverlayScale(photo->Width, photo->Height);
    co_await Engine::NextFrame(); // the target is set up; the frame video in the next frame
    // The target may have gone during the frame's wait, and imageTarget, used again below, refers
    // to a component on it.
    if (!target) co_return;

    TransparentVideo->SetUrl(video);
    TransparentVideo->SetAudioOutput(_audioSource);
    // Registered before Prepare, so the completion cannot be missed.
    TransparentVideo->AddPreparedHandler([self](Engine::VideoPlayer& player) {
        if (self) self->Prepared(player);
    });
    TransparentVideo->Prepare();
    imageTarget.SetOverlay(TransparentVideo);
    co_await Engine::NextFrame();
}

void ARFotoController::Prepared(Engine::VideoPlayer&) {
    Engine::Log::Info("End reached!");
    _videoReady = true;
}

void ARFotoController::OnTargetFound() {
    Engine::Log::Info("TargetFound!");
    if (Hint) Hint->Text = Engine::Translate("Found it! Hold still");
    // The target's handlers are registered before the video is prepared, so a print can be found
    // while there is nothing to play yet.
    if (_videoReady) TransparentVideo->Play();
}

void ARFotoController::OnTargetLost() {
    Engine::Log::Info("TargetLost!");
    if (Hint) Hint->Text = _searchHint;
    if (_videoReady) TransparentVideo->Pause();
}

void ARFotoController::ShareFoto() {
    try {
        // Thrown inside the try so that a missing photo is logged and shown the same way as a
        // failed share.
        if (!Globals::LastARFoto) throw Engine::ShareError("No photo to share: no photo QR code has been read");
        Engine::ShareSheet::Current().Share(
            {{Globals::PersistentDataPath + Globals::LastARFoto->ImagePath()}, Engine::Translate("My AR Experience!"), ""});
    } catch (const std::exception& error) {
        Engine::Log::Error(error.what());
        if (Feedback) Feedback->Show(Engine::Translate("Sharing did not work: {0}", {error.what()}));
    }
}

void ARFotoController::Back() { Engine::FrameLoop::Current().LoadScreen("Home"); }

std::shared_ptr<const Engine::Texture> ARFotoController::LoadImageAtPath(const std::string& imagePath) {
    if (imagePath.empty()) throw std::invalid_argument("Parameter 'imagePath' is null or empty!");
    std::error_code error;
    // With an error code the check does not throw: a path whose status cannot be read also counts
    // as not found. This and the empty-path check stand outside the try below, so they reach the
    // caller as exceptions, while a decoding failure becomes null.
    if (!std::filesystem::exists(imagePath, error)) throw FileNotFoundError("File not found at " + imagePath);
    std::string extension = std::filesystem::path(imagePath).extension().string();
    // The unsigned char parameter matters, as tolower is undefined for negative values. "A.JPG"
    // gives ".jpg" and so 3 channels; ".png" or no extension gives 4.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const int channels = extension == ".jpg" || extension == ".jpeg" ? 3 : 4;
    try {
        return Engine::LoadTexture(imagePath, channels);
    } catch (const std::exception& failure) {
        // A photo beyond the decode budget is refused here: logged once, with its name and why.
        Engine::Log::Error("Cannot read the photo " + Engine::PrintableText(imagePath) + ": " + failure.what());
        return nullptr;
    }
}

} // namespace TavoLark
