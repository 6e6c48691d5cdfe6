#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Screen.h"

namespace Engine {

// Where the active objects of a screen are, in reference pixels of the device's screen
// (Device::ScreenWidth x ScreenHeight: portrait, or the two swapped in landscape).
//
// The rules, applied from the top of the tree down:
// - The top-level objects lie in the whole screen; every other object in its parent's rectangle.
// - Placed: an object with a "width" and a "height" above 0 has the rectangle of that size whose
//   top-left corner is "x", "y" from its parent's top-left corner.
// - Filling: a panel or a plain object without a size fills its parent.
// - Flowing: every other object without a size is stacked top to bottom in its parent, MARGIN from
//   the parent's edges and SPACING apart, as wide as the parent less its margins, its height by its
//   kind (Widget::FlowSize), centred across the parent: a label as many lines as its text needs at LABEL_TEXT_SIZE, a button BUTTON_HEIGHT, a
//   check box CHECKBOX_HEIGHT, an image (a loading circle) IMAGE_SIZE square, a raw image its
//   texture's shape at that width (at most half the parent's height; RAW_IMAGE_SIZE square without
//   a texture). "x" and "y" then shift it from its place in the flow.
// - Inactive objects, objects whose Animator shows a hidden clip, objects wholly outside their
//   parent (a pager's other pages), and what is under them take no place.
// - Scale (a ticked cell's 0.8) shrinks or grows the rectangle about its centre.
// - An object is drawn clipped to its parent's rectangle (and so to every rectangle above it).
// Later objects are drawn over earlier ones and take the pointer first; a panel or a control
// keeps the pointer from what lies under it. A shown Dialog (engine/Dialog.h) keeps it from
// everything drawn before it, wherever the pointer is.
class Dialog;

class ScreenGeometry {
public:
    static constexpr double MARGIN = 40;
    static constexpr double SPACING = 24;
    static constexpr double LINE_HEIGHT = 1.25; // of the font's height
    static constexpr double LABEL_TEXT_SIZE = 44;
    static constexpr double BUTTON_TEXT_SIZE = 46;
    static constexpr double BUTTON_HEIGHT = 130;
    static constexpr double CHECKBOX_HEIGHT = 100;
    static constexpr double IMAGE_SIZE = 200;
    static constexpr double RAW_IMAGE_SIZE = 400;

    explicit ScreenGeometry(const Screen& screen);

    double Width() const { return _width; }
    double Height() const { return _height; }

    // The objects shown, in drawing order (parents before their children), with their rectangles.
    struct Placed {
        ScreenObject* Object;
        Rect Area;
        Rect Clip; // the part of the screen it may draw on
    };
    const std::vector<Placed>& Objects() const { return _placed; }
    // The rectangle of a shown object; null for one not shown.
    const Rect* Find(const ScreenObject& object) const;
    // The interactable button or check box on top at the point; null when none is, or a panel or
    // a disabled control covers it. Outside the shown dialog on top: its close control when it
    // closes on an outside tap, else null.
    ScreenObject* ControlAt(double x, double y) const;
    // The shown dialog drawn last (on top); null when none is shown.
    const Dialog* TopDialog() const;
    // Whether the pointer may reach the object at all: no dialog is shown, or the object is the
    // top dialog's, lies under it, or is drawn after it.
    bool TakesPointer(const ScreenObject& object) const;

private:
    void Place(ScreenObject& object, const Rect& parent, const Rect& clip, double& flowTop);
    double _width;
    double _height;
    std::vector<Placed> _placed;
    std::unordered_map<const ScreenObject*, std::size_t> _index;
    std::size_t _topDialog = NO_DIALOG; // its place in _placed
    static constexpr std::size_t NO_DIALOG = static_cast<std::size_t>(-1);
};

namespace Detail {
// The frame pump that turns the pointer into taps: a press and a release over the same control
// (ScreenGeometry::ControlAt, at the positions of the two events) tap it, as FrameLoop::Tap does.
// A press that began on none, ended on another, or went further than a small slop on the way (a
// drag) taps nothing.
std::function<void()> PointerTapper();
} // namespace Detail

// The number of lines a text takes wrapped at `width` with a font `size` high (an estimate from
// the font's average glyph width; at least one line).
int EstimatedLines(std::string_view text, double width, double size);

} // namespace Engine
