#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Engine {

// Routines: long work written as C++20 coroutines that the frame loop resumes, on the main thread.
//
//     Engine::Routine Gallery::Fetch() {
//         co_await Engine::WaitSeconds(0.5);               // engine time, at least one frame
//         co_await Engine::WaitUntil([] { return Ready; }); // checked once a frame
//         co_await Child();                                // another routine, run to its end
//         bool saved = co_await _files->DownloadFile(url); // a Task<bool>: its result
//         co_await Engine::NextFrame();
//     }
//     StartRoutine(Fetch());                               // in a member of the component
//
// A Routine is lazy: nothing runs until it is started (Component::StartRoutine,
// FrameLoop::StartRoutine), which runs it at once up to its first wait, or awaited. An error
// escaping a started routine ends it and is logged at error level (the error's message) by the
// runner; an error escaping a routine or task awaited by another reaches the awaiting one at its
// co_await.
//
// Task<T> is a routine with a result: `co_return value;` in it, `T value = co_await task;` in the
// routine awaiting it (its errors are rethrown there). A task runs when awaited, and has one
// awaiter: awaiting it again, or from a second routine, throws std::logic_error at that co_await.
//
// Owners. Every coroutine frame has one declared owner, which ends the frame, wherever it waits and
// with its locals, before the owner's memory goes:
//   - Component::StartRoutine(routine): the routine belongs to that component;
//   - FrameLoop::StartRoutine(routine): to the loop (it belongs to no component);
//   - component.Own(task) (or a routine): to that component, wherever the frame runs. A member
//     coroutine a component hands to others, and the routine of a helper object a component owns,
//     are declared this way: `Task<bool> FileManager::DownloadFile(..) { return Own(Download(..)); }`;
//   - any other awaited frame runs as part of the frame awaiting it and ends with it.
// A component ends its frames when it is destroyed (after its OnDestroy, in Screen::Destroy, at a
// screen change, and when the loop goes). A routine awaiting a frame that ended so resumes in the
// next routine phase with OwnerDestroyed thrown at its co_await (at once when the task's owner is
// already gone when awaited); a started routine whose own frame ended simply ends. So awaiting
// across components is safe; only the awaiter decides what the loss means.
//
// Coroutine lambdas capture nothing (scripts/check-coroutines refuses a capture): the closure may
// go while the frame waits. Pass what the body needs as parameters, which the frame keeps.
//
// Each frame (see FrameLoop): per-frame pumps run, then the routines whose wait is over resume
// (next frame, seconds, conditions, signals), then every component's Update, then the routines
// waiting for the end of the frame.
//
// Writing an awaitable: awaitables only register the waiting coroutine with the runner. The two
// general ones serve most needs without new code: WaitUntil(condition), and Signal (below), a
// completion flag other main-thread code sets. The HTTP client is built on it: each request keeps
// a Signal set by its final callback, and a routine writes `co_await *request;` (engine/Http.h).
class Component;
class Routine;
template <class T>
class Task;

// Thrown at the co_await of a routine or task whose owning component was destroyed while it was
// awaited (or before).
class OwnerDestroyed : public std::runtime_error {
public:
    OwnerDestroyed() : std::runtime_error("The component of the awaited routine was destroyed") {}
};

namespace Detail {

// The state of one started routine: owned by its starter, looked at weakly by the runner, so a
// wait of a routine whose owner has gone is simply dropped.
struct RoutineRun;
using RunHandle = std::weak_ptr<RoutineRun>;

// One registered wait: the frame to resume and its run's wait number when it began (a later
// number makes it stale: the routine went on without it).
struct Waiter {
    std::coroutine_handle<> handle;
    RunHandle run;
    std::uint64_t wait = 0;
};

// The runner's entry points, used by the awaitables below. Main thread only; they throw
// std::logic_error when no FrameLoop runs.
void WaitNextFrame(std::coroutine_handle<> handle, RunHandle run);
void WaitEndOfFrame(std::coroutine_handle<> handle, RunHandle run);
void WaitSeconds(std::coroutine_handle<> handle, RunHandle run, double seconds);
void WaitUntil(std::coroutine_handle<> handle, RunHandle run, std::function<bool()> condition);
// A wait that something else ends (a signal), then hands to WakeNextPhase.
Waiter BeginWait(std::coroutine_handle<> handle, RunHandle run);
// Resumes the waiter in the next routine phase (this frame's when called before it); nothing when
// no loop runs.
void WakeNextPhase(Waiter waiter);

struct PromiseBase;

// The Routine or Task object that owns a coroutine frame; its frame's promise points back at it.
struct FrameHolder {
    std::coroutine_handle<> frame;
    bool ownerGone = false; // the frame was ended by its owner
    bool awaited = false;   // co_await has taken it (once only)
};

// Registers the frame with its owner, which ends it when destroyed (at once when the owner has
// ended its frames already).
void Adopt(Component& owner, PromiseBase& promise);
// Unregisters it (its frame ended or is ending).
void Leave(Component& owner, PromiseBase& promise) noexcept;

// What routines and tasks have in common: who awaits them, their error, their run, their owner.
struct PromiseBase {
    PromiseBase() = default;
    PromiseBase(const PromiseBase&) = delete;
    PromiseBase& operator=(const PromiseBase&) = delete;
    ~PromiseBase(); // leaves its owner

