/*
 * Shows one photo at full size with its details, lets the user delete, save, share or zoom it, and
 * polls the device for changes of screen size and orientation. Whoever opens the view sets Model
 * first and then calls FillDetails, which starts the image load; when the load ends, Resizeimage
 * fits the normal and the zoomed picture to the texture. An orientation event from the polling
 * routine runs the same fitting again. Failures while saving or sharing are logged and shown on
 * the optional feedback bar.
 */
#include "views/FullsizeImageController.h"

#include "engine/FrameLoop.h"
#include "engine/Gestures.h"
#include "engine/GridCells.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "engine/ShareSheet.h"
#include "engine/Strings.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "views/GalleryController.h"

namespace TavoLark {

// ---- the full-size view ----

void FullsizeImageController::Configure(Engine::ComponentSettings& settings) {
    Image = settings.RequiredObject("Image");
    Park = settings.RequiredComponentOn<Engine::Label>("Park");
    Title = settings.RequiredComponentOn<Engine::Label>("Title");
    Date = settings.RequiredComponentOn<Engine::Label>("Date");
    DeletePanel = settings.ComponentOn<DeleteConfirmationRequester>("DeletePanel");
    if (!DeletePanel) throw Engine::LayoutError("FullsizeImageController: the setting \"DeletePanel\" is required");
    SavePanel = settings.RequiredObject("SavePanel");
    SavedText = settings.ComponentOn<Engine::Label>("SavedText");
    Feedback = settings.ComponentOn<FeedbackBar>("Feedback");
    Zoom = settings.RequiredObject("Zoom");
    ZoomImage = settings.RequiredObject("ZoomImage");
    // Checked once here, because FillDetails uses the component without testing it for null.
    if (!Image->GetComponent<Engine::RemoteImageBehaviour>()) {
        throw Engine::LayoutError("FullsizeImageController: \"" + Image->Name() + "\" has no RemoteImageBehaviour");
    }
}

void FullsizeImageController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("Back", &FullsizeImageController::Back);
    table.Add("RequestDelete", &FullsizeImageController::RequestDelete);
    table.Add("SaveToGallery", &FullsizeImageController::SaveToGallery);
    table.Add("SharePicture", &FullsizeImageController::SharePicture);
    table.Add("ShowZoom", &FullsizeImageController::ShowZoom);
    table.Add("CloseZoom", &FullsizeImageController::CloseZoom);
}

void FullsizeImageController::Start() {
    _orientationChange =
        DeviceChange::OnOrientationChange.Add([this](Engine::DeviceOrientation orientation) { MyOrientationChangeCode(orientation); });
}

void FullsizeImageController::OnDestroy() {
    _orientationChange.Reset();
}

void FullsizeImageController::FillDetails() {
    if (!Model) return;
    Park->Text = Model->park;
    Title->Text = Model->code;
    Date->Text = Model->creation;
    // The load can end after this view is gone, so the callback holds a Ref and tests it. Both
    // result flags are ignored: Resizeimage looks at the texture itself.
    Image->GetComponent<Engine::RemoteImageBehaviour>()->Load(Model->imageURL, true, [self = Engine::Ref<FullsizeImageController>(this)](bool, bool) {
        if (self) self->Resizeimage();
    });
}

void FullsizeImageController::Resizeimage() {
    // Both pictures share one texture. It is handed to the zoomed picture even when null, so that
    // picture does not keep the photo before; the fitting then stops, as it divides by the
    // texture's sides.
    const auto* shown = Image->GetComponent<Engine::RawImage>();
    const std::shared_ptr<const Engine::Texture> texture = shown ? shown->RawTexture : nullptr;
    if (auto* zoomed = ZoomImage->GetComponent<Engine::RawImage>()) zoomed->RawTexture = texture;
    if (auto* zoom = Image->GetComponent<Engine::ZoomView>()) zoom->Reset(); // a new photo shows whole
    if (!texture || texture->Width <= 0 || texture->Height <= 0) return;
    const auto W = static_cast<float>(texture->Width);
    const auto H = static_cast<float>(texture->Height);
    const Engine::DeviceOrientation orientation = Engine::Device::Orientation();
    if (orientation == Engine::DeviceOrientation::LandscapeLeft || orientation == Engine::DeviceOrientation::LandscapeRight) {
        // Held sideways, only the zoomed picture changes: its height is LONG_SIDE, and a 4000 by
        // 3000 photo gets a width of 4/3 LONG_SIDE.
        ZoomImage->Width = W * LONG_SIDE / H;
        ZoomImage->Height = LONG_SIDE;
        return;
    }
    if (W > H) {
        // A wide photo is bound by its width: 4000 by 3000 gives LONG_SIDE by 0.75 LONG_SIDE for
        // both pictures.
        Image->Width = ZoomImage->Width = LONG_SIDE;
        Image->Height = ZoomImage->Height = H * LONG_SIDE / W;
        return;
    }
    Image->Width = W * LONG_SIDE / H;
    Image->Height = LONG_SIDE;
    // For a tall or square photo the zoomed picture tries the height ZOOM_LONG_SIDE, and Z is the
    // width that follows. When Z exceeds LONG_SIDE the width is cut to that and the height follows
    // from it, so the proportions hold either way.
    const float Z = W * ZOOM_LONG_SIDE / H;
    if (Z > LONG_SIDE) {
        ZoomImage->Width = LONG_SIDE;
        ZoomImage->Height = H * LONG_SIDE / W;
    } else {
        ZoomImage->Width = Z;
        ZoomImage->Height = ZOOM_LONG_SIDE;
    }
}

