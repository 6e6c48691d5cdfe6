#include "engine/Component.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Layout.h"
#include "Scheduler.h"
#include "engine/FrameLoop.h"

namespace Engine {

// ---- settings ----

ComponentSettings::ComponentSettings(const Detail::SettingsData& data, const Screen& screen, std::string where,
                                     const ScreenObject* scope)
    : _data(data), _screen(screen), _scope(scope), _where(std::move(where)) {}

ScreenObject* ComponentSettings::Resolve(const std::string& name) const {
    if (_scope) {
        if (ScreenObject* object = Detail::FindUnder(*_scope, name)) return object;
    }
    return _screen.Find(name).Get();
}

ComponentSettings::~ComponentSettings() = default;

void ComponentSettings::Fail(std::string_view key, const std::string& problem) const {
    throw LayoutError(_where + ": setting \"" + std::string(key) + "\": " + problem);
}

bool ComponentSettings::Has(std::string_view key) const { return _data.values.contains(key); }

namespace {

const nlohmann::json* Lookup(const nlohmann::json& values, std::string_view key) {
    auto found = values.find(key);
    return found == values.end() ? nullptr : &*found;
}

} // namespace

std::string ComponentSettings::Text(std::string_view key, std::string_view fallback) {
    _used.emplace_back(key);
    const auto* value = Lookup(_data.values, key);
    if (!value) return std::string(fallback);
    if (!value->is_string()) Fail(key, "must be a text");
    return value->get<std::string>();
}

double ComponentSettings::Number(std::string_view key, double fallback) {
    _used.emplace_back(key);
    const auto* value = Lookup(_data.values, key);
    if (!value) return fallback;
    if (!value->is_number()) Fail(key, "must be a number");
    return value->get<double>();
}

int ComponentSettings::Int(std::string_view key, int fallback) {
    const double number = Number(key, fallback);
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        Fail(key, "must be a whole number");
    }
    return static_cast<int>(number);
}

bool ComponentSettings::Bool(std::string_view key, bool fallback) {
    _used.emplace_back(key);
    const auto* value = Lookup(_data.values, key);
    if (!value) return fallback;
    if (!value->is_boolean()) Fail(key, "must be true or false");
    return value->get<bool>();
}

namespace {

bool IsReference(const nlohmann::json& value) {
    return value.is_object() && value.size() == 1 && value.contains("object") && value["object"].is_string();
}

} // namespace

Ref<ScreenObject> ComponentSettings::Object(std::string_view key) {
    _used.emplace_back(key);
    const auto* value = Lookup(_data.values, key);
    if (!value) return {};
    if (!IsReference(*value)) Fail(key, "must be an object reference {\"object\": NAME}");
    const std::string name = (*value)["object"].get<std::string>();
    ScreenObject* object = Resolve(name);
    if (!object) Fail(key, "no object \"" + name + "\"");
    return object;
}

Ref<ScreenObject> ComponentSettings::RequiredObject(std::string_view key) {
    Ref<ScreenObject> object = Object(key);
    if (!object) Fail(key, "is required");
    return object;
}

std::vector<Ref<ScreenObject>> ComponentSettings::Objects(std::string_view key) {
    _used.emplace_back(key);
    std::vector<Ref<ScreenObject>> objects;
    const auto* value = Lookup(_data.values, key);
    if (!value) return objects;
    if (!value->is_array()) Fail(key, "must be a list of object references");
    for (const auto& item : *value) {
        if (!IsReference(item)) Fail(key, "must be a list of object references");
        const std::string name = item["object"].get<std::string>();
        ScreenObject* object = Resolve(name);
        if (!object) Fail(key, "no object \"" + name + "\"");
        objects.push_back(object);
    }
    return objects;
}

std::vector<std::string> ComponentSettings::Texts(std::string_view key) {
    _used.emplace_back(key);
    std::vector<std::string> texts;
    const auto* value = Lookup(_data.values, key);
    if (!value) return texts;
    if (!value->is_array()) Fail(key, "must be a list of texts");
    for (const auto& item : *value) {
        if (!item.is_string()) Fail(key, "must be a list of texts");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

void ComponentSettings::CheckAllUsed() const {
    for (const auto& [key, value] : _data.values.items()) {
        if (std::find(_used.begin(), _used.end(), key) == _used.end()) {
            throw LayoutError(_where + ": unknown setting \"" + key + "\"");
        }
    }
}

// ---- operations ----

const OperationTable::Entry* OperationTable::Find(std::string_view name) const {
    auto found = _entries.find(name);
    return found == _entries.end() ? nullptr : &found->second;
}

void OperationTable::Put(std::string name, ArgumentKind kind, std::function<void(const Argument&)> call) {
    _entries[std::move(name)] = Entry{kind, std::move(call)};
}

// ---- components ----

Component::~Component() {
    *_alive = false;
    EndFrames();
}

void Component::EndFrames() {
    _framesEnded = true;
    _routines.clear();
    while (!_frames.empty()) Detail::EndFrame(*_frames.front());
}

void Detail::Adopt(Component& owner, PromiseBase& promise) {
    if (promise.owner == &owner) return;
    if (promise.owner) Leave(*promise.owner, promise);
    promise.owner = &owner;
    owner._frames.push_back(&promise);
    if (owner._framesEnded) EndFrame(promise);
}

void Detail::Leave(Component& owner, PromiseBase& promise) noexcept {
    std::erase(owner._frames, &promise);
    promise.owner = nullptr;
}

std::shared_ptr<const bool> Detail::LifeOf(const Component& component) { return component._alive; }

void Component::Configure(ComponentSettings&) {}

void Component::DeclareOperations(OperationTable&) {}

void Component::StartRoutine(Routine routine) {
    if (_framesEnded) return;
    std::erase_if(_routines, [](const auto& run) { return run->finished; });
    _routines.push_back(Detail::StartRun(std::move(routine)));
}

void Component::AddCommand(std::string name, std::string usage, std::string summary, CommandHandler handler) {
    _commands.push_back(
        FrameLoop::Current().Commands().Add(std::move(name), std::move(usage), std::move(summary), std::move(handler)));
}

void Component::StopAllRoutines() { _routines.clear(); }

std::size_t Component::RunningRoutines() const {
    return static_cast<std::size_t>(
        std::count_if(_routines.begin(), _routines.end(), [](const auto& run) { return !run->finished; }));
}

// ---- registry ----

namespace {

struct Registry {
    std::map<std::string, ComponentRegistry::Factory, std::less<>> factories;
    std::map<std::type_index, std::string> names;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

void ComponentRegistry::Add(std::string typeName, std::type_index type, Factory factory) {
    TheRegistry().names.insert_or_assign(type, typeName);
    TheRegistry().factories.insert_or_assign(std::move(typeName), std::move(factory));
}

bool ComponentRegistry::Has(std::string_view typeName) { return TheRegistry().factories.contains(typeName); }

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
    auto found = TheRegistry().factories.find(typeName);
    if (found == TheRegistry().factories.end()) return nullptr;
    std::unique_ptr<Component> component = found->second();
    if (component) component->_typeName = found->first;
    return component;
}

std::string ComponentRegistry::NameOf(std::type_index type) {
    auto found = TheRegistry().names.find(type);
    return found == TheRegistry().names.end() ? std::string() : found->second;
}

} // namespace Engine
