#include "engine/Routine.h"

#include "engine/Files.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Scheduler.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"

namespace Engine {

namespace Detail {

PromiseBase::~PromiseBase() {
    if (owner) Leave(*owner, *this);
}

std::coroutine_handle<> PromiseBase::Finished(PromiseBase& self) noexcept {
    if (auto run = self.run.lock(); run && !run->frames.empty() && run->frames.back().promise == &self) {
        run->frames.pop_back();
    }
    // Its locals are gone: the owner has nothing of it left to end.
    if (self.owner) Leave(*self.owner, self);
    if (self.continuation) return self.continuation;
    return std::noop_coroutine();
}

void EnterFrame(const RunHandle& run, std::coroutine_handle<> handle, PromiseBase& promise) {
    if (auto held = run.lock()) held->frames.push_back({handle, &promise});
}

void ThrowAwaitedAgain(bool empty) {
    if (empty) throw std::logic_error("Awaiting an empty routine or task (moved from, or never made)");
    throw std::logic_error("A routine or task is awaited once only (it is awaited already, or has ended)");
}

namespace {

// After a resume returned: notes the end of the run and logs an error that escaped it.
void AfterResume(RoutineRun& run) {
    if (run.finished || !run.routine.Done()) return;
    run.finished = true;
    if (auto handle = run.routine.Get(); handle && handle.promise().error) {
        LogEscapedError(handle.promise().error);
    }
}

// Ends the run where it waits, destroying its frames.
void EndRun(RoutineRun& run) {
    run.finished = true;
    run.frames.clear();
    run.routine = Routine();
}

void Resume(std::coroutine_handle<> handle, RoutineRun& run) {
    handle.resume();
    AfterResume(run);
}

} // namespace

void EndFrame(PromiseBase& promise) {
    if (promise.owner) Leave(*promise.owner, promise);
    const std::shared_ptr<RoutineRun> run = promise.run.lock();
    std::coroutine_handle<> awaiter = promise.continuation;
    if (run) {
        const auto onStack = std::find_if(run->frames.begin(), run->frames.end(),
                                          [&](const RoutineRun::Frame& frame) { return frame.promise == &promise; });
        if (onStack != run->frames.end() && onStack == run->frames.begin()) {
            run->finished = true; // the started routine itself: the run ends
            awaiter = {};
        }
        run->frames.erase(onStack, run->frames.end());
    }
    FrameHolder& holder = *promise.holder;
    holder.ownerGone = true;
    std::exchange(holder.frame, {}).destroy(); // with the frames it awaits
    if (awaiter && run) WakeNextPhase(BeginWait(awaiter, run));
}

std::shared_ptr<RoutineRun> StartRun(Routine routine) {
    auto run = std::make_shared<RoutineRun>();
    run->routine = std::move(routine);
    auto handle = run->routine.Get();
    if (!handle) {
        run->finished = true;
        return run;
    }
    handle.promise().run = run;
    run->frames.push_back({handle, &handle.promise()});
    Resume(handle, *run);
    return run;
}

void LogEscapedError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& escaped) {
        // Its message may carry a server's text (a SOAP fault string).
        Log::Error(PrintableText(escaped.what()));
    } catch (...) {
        Log::Error("An error of unknown type escaped");
    }
}

Waiter BeginWait(std::coroutine_handle<> handle, RunHandle run) {
    std::uint64_t wait = 0;
    if (auto held = run.lock()) wait = ++held->waits;
    return Waiter{handle, std::move(run), wait};
}

bool Scheduler::ResumeOrKeep(Waiter& waiter, const std::function<bool()>* condition, bool due) {
    // Holding the run keeps the coroutine frame alive while it runs, even when its owner lets go
    // of it meanwhile (StopAllRoutines from inside the routine).
    const std::shared_ptr<RoutineRun> run = waiter.run.lock();
    if (!run || run->finished || run->waits != waiter.wait) return false;
    if (!due) return true;
    if (condition) {
        bool met = false;
        try {
            met = (*condition)();
        } catch (...) {
            LogEscapedError(std::current_exception());
            EndRun(*run);
            return false;
        }
        if (!met) return true;
    }
    Resume(waiter.handle, *run);
    return false;
}

void Scheduler::AddNextFrame(Waiter waiter) { _nextFrame.push_back(std::move(waiter)); }

void Scheduler::AddEndOfFrame(Waiter waiter) { _endOfFrame.push_back(std::move(waiter)); }

void Scheduler::AddTimed(Waiter waiter, double wakeTime, std::int64_t frame) {
    _timed.push_back({std::move(waiter), wakeTime, frame});
}

void Scheduler::AddCondition(Waiter waiter, std::function<bool()> condition) {
    _conditions.push_back({std::move(waiter), std::move(condition)});
}

void Scheduler::ResumeDue(double now, std::int64_t frame) {
    // Each list is taken whole first: waits begun while resuming belong to a later pass.
    for (auto& waiter : std::exchange(_nextFrame, {})) ResumeOrKeep(waiter, nullptr);

    // Engine time is frames × step; the tolerance absorbs the rounding of that product.
    constexpr double TOLERANCE = 1e-9;
    std::vector<Timed> timed = std::exchange(_timed, {});
    std::vector<Timed> waiting;
    for (auto& wait : timed) {
        if (wait.waiter.run.expired()) continue;
        const bool due = wait.frame < frame && now + TOLERANCE >= wait.wakeTime;
        if (ResumeOrKeep(wait.waiter, nullptr, due)) waiting.push_back(std::move(wait));
    }
    for (auto& wait : _timed) waiting.push_back(std::move(wait));
    _timed = std::move(waiting);

    std::vector<Conditional> conditions = std::exchange(_conditions, {});
    std::vector<Conditional> unmet;
    for (auto& wait : conditions) {
        if (wait.waiter.run.expired()) continue;
        if (ResumeOrKeep(wait.waiter, &wait.condition)) unmet.push_back(std::move(wait));
    }
    for (auto& wait : _conditions) unmet.push_back(std::move(wait));
    _conditions = std::move(unmet);
}

void Scheduler::ResumeEndOfFrame() {
    for (auto& waiter : std::exchange(_endOfFrame, {})) ResumeOrKeep(waiter, nullptr);
}

} // namespace Detail

void Signal::Set() {
    if (_state->set) return;
    _state->set = true;
    for (Detail::Waiter& waiter : std::exchange(_state->waiters, {})) Detail::WakeNextPhase(std::move(waiter));
}

} // namespace Engine
