/*
 * Turns pointer events into zooming and panning of a picture and into sideways swipes. The zoom
 * and pan are stored in the object's RawImage; the wheel, the double tap and the terminal commands
 * change them through ZoomAbout and Pan, which keep them within limits. Each component reads the
 * frame's events for itself and begins a gesture only where the press reaches its object. When
 * both sit on one object, the swipe gives way while the picture is zoomed in.
 */
#include "engine/Gestures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/Commands.h"
#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/Input.h"
#include "engine/Widgets.h"

namespace Engine {

namespace {

// How far a press may wander and still be a tap, in reference pixels; how soon a second tap makes
// a double tap, in seconds.
constexpr double TAP_SLOP = 40;
constexpr double DOUBLE_TAP_SECONDS = 0.4;
// One wheel event multiplies the zoom by this or by its inverse, so a step in and a step out
// cancel: 1.25 times 0.8 is 1.
constexpr double WHEEL_STEP = 1.25;

const Rect* ShownArea(const ScreenGeometry& geometry, const ScreenObject& object) { return geometry.Find(object); }

// The whole text must be a finite number. strtod stops at the first character it cannot read, so
// "2x" is refused, as are "nan" and a value too large for a double.
double ParseNumber(const std::string& text, const std::string& usage) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value)) throw CommandError("usage: " + usage);
    return value;
}

// Whether a press at the point reaches the object: nothing that takes or keeps the pointer (a
// control, a panel) lies over it there.
bool Reaches(const ScreenGeometry& geometry, const ScreenObject& object, double x, double y) {
    const auto& placed = geometry.Objects();
    // Goes from the topmost object down. Finding the object itself first means nothing above it
    // takes the press; a label or another object without a hold on the pointer is passed over.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (!it->Area.Contains(x, y) || !it->Clip.Contains(x, y)) continue;
        if (it->Object == &object) return true;
        const Widget* widget = WidgetOf(*it->Object);
        if (widget && (widget->BlocksPointer() || widget->Tappable())) return false;
    }
    return false;
}

} // namespace

void ZoomView::Configure(ComponentSettings& settings) {
    // The limit is raised to at least 1 before it serves as the upper bound below, because
    // std::clamp needs its lower bound not to exceed the upper one.
    _maxZoom = std::max(1.0, settings.Number("MaxZoom", 4));
    _doubleTapZoom = std::clamp(settings.Number("DoubleTapZoom", 2.5), 1.0, _maxZoom);
}

void ZoomView::Start() {
    AddCommand("zoom", "zoom FACTOR", "zooms the picture about its middle", [this](const CommandLine& command, std::ostream&) {
        if (command.Arguments.size() != 1) throw CommandError("usage: zoom FACTOR");
        const ScreenGeometry geometry(OwnerScreen());
        const Rect* area = ShownArea(geometry, Object());
        if (!area) throw CommandError("\"" + Object().Name() + "\" is not shown");
        ZoomAbout(ParseNumber(command.Arguments[0], "zoom FACTOR"), area->X + area->Width / 2, area->Y + area->Height / 2);
    });
    AddCommand("pan", "pan DX DY", "moves the zoomed picture (reference pixels)", [this](const CommandLine& command, std::ostream&) {
        if (command.Arguments.size() != 2) throw CommandError("usage: pan DX DY");
        // The command counts in reference pixels, while Pan works in screen pixels like the
        // pointer events.
        const double unit = ScreenGeometry::Unit();
        Pan(ParseNumber(command.Arguments[0], "pan DX DY") * unit, ParseNumber(command.Arguments[1], "pan DX DY") * unit);
    });
}

double ZoomView::Zoom() const {
    const auto* image = Object().GetComponent<RawImage>();
    return image ? image->Zoom : 1;
}

void ZoomView::ZoomAbout(double factor, double x, double y) {
    auto* image = Object().GetComponent<RawImage>();
    if (!image) return;
    const ScreenGeometry geometry(OwnerScreen());
    const Rect* area = ShownArea(geometry, Object());
    factor = std::clamp(factor, 1.0, _maxZoom);
    if (area) {
        // The point under (x, y) stays there: its offset from the centre grows with the zoom.
        const double centreX = area->X + area->Width / 2 + image->PanX;
        const double centreY = area->Y + area->Height / 2 + image->PanY;
        // Uses the old zoom, so image->Zoom may be set only afterwards. With the centre at 500, x
        // at 600 and a zoom from 1 to 2, grow is 2 and PanX changes by -100. The centre moves to
        // 400, and the point that was 100 to its right is now 200 to its right, still at 600.
        const double grow = factor / image->Zoom;
        image->PanX += (centreX - x) * (grow - 1);
        image->PanY += (centreY - y) * (grow - 1);
    }
    image->Zoom = factor;
    // Brings the pan within the limits of the new zoom, and back to 0 at zoom 1. Near an edge this
    // may move the point that was to stay in place.
    Pan(0, 0);
}

