/*
 * Holds a screen's tree of objects and components, and builds it from JSON layouts. The screen
 * owns the objects in the order of their making, and each object owns its components; parent and
 * child links and the screen's component list are plain pointers, to be cleared before what they
 * point at is freed. FromLayout and Instantiate parse a file for LayoutReader, which makes objects
 * first, then components, then applies settings, then binds clicks. Destroy only queues an object,
 * and DestroyDoomed takes its tree apart later. On a live screen, a component attached to a shown
 * object is awoken at once.
 */
#include "engine/Screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "Layout.h"
#include "Scheduler.h"
#include "engine/Component.h"
#include "engine/ObjectKind.h"

namespace Engine {

ScreenObject::ScreenObject(Screen& screen, std::string name) : _screen(screen), _name(std::move(name)) {}

// The flag is shared, so it can still be read after the object is gone; the destructor has set it
// to false by then.
std::shared_ptr<const bool> Detail::LifeOf(const ScreenObject& object) { return object._alive; }

void Detail::ThrowNoTarget() {
    throw std::logic_error("A Ref used without its target (never given, or destroyed since)");
}

ScreenObject::~ScreenObject() {
    *_alive = false;
    // Routines end before any component is destroyed, so their locals never outlive the
    // components they may point at.
    for (auto& component : _components) component->EndFrames();
    _components.clear();
}

// One inactive object anywhere above is enough to hide this one, whatever its own flag says.
bool ScreenObject::ActiveInHierarchy() const {
    for (const ScreenObject* object = this; object; object = object->_parent) {
        if (!object->_active) return false;
    }
    return true;
}

std::string_view ScreenObject::KindName() const { return _kind ? _kind->KindName() : "object"; }

// Moves the object to the end of the new parent's children, or makes it a root when parent is
// null. Both checks come before any change, so a refused move leaves the tree as it was. If A
// holds B and B holds C, putting A under C walks up C, B, A, meets A itself and throws; otherwise
// the walks up the tree would never end.
void ScreenObject::SetParent(ScreenObject* parent) {
    if (parent) {
        if (&parent->_screen != &_screen) throw std::invalid_argument("\"" + _name + "\" belongs to another screen");
        for (const ScreenObject* above = parent; above; above = above->_parent) {
            if (above == this) throw std::invalid_argument("\"" + _name + "\" cannot move under itself");
        }
    }
    if (_parent) std::erase(_parent->_children, this);
    _parent = parent;
    if (_parent) _parent->_children.push_back(this);
}

// Compares the exact registered name and returns the first match in the order of attaching, or an
// empty Ref.
Ref<Component> ScreenObject::FindComponent(std::string_view typeName) const {
    for (const auto& component : _components) {
        if (component->TypeName() == typeName) return component.get();
    }
    return {};
}

// Takes ownership of the component and enters it in both lists, the object's and the screen's. An
// object has at most one kind; a second one is refused before anything on the object has changed.
void ScreenObject::Attach(std::unique_ptr<Component> component) {
    Component& attached = *component;
    if (auto* kind = dynamic_cast<ObjectKind*>(&attached)) {
        if (_kind) {
            throw std::logic_error("\"" + _name + "\" is a " + std::string(_kind->KindName()) + " already");
        }
        _kind = kind;
    }
    attached._object = this;
    // A type name set earlier is kept; only an empty one is looked up from the C++ type.
    if (attached._typeName.empty()) attached._typeName = ComponentRegistry::NameOf(typeid(attached));
    attached._operations = std::make_unique<OperationTable>(attached);
    // Operations are declared before the component can be found on the object, so a binding that
    // finds it also finds its operations.
    attached.DeclareOperations(*attached._operations);
    _components.push_back(std::move(component));
    // A plain pointer: it has to leave this list before the object that owns the component is
    // freed, as DestroyDoomed and Instantiate see to.
    _screen._components.push_back(&attached);
    if (_screen._live && ActiveInHierarchy()) {
        // Set before the call, so that OnDestroy still follows when Awake fails partway.
        attached._awoken = true;
        Detail::Guarded([&] { attached.Awake(); });
    }
}

Screen::Screen(std::string name) : _name(std::move(name)) {}

Screen::~Screen() {
    // By index: an OnDestroy may add a component, which then gets its OnDestroy too.
    for (std::size_t i = 0; i < _components.size(); ++i) {
        // The whole loop runs before the first object is freed, so an OnDestroy can still reach
        // the other objects of the screen.
        Component* component = _components[i];
        if (component->_destroyed) continue;
        // Marked before OnDestroy, and tested above, so each component is told once at most, even
        // if DestroyDoomed has been at it already.
        component->_destroyed = true;
        if (component->_awoken) Detail::Guarded([&] { component->OnDestroy(); });
        // Comes after OnDestroy, so routines that call starts are ended too.
        component->EndFrames();
        component->_commands.clear();
    }
    // Last made first.
    while (!_objects.empty()) _objects.pop_back();
}

// Searches in the order of making, hidden objects included, and returns the first of that name or
// an empty Ref.
Ref<ScreenObject> Screen::Find(std::string_view name) const {
    for (const auto& object : _objects) {
        if (object->Name() == name) return object.get();
    }
    return {};
}

// Walks a path such as "Menu/List/Cell" one name at a time. It starts from every object called
// "Menu", at whatever level, then keeps their children called "List", then those children's
// children called "Cell". All candidates are carried along because names may repeat, and the first
// match might lead nowhere. A path without a slash is a plain Find, which does not prefer shown
// objects.
Ref<ScreenObject> Screen::FindPath(std::string_view path) const {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return Find(path);
    std::vector<ScreenObject*> matches;
    const std::string_view first = path.substr(0, slash);
    for (const auto& object : _objects) {
        if (object->Name() == first) matches.push_back(object.get());
    }
    for (std::string_view rest = path.substr(slash + 1);;) {
        const auto next = rest.find('/');
        // On the last part next is npos, and substr then takes all that remains, so the last name
        // needs no case of its own.
        const std::string_view name = rest.substr(0, next);
        std::vector<ScreenObject*> children;
        for (const ScreenObject* match : matches) {
            for (ScreenObject* child : match->Children()) {
                if (child->Name() == name) children.push_back(child);
            }
        }
        matches = std::move(children);
        if (next == std::string_view::npos) break;
        rest = rest.substr(next + 1);
    }
    if (matches.empty()) return {};
    // A shown object before a hidden one of the same path (a cell kept for reuse).
    const auto shown = std::find_if(matches.begin(), matches.end(), [](const ScreenObject* match) { return match->ActiveInHierarchy(); });
    // When every match is hidden, the first one found is still returned.
    return shown != matches.end() ? *shown : matches.front();
}

ScreenObject& Screen::Get(std::string_view name) const {
    if (ScreenObject* object = Find(name).Get()) return *object;
    throw std::out_of_range("No object \"" + std::string(name) + "\" on the screen \"" + _name + "\"");
}

ScreenObject& Screen::CreateObject(std::string name, ScreenObject* parent) {
    // New objects go to the end of the list. Instantiate relies on this to find a half-read copy
    // again and drop it.
    _objects.push_back(std::make_unique<ScreenObject>(*this, std::move(name)));
    ScreenObject& object = *_objects.back();
    object.SetParent(parent);
    return object;
}

// Only notes the object, which stays usable until DestroyDoomed runs. Asking twice has no further
// effect.
void Screen::Destroy(ScreenObject& object) {
    if (&object.OwnerScreen() != this) throw std::invalid_argument("\"" + object.Name() + "\" belongs to another screen");
    if (std::find(_doomed.begin(), _doomed.end(), &object) == _doomed.end()) _doomed.push_back(&object);
}

namespace {

// Lists an object before its children, so OnDestroy calls run from the top of a tree downwards.
void CollectTree(ScreenObject* object, std::vector<ScreenObject*>& tree) {
    tree.push_back(object);
    for (ScreenObject* child : object->Children()) CollectTree(child, tree);
}

} // namespace

// Takes one queued tree at a time, until the queue is empty. An OnDestroy may queue further
// objects, and these go in the same call. Within a tree the order matters: first the OnDestroy
// calls, while all its objects still exist, then every pointer into the tree, then the objects
// themselves.
void Screen::DestroyDoomed() {
    while (!_doomed.empty()) {
        ScreenObject* top = _doomed.front();
        std::vector<ScreenObject*> tree;
        CollectTree(top, tree);
        auto inTree = [&](const ScreenObject* object) { return std::find(tree.begin(), tree.end(), object) != tree.end(); };

        // Collected from the whole tree before the first OnDestroy, so that loop does not walk an
        // object's own list while a call might change it.
        std::vector<Component*> components;
        for (ScreenObject* object : tree) {
            for (const auto& component : object->Components()) components.push_back(component.get());
        }
        for (Component* component : components) {
            if (component->_destroyed) continue;
            component->_destroyed = true;
            if (component->_awoken) Detail::Guarded([&] { component->OnDestroy(); });
            component->EndFrames();
            component->_commands.clear();
        }
        // After the OnDestroy calls: one of them may have asked again for an object of this tree.
        std::erase_if(_doomed, inTree);
        auto doomedComponent = [&](const Component* component) {
            return std::find(components.begin(), components.end(), component) != components.end();
        };
        for (const auto& object : _objects) {
            // Objects that stay may have clicks bound to something in this tree. Such a binding
            // goes when its target is already gone, when its target is one of the doomed
            // components, or when its argument is one of the doomed objects.
            std::vector<Binding>* bindings = object->KindComponent() ? object->KindComponent()->Bindings() : nullptr;
            if (!bindings) continue;
            std::erase_if(*bindings, [&](const Binding& binding) {
                // Null when the argument is a text, a number or another alternative, so the object
                // test is then skipped.
                const auto* argument = std::get_if<Ref<ScreenObject>>(&binding.Value);
                return !binding.Target || doomedComponent(binding.Target.Get()) || (argument && inTree(argument->Get()));
            });
        }
        // The screen's list holds plain pointers, so it is cleared of these before the objects
        // free their components.
        std::erase_if(_components, doomedComponent);
        // Only the top is linked from outside the tree; the links below it disappear together with
        // the objects.
        top->SetParent(nullptr);
        std::erase_if(_objects, [&](const std::unique_ptr<ScreenObject>& object) { return inTree(object.get()); });
    }
}

std::vector<ScreenObject*> Screen::Roots() const {
    std::vector<ScreenObject*> roots;
    for (const auto& object : _objects) {
        if (!object->Parent()) roots.push_back(object.get());
    }
    return roots;
}

// One component still arriving is enough for false; a screen without components has arrived.
bool Screen::Arrived() const {
    for (const Component* component : _components) {
        if (component->Arriving()) return false;
    }
    return true;
}

struct ComponentLifecycle {
    static void Configure(Component& component, ComponentSettings& settings) { component.Configure(settings); }
};

namespace {

// Writes one line per active object, indented by two spaces a level. An inactive object is left
// out with everything under it, even children whose own flag is on.
void DescribeObject(const ScreenObject& object, int depth, std::ostringstream& out) {
    if (!object.ActiveSelf()) return;
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << object.Name() << ' ' << object.KindName();
    // Added without a space in between, so a description has to bring its own separator.
    if (const ObjectKind* kind = object.KindComponent()) out << kind->Description();
    // The kind is among these components too, so its state is listed here when it has one.
    for (const auto& component : object.Components()) {
        if (std::string state = component->State(); !state.empty()) {
            out << " [" << component->TypeName() << ": " << state << ']';
        }
    }
    out << '\n';
    for (const ScreenObject* child : object.Children()) DescribeObject(*child, depth + 1, out);
}

// ---- layouts ----

using Json = nlohmann::json;

// A component found in the layout but not yet made. The description points into the parsed JSON,
// which must outlive the reader's work; made is filled in by MakeComponent.
struct PendingComponent {
    ScreenObject* object;
    const Json* description;
    Component* made = nullptr;
};

// The onClick part of one object, kept until all components exist. It points into the parsed JSON
// as well.
struct PendingBindings {
    ObjectKind* control;
    const Json* description;
};

// Reads one file, once: its pending lists and names are never cleared. Mistakes in the layout
// throw LayoutError with the file and mostly the object named. Objects read up to then remain on
// the screen, for the caller to discard: FromLayout drops the whole screen, and Instantiate
// removes the partial copy.
class LayoutReader {
public:
    LayoutReader(Screen& screen, std::string file) : _screen(screen), _file(std::move(file)) {}

