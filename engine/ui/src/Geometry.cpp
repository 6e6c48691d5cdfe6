/*
 * Turns a screen's object tree into rectangles in screen pixels and tells which control lies at a
 * point. The constructor walks the tree depth first and Place appends each object with a visible
 * part to _placed, so a later entry lies over an earlier one; _index and _topDialog hold positions
 * in that list. The list is a snapshot: after a change to the tree a new ScreenGeometry is needed.
 * AreaOf works out a single rectangle from the object's parents, without the list. PointerTapper
 * uses the lookup to turn a press and its release into a tap.
 */
#include "engine/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/Animator.h"
#include "engine/Device.h"
#include "engine/Dialog.h"
#include "engine/FrameLoop.h"
#include "engine/GridCells.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Widgets.h"

namespace Engine {

namespace {

// A plain object (no kind) fills its parent.
bool Fills(const ScreenObject& object) {
    const Widget* kind = WidgetOf(object);
    return !kind || kind->FillsParent();
}

// Rectangles that do not meet give a width or height of 0, never a negative one; Place relies on
// this to drop what is wholly clipped away.
Rect Intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.X, b.X);
    const double top = std::max(a.Y, b.Y);
    const double right = std::min(a.X + a.Width, b.X + b.Width);
    const double bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// The rectangle scaled about the centre of `about`.
Rect Scaled(const Rect& rect, const Vector3& scale, const Rect& about) {
    if (scale.X == 1 && scale.Y == 1) return rect;
    // A negative scale counts as 0, so the rectangle collapses instead of turning over. For
    // example, X 0 and width 100 scaled by 0.5 about its own centre, 50, gives X 25 and width 50.
    const double sx = std::max(0.0, scale.X);
    const double sy = std::max(0.0, scale.Y);
    const double cx = about.X + about.Width / 2;
    const double cy = about.Y + about.Height / 2;
    return {cx + (rect.X - cx) * sx, cy + (rect.Y - cy) * sy, rect.Width * sx, rect.Height * sy};
}

} // namespace

// Each inset is limited to a quarter of the height, so at least half the screen is left whatever
// the settings say. With a height of 2000 and a unit of 1, a top inset of 900 becomes 500.
Rect ScreenGeometry::SafeArea() {
    const double unit = Unit();
    const double top = std::max(0.0, Settings::Number("SafeAreaTop", 0)) * unit;
    const double bottom = std::max(0.0, Settings::Number("SafeAreaBottom", 0)) * unit;
    const double height = Device::ScreenHeight();
    return {0, std::min(top, height / 4), static_cast<double>(Device::ScreenWidth()),
            std::max(0.0, height - std::min(top, height / 4) - std::min(bottom, height / 4))};
}

