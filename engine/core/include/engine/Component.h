#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/Commands.h"
#include "engine/Routine.h"
#include "engine/Screen.h"
#include "engine/Subscription.h"

namespace Engine {

namespace Detail {
struct SettingsData;
}

// The designer settings of one component in a layout ("settings": { ... }). Each reader marks its
// key as used; a key no reader asked for is a LayoutError once Configure returns, so a misspelt
// setting never goes unnoticed. A value of the wrong kind is a LayoutError too.
class ComponentSettings {
public:
    // Object references are looked up under `scope` first (a prefab's copy), then in the screen.
    ComponentSettings(const Detail::SettingsData& data, const Screen& screen, std::string where,
                      const ScreenObject* scope = nullptr);
    ~ComponentSettings();

    bool Has(std::string_view key) const;
    std::string Text(std::string_view key, std::string_view fallback = "");
    double Number(std::string_view key, double fallback);
    int Int(std::string_view key, int fallback); // a whole number
    bool Bool(std::string_view key, bool fallback);
    // Object references come as Refs (engine/Screen.h), to be kept in fields: the object may be
    // destroyed before the component (Screen::Destroy of a pop-up, a page, a prefab's copy), and
    // the Ref then goes null instead of dangling.
    // { "object": "Name" }: the object of that name; null when the key is absent.
    Ref<ScreenObject> Object(std::string_view key);
    // As Object, but an absent key is a LayoutError.
    Ref<ScreenObject> RequiredObject(std::string_view key);
    // A list of object references; empty when absent.
    std::vector<Ref<ScreenObject>> Objects(std::string_view key);
    // A list of texts; empty when absent.
    std::vector<std::string> Texts(std::string_view key);
    // The component T on the referenced object; null when the key is absent, a LayoutError when
    // the object carries no T.
    template <class T>
    Ref<T> ComponentOn(std::string_view key) {
        Ref<ScreenObject> object = Object(key);
        if (!object) return {};
        T* component = object->GetComponent<T>();
        if (!component) Fail(key, "the object \"" + object->Name() + "\" has no such component");
        return component;
    }
    // As ComponentOn, but an absent key is a LayoutError: `Title = settings.RequiredComponentOn<Label>("Title");`
    template <class T>
    Ref<T> RequiredComponentOn(std::string_view key) {
        Ref<T> component = ComponentOn<T>(key);
        if (!component) Fail(key, "is required");
        return component;
    }

    // Throws LayoutError for every key not read.
    void CheckAllUsed() const;

private:
    [[noreturn]] void Fail(std::string_view key, const std::string& problem) const;
    ScreenObject* Resolve(const std::string& name) const;
    const Detail::SettingsData& _data;
    const Screen& _screen;
    const ScreenObject* _scope;
    std::string _where;
    std::vector<std::string> _used;
};

enum class ArgumentKind { None, Text, Number, Bool, Object };

// The operations a component offers to bindings, by name:
//     void HomeScreenController::DeclareOperations(OperationTable& table) {
//         table.Add("OpenGallery", &HomeScreenController::OpenGallery);
//         table.Add("ShowPanel", &HomeScreenController::ShowPanel);      // (ScreenObject&)
//         table.Add("GoToWebsite", &HomeScreenController::GoToWebsite);  // (const std::string&)
//     }
class OperationTable {
public:
    struct Entry {
        ArgumentKind Kind = ArgumentKind::None;
        std::function<void(const Argument&)> Call;
    };

    explicit OperationTable(Component& owner) : _owner(owner) {}

    template <class C>
    void Add(std::string name, void (C::*operation)()) {
        C* self = Self<C>();
        Put(std::move(name), ArgumentKind::None, [self, operation](const Argument&) { (self->*operation)(); });
    }
    template <class C>
    void Add(std::string name, void (C::*operation)(const std::string&)) {
        C* self = Self<C>();
        Put(std::move(name), ArgumentKind::Text,
            [self, operation](const Argument& value) { (self->*operation)(std::get<std::string>(value)); });
    }
    template <class C>
    void Add(std::string name, void (C::*operation)(double)) {
        C* self = Self<C>();
        Put(std::move(name), ArgumentKind::Number,
            [self, operation](const Argument& value) { (self->*operation)(std::get<double>(value)); });
    }
    template <class C>
    void Add(std::string name, void (C::*operation)(bool)) {
        C* self = Self<C>();
        Put(std::move(name), ArgumentKind::Bool,
            [self, operation](const Argument& value) { (self->*operation)(std::get<bool>(value)); });
    }
    // The object is there for the call (Screen::Destroy drops the bindings to an object it
    // destroys); keep a Ref to keep it.
    template <class C>
    void Add(std::string name, void (C::*operation)(ScreenObject&)) {
        C* self = Self<C>();
        Put(std::move(name), ArgumentKind::Object,
            [self, operation](const Argument& value) { (self->*operation)(*std::get<Ref<ScreenObject>>(value)); });
    }

