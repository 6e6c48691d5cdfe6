#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace TavoLark {

// A list of handlers. Adding and removing swap the whole list with a compare-and-swap, so they are
// safe from any thread and a notification always sees a complete list.
template <class Handler>
class Event {
public:
    using Token = std::uint64_t;

    Token Add(Handler handler) {
        const Token token = ++_nextToken;
        Change([&](List& list) { list.emplace_back(token, handler); });
        return token;
    }
    void Remove(Token token) {
        Change([&](List& list) { std::erase_if(list, [&](const auto& entry) { return entry.first == token; }); });
    }
    bool Empty() const { return _list.load()->empty(); }
    template <class... Arguments>
    void Notify(Arguments&&... arguments) const {
        const std::shared_ptr<const List> list = _list.load();
        for (const auto& [token, handler] : *list) handler(arguments...);
    }

private:
    using List = std::vector<std::pair<Token, Handler>>;
    template <class Edit>
    void Change(Edit edit) {
        std::shared_ptr<const List> current = _list.load();
        while (true) {
            auto changed = std::make_shared<List>(*current);
            edit(*changed);
            if (_list.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(changed)))) return;
        }
    }
    std::atomic<std::shared_ptr<const List>> _list{std::make_shared<const List>()};
    std::atomic<Token> _nextToken{0};
};

} // namespace TavoLark