    void Read(const Json& layout) {
        for (const Json& object : Objects(layout)) ReadObject(object, nullptr, 1);
        Finish();
    }

    // A prefab's one object, under parent and renamed; names are looked up in the copy first.
    ScreenObject& ReadPrefab(const Json& layout, std::string name, ScreenObject* parent) {
        const Json& objects = Objects(layout);
        if (objects.size() != 1) throw LayoutError(_file + ": a prefab holds exactly one object");
        // Must not be empty, since a non-empty name is what tells ReadObject that it is reading a
        // prefab.
        _prefabName = std::move(name);
        ReadObject(objects.front(), parent, 1);
        Finish();
        // ReadObject set _scope when it made the root, so this is the new copy.
        return *_scope;
    }

    const std::vector<PendingComponent>& Components() const { return _components; }

private:
    const Json& Objects(const Json& layout) const {
        if (!layout.is_object()) throw LayoutError(_file + ": the layout is not a JSON object");
        for (const auto& [key, value] : layout.items()) {
            // Unknown keys are refused here and in the objects, components and bindings below, so
            // a misspelt key is reported instead of being ignored.
            if (key != "objects") throw LayoutError(_file + ": unknown key \"" + key + "\"");
        }
        const Json* objects = Member(layout, "objects", _file);
        if (!objects || !objects->is_array()) throw LayoutError(_file + ": \"objects\" must be a list");
        return *objects;
    }