    const Entry* Find(std::string_view name) const;

private:
    template <class C>
    C* Self() const {
        return &dynamic_cast<C&>(_owner);
    }
    void Put(std::string name, ArgumentKind kind, std::function<void(const Argument&)> call);
    Component& _owner;
    std::map<std::string, Entry, std::less<>> _entries;
};

// A behaviour placed on a screen object. The engine calls, on the main thread:
//   DeclareOperations (right after construction), Configure (settings from the layout, once every
//   component of the layout is on its object),
//   Awake (once, when its screen is made, or at once when added at run time),
//   Start (once, when its screen is made active, or before its first Update),
//   Update (every frame its object is active in the hierarchy),
//   OnDestroy (once, before it is destroyed with its screen).
// An error escaping Awake, Start, Update, OnDestroy or an operation is logged at error level (its
// message) and the frame goes on; an error escaping Start leaves the rest of Start undone.
class Component {
public:
    Component() = default;
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    ScreenObject& Object() const { return *_object; }
    Screen& OwnerScreen() const { return _object->OwnerScreen(); }
    const std::string& TypeName() const { return _typeName; }
    template <class T>
    T* GetComponent() const {
        return _object->GetComponent<T>();
    }

    // Runs the routine at once up to its first wait; it then belongs to this component and ends
    // when the component is destroyed (its locals destroyed wherever it waits). Once the component
    // has ended its frames (it is being destroyed) a routine given here is dropped unstarted.
    void StartRoutine(Routine routine);
    // Ends every routine this component started.
    void StopAllRoutines();
    // Declares this component the owner of the routine or task's frame (engine/Routine.h): wherever
    // it runs, awaited by any routine, it ends when this component is destroyed, and its awaiter
    // gets OwnerDestroyed. For member coroutines handed to others and routines of helper objects
    // this component owns: `return Own(Download(url));`.
    template <class Coroutine>
    [[nodiscard]] Coroutine Own(Coroutine coroutine) {
        if (auto handle = coroutine.Get()) Detail::Adopt(*this, handle.promise());
        return coroutine;
    }
    // Routines started here that have not reached their end.
    std::size_t RunningRoutines() const;

    // Adds a terminal command for as long as this component lives (call it from Awake or Start):
    //     AddCommand("longpress", "longpress CELL", "holds the pointer on a cell",
    //                [this](const CommandLine& command, std::ostream&) {...});
    // The handler runs between frames and throws CommandError when the command cannot be done. A
    // handler that runs frames (FrameLoop::Step) must not touch its component after them: the
    // component may have gone with its screen.
    void AddCommand(std::string name, std::string usage, std::string summary, CommandHandler handler);

    // What `show` prints after the object's line as "[TypeName: state]"; "" (the default) prints
    // nothing. Engine components with a visible state (video player, animator) fill it.
    virtual std::string State() const { return {}; }
    // True while something its screen shows on arrival is still being made off the main thread
    // (the terminal's `until SCREEN` runs frames until no component of the screen is arriving).
    virtual bool Arriving() const { return false; }

    // The operation table the engine built from DeclareOperations.
    const OperationTable& Operations() const { return *_operations; }

protected:
    virtual void Configure(ComponentSettings& settings);
    virtual void DeclareOperations(OperationTable& table);
    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDestroy() {}

private:
    friend class ScreenObject;
    friend class Screen;
    friend class FrameLoop;
    friend struct ComponentLifecycle;
    friend class ComponentRegistry;
    friend std::shared_ptr<const bool> Detail::LifeOf(const Component&);
    friend void Detail::Adopt(Component&, Detail::PromiseBase&);
    friend void Detail::Leave(Component&, Detail::PromiseBase&) noexcept;
    // Ends the routines it started and the frames it owns elsewhere (before its memory goes).
    void EndFrames();
    ScreenObject* _object = nullptr;
    std::string _typeName;
    std::unique_ptr<OperationTable> _operations;
    std::vector<std::shared_ptr<Detail::RoutineRun>> _routines;
    std::vector<Detail::PromiseBase*> _frames; // frames declared its own (Own)
    bool _framesEnded = false;
    std::vector<Subscription> _commands;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _awoken = false;
    bool _started = false;
    bool _destroyed = false;
};

// Component types by the name layouts use. Each library offers a Register function; the engine's
// own are called as the program starts in every program that links engine_layouts (engine/ui; the
// registry is made on first use, so the order of static initialisation does not matter). Main
// thread only.
class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    template <class T>
    static void Add(std::string typeName) {
        Add(std::move(typeName), typeid(T), [] { return std::unique_ptr<Component>(std::make_unique<T>()); });
    }
    // Registering a name again replaces its factory.
    static void Add(std::string typeName, std::type_index type, Factory factory);
    static bool Has(std::string_view typeName);
    // A new component of that type with its TypeName set; null for an unknown name.
    static std::unique_ptr<Component> Create(std::string_view typeName);
    // The registered name of a component class, "" when unregistered.
    static std::string NameOf(std::type_index type);
};

} // namespace Engine
