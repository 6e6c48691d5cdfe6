#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Engine {

// Routines: long work written as C++20 coroutines that the frame loop resumes, on the main thread.
//
//     Engine::Routine Fetch(Screen& screen) {
//         co_await Engine::WaitSeconds(0.5);               // engine time, at least one frame
//         co_await Engine::WaitUntil([] { return Ready; }); // checked once a frame
//         co_await Child();                                // another routine, run to its end
//         bool saved = co_await Download(url);             // a Task<bool>: its result
//         co_await Engine::NextFrame();
//     }
//     component.StartRoutine(Fetch(screen));
//
// A Routine is lazy: nothing runs until it is started (Component::StartRoutine,
// FrameLoop::StartRoutine), which runs it at once up to its first wait. The starter owns it: when
// the owning component is destroyed the coroutine frame is destroyed wherever it waits, with its
// locals. An error escaping a started routine ends it and is logged at error level (the error's
// message) by the runner; an error escaping a routine or task awaited by another reaches the
// awaiting one at its co_await.
//
// Task<T> is a routine with a result: `co_return value;` in it, `T value = co_await task;` in the
// routine awaiting it (its errors are rethrown there). A task only runs when awaited.
//
// Routines and tasks of other components: a member function of a component (or a function whose
// first parameter is a component) that is a routine or task belongs to that component. When
// that component is destroyed while another routine awaits it (`co_await keepcards->Check(code)`),
// the awaited frames are dropped where they wait, unresumed, with their locals, and the awaiting
// routine resumes in the next routine phase with OwnerDestroyed thrown at its co_await (at once
// when the component is already gone when awaited). A started routine that belongs to a destroyed
// component other than its starter simply ends. So awaiting across components is always safe;
// only the awaiter decides what the loss means.
//
// Each frame (see FrameLoop): per-frame pumps run, then the routines whose wait is over resume
// (next frame, seconds, conditions, signals), then every component's Update, then the routines
// waiting for the end of the frame.
//
// Writing an awaitable: awaitables only register the waiting coroutine with the runner. The two
// general ones serve most needs without new code: WaitUntil(condition), and Signal (below), a
// completion flag other main-thread code sets. The HTTP client is built on it: each request keeps
// a Signal set by its final callback, and a routine writes `co_await *request;` (engine/Http.h).
//
// A routine waiting on a signal resumes in the routine phase of the first frame that finds it
// set (a signal set by a per-frame pump resumes its routines in the same frame).
class Component;
class Routine;
template <class T>
class Task;

// Thrown at the co_await of a routine or task whose component was destroyed while it was awaited.
class OwnerDestroyed : public std::runtime_error {
public:
    OwnerDestroyed() : std::runtime_error("The component of the awaited routine was destroyed") {}
};

namespace Detail {

// The state of one started routine: owned by its starter, looked at weakly by the runner, so a
// wait of a routine whose owner has gone is simply dropped.
struct RoutineRun;
using RunHandle = std::weak_ptr<RoutineRun>;

// The runner's entry points, used by the awaitables below. Main thread only; they throw
// std::logic_error when no FrameLoop runs.
void WaitNextFrame(std::coroutine_handle<> handle, RunHandle run);
void WaitEndOfFrame(std::coroutine_handle<> handle, RunHandle run);
void WaitSeconds(std::coroutine_handle<> handle, RunHandle run, double seconds);
void WaitUntil(std::coroutine_handle<> handle, RunHandle run, std::function<bool()> condition);

// A component's life: true until it is destroyed (shared, so it can be read after).
std::shared_ptr<const bool> LifeOf(const Component& component);

// What routines and tasks have in common: who awaits them, their error, their run, their owner.
struct PromiseBase {
    PromiseBase() = default;
    // Member coroutines of a component get the component first; so do functions taking one first.
    template <class First, class... Rest>
    explicit PromiseBase(First&& first, Rest&&...) {
        using Self = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<First>>>;
        if constexpr (std::is_base_of_v<Component, Self>) {
            if constexpr (std::is_pointer_v<std::remove_cvref_t<First>>) {
                if (first) owner = LifeOf(*first);
            } else {
                owner = LifeOf(first);
            }
        }
    }

    std::coroutine_handle<> continuation; // the routine awaiting this one, if any
    std::exception_ptr error;
    RunHandle run;                      // the started routine this frame belongs to
    std::shared_ptr<const bool> owner;  // the life of the component it belongs to, if any
    bool ownerGone = false;             // dropped because that component was destroyed

    bool OwnerAlive() const { return !owner || *owner; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            return Finished(self.promise());
        }
        void await_resume() const noexcept {}
    };
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    // Leaves the run's stack of awaited frames; the coroutine to go on with.
    static std::coroutine_handle<> Finished(PromiseBase& self) noexcept;
};

// Enters an awaited frame on the run's stack (the runner checks their owners before resuming).
void EnterFrame(const RunHandle& run, std::coroutine_handle<> handle, PromiseBase& promise);

