/*
 * Configures two components, a dialog and a list of controls for the back key, and routes a press
 * of that key. On a press, the function from BackKeyDispatcher offers the key to an active
 * full-screen player, then to the dialog on top, and only then to the active back handlers in
 * turn. The first taker ends the search. Controls are tapped through the frame loop, and only
 * while they are placed on the screen, tappable and enabled.
 */
#include "engine/Dialog.h"

#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/Guarded.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/VideoPlayer.h"
#include "engine/Widgets.h"

namespace Engine {

namespace {

// Whether the control is shown and takes a tap now.
bool CanTap(const ScreenGeometry& geometry, const ScreenObject* control) {
    if (!control || !geometry.Find(*control)) return false;
    const Widget* kind = WidgetOf(*control);
    return kind && kind->Tappable() && kind->Enabled();
}

// An exception from the tap is logged and goes no further, so it ends neither the key's handling
// nor the frame.
void TapLogged(ScreenObject& control) {
    try {
        FrameLoop::Current().Tap(control);
    } catch (const std::exception& error) {
        Log::Error(error.what());
    }
}

} // namespace

void Dialog::Configure(ComponentSettings& settings) {
    _close = settings.Object("Close");
    _closeOnOutsideTap = settings.Bool("CloseOnOutsideTap", _closeOnOutsideTap);
    _dim = settings.Bool("Dim", _dim);
}

void BackKey::Configure(ComponentSettings& settings) { _controls = settings.Objects("Controls"); }

bool BackKey::OnBack() {
    const ScreenGeometry geometry(OwnerScreen());
    // The order of the list is the priority: the first control that can be tapped takes the key.
    // With none, the key passes on to the next handler.
    for (const Ref<ScreenObject>& control : _controls) {
        if (!CanTap(geometry, control.Get())) continue;
        TapLogged(*control);
        return true;
    }
    return false;
}

void RegisterDialogComponents() {
    ComponentRegistry::Add<Dialog>("Dialog");
    ComponentRegistry::Add<BackKey>("BackKey");
}

namespace Detail {

std::function<void()> BackKeyDispatcher() {
    return [] {
        if (!Input::GetKeyDown(Key::Back)) return;
        FrameLoop& loop = FrameLoop::Current();
        Screen* screen = loop.CurrentScreen();
        if (!screen) return;
        // A copy: a handler may add or remove components.
        const std::vector<Component*> components = screen->AllComponents();
        // The full-screen player covers everything, dialogs too: it takes the key first.
        for (Component* component : components) {
            auto* player = dynamic_cast<FullScreenPlayerControls*>(component);
            if (player && component->Object().ActiveInHierarchy() && player->OnBack()) return;
        }
        const ScreenGeometry geometry(*screen);
        if (const Dialog* dialog = geometry.TopDialog()) {
            if (CanTap(geometry, dialog->CloseControl())) TapLogged(*dialog->CloseControl());
            return; // a dialog without a way to close keeps the key too
        }
        for (Component* component : components) {
            auto* handler = dynamic_cast<BackHandler*>(component);
            if (!handler || !component->Object().ActiveInHierarchy()) continue;
            // Set only once OnBack has returned, so a handler that throws does not count as having
            // taken the key.
            bool taken = false;
            Detail::Guarded([&] { taken = handler->OnBack(); });
            if (taken) return;
        }
    };
}

} // namespace Detail

} // namespace Engine
