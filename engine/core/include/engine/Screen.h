#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/Error.h"

namespace Engine {

class Component;
class Image;
class ObjectKind;
class Screen;
class ScreenObject;

// A layout that cannot be turned into a screen: unreadable JSON, an unknown object kind or
// component type, a duplicate object name, a setting or binding that names nothing. The message
// says what and where.
class LayoutError : public EngineError {
public:
    using EngineError::EngineError;
};

struct Vector3 {
    double X = 0;
    double Y = 0;
    double Z = 0;
    bool operator==(const Vector3&) const = default;
};

// A length of a layout: reference pixels, or a part of the parent's side (0.5 for "50%").
struct Length {
    double Value = 0;
    bool Fraction = false;
    bool operator==(const Length&) const = default;
};

// Where an object sits in its parent besides its Position, Width and Height (engine/Geometry.h):
// edges held at a distance from the parent's edges, sizes as parts of the parent, centring, a
// kept shape and a largest size.
struct Anchors {
    std::optional<Length> Left;
    std::optional<Length> Top;
    std::optional<Length> Right;
    std::optional<Length> Bottom;
    std::optional<Length> Width; // set only for a part of the parent; pixels go to Width/Height
    std::optional<Length> Height;
    bool CenterX = false;
    bool CenterY = false;
    double Aspect = 0; // width / height kept, when above 0
    double MaxWidth = 0; // reference pixels, when above 0
    double MaxHeight = 0;
    bool FitHeight = false; // as high as its flowing children need
};

// What a raw image shows: a texture made from a file or from decoded pixels.
struct Texture {
    std::string Name; // the file it came from, or what made it
    int Width = 0;
    int Height = 0;
    std::shared_ptr<const Image> Pixels; // the decoded pixels, when kept
};

namespace Detail {
// The life of an object or component: true until it is destroyed (shared, so it can be read after).
std::shared_ptr<const bool> LifeOf(const ScreenObject& object);
std::shared_ptr<const bool> LifeOf(const Component& component);
[[noreturn]] void ThrowNoTarget();
} // namespace Detail

// A reference to an object or a component that cannot dangle: Get() is null once it is destroyed.
//     Engine::Ref<Engine::ScreenObject> panel = settings.Object("Panel");
//     if (panel) panel->SetActive(true);
// `->` and `*` are for a target that must be there: they throw std::logic_error when there is
// none (never given, or destroyed since) instead of reading freed memory.
//
// Which to keep: objects and components are destroyed only at the end of a frame (Screen::Destroy,
// and a screen change with everything on it). So a plain reference or pointer the engine hands
// out (Screen::Get, CreateObject, Instantiate, GetComponent, Parent, Children, an operation's
// object) is good for use at once, until the current frame ends, and is never kept: not in a
// field, nor in a routine's local across a wait. Whatever is kept is a Ref, even to a component of
// the same object, and what is meant to be kept comes as one: settings' object references,
// Screen::Find and FindPath, ScreenObject::FindComponent, a binding's target and object argument.
// A handler given to a component that may outlive its own (one not on or under its object) holds
// its component by Ref too.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* target) : _target(target), _life(target ? Detail::LifeOf(*target) : nullptr) {}
    Ref(T& target) : Ref(&target) {}

    T* Get() const { return _life && *_life ? _target : nullptr; }
    T& operator*() const {
        T* target = Get();
        if (!target) Detail::ThrowNoTarget();
        return *target;
    }
    T* operator->() const { return &**this; }
    explicit operator bool() const { return Get() != nullptr; }
    friend bool operator==(const Ref& ref, const T* target) { return ref.Get() == target; }
    friend bool operator==(const Ref& left, const Ref& right) { return left.Get() == right.Get(); }

private:
    T* _target = nullptr;
    std::shared_ptr<const bool> _life;
};

// The value a binding hands to its operation.
using Argument = std::variant<std::monostate, std::string, double, bool, Ref<ScreenObject>>;

// A button's (or check box's) binding to an operation of a component on the same screen.
struct Binding {
    Ref<Component> Target; // a binding whose component is gone does nothing
    std::string Operation;
    Argument Value;
};