// co_await of a routine or task: runs it inside the awaiting one.
template <class Promise>
struct JoinAwaiter {
    std::coroutine_handle<Promise> child;
    bool await_ready() const noexcept {
        if (child && !child.promise().OwnerAlive()) child.promise().ownerGone = true;
        return !child || child.done() || child.promise().ownerGone;
    }
    template <class ParentPromise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<ParentPromise> parent) noexcept {
        child.promise().continuation = parent;
        child.promise().run = parent.promise().run;
        EnterFrame(child.promise().run, child, child.promise());
        return child;
    }
    // Throws OwnerDestroyed, or the awaited one's error.
    void Check() const {
        if (!child) return;
        if (child.promise().ownerGone) throw OwnerDestroyed();
        if (child.promise().error) std::rethrow_exception(child.promise().error);
    }
};

struct RoutinePromise : PromiseBase {
    using PromiseBase::PromiseBase;
    Routine get_return_object() noexcept;
    void return_void() const noexcept {}
};

template <class T>
struct TaskPromise : PromiseBase {
    using PromiseBase::PromiseBase;
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
};

// Owns a coroutine frame (move-only); destroys it with itself.
template <class Promise>
class FrameOwner {
public:
    using Handle = std::coroutine_handle<Promise>;
    FrameOwner() = default;
    explicit FrameOwner(Handle handle) : _handle(handle) {}
    FrameOwner(FrameOwner&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    FrameOwner& operator=(FrameOwner&& other) noexcept {
        if (this != &other) {
            if (_handle) _handle.destroy();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    FrameOwner(const FrameOwner&) = delete;
    FrameOwner& operator=(const FrameOwner&) = delete;
    ~FrameOwner() {
        if (_handle) _handle.destroy();
    }

    // True for an empty one and for one that has run to its end.
    bool Done() const { return !_handle || _handle.done(); }
    Handle Release() noexcept { return std::exchange(_handle, {}); }
    Handle Get() const noexcept { return _handle; }

private:
    Handle _handle;
};

} // namespace Detail

// A move-only coroutine task owning its coroutine frame.
class Routine : public Detail::FrameOwner<Detail::RoutinePromise> {
public:
    using promise_type = Detail::RoutinePromise;
    using FrameOwner::FrameOwner;

    // Awaiting a routine runs it to its end inside the awaiting one (co_await Child();).
    struct Awaiter : Detail::JoinAwaiter<promise_type> {
        void await_resume() const { Check(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{{Get()}}; }
};

// A routine with a result of type T: `co_return value;` in it, `T value = co_await task;` in the
// routine awaiting it (the task's error, or OwnerDestroyed, is thrown there instead). Lazy like a
// Routine: it runs when awaited, and at most once.
template <class T>
class Task : public Detail::FrameOwner<Detail::TaskPromise<T>> {
public:
    using promise_type = Detail::TaskPromise<T>;
    using Detail::FrameOwner<promise_type>::FrameOwner;

    struct Awaiter : Detail::JoinAwaiter<promise_type> {
        T await_resume() const {
            this->Check();
            return std::move(*this->child.promise().value);
        }
    };
    Awaiter operator co_await() & noexcept { return Awaiter{{this->Get()}}; }
    Awaiter operator co_await() && noexcept { return Awaiter{{this->Get()}}; }
};

namespace Detail {

inline Routine RoutinePromise::get_return_object() noexcept {
    return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
}

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

} // namespace Detail

// co_await NextFrame(): resumes in the next frame's routine phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) const {
        Detail::WaitNextFrame(handle, handle.promise().run);
    }
    void await_resume() const noexcept {}
};

// co_await EndOfFrame(): resumes after every component's Update of this frame (of the next frame
// when awaited at the end of a frame).
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) const {
        Detail::WaitEndOfFrame(handle, handle.promise().run);
    }
    void await_resume() const noexcept {}
};

// co_await WaitSeconds(s): resumes in the first later frame whose engine time is at least the
// time of the wait plus s (so never in the same frame, even for 0).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) const {
        Detail::WaitSeconds(handle, handle.promise().run, seconds);
    }
    void await_resume() const noexcept {}
};

// co_await WaitUntil(condition): goes on at once when the condition already holds; otherwise
// checks it once a frame, in the routine phase, and resumes in the first frame it holds. A
// condition that throws ends its routine: the error is logged at error level like one escaping
// the routine (at the co_await it reaches the routine itself).
struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) {
        Detail::WaitUntil(handle, handle.promise().run, std::move(condition));
    }
    void await_resume() const noexcept {}
};

// A completion flag a routine can await (co_await signal;). Copies share one flag, so a copy can
// travel into a callback. Set on the main thread; setting it twice changes nothing.
class Signal {
public:
    Signal() : _set(std::make_shared<bool>(false)) {}

    void Set() { *_set = true; }
    bool IsSet() const { return *_set; }

    WaitUntil operator co_await() const {
        return WaitUntil{[set = _set] { return *set; }};
    }

private:
    std::shared_ptr<bool> _set;
};

} // namespace Engine
