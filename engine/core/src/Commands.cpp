#include "engine/Commands.h"

#include <cstdint>
#include <map>

namespace Engine {

namespace Detail {

struct CommandTable {
    struct Entry {
        std::uint64_t id;
        CommandRegistry::Command command;
    };
    std::uint64_t nextId = 1;
    std::map<std::string, std::vector<Entry>, std::less<>> commands; // the last entry is in force
};

} // namespace Detail

CommandRegistry::CommandRegistry() : _table(std::make_shared<Detail::CommandTable>()) {}

CommandRegistry::~CommandRegistry() = default;

Subscription CommandRegistry::Add(std::string name, std::string usage, std::string summary, CommandHandler handler) {
    const std::uint64_t id = _table->nextId++;
    _table->commands[name].push_back({id, Command{std::move(usage), std::move(summary), std::move(handler)}});
    return Subscription([table = std::weak_ptr<Detail::CommandTable>(_table), name, id] {
        auto held = table.lock();
        if (!held) return;
        auto found = held->commands.find(name);
        if (found == held->commands.end()) return;
        std::erase_if(found->second, [id](const auto& entry) { return entry.id == id; });
        if (found->second.empty()) held->commands.erase(found);
    });
}

std::optional<CommandRegistry::Command> CommandRegistry::Find(std::string_view name) const {
    auto found = _table->commands.find(name);
    if (found == _table->commands.end()) return std::nullopt;
    return found->second.back().command;
}

std::vector<std::string> CommandRegistry::Usages() const {
    std::vector<std::string> usages;
    for (const auto& [name, entries] : _table->commands) usages.push_back(entries.back().command.Usage);
    return usages;
}

std::vector<std::string> CommandRegistry::HelpLines() const {
    constexpr std::size_t USAGE_COLUMN = 32;
    std::vector<std::string> lines;
    for (const auto& [name, entries] : _table->commands) {
        const Command& command = entries.back().command;
        std::string line = command.Usage;
        if (!command.Summary.empty()) {
            line.append(line.size() < USAGE_COLUMN ? USAGE_COLUMN - line.size() : 2, ' ');
            line += command.Summary;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace Engine
