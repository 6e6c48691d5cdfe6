#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/Subscription.h"

namespace Engine {

// A list of handlers of one kind of news (a keepcard found, a scan finished). Each handler stays
// subscribed for as long as the Subscription that Add returned lives; the subscription may outlive
// the event harmlessly, and the event may outlive its subscribers. Adding, unsubscribing and
// notifying are safe from any thread (the list is replaced whole under a lock that no handler
// runs under); a handler runs on the thread that notifies.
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

    bool Empty() const { return _state->Current()->empty(); }

    // Calls the handlers subscribed when it starts, in the order they were added, each unless it
    // was unsubscribed meanwhile (a handler may unsubscribe itself or others).
    template <class... Arguments>
    void Notify(Arguments&&... arguments) const {
        const std::shared_ptr<const List> handlers = _state->Current();
        for (const Entry& entry : *handlers) {
            const std::shared_ptr<const List> now = _state->Current();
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
    // A plain mutex rather than std::atomic<std::shared_ptr>: libstdc++ 12's load() releases its
    // internal lock without release order, a data race with the next store.
    struct State {
        mutable std::mutex mutex;
        std::shared_ptr<const List> list = std::make_shared<const List>();
        std::atomic<std::uint64_t> lastId{0};
        std::shared_ptr<const List> Current() const {
            std::lock_guard lock(mutex);
            return list;
        }
        template <class Edit>
        void Change(Edit edit) {
            std::shared_ptr<const List> previous; // let go after the lock: it may hold the last handler
            std::lock_guard lock(mutex);
            auto changed = std::make_shared<List>(*list);
            edit(*changed);
            previous = std::exchange(list, std::move(changed));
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
