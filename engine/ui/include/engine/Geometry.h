#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Screen.h"

namespace Engine {

// Where the active objects of a screen are, in pixels of the device's screen
// (Device::ScreenWidth x ScreenHeight: portrait, or the two swapped in landscape).
//
// Layouts are written in reference pixels: Unit() screen pixels each, a 1080th of the screen's
// short side, so a layout keeps its proportions across screens of one shape and uses the room
// a longer or wider screen gives through its anchors.
//
// The rules, applied from the top of the tree down:
// - The top-level objects lie in the whole screen; every other object in its parent's rectangle;
//   the children of a top-level object covering the screen keep out of the safe-area insets
//   (settings "SafeAreaTop", "SafeAreaBottom", reference pixels; at most a quarter each).
// - Placed: an object whose place is known on both axes. On each axis: with both edges ("left"
//   and "right", or "top" and "bottom") it spans between them; else it needs a size ("width",
//   "height": pixels or a part of the parent's side) and sits at its far edge's distance, centred
//   ("centerX", "centerY"), or at its near edge's distance (0 by default). "x" and "y" then shift
//   it. "fit" makes it as high as its flowing children need (a dialog). "maxWidth" and
//   "maxHeight" cap the size and "aspect" keeps a width / height shape, each shrinking the
//   rectangle about its centre.
// - Filling: a panel or a plain object without a size fills its parent.
// - Flowing: every other object without a size is stacked top to bottom in its parent, MARGIN from
//   the parent's edges and SPACING apart, as wide as the parent less its margins, its height by its
//   kind (Widget::FlowSize), centred across the parent: a label as many lines as its text needs at LABEL_TEXT_SIZE, a button BUTTON_HEIGHT, a
//   check box CHECKBOX_HEIGHT, an image (a loading circle) IMAGE_SIZE square, a raw image its
//   texture's shape at that width (at most half the parent's height; RAW_IMAGE_SIZE square without
//   a texture). "x" and "y" then shift it from its place in the flow.
// - Inactive objects, objects whose Animator shows a hidden clip, objects wholly outside their
//   parent (a pager's other pages), and what is under them take no place.
// - Scale (a ticked cell's 0.8) shrinks or grows the object and everything on it about its centre.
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

    // The short side of the screen in reference pixels.
    static constexpr double REFERENCE_SHORT_SIDE = 1080;

    explicit ScreenGeometry(const Screen& screen);

    // Screen pixels per reference pixel.
    static double Unit();
    // The screen less its safe-area insets.
    static Rect SafeArea();
    // The rectangle of an object by its own and its parents' anchors alone (one that flows is
    // taken to fill its parent on the axes its layout leaves open): what a component sizes its own content by (a grid's viewport, a
    // pager's pages), shown or not.
    static Rect AreaOf(const ScreenObject& object);
    // The rectangle an object's anchors give it in its parent's; none when a size is missing.
    static std::optional<Rect> Anchored(const ScreenObject& object, const Rect& parent);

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
    // The object's area when the pointer may reach it (TakesPointer); null otherwise or when it is
    // not shown.
    const Rect* PointerArea(const ScreenObject& object) const { return TakesPointer(object) ? Find(object) : nullptr; }

private:
    void Place(ScreenObject& object, const Rect& parent, const Rect& clip, double& flowTop, bool root);
    static bool CoversScreen(const Rect& area);
    double _width;
    double _height;
    double _unit;
    std::vector<Placed> _placed;
    std::unordered_map<const ScreenObject*, std::size_t> _index;
    std::size_t _topDialog = NO_DIALOG; // its place in _placed
    static constexpr std::size_t NO_DIALOG = static_cast<std::size_t>(-1);
};

namespace Detail {
// The frame pump that turns the pointer into taps: a press and a release over the same control
// (ScreenGeometry::ControlAt, at the positions of the two events) tap it, as FrameLoop::Tap does.
// A press that began on none, ended on another, or went further than a small slop on the way (a
// drag) taps nothing, and so does a press held as long as a long press where it began
// (LongClickableComponent's Duration): its release only ends the long press.
std::function<void()> PointerTapper();
} // namespace Detail

// The number of lines a text takes wrapped at `width` with a font `size` high (an estimate from
// the font's average glyph width; at least one line).
int EstimatedLines(std::string_view text, double width, double size);
// The width of the text on one line, estimated the same way (bold taken as a tenth wider).
double EstimatedWidth(std::string_view text, double size);

} // namespace Engine