    void Finish() {
        // Every component is on its object before any reads its settings, so a setting may name a
        // component of an object further down the layout.
        for (PendingComponent& pending : _components) MakeComponent(pending);
        for (const PendingComponent& pending : _components) ConfigureComponent(pending);
        // Bindings come last because they look up components and their operations, which exist
        // only after the first pass.
        for (const PendingBindings& pending : _bindings) MakeBindings(pending);
    }

    // Looks in the prefab's copy before the whole screen, so a button in one copy reaches its own
    // neighbour and not one of the same name in another copy. The root of the copy answers to its
    // new name, not to the one in the file.
    ScreenObject* Resolve(const std::string& name) const {
        if (_scope) {
            if (ScreenObject* object = Detail::FindUnder(*_scope, name)) return object;
        }
        return _screen.Find(name).Get();
    }

    // Null means that the key is absent. A key written with the JSON value null is present, so the
    // type checks of the callers refuse it.
    static const Json* Member(const Json& object, const char* key, const std::string&) {
        auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    }

    std::string Where(const ScreenObject& object) const { return _file + ": object \"" + object.Name() + "\""; }

    // The fallback serves only an absent key; a value of the wrong type throws, even where the
    // fallback would do.
    template <class T>
    T Value(const Json& object, const char* key, T fallback, const std::string& where) const {
        const Json* value = Member(object, key, where);
        if (!value) return fallback;
        if constexpr (std::is_same_v<T, bool>) {
            if (!value->is_boolean()) throw LayoutError(where + ": \"" + key + "\" must be true or false");
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!value->is_string()) throw LayoutError(where + ": \"" + key + "\" must be a text");
        } else {
            if (!value->is_number()) throw LayoutError(where + ": \"" + key + "\" must be a number");
        }
        return value->get<T>();
    }

