#pragma once

#include <functional>
#include <utility>

#include "engine/Component.h"
#include "views/FeedbackBar.h"
#include "engine/Device.h"
#include "engine/Widgets.h"
#include "engine/Event.h"
#include "views/GridController.h"

namespace TavoLark {

class DeleteConfirmationRequester;

// The full-size view of one photo (layout type "FullsizeImageController", on the view's panel).
// Settings, all required objects: "Image" (a raw image with a RemoteImageBehaviour), "Park",
// "Title", "Date" (labels), "DeletePanel" (carrying a DeleteConfirmationRequester), "SavePanel",
// "Zoom", "ZoomImage" (a raw image); optional: "SavedText" (SavePanel's label, which then says what
// was saved) and "Feedback" (a FeedbackBar telling why a save or share did not work). Sizes are in
// the layout's pixels.
class FullsizeImageController : public Engine::Component {
public:
    static constexpr float LONG_SIDE = 1440;
    static constexpr float ZOOM_LONG_SIDE = 2560;

    Grid::ModelPtr Model;

    // Fills the labels and loads the photo; Resizeimage follows its completion, loaded or not.
    void FillDetails();
    // Gives ZoomImage the texture of Image and sizes both by the device's orientation.
    void Resizeimage();
    void MyOrientationChangeCode(Engine::DeviceOrientation orientation);
    void Back();
    void RequestDelete();
    void SaveToGallery();
    void SharePicture();
    void ShowZoom();
    void CloseZoom();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void OnDestroy() override;

private:
    Engine::Ref<Engine::ScreenObject> Image;
    Engine::Ref<Engine::Label> Park;
    Engine::Ref<Engine::Label> Title;
    Engine::Ref<Engine::Label> Date;
    Engine::Ref<DeleteConfirmationRequester> DeletePanel;
    Engine::Ref<Engine::ScreenObject> SavePanel;
    Engine::Ref<Engine::Label> SavedText;
    Engine::Ref<FeedbackBar> Feedback;
    Engine::Ref<Engine::ScreenObject> Zoom;
    Engine::Ref<Engine::ScreenObject> ZoomImage;
    Engine::Subscription _orientationChange;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// Polls the screen size and the device orientation every CheckDelay seconds and tells of their
// changes (layout type "DeviceChange"). Unknown, face up and face down are no orientation change.
class DeviceChange : public Engine::Component {
public:
    static Engine::Event<std::function<void(ScreenSize)>> OnResolutionChange;
    static Engine::Event<std::function<void(Engine::DeviceOrientation)>> OnOrientationChange;
    static inline float CheckDelay = 0.5f;

    ScreenSize resolution;
    Engine::DeviceOrientation orientation = Engine::DeviceOrientation::Unknown;
    bool isAlive = true;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    Engine::Routine CheckForChange();
};

} // namespace TavoLark