// A named object of a screen: a holder of components, one of which may make it a kind of element
// (a panel, a label, a button...: an ObjectKind, engine/ObjectKind.h). Objects form a tree; the screen
// owns them all. Main thread only.
class ScreenObject {
public:
    ScreenObject(Screen& screen, std::string name);
    ~ScreenObject();
    ScreenObject(const ScreenObject&) = delete;
    ScreenObject& operator=(const ScreenObject&) = delete;

    const std::string& Name() const { return _name; }
    // Renames the object (objects made at run time may share a name; Find gives the first).
    void SetName(std::string name) { _name = std::move(name); }
    // The component that makes it a kind of element; null for a plain object.
    ObjectKind* KindComponent() const { return _kind; }
    // Its kind's name, "object" for a plain object.
    std::string_view KindName() const;
    Screen& OwnerScreen() const { return _screen; }

    ScreenObject* Parent() const { return _parent; }
    const std::vector<ScreenObject*>& Children() const { return _children; }
    // Moves the object under another object of the same screen (null: to the top level), last
    // among its children. Throws std::invalid_argument for an object of another screen or a move
    // under itself or one of its own children.
    void SetParent(ScreenObject* parent);

    // Its own flag, and whether it and all its parents are active. Components of an inactive object
    // get no Update; routines keep running.
    bool ActiveSelf() const { return _active; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active) { _active = active; }

    // The object's rectangle: position, size in pixels, turn about the axis out of the screen in
    // degrees (positive is counter-clockwise as the user sees it), scale.
    Vector3 Position;
    double Width = 0;
    double Height = 0;
    double RotationZ = 0;
    Vector3 Scale{1, 1, 1};
    Anchors Anchoring;
    // Where the object sits instead on a wide screen (at least 3 wide for 4 high): the layout's
    // "wide" anchors, whose sizes are all here (Width/Height above are not used then).
    std::optional<Anchors> WideAnchoring;

    // The first component of type T on this object, null when none.
    template <class T>
    T* GetComponent() const {
        for (const auto& component : _components) {
            if (auto* found = dynamic_cast<T*>(component.get())) return found;
        }
        return nullptr;
    }
    // The component of that registered type name, null when none.
    Ref<Component> FindComponent(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

    // Adds a component at run time: its Awake runs at once, its Start before its first Update.
    // Throws std::logic_error for a second ObjectKind.
    template <class T>
    T& AddComponent() {
        auto component = std::make_unique<T>();
        T& added = *component;
        Attach(std::move(component));
        return added;
    }
    void Attach(std::unique_ptr<Component> component);

private:
    friend class Screen;
    friend std::shared_ptr<const bool> Detail::LifeOf(const ScreenObject&);
    Screen& _screen;
    std::string _name;
    ObjectKind* _kind = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    ScreenObject* _parent = nullptr;
    std::vector<ScreenObject*> _children;
    bool _active = true;
    std::vector<std::unique_ptr<Component>> _components;
};

// One loaded screen: the objects of its layout and their components. Made by the FrameLoop from a
// layout; destroying it calls every component's OnDestroy and ends the components' frames.
//
// Layout (JSON, <installation>/screens/<name>.json):
//     { "objects": [ OBJECT, ... ] }
//     OBJECT: { "name": "PanelInfo", "type": "panel", "active": false,
//               "text": "...", "fill": 0.5, "texture": "image file under the installation folder",
//               "on": false, "interactable": true,
//               "x": 0, "y": 0, "width": 100, "height": 40, "rotation": 0,
//               "left": 40, "top": "10%", "right": 40, "bottom": 0, "centerX": true, "centerY": true,
//               "aspect": 1, "maxWidth": 900, "maxHeight": 600, "fit": true, "style": "title", "icon": "back",
//               "onClick": BINDING or [BINDING, ...],
//               "components": [ { "type": "HomeScreenController", "settings": { ... } } ],
//               "children": [ OBJECT, ... ] }
//     BINDING: { "object": "Home", "component": "HomeScreenController",
//                "operation": "ShowPanel", "argument": ARGUMENT }   ("argument" optional)
//     ARGUMENT and setting values: "text", 12.5, true, { "object": "Name" }, or (settings only)
//                a list of them.
// Only "name" is required ("type" defaults to "object"; any other type attaches that
// kind (ObjectKinds; the interface library registers the built-in ones): "panel", "label", "image" (with "fill"), "rawimage" (with "texture"), "button" and
// "checkbox" (with "text", "interactable", "onClick"; the check box with "on"); the label takes
// "text"). Names are unique within a screen.
// Objects nest at most 64 levels deep.
// Geometry, in reference pixels (a 1080th of the screen's short side): "x" and "y" shift the
// object from its place (the top-left corner from the parent's top-left corner, y downwards),
// "width" and "height" are its size; "left", "top", "right" and "bottom" hold an edge at that
// distance from the parent's edge; a length may be a text "N%", that part of the parent's side.
// An object whose place is known on both axes is placed there; a panel without one fills its
// parent; any other object without one flows top to bottom in its parent. The full rules:
// engine/Geometry.h. "style" names a step of the theme's type scale (labels) or a button's look
// ("primary", "secondary", "danger", "icon"); "icon" a theme icon a button shows.
class Screen {
public:
    // Builds the screen from the layout: objects, components with their settings and operations,
    // bindings. Nothing is awoken or started. Throws LayoutError.
    static std::unique_ptr<Screen> FromLayout(std::string name, const std::filesystem::path& layout);

