#pragma once

#include <functional>
#include <vector>

#include "engine/Component.h"

namespace Engine {

// A pop-up, or a side menu, shown over the screen (layout type "Dialog", on the pop-up's panel).
// While its object is shown (engine/Geometry.h) it is modal: the screen behind it is dimmed, and a
// pointer outside it reaches nothing behind it (ScreenGeometry::ControlAt, TakesPointer). With
// "CloseOnOutsideTap" a tap outside it taps its "Close" control (a side menu); without it such a
// tap does nothing. The back key taps "Close" first of all (BackKeyDispatcher below). Settings:
// "Close" (an object: the button that closes it), "CloseOnOutsideTap" (false), "Dim" (true).
class Dialog : public Component {
public:
    // The control that closes it; null when none was given.
    ScreenObject* CloseControl() const { return _close.Get(); }
    bool ClosesOnOutsideTap() const { return _closeOnOutsideTap; }
    bool Dims() const { return _dim; }

protected:
    void Configure(ComponentSettings& settings) override;

private:
    Ref<ScreenObject> _close;
    bool _closeOnOutsideTap = false;
    bool _dim = true;
};

// A component that answers the back key in its own way (the gallery's selection mode, a quit
// question). OnBack runs in the frame the key went down when no shown dialog took it; it returns
// whether it did something (the key goes no further).
class BackHandler {
public:
    virtual ~BackHandler() = default;
    virtual bool OnBack() = 0;
};

// The screen's own Back for the back key (layout type "BackKey"): setting "Controls", a list of
// buttons in order (the zoom's close, the full-size view's Back, the screen's Back); the key taps
// the first one that is shown and enabled.
class BackKey : public Component, public BackHandler {
public:
    bool OnBack() override;

protected:
    void Configure(ComponentSettings& settings) override;

private:
    std::vector<Ref<ScreenObject>> _controls;
};

// Registers "Dialog" and "BackKey".
void RegisterDialogComponents();

namespace Detail {
// The frame pump of the back key: in the frame it goes down it closes an open full-screen player
// (FullScreenPlayerControls::OnBack), or else the shown dialog on top (a tap on its "Close"), or
// else asks each BackHandler component of the screen in the screen's order until one takes it.
std::function<void()> BackKeyDispatcher();
} // namespace Detail

} // namespace Engine
