#include "engine/Geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/Animator.h"
#include "engine/Device.h"
#include "engine/Dialog.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Widgets.h"

namespace Engine {

namespace {

constexpr double AVERAGE_GLYPH_WIDTH = 0.56; // of the font's height, DejaVu Sans

// A plain object (no kind) fills its parent.
bool Fills(const ScreenObject& object) {
    const Widget* kind = WidgetOf(object);
    return !kind || kind->FillsParent();
}

Rect Intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.X, b.X);
    const double top = std::max(a.Y, b.Y);
    const double right = std::min(a.X + a.Width, b.X + b.Width);
    const double bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

} // namespace

int EstimatedLines(std::string_view text, double width, double size) {
    const double perLine = std::max(1.0, std::floor(width / (size * AVERAGE_GLYPH_WIDTH)));
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        // UTF-8 continuation bytes do not start a glyph.
        const auto glyphs = std::count_if(paragraph.begin(), paragraph.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        lines += std::max(1, static_cast<int>(std::ceil(static_cast<double>(glyphs) / perLine)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

ScreenGeometry::ScreenGeometry(const Screen& screen)
    : _width(Device::ScreenWidth()), _height(Device::ScreenHeight()) {
    const Rect whole{0, 0, _width, _height};
    double flowTop = MARGIN;
    for (ScreenObject* root : screen.Roots()) Place(*root, whole, whole, flowTop);
}

void ScreenGeometry::Place(ScreenObject& object, const Rect& parent, const Rect& clip, double& flowTop) {
    if (!object.ActiveSelf()) return;
    if (const auto* animator = object.GetComponent<Animator>(); animator && animator->Hidden()) return;
    Rect area;
    if (object.Width > 0 && object.Height > 0) {
        area = {parent.X + object.Position.X, parent.Y + object.Position.Y, object.Width, object.Height};
    } else if (Fills(object)) {
        area = parent;
    } else {
        const Widget::Size size = WidgetOf(object)->FlowSize(std::max(0.0, parent.Width - 2 * MARGIN), parent);
        const double left = parent.X + (parent.Width - size.Width) / 2;
        area = {left + object.Position.X, parent.Y + flowTop + object.Position.Y, size.Width, size.Height};
        flowTop += size.Height + SPACING;
    }
    // Scale shrinks or grows the rectangle about its centre; the flow keeps the unscaled size.
    if (object.Scale.X != 1 || object.Scale.Y != 1) {
        const double width = area.Width * std::max(0.0, object.Scale.X);
        const double height = area.Height * std::max(0.0, object.Scale.Y);
        area = {area.X + (area.Width - width) / 2, area.Y + (area.Height - height) / 2, width, height};
    }
    const Rect visible = Intersection(area, clip);
    if (visible.Width <= 0 || visible.Height <= 0) return;
    _index[&object] = _placed.size();
    if (object.GetComponent<Dialog>()) _topDialog = _placed.size();
    _placed.push_back({&object, area, clip});
    double childFlowTop = MARGIN;
    for (ScreenObject* child : object.Children()) Place(*child, area, visible, childFlowTop);
}

const Rect* ScreenGeometry::Find(const ScreenObject& object) const {
    const auto found = _index.find(&object);
    return found == _index.end() ? nullptr : &_placed[found->second].Area;
}

const Dialog* ScreenGeometry::TopDialog() const {
    return _topDialog == NO_DIALOG ? nullptr : _placed[_topDialog].Object->GetComponent<Dialog>();
}

bool ScreenGeometry::TakesPointer(const ScreenObject& object) const {
    if (_topDialog == NO_DIALOG) return true;
    const ScreenObject* dialog = _placed[_topDialog].Object;
    for (const ScreenObject* above = &object; above; above = above->Parent()) {
        if (above == dialog) return true;
    }
    const auto found = _index.find(&object);
    return found != _index.end() && found->second > _topDialog;
}

ScreenObject* ScreenGeometry::ControlAt(double x, double y) const {
    if (const Dialog* dialog = TopDialog()) {
        const Placed& shown = _placed[_topDialog];
        if (!shown.Area.Contains(x, y) || !shown.Clip.Contains(x, y)) {
            ScreenObject* close = dialog->ClosesOnOutsideTap() ? dialog->CloseControl() : nullptr;
            const Widget* kind = close && Find(*close) ? WidgetOf(*close) : nullptr;
            return kind && kind->Tappable() && kind->Enabled() ? close : nullptr;
        }
    }
    for (auto placed = _placed.rbegin(); placed != _placed.rend(); ++placed) {
        if (!TakesPointer(*placed->Object)) return nullptr;
        const Widget* kind = WidgetOf(*placed->Object);
        if (!kind || !placed->Area.Contains(x, y) || !placed->Clip.Contains(x, y)) continue;
        if (kind->Tappable()) return kind->Enabled() ? placed->Object : nullptr;
        if (kind->BlocksPointer()) return nullptr; // a panel hides what lies under it
    }
    return nullptr;
}

namespace Detail {

// How far the pointer may wander between press and release for a tap, in reference pixels.
constexpr double TAP_SLOP = 40;

std::function<void()> PointerTapper() {
    struct Press {
        double X = 0;
        double Y = 0;
        bool Held = false;
        bool Dragged = false; // went further than TAP_SLOP from where it was pressed
    };
    // Shared: the loop runs a copy of its pumps each frame.
    return [press = std::make_shared<Press>()] {
        for (const PointerEvent& event : Input::EventsOf<PointerEvent>()) {
            if (event.Action == PointerAction::Down) {
                *press = {event.X, event.Y, true, false};
                continue;
            }
            if (press->Held && std::hypot(event.X - press->X, event.Y - press->Y) > TAP_SLOP) press->Dragged = true;
            if (event.Action != PointerAction::Up || !press->Held) continue;
            press->Held = false;
            if (press->Dragged) continue; // a drag scrolls or swipes; it taps nothing
            FrameLoop& loop = FrameLoop::Current();
            const Screen* screen = loop.CurrentScreen();
            if (!screen) continue;
            const ScreenGeometry geometry(*screen);
            ScreenObject* pressed = geometry.ControlAt(press->X, press->Y);
            if (!pressed || pressed != geometry.ControlAt(event.X, event.Y)) continue;
            try {
                loop.Tap(*pressed);
            } catch (const std::exception& error) {
                Log::Error(error.what());
            }
        }
    };
}

} // namespace Detail
} // namespace Engine