    // A length: reference pixels, or a text "N%" for that part of the parent's side.
    static std::optional<Length> LengthValue(const Json& object, const char* key, const std::string& where) {
        const Json* value = Member(object, key, where);
        if (!value) return std::nullopt;
        if (value->is_number()) return Length{value->get<double>(), false};
        if (value->is_string()) {
            const std::string text = value->get<std::string>();
            char* end = nullptr;
            const double percent = text.size() > 1 && text.back() == '%' ? std::strtod(text.c_str(), &end) : 0;
            // For "50%" strtod stops at the percent sign, two characters in, which is size 3 minus
            // 1, and the result is the fraction 0.5. "5x%" stops too early and "%" is never tried,
            // leaving end null. "inf%" parses but is not finite. All three end in the error below.
            if (end && end == text.c_str() + text.size() - 1 && std::isfinite(percent)) return Length{percent / 100, true};
        }
        throw LayoutError(where + ": \"" + key + "\" must be a number or a text \"N%\"");
    }

    void ReadAnchors(const Json& description, ScreenObject& object, const std::string& where) const {
        // Passing the object sends pixel sizes to its own Width and Height. The wide anchors below
        // pass null, because they are an alternative set and must not overwrite those sizes.
        object.Anchoring = AnchorsOf(description, where, &object);
        if (const Json* wide = Member(description, "wide", where)) {
            if (!wide->is_object()) throw LayoutError(where + ": \"wide\" must be a JSON object");
            // The set has no "fit", so that key is refused inside "wide".
            static const std::set<std::string> WIDE_KEYS = {"left", "top", "right", "bottom", "width", "height",
                                                            "centerX", "centerY", "aspect", "maxWidth", "maxHeight"};
            for (const auto& [key, value] : wide->items()) {
                if (!WIDE_KEYS.contains(key)) throw LayoutError(where + ": unknown key \"" + key + "\" in \"wide\"");
            }
            object.WideAnchoring = AnchorsOf(*wide, where + " (wide)", nullptr);
        }
    }

