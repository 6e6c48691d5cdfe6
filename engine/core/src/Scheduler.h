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
    // without it, when an awaited frame was ended by its owner).
    std::uint64_t waits = 0;
};

// Runs the routine up to its first wait; the run belongs to the caller.
std::shared_ptr<RoutineRun> StartRun(Routine routine);

// Ends a frame where it waits, for its owner: destroys it (with the frames it awaits) and wakes its
// awaiter with OwnerDestroyed, or ends its run when it is the started routine. The frame leaves
// its owner first. Never called for a frame that is running (owners end their frames between
// resumes).
void EndFrame(PromiseBase& promise);

// The waits of every routine of one loop.
class Scheduler {
public:
    void AddNextFrame(Waiter waiter);
    void AddEndOfFrame(Waiter waiter);
    void AddTimed(Waiter waiter, double wakeTime, std::int64_t frame);
    void AddCondition(Waiter waiter, std::function<bool()> condition);

    // The routine phase of a frame: next-frame waits (and woken ones), then due timed waits, then
    // conditions met.
    void ResumeDue(double now, std::int64_t frame);
    // The end-of-frame waits registered before this call.
    void ResumeEndOfFrame();

private:
    // Resumes the waiter's routine when the wait is due and, with a condition, the condition holds;
    // returns whether it must be kept waiting. A stale waiter, or one of an ended run, is dropped.
    // A condition that throws ends the routine, logging the error.
    static bool ResumeOrKeep(Waiter& waiter, const std::function<bool()>* condition, bool due = true);
    struct Timed {
        Waiter waiter;
        double wakeTime;
        std::int64_t frame; // the frame in which the wait began
    };
    struct Conditional {
        Waiter waiter;
        std::function<bool()> condition;
    };

    std::vector<Waiter> _nextFrame;
    std::vector<Waiter> _endOfFrame;
    std::vector<Timed> _timed;
    std::vector<Conditional> _conditions;
};

} // namespace Engine::Detail
