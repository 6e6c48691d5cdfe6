#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Error.h"
#include "engine/Subscription.h"

namespace Engine {

// A command that cannot be done; the message says why.
class CommandError : public EngineError {
public:
    using EngineError::EngineError;
};

// One command line split at blanks: the command's name, its words, and the text after the name as
// typed (for commands taking free text, e.g. a QR text).
struct CommandLine {
    std::string Name;
    std::vector<std::string> Arguments;
    std::string Rest;
};

// Runs a command between frames; throws CommandError when the command cannot be done.
using CommandHandler = std::function<void(const CommandLine& command, std::ostream& out)>;

namespace Detail {
struct CommandTable;
}

// The terminal's commands by name, kept by the FrameLoop (FrameLoop::Commands()). The terminal
// adds its built-ins; components add the commands of their screen (Component::AddCommand), which
// go when the component does. A name added again shadows the earlier command until the later one
// is removed. Main thread only.
class CommandRegistry {
public:
    struct Command {
        std::string Usage;   // "tap NAME"
        std::string Summary; // what it does, in a few words ("" for none)
        CommandHandler Handler;
    };

    CommandRegistry();
    ~CommandRegistry();
    CommandRegistry(const CommandRegistry&) = delete;
    CommandRegistry& operator=(const CommandRegistry&) = delete;

    // Adds the command for as long as the returned subscription lives.
    Subscription Add(std::string name, std::string usage, std::string summary, CommandHandler handler);
    Subscription Add(std::string name, std::string usage, CommandHandler handler) {
        return Add(std::move(name), std::move(usage), {}, std::move(handler));
    }

    // A copy of the command now registered under that name, so that running it stays safe even
    // when it removes itself (its screen goes during the frames it runs).
    std::optional<Command> Find(std::string_view name) const;

    // The usage line of every command, in the order of their names.
    std::vector<std::string> Usages() const;
    // One line per command in the order of their names: its usage, then its summary in a column.
    std::vector<std::string> HelpLines() const;

private:
    std::shared_ptr<Detail::CommandTable> _table;
};

} // namespace Engine