namespace {

// One axis of an object's place in its parent: its start and length, when the layout fixes them.
struct Span {
    double Start = 0;
    double Length = 0;
};

// A fraction is taken of the parent's side, any other value is in reference pixels: 0.5 of a side
// of 1000 is 500, while 40 at a unit of 2 is 80.
double Resolve(const Length& length, double side, double unit) { return length.Fraction ? length.Value * side : length.Value * unit; }

// Two edges fix the length and any size is ignored; otherwise a size is needed, and without one
// the axis stays open (nullopt). Then the far edge wins over centring, and centring over the near
// edge. In a parent from 0 to 1000 at unit 1, a size of 200 starts at 750 with a far edge of 50,
// at 400 when centred, at 50 with a near edge of 50, and at 0 with none of them.
std::optional<Span> PlaceOnAxis(const std::optional<Length>& near, const std::optional<Length>& far,
                                std::optional<Length> size, double pixels, bool centred, double shift,
                                double parentStart, double parentLength, double unit) {
    // The object's own pixel size counts only where the anchors give no size; 0 means it has none.
    if (!size && pixels > 0) size = Length{pixels, false};
    const double offset = shift * unit;
    if (near && far) {
        const double start = parentStart + Resolve(*near, parentLength, unit);
        const double end = parentStart + parentLength - Resolve(*far, parentLength, unit);
        return Span{start + offset, std::max(0.0, end - start)};
    }
    if (!size) return std::nullopt;
    const double length = std::max(0.0, Resolve(*size, parentLength, unit));
    if (far) return Span{parentStart + parentLength - Resolve(*far, parentLength, unit) - length + offset, length};
    if (centred) return Span{parentStart + (parentLength - length) / 2 + offset, length};
    return Span{parentStart + (near ? Resolve(*near, parentLength, unit) : 0) + offset, length};
}

// The largest sizes and the kept shape, each shrinking the rectangle about its centre.
Rect Constrained(Rect area, const Anchors& anchors, double unit) {
    const auto shrink = [&](double width, double height) {
        area = {area.X + (area.Width - width) / 2, area.Y + (area.Height - height) / 2, width, height};
    };
    // The limits come before the shape. The shape step only shrinks too, so its result still
    // respects both limits.
    if (anchors.MaxWidth > 0 && area.Width > anchors.MaxWidth * unit) shrink(anchors.MaxWidth * unit, area.Height);
    if (anchors.MaxHeight > 0 && area.Height > anchors.MaxHeight * unit) shrink(area.Width, anchors.MaxHeight * unit);
    // Cuts the side that is too long for the shape. An area of 1600 by 900 with an Aspect of 1 has
    // a ratio of about 1.78, so it becomes 900 by 900 and moves 350 to the right.
    if (anchors.Aspect > 0 && area.Height > 0) {
        if (area.Width / area.Height > anchors.Aspect) {
            shrink(area.Height * anchors.Aspect, area.Height);
        } else {
            shrink(area.Width, area.Width / anchors.Aspect);
        }
    }
    return area;
}

// Whether the screen is wide: at least 3 wide for 4 high (then objects take their "wide" anchors).
bool WideScreen() { return Device::ScreenWidth() * 4 >= Device::ScreenHeight() * 3; }

} // namespace

// The height of what flows in an object of that width: its margins and its flowing children.
static double FlowHeight(const ScreenObject& object, double width, double unit) {
    // Two flowing children 100 and 60 pixels high give 160 plus two margins and one spacing, the
    // margins and the spacing each times the unit. With no flowing child only the margins remain.
    const double inner = std::max(0.0, width - 2 * ScreenGeometry::MARGIN * unit);
    double height = 2 * ScreenGeometry::MARGIN * unit;
    int flowing = 0;
    for (const ScreenObject* child : object.Children()) {
        // The parent's height is what is being worked out, so the anchors are tried against a
        // height of 0; only whether they fix a place matters here. Fills is true for an object
        // without a widget, so WidgetOf below cannot give null.
        if (!child->ActiveSelf() || Fills(*child) || ScreenGeometry::Anchored(*child, {0, 0, width, 0})) continue;
        height += WidgetOf(*child)->FlowSize(inner, {0, 0, width, 0}).Height;
        ++flowing;
    }
    return height + std::max(0, flowing - 1) * ScreenGeometry::SPACING * unit;
}

