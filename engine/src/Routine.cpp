#include "engine/Routine.h"

#include <stdexcept>
#include <string>

#include "Scheduler.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"

namespace Engine {

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (_handle) _handle.destroy();
        _handle = std::exchange(other._handle, {});
    }
    return *this;
}

Routine::~Routine() {
    if (_handle) _handle.destroy();
}

void Routine::Awaiter::await_resume() const {
    if (child && child.promise().error) std::rethrow_exception(child.promise().error);
}

namespace Detail {

std::coroutine_handle<> RoutinePromise::FinalAwaiter::await_suspend(
    std::coroutine_handle<RoutinePromise> self) noexcept {
    if (self.promise().continuation) return self.promise().continuation;
    return std::noop_coroutine();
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

void Resume(std::coroutine_handle<> handle, const RunHandle& weakRun) {
    // Holding the run keeps the coroutine frame alive while it runs, even when its owner lets go
    // of it meanwhile (StopAllRoutines from inside the routine).
    std::shared_ptr<RoutineRun> run = weakRun.lock();
    if (!run || run->finished) return;
    handle.resume();
    AfterResume(*run);
}

} // namespace

std::shared_ptr<RoutineRun> StartRun(Routine routine) {
    auto run = std::make_shared<RoutineRun>();
    run->routine = std::move(routine);
    auto handle = run->routine.Get();
    if (!handle) {
        run->finished = true;
        return run;
    }
    handle.promise().run = run;
    Resume(handle, run);
    return run;
}

void LogEscapedError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& escaped) {
        Log::Error(escaped.what());
    } catch (...) {
        Log::Error("An error of unknown type escaped");
    }
}

void Scheduler::AddNextFrame(std::coroutine_handle<> handle, RunHandle run) {
    _nextFrame.push_back({handle, std::move(run)});
}

void Scheduler::AddEndOfFrame(std::coroutine_handle<> handle, RunHandle run) {
    _endOfFrame.push_back({handle, std::move(run)});
}

void Scheduler::AddTimed(std::coroutine_handle<> handle, RunHandle run, double wakeTime, std::int64_t frame) {
    _timed.push_back({{handle, std::move(run)}, wakeTime, frame});
}

void Scheduler::AddCondition(std::coroutine_handle<> handle, RunHandle run, std::function<bool()> condition) {
    _conditions.push_back({{handle, std::move(run)}, std::move(condition)});
}

void Scheduler::ResumeDue(double now, std::int64_t frame) {
    // Each list is taken whole first: waits begun while resuming belong to a later pass.
    for (auto& entry : std::exchange(_nextFrame, {})) Resume(entry.handle, entry.run);

    // Engine time is frames × step; the tolerance absorbs the rounding of that product.
    constexpr double TOLERANCE = 1e-9;
    std::vector<Timed> timed = std::exchange(_timed, {});
    std::vector<Timed> waiting;
    for (auto& wait : timed) {
        if (wait.entry.run.expired()) continue;
        if (wait.frame < frame && now + TOLERANCE >= wait.wakeTime) {
            Resume(wait.entry.handle, wait.entry.run);
        } else {
            waiting.push_back(std::move(wait));
        }
    }
    for (auto& wait : _timed) waiting.push_back(std::move(wait));
    _timed = std::move(waiting);

    std::vector<Conditional> conditions = std::exchange(_conditions, {});
    std::vector<Conditional> unmet;
    for (auto& wait : conditions) {
        if (wait.entry.run.expired()) continue;
        if (wait.condition()) {
            Resume(wait.entry.handle, wait.entry.run);
        } else {
            unmet.push_back(std::move(wait));
        }
    }
    for (auto& wait : _conditions) unmet.push_back(std::move(wait));
    _conditions = std::move(unmet);
}

void Scheduler::ResumeEndOfFrame() {
    for (auto& entry : std::exchange(_endOfFrame, {})) Resume(entry.handle, entry.run);
}

} // namespace Detail
} // namespace Engine
