#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Subscription.h"

namespace Engine {

// A list of handlers of one kind of news (a keepcard found, a scan finished). Each handler stays
// subscribed for as long as the Subscription that Add returned lives; the subscription may outlive
// the event harmlessly, and the event may outlive its subscribers. Adding, unsubscribing and
// notifying are safe from any thread (the list is swapped whole with a compare-and-swap); a
// handler runs on the thread that notifies.
template <class Handler>
class Event {
public:
    Subscription Add(Handler handler) {
        const std::uint64_t id = ++_state->lastId;
        _state->Change([&](List& list) { list.push_back({id, std::make_shared<Handler>(std::move(handler))}); });
        return Subscription([state = std::weak_ptr<State>(_state), id] {
            if (auto held = state.lock()) {
                held->Change([id](List& list) { std::erase_if(list, [id](const Entry& entry) { return entry.id == id; }); });
            }
        });
    }

    bool Empty() const { return _state->list.load()->empty(); }

    // Calls the handlers subscribed when it starts, in the order they were added, each unless it
    // was unsubscribed meanwhile (a handler may unsubscribe itself or others).
    template <class... Arguments>
    void Notify(Arguments&&... arguments) const {
        const std::shared_ptr<const List> handlers = _state->list.load();
        for (const Entry& entry : *handlers) {
            const std::shared_ptr<const List> now = _state->list.load();
            const bool subscribed =
                std::any_of(now->begin(), now->end(), [&](const Entry& current) { return current.id == entry.id; });
            if (subscribed) (*entry.handler)(arguments...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Handler> handler; // kept alive while it runs, even when unsubscribed by it
    };
    using List = std::vector<Entry>;
    struct State {
        std::atomic<std::shared_ptr<const List>> list{std::make_shared<const List>()};
        std::atomic<std::uint64_t> lastId{0};
        template <class Edit>
        void Change(Edit edit) {
            std::shared_ptr<const List> current = list.load();
            while (true) {
                auto changed = std::make_shared<List>(*current);
                edit(*changed);
                if (list.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(changed)))) return;
            }
        }
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// An event whose handlers take the arguments by const reference; Raise notifies them.
template <class... Arguments>
class Notification : public Event<std::function<void(const Arguments&...)>> {
public:
    using Handler = std::function<void(const Arguments&...)>;
    void Raise(const Arguments&... arguments) const { this->Notify(arguments...); }
};

} // namespace Engine