// Gives a rectangle only when both axes are fixed. Otherwise the caller decides: Place lets the
// object fill its parent or flow, AreaOf spans the open axis.
std::optional<Rect> ScreenGeometry::Anchored(const ScreenObject& object, const Rect& parent) {
    const bool wide = object.WideAnchoring && WideScreen();
    const Anchors& anchors = wide ? *object.WideAnchoring : object.Anchoring;
    // The wide anchors replace the normal ones as a whole: the object's own Width and Height are
    // passed as 0, which PlaceOnAxis takes as not given.
    const double pixelWidth = wide ? 0 : object.Width;
    const double pixelHeight = wide ? 0 : object.Height;
    const double unit = Unit();
    const auto horizontal = PlaceOnAxis(anchors.Left, anchors.Right, anchors.Width, pixelWidth, anchors.CenterX,
                                        object.Position.X, parent.X, parent.Width, unit);
    std::optional<Length> height = anchors.Height;
    // The horizontal axis has to be placed first, because the height of the flow depends on the
    // width. MaxWidth is applied here already, since Constrained cuts the width only afterwards
    // and the flow would be measured too wide. The division by unit makes up for Resolve
    // multiplying by it again.
    if (anchors.FitHeight && horizontal) {
        const double width = anchors.MaxWidth > 0 ? std::min(horizontal->Length, anchors.MaxWidth * unit) : horizontal->Length;
        height = Length{FlowHeight(object, width, unit) / unit, false};
    }
    const auto vertical = PlaceOnAxis(anchors.Top, anchors.Bottom, height, pixelHeight, anchors.CenterY,
                                      object.Position.Y, parent.Y, parent.Height, unit);
    if (!horizontal || !vertical) return std::nullopt;
    return Constrained({horizontal->Start, vertical->Start, horizontal->Length, vertical->Length}, anchors, unit);
}

// Climbs to the root and works back down, so it also answers for an object that is hidden or
// clipped away. Scale, clipping and the place in a flow are left out: an object that would flow
// gets its parent's span on each open axis.
Rect ScreenGeometry::AreaOf(const ScreenObject& object) {
    const ScreenObject* parent = object.Parent();
    Rect within = parent ? AreaOf(*parent) : Rect{0, 0, static_cast<double>(Device::ScreenWidth()),
                                                    static_cast<double>(Device::ScreenHeight())};
    // Only the children of a root that covers the screen are moved into the safe area. The root
    // keeps the whole screen, and deeper objects follow their parent.
    if (parent && !parent->Parent() && CoversScreen(within)) within = SafeArea();
    if (const std::optional<Rect> anchored = Anchored(object, within)) return *anchored;
    // An axis the layout leaves open spans the parent's.
    const bool wide = object.WideAnchoring && WideScreen();
    const Anchors& anchors = wide ? *object.WideAnchoring : object.Anchoring;
    const double unit = Unit();
    const auto horizontal = PlaceOnAxis(anchors.Left, anchors.Right, anchors.Width, wide ? 0 : object.Width, anchors.CenterX,
                                        object.Position.X, within.X, within.Width, unit);
    const auto vertical = PlaceOnAxis(anchors.Top, anchors.Bottom, anchors.Height, wide ? 0 : object.Height, anchors.CenterY,
                                      object.Position.Y, within.Y, within.Height, unit);
    return {horizontal ? horizontal->Start : within.X, vertical ? vertical->Start : within.Y,
            horizontal ? horizontal->Length : within.Width, vertical ? vertical->Length : within.Height};
}

bool ScreenGeometry::CoversScreen(const Rect& area) {
    return area.X <= 0 && area.Y <= 0 && area.X + area.Width >= Device::ScreenWidth() &&
           area.Y + area.Height >= Device::ScreenHeight();
}

ScreenGeometry::ScreenGeometry(const Screen& screen)
    : _width(Device::ScreenWidth()), _height(Device::ScreenHeight()), _unit(Unit()) {
    const Rect whole{0, 0, _width, _height};
    // One running height is shared by all the roots, so those that flow are stacked one below the
    // other.
    double flowTop = MARGIN * _unit;
    for (ScreenObject* root : screen.Roots()) Place(*root, whole, whole, flowTop, true);
}