    explicit Screen(std::string name);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    const std::string& Name() const { return _name; }

    // The first object of that name, null when none.
    Ref<ScreenObject> Find(std::string_view name) const;
    // The object of that name, for use at once; throws std::out_of_range naming it when there is none.
    ScreenObject& Get(std::string_view name) const;
    // The object a path of names leads to, for names that repeat: "KeepcardPage1/QrCodeImage" is
    // the child QrCodeImage of an object KeepcardPage1 (each name after a "/" a child's name under
    // the one before; the first shown one when several match, else the first). A plain name is
    // Find. Null when none.
    Ref<ScreenObject> FindPath(std::string_view path) const;

    // Adds an object at run time (under parent, or at the top level for null); give it a kind with
    // AddComponent<Label>() and the like.
    ScreenObject& CreateObject(std::string name, ScreenObject* parent = nullptr);

    // Adds a copy of a prefab at run time: a layout file (the format below) holding one object,
    // built with its components and bindings under parent (null: the top level) and named `name`.
    // Names inside the copy need only be unique within it (copies repeat them); object references
    // and bindings look in the copy first, then in the whole screen. On a live screen the copy's
    // components are awoken once all are configured and start before their first Update. Throws
    // LayoutError, leaving the screen as it was.
    ScreenObject& Instantiate(const std::filesystem::path& prefab, std::string name, ScreenObject* parent = nullptr);

    // Destroys the object with everything under it at the end of the current frame (of the next one
    // when asked between frames): each of their components gets OnDestroy, then ends its frames
    // (engine/Routine.h: its routines, and the tasks it owns that others await), and
    // bindings to those components or objects are dropped from the screen's buttons. A pointer kept
    // to them dangles; keep a Ref<T> instead, which goes null.
    void Destroy(ScreenObject& object);

    // Top-level objects in layout order.
    std::vector<ScreenObject*> Roots() const;
    // Every component in the order it was made.
    const std::vector<Component*>& AllComponents() const { return _components; }
    // No component is arriving (Component::Arriving).
    bool Arrived() const;

    // "screen: NAME", then a line per active object, depth first, indented two blanks a level:
    // NAME KIND plus what its kind shows (ObjectKind::Description: the text in quotes of labels,
    // buttons and check boxes, "fill 0.50" (images), "on"/"off" (check boxes), "texture NAME WxH"
    // or "no texture" (raw images), "disabled" for a control that takes no taps), then
    // "[TypeName: state]" for each component with a state to show (Component::State).
    std::string Describe() const;

private:
    friend class ScreenObject;
    friend class FrameLoop;
    std::string _name;
    std::vector<std::unique_ptr<ScreenObject>> _objects;
    std::vector<Component*> _components;
    bool _live = false; // awoken and started by the loop; components added now are awoken at once
    std::vector<ScreenObject*> _doomed; // to be destroyed at the end of the frame
    void DestroyDoomed();
};

// The path of names from the top of the screen down to the object ("Page/Card/Go").
std::string ObjectPath(const ScreenObject& object);

} // namespace Engine
