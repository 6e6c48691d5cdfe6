#pragma once

// The engine's interface library (engine_ui): the widgets, their geometry, the grid kit, the
// snapping pager, the painter (SDL2) and window, and the terminal. It uses the media library and
// the core. A program that loads layouts links engine_layouts, which registers the layouts' kinds
// and the engine's component types as the program starts (src/Registration.cpp).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Canvas.h"
#include "engine/ObjectKind.h"

namespace Engine {

// A kind of screen element (engine/ObjectKind.h) as the interface places and draws it: a panel, a
// label, a button... At most one per object (ScreenObject::KindComponent); an object without one
// is a plain "object" that fills its parent and lets the pointer through. A layout's "type"
// attaches the built-in kinds below; a new kind (a grid, a pager, a camera view) is a Widget
// attached as a component. The kind says how it shows (`show`, the geometry, the painter) and how
// it takes a tap.
class Widget : public ObjectKind, public Drawable {
public:
    // Geometry (engine/Geometry.h): an object without a size fills its parent when FillsParent,
    // else it flows, FlowSize(width available, parent) big, centred across its parent.
    struct Size {
        double Width = 0;
        double Height = 0;
    };
    virtual bool FillsParent() const { return false; }
    virtual Size FlowSize(double width, const Rect& /*parent*/) const { return {width, 0}; }
    // Whether it keeps the pointer from what lies under it when it does not take it (a panel).
    virtual bool BlocksPointer() const { return false; }

    void Draw(Canvas&, const Rect&) const override {}
};

// A container drawn as a card (as the background when it covers the screen); it fills its parent
// and keeps the pointer from what lies under it. Its Style: "" (that card), "clear" (nothing
// drawn), "viewfinder" (corner marks of a square over the camera) or a colour role it is filled
// with ("bar", a dark strip; "scrim" over a photo or the camera).
class Panel : public Widget {
public:
    std::string Style;

    std::string_view KindName() const override { return "panel"; }
    bool FillsParent() const override { return true; }
    bool BlocksPointer() const override { return true; }
    void Draw(Canvas& canvas, const Rect& rect) const override;
};

// A text in a step of the theme's type scale (Style, "body" by default), left-aligned or centred,
// over its Backdrop when it has one (a colour role filling its rectangle: "scrim" over a photo).
class Label : public Widget {
public:
    std::string Text;
    std::string Style = "body";
    std::string Backdrop;
    bool Centred = false;

    std::string_view KindName() const override { return "label"; }
    std::string Description() const override;
    Size FlowSize(double width, const Rect& parent) const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;
};

// What buttons and check boxes share: a caption, whether they take taps, and the bindings run in
// order when tapped.
class Clickable : public Widget {
public:
    std::string Text;
    bool Interactable = true;
    std::vector<Binding> OnClick;

    bool Tappable() const override { return true; }
    bool Enabled() const override { return Interactable; }
    std::vector<Binding>* Bindings() override { return &OnClick; }

protected:
    // Runs the bindings (a copy: an operation may change them); an operation taking a bool
    // without an argument in its binding gets `on`. Errors of operations are logged.
    void RunBindings(bool on) const;
};

// Drawn in its Style ("primary" by default, "secondary", "danger", or "icon": the icon alone on a
// round primary disc) with the theme's Icon of that name before its text.
class Button : public Clickable {
public:
    std::string Style = "primary";
    std::string Icon;

    std::string_view KindName() const override { return "button"; }
    std::string Description() const override;
    void Tap() override { RunBindings(false); }
    Size FlowSize(double width, const Rect& parent) const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;
};

// A tap flips IsOn first, then runs the bindings with the new state. Style "corner": the mark alone,
// a round tick in the top-right corner of its rectangle (a grid cell's).
class CheckBox : public Clickable {
public:
    bool IsOn = false;
    std::string Style;

    std::string_view KindName() const override { return "checkbox"; }
    std::string Description() const override;
    void Tap() override;
    Size FlowSize(double width, const Rect& parent) const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;
};

// An image drawn in part, 0 to 1: a wide one as a bar filled from the left, any other as a ring
// (the loading circle).
class FillImage : public Widget {
public:
    double FillAmount() const { return _fillAmount; }
    // Clamps to 0 to 1.
    void SetFillAmount(double amount);

    std::string_view KindName() const override { return "image"; }
    std::string Description() const override;
    Size FlowSize(double width, const Rect& parent) const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;

private:
    double _fillAmount = 1.0;
};

// A texture, kept in shape and centred (aspect-fit); null for none. Zoom (1: the whole picture)
// enlarges it about the centre of its rectangle, shifted by PanX, PanY (screen pixels); what lies
// outside the object's parent is not drawn.
class RawImage : public Widget {
public:
    std::shared_ptr<const Texture> RawTexture;
    double Zoom = 1;
    double PanX = 0;
    double PanY = 0;

    std::string_view KindName() const override { return "rawimage"; }
    std::string Description() const override;
    Size FlowSize(double width, const Rect& parent) const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;
};

// The object's kind as a Widget; null for a plain object (or a kind that is no Widget).
Widget* WidgetOf(const ScreenObject& object);

// Registers the built-in kinds of a layout's "type" (ObjectKinds): "panel", "label", "image",
// "rawimage", "button", "checkbox", each taking the layout keys it shows; a layout's "text" is
// shown in the visitor's language (engine/Strings.h).
void RegisterWidgetKinds();

} // namespace Engine