// An object that returns early here, being inactive, hidden by its animator or without a visible
// part, is not recorded and its children are not visited. Find then gives null for the whole
// branch.
void ScreenGeometry::Place(ScreenObject& object, const Rect& parent, const Rect& clip, double& flowTop, bool root) {
    if (!object.ActiveSelf()) return;
    if (const auto* animator = object.GetComponent<Animator>(); animator && animator->Hidden()) return;
    Rect area;
    if (const std::optional<Rect> anchored = Anchored(object, parent)) {
        area = *anchored;
    } else if (Fills(object)) {
        area = parent;
    } else {
        // Fills was false, so the object has a widget. The flow leaves a margin on both sides and
        // centres the object across the parent.
        const Widget::Size size = WidgetOf(object)->FlowSize(std::max(0.0, parent.Width - 2 * MARGIN * _unit), parent);
        const double left = parent.X + (parent.Width - size.Width) / 2;
        // flowTop counts from the parent's top. Position moves only this object; what follows in
        // the flow stays where it was.
        area = {left + object.Position.X * _unit, parent.Y + flowTop + object.Position.Y * _unit, size.Width, size.Height};
        flowTop += size.Height + SPACING * _unit;
    }
    // Visibility is judged by the scaled rectangle, so an object scaled to 0 is dropped with its
    // children.
    const Rect visible = Intersection(Scaled(area, object.Scale, area), clip);
    if (visible.Width <= 0 || visible.Height <= 0) return;
    // The position is kept as a number because the children append to the same vector, which may
    // move its elements.
    const std::size_t first = _placed.size();
    _index[&object] = first;
    // A later dialog overwrites an earlier one, so the last one placed is the dialog on top.
    if (object.GetComponent<Dialog>()) _topDialog = first;
    _placed.push_back({&object, area, clip});
    // What lies on a screen-wide object at the top keeps out of the safe-area insets.
    const Rect inner = root && CoversScreen(area) ? Intersection(area, SafeArea()) : area;
    // Each object starts a flow of its own below its top margin; the parent's running height is
    // not touched by the children.
    double childFlowTop = MARGIN * _unit;
    for (ScreenObject* child : object.Children()) Place(*child, inner, Intersection(area, clip), childFlowTop, false);
    // Scale (a ticked cell's 0.8) shrinks or grows the object with all on it about its centre;
    // the flow keeps the unscaled size.
    if (object.Scale.X == 1 && object.Scale.Y == 1) return;
    const Rect about = area;
    _placed[first].Area = Scaled(area, object.Scale, about);
    // The recursion has just returned, so the entries after first are exactly this object's
    // descendants. Scales multiply through the levels: a child scaled by 0.5 on an object scaled
    // by 0.8 ends at 0.4 of its size. The object's own clip stays as it is, because it comes from
    // the parent, which this scale does not change.
    for (std::size_t i = first + 1; i < _placed.size(); ++i) {
        _placed[i].Area = Scaled(_placed[i].Area, object.Scale, about);
        _placed[i].Clip = Intersection(Scaled(_placed[i].Clip, object.Scale, about), visible);
    }
}

// The pointer leads into this geometry's list, so it must not outlive the geometry. The rectangle
// is the scaled one, not cut by the clip.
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
    // With a dialog open, the dialog itself and whatever lies below it in the tree still take the
    // pointer.
    for (const ScreenObject* above = &object; above; above = above->Parent()) {
        if (above == dialog) return true;
    }
    // An object outside the dialog's branch takes the pointer only if it was placed later, which
    // means it lies over the dialog. One that is not placed at all does not.
    const auto found = _index.find(&object);
    return found != _index.end() && found->second > _topDialog;
}