    // Anchors from a layout's keys; sizes in pixels go to the object's Width/Height when there is one.
    Anchors AnchorsOf(const Json& description, const std::string& where, ScreenObject* sized) const {
        Anchors anchors;
        anchors.Left = LengthValue(description, "left", where);
        anchors.Top = LengthValue(description, "top", where);
        anchors.Right = LengthValue(description, "right", where);
        anchors.Bottom = LengthValue(description, "bottom", where);
        // A size in pixels stays the object's Width/Height (code changes them); a part goes to the anchors.
        if (const auto width = LengthValue(description, "width", where)) {
            // For an object, "width": 200 sets its Width to 200 and leaves the anchor empty, while
            // "50%" sets the anchor to the fraction 0.5. In "wide" there is no object, so 200
            // stays in the anchor as pixels.
            if (width->Fraction || !sized) anchors.Width = width; else sized->Width = width->Value;
        }
        if (const auto height = LengthValue(description, "height", where)) {
            if (height->Fraction || !sized) anchors.Height = height; else sized->Height = height->Value;
        }
        anchors.CenterX = Value(description, "centerX", false, where);
        anchors.CenterY = Value(description, "centerY", false, where);
        anchors.Aspect = Value(description, "aspect", 0.0, where);
        anchors.MaxWidth = Value(description, "maxWidth", 0.0, where);
        anchors.MaxHeight = Value(description, "maxHeight", 0.0, where);
        anchors.FitHeight = Value(description, "fit", false, where);
        // Zero is allowed, being also what an absent key gives.
        if (anchors.Aspect < 0 || anchors.MaxWidth < 0 || anchors.MaxHeight < 0) {
            throw LayoutError(where + ": \"aspect\", \"maxWidth\" and \"maxHeight\" must not be negative");
        }
        return anchors;
    }

    // Deeper trees are refused: reading (and later walks of the tree) recurse once a level.
    static constexpr int MAX_DEPTH = 64;

