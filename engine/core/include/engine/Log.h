#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogEntry {
    LogLevel level;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

// The debug log. Any thread may write; lines reach the current sink whole and in order.
// The default sink prints "[level] message" to standard error. Keys, passwords and tokens
// never reach it.
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    static void Info(std::string_view message);
    static void Warning(std::string_view message);
    static void Error(std::string_view message);
    static void Write(LogLevel level, std::string_view message);

    // Replaces the sink and returns the previous one; an empty sink restores the default.
    static Sink SetSink(Sink sink);

    // The program's one debug switch (extra log lines), off at start; the application's and the
    // storage engine's debug flags are references to it. The main thread sets it.
    static bool& DebugSwitch();
    // Writes the line only while the debug switch is on.
    static void Debug(LogLevel level, std::string_view message);
};

// Collects every line written while it lives (and still forwards nothing), for tests and for
// callers that show the log elsewhere. Restores the previous sink when destroyed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const;
    std::vector<std::string> Messages(LogLevel level) const;
    bool Contains(LogLevel level, std::string_view message) const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogEntry> _entries;
    Log::Sink _previous;
};

} // namespace Engine
