/*
 * Passes each message to one process-wide sink, or to standard error while no sink is set. Info,
 * Warning and Error go straight to Write, while Debug gets there only when its switch is on. Write
 * and SetSink share one lock, so a sink is not exchanged while it handles a message. LogCapture
 * installs a sink that records entries under a lock of its own, and puts the former sink back when
 * destroyed.
 */
#include "engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Engine {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Log::Sink& CurrentSink() {
    static Log::Sink sink;
    return sink;
}

void WriteToStandardError(LogLevel level, std::string_view message) {
    std::string line;
    // The longest level name, "warning", has 7 characters; brackets, space and line end add 4, so
    // at most 11 of the 12 spare characters are used.
    line.reserve(message.size() + 12);
    line.append("[").append(LogLevelName(level)).append("] ").append(message).append("\n");
    std::fputs(line.c_str(), stderr);
}

} // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "info";
}

void Log::Info(std::string_view message) { Write(LogLevel::Info, message); }
void Log::Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Log::Error(std::string_view message) { Write(LogLevel::Error, message); }

void Log::Write(LogLevel level, std::string_view message) {
    // The sink runs with this lock held and the mutex is not recursive, so a sink must not log or
    // call SetSink itself.
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(level, message);
    } else {
        WriteToStandardError(level, message);
    }
}

bool& Log::DebugSwitch() {
    static bool on = false;
    return on;
}

void Log::Debug(LogLevel level, std::string_view message) {
    if (DebugSwitch()) Write(level, message);
}

Log::Sink Log::SetSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(CurrentSink(), std::move(sink));
}

LogCapture::LogCapture() {
    _previous = Log::SetSink([this](LogLevel level, std::string_view message) {
        std::lock_guard lock(_mutex);
        _entries.push_back({level, std::string(message)});
    });
}

// Captures that overlap must end in the reverse order of their making, as each restores the sink
// it found.
LogCapture::~LogCapture() { Log::SetSink(std::move(_previous)); }

std::vector<LogEntry> LogCapture::Entries() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

std::vector<std::string> LogCapture::Messages(LogLevel level) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> messages;
    for (const auto& entry : _entries) {
        if (entry.level == level) messages.push_back(entry.message);
    }
    return messages;
}

bool LogCapture::Contains(LogLevel level, std::string_view message) const {
    std::lock_guard lock(_mutex);
    return std::any_of(_entries.begin(), _entries.end(), [&](const LogEntry& entry) {
        return entry.level == level && entry.message == message;
    });
}

void LogCapture::Clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

} // namespace Engine