    // Makes one object with its kind, then its children, so a parent comes before its children in
    // the screen's list. Components and clicks are only queued here, for Finish to deal with once
    // the whole tree stands.
    void ReadObject(const Json& description, ScreenObject* parent, int depth) {
        if (!description.is_object()) throw LayoutError(_file + ": every object must be a JSON object");
        static const std::set<std::string> KEYS = {"name",  "type",   "active",   "text",     "fill",
                                                   "on",    "interactable", "x",  "y",        "width", "texture",
                                                   "height", "rotation", "onClick", "components", "children",
                                                   "left",  "top",    "right",    "bottom",   "centerX", "centerY",
                                                   "aspect", "maxWidth", "maxHeight", "style", "icon", "backdrop", "align", "fit", "wide"};
        std::string name = Value<std::string>(description, "name", "", _file);
        if (name.empty()) throw LayoutError(_file + ": an object has no \"name\"");
        // Uses the name written in the file, even for a prefab's root that is renamed below, so
        // that errors point to the text of the layout.
        const std::string where = _file + ": object \"" + name + "\"";
        for (const auto& [key, value] : description.items()) {
            if (!KEYS.contains(key)) throw LayoutError(where + ": unknown key \"" + key + "\"");
        }
        // True for the first object of a prefab only, as _scope is set as soon as that object is
        // made.
        const bool prefabRoot = !_prefabName.empty() && !_scope;
        if (prefabRoot) name = _prefabName;
        // In a screen's layout a name must be new to the whole screen. In a prefab it must be new
        // only within the copy, so many copies can stand on one screen. The root enters its new
        // name in the set: a copy called "Row" that contains a child "Row" is refused.
        if (_prefabName.empty() ? _screen.Find(name) != nullptr : !_prefabNames.insert(name).second) {
            throw LayoutError(where + ": the name is used twice");
        }

        // "object" is accepted without being registered; Create then returns null and the object
        // stays without a kind.
        const std::string type = Value<std::string>(description, "type", "object", where);
        if (type != "object" && !ObjectKinds::Has(type)) throw LayoutError(where + ": unknown type \"" + type + "\"");
        const bool active = Value(description, "active", true, where);
        KindLayout kindLayout;
        kindLayout.Where = where;
        kindLayout.Text = Value<std::string>(description, "text", "", where);
        kindLayout.Fill = Value(description, "fill", 1.0, where);
        kindLayout.On = Value(description, "on", false, where);
        kindLayout.Interactable = Value(description, "interactable", true, where);
        kindLayout.Style = Value<std::string>(description, "style", "", where);
        kindLayout.Icon = Value<std::string>(description, "icon", "", where);
        kindLayout.Backdrop = Value<std::string>(description, "backdrop", "", where);
        kindLayout.Align = Value<std::string>(description, "align", "", where);
        ScreenObject& object = _screen.CreateObject(name, parent);
        // Set before the children are read, so that they count as inner objects and keep their own
        // names.
        if (prefabRoot) _scope = &object;
        object.SetActive(active);
        object.Position.X = Value(description, "x", 0.0, where);
        object.Position.Y = Value(description, "y", 0.0, where);
        ReadAnchors(description, object, where);
        object.RotationZ = Value(description, "rotation", 0.0, where);
        kindLayout.Texture = Value<std::string>(description, "texture", "", where);
        if (!kindLayout.Texture.empty() && !ObjectKinds::TakesTexture(type)) {
            throw LayoutError(where + ": only raw images take a \"texture\"");
        }
        // The kind must be attached before "onClick" is read below, which asks the object for it.
        if (std::unique_ptr<ObjectKind> kind = ObjectKinds::Create(type, kindLayout)) object.Attach(std::move(kind));

        if (const Json* components = Member(description, "components", where)) {
            if (!components->is_array()) throw LayoutError(where + ": \"components\" must be a list");
            // Keeps the address of the element in the parsed JSON, not of a copy.
            for (const Json& component : *components) _components.push_back({&object, &component});
        }
        if (const Json* onClick = Member(description, "onClick", where)) {
            ObjectKind* kind = object.KindComponent();
            if (!kind || !kind->Bindings()) throw LayoutError(where + ": only buttons and check boxes take \"onClick\"");
            _bindings.push_back({kind, onClick});
        }
        if (const Json* children = Member(description, "children", where)) {
            if (!children->is_array()) throw LayoutError(where + ": \"children\" must be a list");
            // Roots have depth 1, so an object at depth 64 is still made but may not have
            // children. An empty list is accepted there.
            if (!children->empty() && depth == MAX_DEPTH) {
                throw LayoutError(where + ": objects are nested more than " + std::to_string(MAX_DEPTH) + " deep");
            }
            for (const Json& child : *children) ReadObject(child, &object, depth + 1);
        }
    }

    // Creates a component by its type name and attaches it, without reading its settings; only
    // their form is checked here.
    void MakeComponent(PendingComponent& pending) {
        const std::string where = Where(*pending.object);
        const Json& description = *pending.description;
        if (!description.is_object()) throw LayoutError(where + ": every component must be a JSON object");
        for (const auto& [key, value] : description.items()) {
            if (key != "type" && key != "settings") {
                throw LayoutError(where + ": unknown component key \"" + key + "\"");
            }
        }
        const std::string type = Value<std::string>(description, "type", "", where);
        if (type.empty()) throw LayoutError(where + ": a component has no \"type\"");
        std::unique_ptr<Component> component = ComponentRegistry::Create(type);
        if (!component) throw LayoutError(where + ": unknown component type \"" + type + "\"");

        const Json* settings = Member(description, "settings", where);
        if (settings && !settings->is_object()) throw LayoutError(where + ": \"settings\" must be a JSON object");
        // Taken before ownership moves to the object; ConfigureComponent and Instantiate use this
        // pointer later.
        pending.made = component.get();
        try {
            pending.object->Attach(std::move(component));
        } catch (const std::logic_error& error) { // a second kind
            throw LayoutError(where + ": " + error.what());
        }
    }

