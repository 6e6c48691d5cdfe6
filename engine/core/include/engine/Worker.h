#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "engine/Routine.h"

namespace Engine {

struct Platform;

namespace Detail {
struct CompletionQueue;
// The end of a frame loop (its destructor, on its thread, once its screen and routines are gone):
// waits for the work under way on workers, then lets go of the completions still posted to the
// loop, there.
void EndLoopWork(Platform& platform);
// Whether work started on a worker has not ended yet. Any thread.
bool WorkersBusy();
} // namespace Detail

// Where the completion of work done off the frame loop's thread runs. Taken at the call: made on a
// frame loop's thread, it is that loop (the completion runs there, in the pump phase of a later
// frame); made on any other thread, it is no loop, and the completion runs on the thread that
// finished the work. Each loop has its own queue, made on its own thread; the completions still
// posted when the loop ends are dropped on its thread, and one posted to a loop that has ended is
// dropped at once.
class CompletionContext {
public:
    // The context of the calling thread.
    static CompletionContext Current();

    // True when completions go to a frame loop's thread.
    bool IsLoop() const { return _queue != nullptr; }
    // Runs `completion` in this context. Any thread.
    void Post(std::function<void()> completion) const;

private:
    std::shared_ptr<Detail::CompletionQueue> _queue;
};

// Runs `work` on a worker thread of its own and returns at once; the thread ends with the work. An
// error escaping the work is logged at error level. The engine's one way to work off the main thread.
// No worker outlives the frame loop: its destructor waits for all work under way (the program's end
// waits for work left when no loop runs). So `work` must end on its own (bounded waits, time-outs) and
// never wait for the loop's thread. It runs while the components go on or are destroyed: it owns
// what it uses (copies, shared state of its own), never a component or other main-thread object.
void StartOnWorker(std::function<void()> work);

namespace Detail {

template <class T>
struct WorkOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    T Take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

} // namespace Detail

// For routines: `T value = co_await RunOnWorker(work);` runs `work` on a worker thread and resumes
// the routine on the frame loop's thread, in the routine phase of the first frame after the work
// ended (its completion runs in that frame's pump phase), with the work's result (its error is thrown at the co_await); `work` and what it holds are gone
// by then. Like every task it starts when awaited; T is not void. A routine dropped meanwhile
// lets the work run to its end; the result is then dropped.
template <class T>
Task<T> RunOnWorker(std::function<T()> work) {
    auto outcome = std::make_shared<Detail::WorkOutcome<T>>();
    Signal done;
    StartOnWorker([work = std::move(work), outcome, done, context = CompletionContext::Current()]() mutable {
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        work = nullptr; // what it holds goes before the routine resumes
        context.Post([done]() mutable { done.Set(); });
    });
    co_await done;
    co_return outcome->Take();
}

} // namespace Engine
