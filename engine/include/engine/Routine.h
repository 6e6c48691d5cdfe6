#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace Engine {

// Routines: long work written as C++20 coroutines that the frame loop resumes, on the main thread.
//
//     Engine::Routine Fetch(Screen& screen) {
//         co_await Engine::WaitSeconds(0.5);               // engine time, at least one frame
//         co_await Engine::WaitUntil([] { return Ready; }); // checked once a frame
//         co_await Child();                                // another routine, run to its end
//         co_await Engine::NextFrame();
//     }
//     component.StartRoutine(Fetch(screen));
//
// A Routine is lazy: nothing runs until it is started (Component::StartRoutine,
// FrameLoop::StartRoutine), which runs it at once up to its first wait. The starter owns it: when
// the owning component is destroyed the coroutine frame is destroyed wherever it waits, with its
// locals. An error escaping a started routine ends it and is logged at error level (the error's
// message) by the runner; an error escaping a routine awaited by another reaches the awaiting one
// at its co_await.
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
class Routine;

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

struct RoutinePromise;

} // namespace Detail

// A move-only coroutine task owning its coroutine frame.
class Routine {
public:
    using promise_type = Detail::RoutinePromise;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle handle) : _handle(handle) {}
    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    // True for an empty routine and for one that has run to its end.
    bool Done() const { return !_handle || _handle.done(); }

    // Awaiting a routine runs it to its end inside the awaiting one (co_await Child();).
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept;
        void await_resume() const;
    };
    Awaiter operator co_await() && noexcept { return Awaiter{_handle}; }

    Handle Release() noexcept { return std::exchange(_handle, {}); }
    Handle Get() const noexcept { return _handle; }

private:
    Handle _handle;
};

namespace Detail {

struct RoutinePromise {
    std::coroutine_handle<> continuation; // the routine awaiting this one, if any
    std::exception_ptr error;
    RunHandle run; // the started routine this frame belongs to

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<RoutinePromise> self) noexcept;
        void await_resume() const noexcept {}
    };

    Routine get_return_object() noexcept {
        return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
    }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

} // namespace Detail

template <class Promise>
std::coroutine_handle<> Routine::Awaiter::await_suspend(std::coroutine_handle<Promise> parent) noexcept {
    child.promise().continuation = parent;
    child.promise().run = parent.promise().run;
    return child;
}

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
// checks it once a frame, in the routine phase, and resumes in the first frame it holds.
// The condition must not throw.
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