    std::coroutine_handle<> continuation; // the frame awaiting this one, if any
    std::exception_ptr error;
    RunHandle run;                  // the started routine this frame belongs to
    Component* owner = nullptr;     // the component it is registered with, if any
    FrameHolder* holder = nullptr;  // the Routine or Task owning this frame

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

    // Leaves the run's stack of awaited frames and its owner; the coroutine to go on with.
    static std::coroutine_handle<> Finished(PromiseBase& self) noexcept;
};

// Enters an awaited frame on the run's stack.
void EnterFrame(const RunHandle& run, std::coroutine_handle<> handle, PromiseBase& promise);
// The std::logic_error of a second co_await of one routine or task (or of an empty one).
[[noreturn]] void ThrowAwaitedAgain(bool empty);

// co_await of a routine or task: runs it inside the awaiting one.
template <class Promise>
struct JoinAwaiter {
    FrameHolder& holder;
    std::coroutine_handle<Promise> Child() const { return std::coroutine_handle<Promise>::from_address(holder.frame.address()); }
    bool await_ready() const {
        if (holder.ownerGone) return true;
        if (holder.awaited || !holder.frame) ThrowAwaitedAgain(!holder.frame);
        holder.awaited = true;
        return holder.frame.done();
    }
    template <class ParentPromise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<ParentPromise> parent) noexcept {
        Promise& child = Child().promise();
        child.continuation = parent;
        child.run = parent.promise().run;
        EnterFrame(child.run, holder.frame, child);
        return holder.frame;
    }
    // Throws OwnerDestroyed, or the awaited one's error.
    void Check() const {
        if (holder.ownerGone) throw OwnerDestroyed();
        if (Child().promise().error) std::rethrow_exception(Child().promise().error);
    }
};

struct RoutinePromise : PromiseBase {
    Routine get_return_object() noexcept;
    void return_void() const noexcept {}
};

template <class T>
struct TaskPromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
};

// Owns a coroutine frame (move-only); destroys it with itself.
template <class Promise>
class FrameOwner : public FrameHolder {
public:
    using Handle = std::coroutine_handle<Promise>;
    FrameOwner() = default;
    explicit FrameOwner(Handle handle) { Take(handle, false, false); }
    FrameOwner(FrameOwner&& other) noexcept { TakeFrom(other); }
    FrameOwner& operator=(FrameOwner&& other) noexcept {
        if (this != &other) {
            DestroyFrame();
            TakeFrom(other);
        }
        return *this;
    }
    FrameOwner(const FrameOwner&) = delete;
    FrameOwner& operator=(const FrameOwner&) = delete;
    ~FrameOwner() { DestroyFrame(); }

    // True for an empty one and for one that has run to its end.
    bool Done() const { return !frame || frame.done(); }
    Handle Get() const noexcept { return Handle::from_address(frame.address()); }

private:
    void Take(Handle handle, bool gone, bool taken) noexcept {
        frame = handle;
        ownerGone = gone;
        awaited = taken;
        if (handle) handle.promise().holder = this;
    }
    void TakeFrom(FrameOwner& other) noexcept {
        Take(other.Get(), other.ownerGone, other.awaited);
        other.frame = {};
    }
    void DestroyFrame() noexcept {
        if (frame) std::exchange(frame, {}).destroy();
    }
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
    Awaiter operator co_await() && noexcept { return Awaiter{{*this}}; }
};

// A routine with a result of type T: `co_return value;` in it, `T value = co_await task;` in the
// routine awaiting it (the task's error, or OwnerDestroyed, is thrown there instead). Lazy like a
// Routine: it runs when awaited, by one awaiter, once.
template <class T>
class Task : public Detail::FrameOwner<Detail::TaskPromise<T>> {
public:
    using promise_type = Detail::TaskPromise<T>;
    using Detail::FrameOwner<promise_type>::FrameOwner;

    struct Awaiter : Detail::JoinAwaiter<promise_type> {
        T await_resume() const {
            this->Check();
            return std::move(*this->Child().promise().value);
        }
    };
    Awaiter operator co_await() & noexcept { return Awaiter{{*this}}; }
    Awaiter operator co_await() && noexcept { return Awaiter{{*this}}; }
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
// travel into a callback. Set on the main thread; setting it twice changes nothing. The routines
// waiting for it resume in the next routine phase after Set (the same frame's when a per-frame
// pump sets it); it is not polled.
class Signal {
public:
    Signal() : _state(std::make_shared<State>()) {}

    void Set();
    bool IsSet() const { return _state->set; }

    struct State {
        bool set = false;
        std::vector<Detail::Waiter> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->set; }
        template <class Promise>
        void await_suspend(std::coroutine_handle<Promise> handle) const {
            state->waiters.push_back(Detail::BeginWait(handle, handle.promise().run));
        }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    std::shared_ptr<State> _state;
};

} // namespace Engine