void ZoomView::Pan(double dx, double dy) {
    auto* image = Object().GetComponent<RawImage>();
    if (!image) return;
    const ScreenGeometry geometry(OwnerScreen());
    const Rect* area = ShownArea(geometry, Object());
    // Without a shown area, a zoom above 1 or a texture with a size there is nothing to pan over,
    // so the picture goes back to the middle. This also keeps the divisions below from dividing by
    // 0.
    if (!area || image->Zoom <= 1 || !image->RawTexture || image->RawTexture->Width <= 0 || image->RawTexture->Height <= 0) {
        image->PanX = image->PanY = 0;
        return;
    }
    // Never past the picture's edges: how far the zoomed picture reaches beyond the rectangle.
    const double fit = std::min(area->Width / image->RawTexture->Width, area->Height / image->RawTexture->Height);
    // A texture of 1000 by 500 in an area of 500 by 500 has a fit of 0.5. At zoom 2 it measures
    // 1000 by 500, so it can move 250 to either side and not at all up or down.
    const double reachX = std::max(0.0, (image->RawTexture->Width * fit * image->Zoom - area->Width) / 2);
    const double reachY = std::max(0.0, (image->RawTexture->Height * fit * image->Zoom - area->Height) / 2);
    image->PanX = std::clamp(image->PanX + dx, -reachX, reachX);
    image->PanY = std::clamp(image->PanY + dy, -reachY, reachY);
}

void ZoomView::Reset() {
    if (auto* image = Object().GetComponent<RawImage>()) {
        image->Zoom = 1;
        image->PanX = image->PanY = 0;
    }
}

std::string ZoomView::State() const {
    char text[32];
    std::snprintf(text, sizeof text, "zoom %.2f", Zoom());
    return text;
}

void ZoomView::Update() {
    const std::vector<PointerEvent> events = Input::EventsOf<PointerEvent>();
    if (events.empty()) return;
    const ScreenGeometry geometry(OwnerScreen());
    const Rect* area = ShownArea(geometry, Object());
    if (!area) return;
    const double slop = TAP_SLOP * ScreenGeometry::Unit();
    for (const PointerEvent& event : events) {
        switch (event.Action) {
        case PointerAction::Down:
            if (!area->Contains(event.X, event.Y) || !Reaches(geometry, Object(), event.X, event.Y)) break;
            _held = true;
            _dragged = false;
            _pressX = _lastX = event.X;
            _pressY = _lastY = event.Y;
            break;
        case PointerAction::Move:
            if (!_held) break;
            // Until the press leaves the slop the picture stays still, though the last point is
            // updated all the same. The picture therefore starts from the latest movement and does
            // not jump by the whole slop.
            if (std::hypot(event.X - _pressX, event.Y - _pressY) > slop) _dragged = true;
            if (_dragged) Pan(event.X - _lastX, event.Y - _lastY);
            _lastX = event.X;
            _lastY = event.Y;
            break;
        case PointerAction::Up: {
            if (!_held) break;
            _held = false;
            // The distance is checked again because the release may lie far from the press with no
            // move event between them.
            if (_dragged || std::hypot(event.X - _pressX, event.Y - _pressY) > slop) {
                Pan(event.X - _lastX, event.Y - _lastY);
                break;
            }
            const double now = Time::Now();
            // A negative _lastTapTime means no first tap is waiting. It is cleared after a double
            // tap, so of taps at 1.0, 1.3 and 1.5 seconds the second zooms and the third only
            // begins a new pair.
            if (_lastTapTime >= 0 && now - _lastTapTime <= DOUBLE_TAP_SECONDS) {
                if (Zoom() > 1) Reset(); else ZoomAbout(_doubleTapZoom, event.X, event.Y);
                _lastTapTime = -1;
            } else {
                _lastTapTime = now;
            }
            break;
        }
        case PointerAction::Scroll:
            // An event with no vertical step has to be left out, as the test below would take 0
            // for a step down and zoom out.
            if (!area->Contains(event.X, event.Y) || event.DeltaY == 0) break;
            // The wheel turned up (a negative step, as a grid scrolls back) zooms in.
            ZoomAbout(Zoom() * (event.DeltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP), event.X, event.Y);
            break;
        }
    }
}

void HorizontalSwipe::Configure(ComponentSettings& settings) {
    _fraction = std::clamp(settings.Number("Fraction", 0.2), 0.05, 1.0);
}

void HorizontalSwipe::Update() {
    const std::vector<PointerEvent> events = Input::EventsOf<PointerEvent>();
    if (events.empty()) return;
    const ScreenGeometry geometry(OwnerScreen());
    const Rect* area = ShownArea(geometry, Object());
    if (!area) return;
    for (const PointerEvent& event : events) {
        if (event.Action == PointerAction::Down && area->Contains(event.X, event.Y) &&
            Reaches(geometry, Object(), event.X, event.Y)) {
            _held = true;
            _pressX = event.X;
            _pressY = event.Y;
        } else if (event.Action == PointerAction::Up && _held) {
            // The press ends here whether or not it counts as a swipe, so a refused one leaves
            // nothing behind for the next release.
            _held = false;
            const auto* zoom = Object().GetComponent<ZoomView>();
            // While the picture is zoomed in, a sideways drag pans it and must not be reported as
            // a swipe too.
            if (zoom && zoom->Zoom() > 1) continue;
            // With a width of 1000 and a fraction of 0.2, moving 250 left and 100 down passes,
            // since 250 is at least 200 and at least twice 100. With 130 down it fails, since
            // twice 130 is 260.
            const double dx = event.X - _pressX;
            const double dy = event.Y - _pressY;
            // Mostly sideways and far enough.
            if (std::abs(dx) < area->Width * _fraction || std::abs(dx) < 2 * std::abs(dy)) continue;
            // A swipe to the left reports 1, a swipe to the right -1.
            Swiped.Notify(dx < 0 ? 1 : -1);
        }
    }
}

void RegisterGestureComponents() {
    ComponentRegistry::Add<ZoomView>("ZoomView");
    ComponentRegistry::Add<HorizontalSwipe>("HorizontalSwipe");
}

} // namespace Engine
