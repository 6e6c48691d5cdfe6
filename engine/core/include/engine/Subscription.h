#pragma once

#include <functional>
#include <utility>

namespace Engine {

// Keeps something registered (a terminal command, an event handler) for as long as it lives:
// destroying it, or Reset, undoes the registration once. Move-only. The undo function must not
// throw and must cope with its registry being gone (hold the registry weakly). Main thread only.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    // Undoes the registration now (nothing when already undone).
    void Reset() noexcept {
        if (auto cancel = std::exchange(_cancel, {})) cancel();
    }
    bool Active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

} // namespace Engine