    void ConfigureComponent(const PendingComponent& pending) {
        // Static because SettingsData holds only a reference. Components without "settings" are
        // configured with this empty object, so Configure runs for them too.
        static const Json NO_SETTINGS = Json::object();
        const Json* settings = Member(*pending.description, "settings", "");
        Detail::SettingsData data{settings ? *settings : NO_SETTINGS};
        ComponentSettings reader(data, _screen, Where(*pending.object) + ", component " + pending.made->TypeName(),
                                 _scope);
        ComponentLifecycle::Configure(*pending.made, reader);
        reader.CheckAllUsed();
    }

    // Accepts a single binding or a list, and adds them to the control in the order written.
    void MakeBindings(const PendingBindings& pending) {
        const std::string where = Where(pending.control->Object()) + ", onClick";
        std::vector<const Json*> descriptions;
        if (pending.description->is_array()) {
            for (const Json& binding : *pending.description) descriptions.push_back(&binding);
        } else {
            descriptions.push_back(pending.description);
        }
        for (const Json* description : descriptions) pending.control->Bindings()->push_back(MakeBinding(*description, where));
    }

    // Resolves the object, the component and the operation while loading, so a wrong name fails
    // here and not at the first click. The argument must match the kind that the operation
    // declared.
    Binding MakeBinding(const Json& description, const std::string& where) {
        if (!description.is_object()) throw LayoutError(where + ": a binding must be a JSON object");
        for (const auto& [key, value] : description.items()) {
            if (key != "object" && key != "component" && key != "operation" && key != "argument") {
                throw LayoutError(where + ": unknown binding key \"" + key + "\"");
            }
        }
        const std::string objectName = Value<std::string>(description, "object", "", where);
        const std::string type = Value<std::string>(description, "component", "", where);
        const std::string operation = Value<std::string>(description, "operation", "", where);
        ScreenObject* target = Resolve(objectName);
        if (!target) throw LayoutError(where + ": no object \"" + objectName + "\"");
        Component* component = target->FindComponent(type).Get();
        if (!component) throw LayoutError(where + ": \"" + objectName + "\" has no component \"" + type + "\"");
        const OperationTable::Entry* entry = component->Operations().Find(operation);
        if (!entry) throw LayoutError(where + ": " + type + " has no operation \"" + operation + "\"");

        // The value starts out empty, and stays so for operations without an argument.
        Binding binding{component, operation, {}};
        const Json* argument = Member(description, "argument", where);
        const std::string mismatch = where + ": the argument of " + type + "." + operation + " must be ";
        switch (entry->Kind) {
        case ArgumentKind::None:
            if (argument) throw LayoutError(where + ": " + type + "." + operation + " takes no argument");
            break;
        case ArgumentKind::Text:
            if (!argument || !argument->is_string()) throw LayoutError(mismatch + "a text");
            binding.Value = argument->get<std::string>();
            break;
        case ArgumentKind::Number:
            if (!argument || !argument->is_number()) throw LayoutError(mismatch + "a number");
            binding.Value = argument->get<double>();
            break;
        case ArgumentKind::Bool:
            // Without an argument a check box hands over its new state.
            if (argument) {
                if (!argument->is_boolean()) throw LayoutError(mismatch + "true or false");
                binding.Value = argument->get<bool>();
            }
            break;
        case ArgumentKind::Object: {
            // The order of these tests matters: on a const JSON object, operator[] requires the
            // key to exist, so contains has to come first.
            if (!argument || !argument->is_object() || !argument->contains("object") ||
                !(*argument)["object"].is_string() || argument->size() != 1) {
                throw LayoutError(mismatch + "an object reference {\"object\": NAME}");
            }
            const std::string name = (*argument)["object"].get<std::string>();
            ScreenObject* referenced = Resolve(name);
            if (!referenced) throw LayoutError(where + ": no object \"" + name + "\"");
            // Stored as a Ref to the object, the alternative that DestroyDoomed looks for when it
            // removes bindings to doomed objects.
            binding.Value = Ref<ScreenObject>(referenced);
            break;
        }
        }
        return binding;
    }

