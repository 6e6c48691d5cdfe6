#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Guarded.h"
#include "engine/Routine.h"

namespace Engine::Detail {

struct RoutineRun {
    Routine routine; // the started (outermost) routine, owning its frame
    bool finished = false;
    // The frames now running: the started routine first, then each one awaited by the one before.
    struct Frame {
        std::coroutine_handle<> handle;
        PromiseBase* promise;
    };
    std::vector<Frame> frames;
    // Counts the waits begun; a registered wait with an older number is stale (the routine went on
    // without it, when an awaited frame was dropped).
    std::uint64_t waits = 0;
};

// Runs the routine up to its first wait; the run belongs to the caller.
std::shared_ptr<RoutineRun> StartRun(Routine routine);

// The waits of every routine of one loop.
class Scheduler {
public:
    void AddNextFrame(std::coroutine_handle<> handle, RunHandle run);
    void AddEndOfFrame(std::coroutine_handle<> handle, RunHandle run);
    void AddTimed(std::coroutine_handle<> handle, RunHandle run, double wakeTime, std::int64_t frame);
    void AddCondition(std::coroutine_handle<> handle, RunHandle run, std::function<bool()> condition);

    // The routine phase of a frame: next-frame waits, then due timed waits, then conditions met.
    void ResumeDue(double now, std::int64_t frame);
    // The end-of-frame waits registered before this call.
    void ResumeEndOfFrame();

private:
    struct Entry {
        std::coroutine_handle<> handle;
        RunHandle run;
        std::uint64_t wait = 0; // the run's wait number when it began
    };
    static Entry MakeEntry(std::coroutine_handle<> handle, RunHandle run);
    // Resumes the entry's routine when the wait is due and, with a condition, the condition holds;
    // returns whether the entry must be kept waiting. A stale entry is dropped. A condition that
    // throws ends the routine, logging the error. A wait inside a frame of a destroyed component
    // is never resumed: those frames are dropped and their awaiter resumes instead.
    static bool ResumeOrKeep(Entry& entry, const std::function<bool()>* condition, bool due = true);
    struct Timed {
        Entry entry;
        double wakeTime;
        std::int64_t frame; // the frame in which the wait began
    };
    struct Conditional {
        Entry entry;
        std::function<bool()> condition;
    };

    std::vector<Entry> _nextFrame;
    std::vector<Entry> _endOfFrame;
    std::vector<Timed> _timed;
    std::vector<Conditional> _conditions;
};

} // namespace Engine::Detail
