#pragma once

#include <functional>
#include <string_view>

namespace Corvane::Helpers {

// The debug switch and log of the helpers library, which knows nothing of the application. The
// application wires both once at start-up:
//     Debug::SetSwitch([] { return TavoLark::Globals::IsDebug; });
//     Debug::SetSink([](std::string_view line) { Engine::Log::Info(line); });
// Until then the switch is off and lines go to standard error as "[info] line".
class Debug {
public:
    using Switch = std::function<bool()>;
    using Sink = std::function<void(std::string_view)>;

    Debug() = delete;

    // Replaces the switch; an empty one means always off.
    static void SetSwitch(Switch isDebug);
    static bool IsDebug();

    // Replaces the sink and returns the previous one; an empty sink restores standard error.
    static Sink SetSink(Sink sink);
    // Writes an info-level line (whatever the switch says; callers test IsDebug first).
    static void Info(std::string_view line);
};

} // namespace Corvane::Helpers
