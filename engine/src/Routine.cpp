#include "engine/Routine.h"

#include "engine/Files.h"

#include <stdexcept>
#include <string>

#include "Scheduler.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"

namespace Engine {

namespace Detail {

std::coroutine_handle<> PromiseBase::Finished(PromiseBase& self) noexcept {
    if (auto run = self.run.lock(); run && !run->frames.empty() && run->frames.back().promise == &self) {
        run->frames.pop_back();
    }
    if (self.continuation) return self.continuation;
    return std::noop_coroutine();
}

void EnterFrame(const RunHandle& run, std::coroutine_handle<> handle, PromiseBase& promise) {
    if (auto held = run.lock()) held->frames.push_back({handle, &promise});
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

// The first frame of the run that belongs to a destroyed component: frames.size() when none.
std::size_t FirstOrphan(const RoutineRun& run) {
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        if (!run.frames[i].promise->OwnerAlive()) return i;
    }
    return run.frames.size();
}

} // namespace

Scheduler::Entry Scheduler::MakeEntry(std::coroutine_handle<> handle, RunHandle run) {
    std::uint64_t wait = 0;
    if (auto held = run.lock()) wait = ++held->waits;
    return Entry{handle, std::move(run), wait};
}

bool Scheduler::ResumeOrKeep(Entry& entry, const std::function<bool()>* condition, bool due) {
    // Holding the run keeps the coroutine frame alive while it runs, even when its owner lets go
    // of it meanwhile (StopAllRoutines from inside the routine).
    std::shared_ptr<RoutineRun> run = entry.run.lock();
    if (!run || run->finished || run->waits != entry.wait) return false;
    if (const std::size_t orphan = FirstOrphan(*run); orphan < run->frames.size()) {
        // Nothing of the destroyed component runs again, its condition included. Its frames are
        // destroyed when the awaiter's co_await throws and the awaited routine is dropped.
        if (orphan == 0) {
            EndRun(*run);
            return false;
        }
        run->frames[orphan].promise->ownerGone = true;
        const std::coroutine_handle<> awaiter = run->frames[orphan - 1].handle;
        run->frames.resize(orphan);
        ++run->waits;
        awaiter.resume();
        AfterResume(*run);
        return false;
    }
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
    entry.handle.resume();
    AfterResume(*run);
    return false;
}

namespace {

void Resume(std::coroutine_handle<> handle, const RunHandle& weakRun) {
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
    run->frames.push_back({handle, &handle.promise()});
    Resume(handle, run);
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

void Scheduler::AddNextFrame(std::coroutine_handle<> handle, RunHandle run) {
    _nextFrame.push_back(MakeEntry(handle, std::move(run)));
}

void Scheduler::AddEndOfFrame(std::coroutine_handle<> handle, RunHandle run) {
    _endOfFrame.push_back(MakeEntry(handle, std::move(run)));
}

void Scheduler::AddTimed(std::coroutine_handle<> handle, RunHandle run, double wakeTime, std::int64_t frame) {
    _timed.push_back({MakeEntry(handle, std::move(run)), wakeTime, frame});
}

void Scheduler::AddCondition(std::coroutine_handle<> handle, RunHandle run, std::function<bool()> condition) {
    _conditions.push_back({MakeEntry(handle, std::move(run)), std::move(condition)});
}

void Scheduler::ResumeDue(double now, std::int64_t frame) {
    // Each list is taken whole first: waits begun while resuming belong to a later pass.
    for (auto& entry : std::exchange(_nextFrame, {})) ResumeOrKeep(entry, nullptr);

    // Engine time is frames × step; the tolerance absorbs the rounding of that product.
    constexpr double TOLERANCE = 1e-9;
    std::vector<Timed> timed = std::exchange(_timed, {});
    std::vector<Timed> waiting;
    for (auto& wait : timed) {
        if (wait.entry.run.expired()) continue;
        const bool due = wait.frame < frame && now + TOLERANCE >= wait.wakeTime;
        if (ResumeOrKeep(wait.entry, nullptr, due)) waiting.push_back(std::move(wait));
    }
    for (auto& wait : _timed) waiting.push_back(std::move(wait));
    _timed = std::move(waiting);

    std::vector<Conditional> conditions = std::exchange(_conditions, {});
    std::vector<Conditional> unmet;
    for (auto& wait : conditions) {
        if (wait.entry.run.expired()) continue;
        if (ResumeOrKeep(wait.entry, &wait.condition)) unmet.push_back(std::move(wait));
    }
    for (auto& wait : _conditions) unmet.push_back(std::move(wait));
    _conditions = std::move(unmet);
}

void Scheduler::ResumeEndOfFrame() {
    for (auto& entry : std::exchange(_endOfFrame, {})) ResumeOrKeep(entry, nullptr);
}

} // namespace Detail
} // namespace Engine
