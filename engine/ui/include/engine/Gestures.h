#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Event.h"

namespace Engine {

// A real zoom of a raw image (layout type "ZoomView", on the raw image's object): a double tap
// zooms in to "DoubleTapZoom" (2.5) about the point tapped and out again, the wheel zooms in steps
// up to "MaxZoom" (4), and a drag pans the zoomed picture, never past its edges. Terminal:
// `zoom FACTOR` (1 shows the whole picture), `pan DX DY` (reference pixels). `show` gives
// "zoom 2.50".
class ZoomView : public Component {
public:
    double Zoom() const;
    // Zooms to the factor (clamped to 1 to MaxZoom) keeping the point (screen pixels) in place.
    void ZoomAbout(double factor, double x, double y);
    void Pan(double dx, double dy);
    void Reset();
    std::string State() const override;

protected:
    void Configure(ComponentSettings& settings) override;
    void Start() override;
    void Update() override;

private:
    double _maxZoom = 4;
    double _doubleTapZoom = 2.5;
    bool _held = false;
    bool _dragged = false;
    double _lastX = 0;
    double _lastY = 0;
    double _pressX = 0;
    double _pressY = 0;
    double _lastTapTime = -1;
};

// A horizontal drag over the object (layout type "HorizontalSwipe") of at least "Fraction" (0.2)
// of its width: Swiped tells +1 for a drag to the left (the next item) and -1 for one to the
// right (the previous). Nothing while a ZoomView on the same object is zoomed in. Both take only
// presses that reach their object (no control or panel over it there).
class HorizontalSwipe : public Component {
public:
    Event<std::function<void(int)>> Swiped;

protected:
    void Configure(ComponentSettings& settings) override;
    void Update() override;

private:
    double _fraction = 0.2;
    bool _held = false;
    double _pressX = 0;
    double _pressY = 0;
};

// Registers "ZoomView" and "HorizontalSwipe".
void RegisterGestureComponents();

} // namespace Engine
