#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Subscription.h"

namespace Engine {

// The handlers of one notification of a component (a scan finished, a code drawn). Each handler
// stays subscribed for as long as the Subscription that Add returned lives; that subscription may
// outlive the notification harmlessly. Main thread only.
template <class... Arguments>
class Notification {
public:
    using Handler = std::function<void(const Arguments&...)>;

    [[nodiscard]] Subscription Add(Handler handler) {
        const std::uint64_t id = ++_lastId;
        _entries->push_back({id, std::make_shared<Handler>(std::move(handler))});
        return Subscription([entries = std::weak_ptr<std::vector<Entry>>(_entries), id] {
            if (auto list = entries.lock()) std::erase_if(*list, [id](const Entry& entry) { return entry.id == id; });
        });
    }

    // Calls the handlers subscribed when it starts, each unless it was unsubscribed meanwhile (a
    // handler may unsubscribe itself or others).
    void Raise(const Arguments&... arguments) const {
        const std::vector<Entry> handlers = *_entries;
        for (const Entry& entry : handlers) {
            const bool subscribed = std::any_of(_entries->begin(), _entries->end(),
                                                [&](const Entry& current) { return current.id == entry.id; });
            if (subscribed) (*entry.handler)(arguments...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Handler> handler; // kept alive while it runs, even when unsubscribed by it
    };
    std::shared_ptr<std::vector<Entry>> _entries = std::make_shared<std::vector<Entry>>();
    std::uint64_t _lastId = 0;
};

} // namespace Engine
