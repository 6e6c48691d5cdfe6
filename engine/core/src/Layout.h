#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace Engine {
class ScreenObject;
}

namespace Engine::Detail {

// The object of that name in the tree under `root` (root included), depth first; null when none.
ScreenObject* FindUnder(const ScreenObject& root, std::string_view name);

// A component's "settings" object of a layout.
struct SettingsData {
    const nlohmann::json& values;
};

} // namespace Engine::Detail