// Searches from the topmost entry down. The point must be inside both the rectangle and its clip,
// so the part of a control that is scrolled out of its parent cannot be hit.
ScreenObject* ScreenGeometry::ControlAt(double x, double y) const {
    for (std::size_t at = _placed.size(); at-- > 0;) {
        const Placed& placed = _placed[at];
        const bool here = placed.Area.Contains(x, y) && placed.Clip.Contains(x, y);
        if (at == _topDialog && !here) {
            // Outside the dialog on top, after what is drawn over it: nothing behind it.
            const Dialog* dialog = placed.Object->GetComponent<Dialog>();
            ScreenObject* close = dialog->ClosesOnOutsideTap() ? dialog->CloseControl() : nullptr;
            const Widget* kind = close && Find(*close) ? WidgetOf(*close) : nullptr;
            return kind && kind->Tappable() && kind->Enabled() ? close : nullptr;
        }
        // Reached when the point is on the dialog but nothing there took it: the objects placed
        // before the dialog are not tried.
        if (_topDialog != NO_DIALOG && at < _topDialog) return nullptr;
        const Widget* kind = WidgetOf(*placed.Object);
        if (!kind || !here) continue;
        // A disabled control still hides what lies under it: the search ends with nothing instead
        // of going on to the next control.
        if (kind->Tappable()) return kind->Enabled() ? placed.Object : nullptr;
        if (kind->BlocksPointer()) return nullptr; // a panel hides what lies under it
    }
    return nullptr;
}

namespace Detail {

// How far the pointer may wander between press and release for a tap, in reference pixels.
constexpr double TAP_SLOP = 40;

namespace {

// The shortest long press a press at the point starts (LongClickableComponent reads the press
// on its own rectangle, whatever control lies over it); infinite for none.
double LongPressTime(const ScreenGeometry& geometry, double x, double y) {
    double shortest = std::numeric_limits<double>::infinity();
    for (const ScreenGeometry::Placed& placed : geometry.Objects()) {
        const auto* detector = placed.Object->GetComponent<LongClickableComponent>();
        if (!detector || !placed.Area.Contains(x, y) || !geometry.TakesPointer(*placed.Object)) continue;
        // The tolerance makes the limit a little shorter than the detector's duration, so a press
        // the detector counts as long despite rounded frame times does not also end in a tap.
        shortest = std::min(shortest, detector->Duration - LongClickableComponent::HELD_TOLERANCE);
    }
    return shortest;
}

} // namespace

// Keeps one press across frames. A release taps only if the pointer stayed within TAP_SLOP, the
// press was shorter than a long press, and the same control lies under both points.
std::function<void()> PointerTapper() {
    struct Press {
        double X = 0;
        double Y = 0;
        bool Held = false;
        bool Dragged = false; // went further than TAP_SLOP from where it was pressed
        double At = 0;
        // Held this long, the press was a long press where it began: its release taps nothing.
        double LongPressAfter = std::numeric_limits<double>::infinity();
    };
    // Shared: the loop runs a copy of its pumps each frame.
    return [press = std::make_shared<Press>()] {
        for (const PointerEvent& event : Input::EventsOf<PointerEvent>()) {
            FrameLoop& loop = FrameLoop::Current();
            const Screen* screen = loop.CurrentScreen();
            if (event.Action == PointerAction::Down) {
                *press = {event.X, event.Y, true, false, loop.Time()};
                // Worked out at the press, from the layout of that moment. With no screen or no
                // detector under the point it stays infinite, and the length of the press does not
                // matter.
                if (screen) press->LongPressAfter = LongPressTime(ScreenGeometry(*screen), event.X, event.Y);
                continue;
            }
            // Once set, this stays set until the next press, so a pointer that wanders off and
            // comes back still taps nothing.
            if (press->Held && std::hypot(event.X - press->X, event.Y - press->Y) > TAP_SLOP) press->Dragged = true;
            if (event.Action != PointerAction::Up || !press->Held) continue;
            press->Held = false;
            if (press->Dragged) continue; // a drag scrolls or swipes; it taps nothing
            if (loop.Time() - press->At >= press->LongPressAfter) continue;
            if (!screen) continue;
            // Built anew at the release, since the layout may have changed while the pointer was
            // held. The control must be the one under the press and under the release in this
            // newer layout.
            const ScreenGeometry geometry(*screen);
            ScreenObject* pressed = geometry.ControlAt(press->X, press->Y);
            if (!pressed || pressed != geometry.ControlAt(event.X, event.Y)) continue;
            // Caught for each event, so a tap that fails does not keep the remaining events from
            // being handled.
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
