#pragma once

namespace TavoLark {

// The screen the application opens on; no screen loads it by name.
inline constexpr const char* FIRST_SCREEN = "Start";

// Prepares the application once Engine::Settings and Engine::Folders are set: the server settings
// into Globals, the device locale from the setting "DeviceLocale" (when given), the helpers' debug
// lines routed to the engine log under Globals::IsDebug, and every component type registered.
// Throws std::invalid_argument for a device locale ICU does not know.
void SetUpApplication();

} // namespace TavoLark