    Screen& _screen;
    std::string _file;
    // Kept after reading, since Instantiate goes through it to awaken the new components.
    std::vector<PendingComponent> _components;
    std::vector<PendingBindings> _bindings;
    std::string _prefabName;            // set while a prefab is read
    std::set<std::string> _prefabNames; // the names used inside it
    ScreenObject* _scope = nullptr;     // the prefab's copy
};

Json ReadLayoutFile(const std::filesystem::path& layout) {
    std::ifstream in(layout, std::ios::binary);
    if (!in) throw LayoutError("cannot read " + layout.string());
    try {
        return Json::parse(in);
    } catch (const Json::exception& error) { // a syntax error, or a number beyond double's range
        throw LayoutError(layout.filename().string() + " is not valid JSON: " + error.what());
    }
}

} // namespace

ScreenObject* Detail::FindUnder(const ScreenObject& root, std::string_view name) {
    if (root.Name() == name) return const_cast<ScreenObject*>(&root);
    for (const ScreenObject* child : root.Children()) {
        if (ScreenObject* found = FindUnder(*child, name)) return found;
    }
    return nullptr;
}

std::unique_ptr<Screen> Screen::FromLayout(std::string name, const std::filesystem::path& layout) {
    // Has to live until Read returns, because the reader keeps pointers into it.
    const Json description = ReadLayoutFile(layout);
    auto screen = std::make_unique<Screen>(std::move(name));
    // If this throws, the unique_ptr frees the screen with whatever had been read.
    LayoutReader(*screen, layout.filename().string()).Read(description);
    return screen;
}

// Adds a copy of a prefab to this screen. It either completes or leaves the screen's lists as long
// as they were: with 10 objects before and a failure after 3 new ones, the root of the copy is at
// index 10, and objects are removed from the end until 10 remain.
ScreenObject& Screen::Instantiate(const std::filesystem::path& prefab, std::string name, ScreenObject* parent) {
    if (parent && &parent->OwnerScreen() != this) throw std::invalid_argument("\"" + parent->Name() + "\" belongs to another screen");
    const Json description = ReadLayoutFile(prefab);
    const std::size_t objectsBefore = _objects.size();
    const std::size_t componentsBefore = _components.size();
    LayoutReader reader(*this, prefab.filename().string());
    // Nothing is awoken before every component of the copy has read its settings.
    const bool live = _live;
    // Attach awakens components only on a live screen, so this holds it back during reading. Both
    // the normal and the failing path restore the old value.
    _live = false;
    ScreenObject* copy = nullptr;
    try {
        copy = &reader.ReadPrefab(description, std::move(name), parent);
    } catch (...) {
        _live = live;
        // Nothing of it was awoken: the partial copy goes without OnDestroy.
        _components.resize(componentsBefore);
        // The first object added is the root of the copy. It leaves its parent's list of children
        // before it is freed, or the parent would keep a dangling pointer.
        if (_objects.size() > objectsBefore) _objects[objectsBefore]->SetParent(nullptr);
        while (_objects.size() > objectsBefore) _objects.pop_back();
        throw;
    }
    _live = live;
    if (_live) {
        for (const PendingComponent& pending : reader.Components()) {
            Component* component = pending.made;
            // Tested for each component in turn, because an Awake before it may have shown or
            // hidden its object, or awoken it already.
            if (component->_awoken || !component->Object().ActiveInHierarchy()) continue;
            component->_awoken = true;
            Detail::Guarded([&] { component->Awake(); });
        }
    }
    return *copy;
}

std::string Screen::Describe() const {
    std::ostringstream out;
    out << "screen: " << _name << '\n';
    for (const ScreenObject* root : Roots()) DescribeObject(*root, 0, out);
    return out.str();
}

// Builds the path from the object upwards, putting each parent in front: a Cell in List in Menu
// gives "Menu/List/Cell", the form FindPath reads. As names may repeat, the path need not lead
// back to the same object.
std::string ObjectPath(const ScreenObject& object) {
    std::string path = object.Name();
    for (const ScreenObject* parent = object.Parent(); parent; parent = parent->Parent()) {
        path = parent->Name() + "/" + path;
    }
    return path;
}

} // namespace Engine