void FullsizeImageController::MyOrientationChangeCode(Engine::DeviceOrientation) { Resizeimage(); }

void FullsizeImageController::Back() {
    Object().SetActive(false);
    DeletePanel->CancelDelete();
    SavePanel->SetActive(false);
}

void FullsizeImageController::RequestDelete() {
    // The panel deletes its own Model, so it must get the photo now shown before it opens.
    DeletePanel->Model = Model;
    DeletePanel->RequestDeleteAuth();
}

void FullsizeImageController::SaveToGallery() {
    if (!Model) return;
    try {
        Engine::PhotoAlbum::Current().SaveImage(Model->MediaFile(), Grid::GridController::ALBUM, Model->code + ".jpg");
        // Marked only after SaveImage returns: when that throws, the photo is not noted as being
        // in the album.
        Ledger::MarkInAlbum(Corvane::Tabula::Data::ActiveDB::Db, Ledger::MediaFileName(Model->code));
        if (SavedText) SavedText->Text = Grid::SavedToAlbum(1, 0);
        SavePanel->SetActive(true);
    } catch (const std::exception& error) {
        Engine::Log::Info(error.what());
        if (Feedback) Feedback->Show(Engine::Translate("The photo was not saved: {0}", {error.what()}));
    }
}

void FullsizeImageController::SharePicture() {
    if (!Model) return;
    try {
        Engine::ShareRequest request;
        request.Files.push_back(Model->MediaFile());
        request.Subject = Model->code;
        Engine::ShareSheet::Current().Share(request);
    } catch (const std::exception& error) {
        Engine::Log::Info(error.what());
        if (Feedback) Feedback->Show(Engine::Translate("Sharing did not work: {0}", {error.what()}));
    }
}

void FullsizeImageController::ShowZoom() {
    Engine::Device::SetAutorotateToLandscapeLeft(true);
    Engine::Device::SetAutorotateToLandscapeRight(true);
    Engine::Device::SetAutorotateToPortrait(true);
    Engine::Device::SetScreenOrientation(Engine::ScreenOrientation::AutoRotation);
    Zoom->SetActive(true);
}

void FullsizeImageController::CloseZoom() {
    Engine::Device::SetScreenOrientation(Engine::ScreenOrientation::Portrait);
    Engine::Device::SetAutorotateToLandscapeLeft(false);
    Engine::Device::SetAutorotateToLandscapeRight(false);
    Engine::Device::SetAutorotateToPortrait(false);
    // Reset here so that the next ShowZoom does not open at the old magnification.
    if (auto* zoom = ZoomImage->GetComponent<Engine::ZoomView>()) zoom->Reset();
    Zoom->SetActive(false);
}

// ---- the device watcher ----

Engine::Event<std::function<void(ScreenSize)>> DeviceChange::OnResolutionChange;
Engine::Event<std::function<void(Engine::DeviceOrientation)>> DeviceChange::OnOrientationChange;

void DeviceChange::Start() { StartRoutine(CheckForChange()); }

void DeviceChange::OnDestroy() { isAlive = false; }

Engine::Routine DeviceChange::CheckForChange() {
    // The first readings are only stored, so starting the watcher does not itself count as a
    // change.
    resolution = {Engine::Device::ScreenWidth(), Engine::Device::ScreenHeight()};
    orientation = Engine::Device::Orientation();
    while (true) {
        // Tested after each wait, since OnDestroy only clears the flag.
        if (!isAlive) co_return;
        const ScreenSize now{Engine::Device::ScreenWidth(), Engine::Device::ScreenHeight()};
        if (now != resolution) {
            resolution = now;
            OnResolutionChange.Notify(now);
        }
        const Engine::DeviceOrientation current = Engine::Device::Orientation();
        const bool flatOrUnknown = current == Engine::DeviceOrientation::Unknown ||
                                   current == Engine::DeviceOrientation::FaceUp ||
                                   current == Engine::DeviceOrientation::FaceDown;
        // Flat or unknown readings are skipped and not stored: Portrait, FaceUp, Portrait sends
        // nothing, while Portrait, FaceUp, LandscapeLeft sends one event.
        if (!flatOrUnknown && current != orientation) {
            orientation = current;
            OnOrientationChange.Notify(current);
        }
        co_await Engine::WaitSeconds(CheckDelay);
    }
}

} // namespace TavoLark
