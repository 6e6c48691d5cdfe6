/*
 * Sends diagnostic lines to a replaceable sink, or to stderr when none is set, and asks a
 * replaceable callback whether debugging is on; one mutex guards both function-local statics.
 */
#include "helpers/Debug.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace Corvane::Helpers {

namespace {

std::mutex& DebugMutex() {
    static std::mutex mutex;
    return mutex;
}

Debug::Switch& CurrentSwitch() {
    static Debug::Switch isDebug;
    return isDebug;
}

Debug::Sink& CurrentSink() {
    static Debug::Sink sink;
    return sink;
}

} // namespace

void Debug::SetSwitch(Switch isDebug) {
    std::lock_guard lock(DebugMutex());
    CurrentSwitch() = std::move(isDebug);
}

bool Debug::IsDebug() {
    Switch isDebug;
    {
        std::lock_guard lock(DebugMutex());
        // The callback is copied under the lock and run after its release, so it can call
        // SetSwitch or SetSink itself without deadlocking on the non-recursive mutex.
        isDebug = CurrentSwitch();
    }
    return isDebug && isDebug();
}

Debug::Sink Debug::SetSink(Sink sink) {
    std::lock_guard lock(DebugMutex());
    return std::exchange(CurrentSink(), std::move(sink));
}

void Debug::Info(std::string_view line) {
    Sink sink;
    {
        std::lock_guard lock(DebugMutex());
        sink = CurrentSink();
    }
    if (sink) {
        sink(line);
    } else {
        std::string text = "[info] " + std::string(line) + "\n";
        std::fputs(text.c_str(), stderr);
    }
}

} // namespace Corvane::Helpers
