#pragma once

#include <nlohmann/json.hpp>

namespace Engine::Detail {

// A component's "settings" object of a layout.
struct SettingsData {
    const nlohmann::json& values;
};

} // namespace Engine::Detail
