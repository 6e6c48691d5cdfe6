#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"

namespace Engine {

// The component that makes its object one kind of element (a panel, a label, a button...): at
// most one per object (ScreenObject::KindComponent). The screen and the frame loop need only this
// much of it; the interface library's Widget (engine/Widgets.h) adds how it is placed and drawn.
class ObjectKind : public Component {
public:
    // The kind's name in layouts and in `show`: "label".
    virtual std::string_view KindName() const = 0;
    // What `show` writes after "NAME KIND": ` "Start"`, ` fill 0.50`, ` "Quit" disabled`; "" for
    // nothing.
    virtual std::string Description() const { return {}; }

    // Whether the kind takes taps at all (buttons, check boxes), and whether it does now.
    virtual bool Tappable() const { return false; }
    virtual bool Enabled() const { return true; }
    // The tap, once FrameLoop::Tap has checked it is tappable, shown and enabled.
    virtual void Tap() {}

    // The bindings a layout's "onClick" fills in and a tap runs; null for a kind that takes none.
    virtual std::vector<Binding>* Bindings() { return nullptr; }
};

// What a layout gives an object that its kind may read ("text", "fill", "on", "interactable",
// "texture"), checked for their types already. Where names the object for errors.
struct KindLayout {
    std::string Where;
    std::string Text;
    double Fill = 1.0;
    bool On = false;
    bool Interactable = true;
    std::string Texture; // as the layout gives it, "" for none
    std::string Style;   // the look's name ("title", "secondary", "bar"), "" for the kind's own
    std::string Icon;    // a theme icon's name
    std::string Backdrop; // a colour role behind a text
    std::string Align;   // "left" or "center", "" for the kind's own
};

// The kinds a layout's "type" names, by that name ("object", a plain object, is none of them).
// The interface library registers the built-in ones. Main thread only.
class ObjectKinds {
public:
    // Makes the kind from the object's layout; throws LayoutError for what it cannot take.
    using Factory = std::function<std::unique_ptr<ObjectKind>(const KindLayout&)>;

    // Registering a name again replaces it. Only a kind that takes a "texture" is given one.
    static void Add(std::string type, Factory factory, bool takesTexture = false);
    static bool Has(std::string_view type);
    static bool TakesTexture(std::string_view type);
    // Null for an unknown name.
    static std::unique_ptr<ObjectKind> Create(std::string_view type, const KindLayout& layout);
};

} // namespace Engine
