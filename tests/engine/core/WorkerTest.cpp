#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/FrameLoop.h"
#include "engine/Routine.h"
#include "engine/Worker.h"

using namespace Engine;
using namespace std::chrono_literals;

namespace {

// Steps the loop until the condition holds, giving the worker threads real time (ten seconds at most).
bool StepUntil(FrameLoop& loop, const std::function<bool()>& condition) {
    const auto guard = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < guard) {
        loop.Step();
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

TEST(EngineWorker, AnAwaitedWorkResumesItsRoutineOnTheLoopsThreadWithTheResult) {
    FrameLoop loop;
    struct Seen {
        std::atomic<bool> released{false};
        std::thread::id workedOn;
        std::thread::id resumedOn;
        int result = 0;
        std::string error;
    } seen;
    const auto routine = [](Seen& seen) -> Routine {
        seen.result = co_await RunOnWorker<int>([&seen] {
            while (!seen.released) std::this_thread::sleep_for(1ms);
            seen.workedOn = std::this_thread::get_id();
            return 42;
        });
        seen.resumedOn = std::this_thread::get_id();
        try {
            co_await RunOnWorker<int>([]() -> int { throw std::runtime_error("no answer"); });
        } catch (const std::runtime_error& failure) {
            seen.error = failure.what();
        }
    };
    loop.StartRoutine(routine(seen));
    loop.Step(3);
    EXPECT_EQ(seen.result, 0) << "the routine waits while the work runs";
    seen.released = true;
    ASSERT_TRUE(StepUntil(loop, [&] { return !seen.error.empty(); }));
    EXPECT_EQ(seen.result, 42);
    EXPECT_NE(seen.workedOn, std::this_thread::get_id());
    EXPECT_EQ(seen.resumedOn, std::this_thread::get_id());
    EXPECT_EQ(seen.error, "no answer");
}

TEST(EngineWorker, TheLoopsEndWaitsForTheWorkUnderWayAndLetsGoOfWhatIsStillPostedOnItsThread) {
    // A routine of the loop awaits a work still running when the loop ends: the loop waits for
    // it, and drops the routine's resumption.
    std::atomic<bool> worked{false};
    const auto routine = [](std::atomic<bool>& worked) -> Routine {
        co_await RunOnWorker<int>([&worked] {
            std::this_thread::sleep_for(50ms);
            worked = true;
            return 1;
        });
        ADD_FAILURE() << "resumed after its loop ended";
    };
    {
        FrameLoop loop;
        loop.StartRoutine(routine(worked));
        loop.Step();
    }
    EXPECT_TRUE(worked);

    // A completion posted by a thread that holds the loop's context past the loop's end: what it
    // holds goes with the loop, on the loop's thread, not with the last holder of the context.
    std::thread::id droppedOn;
    std::atomic<bool> posted{false};
    std::atomic<bool> loopEnded{false};
    std::thread poster;
    {
        FrameLoop loop;
        poster = std::thread([&, context = CompletionContext::Current()] {
            std::shared_ptr<int> held(new int(0), [&](int* value) {
                droppedOn = std::this_thread::get_id();
                delete value;
            });
            context.Post([held = std::move(held)] {});
            posted = true;
            while (!loopEnded) std::this_thread::sleep_for(1ms);
        });
        while (!posted) std::this_thread::sleep_for(1ms);
    }
    loopEnded = true;
    poster.join();
    EXPECT_EQ(droppedOn, std::this_thread::get_id());
}

TEST(EngineWorker, ACompletionGoesToTheLoopOfTheCallingThreadOrRunsWhereItIsPosted) {
    FrameLoop loop;
    // Taken on another thread: no loop, the completion runs at once on the posting thread.
    bool otherIsLoop = true;
    std::thread::id ranOn;
    std::thread([&] {
        const CompletionContext context = CompletionContext::Current();
        otherIsLoop = context.IsLoop();
        context.Post([&] { ranOn = std::this_thread::get_id(); });
    }).join();
    EXPECT_FALSE(otherIsLoop);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    // Taken on the loop's thread: posted from a worker, it runs in a later frame of the loop.
    const CompletionContext context = CompletionContext::Current();
    EXPECT_TRUE(context.IsLoop());
    bool delivered = false;
    std::thread::id deliveredOn;
    std::thread([&] {
        context.Post([&] {
            delivered = true;
            deliveredOn = std::this_thread::get_id();
        });
    }).join();
    EXPECT_FALSE(delivered);
    loop.Step();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(EngineWorker, EachLoopHasItsOwnCompletionsAndAnEndedLoopsAreDropped) {
    CompletionContext first;
    bool firstRan = false;
    {
        FrameLoop loop;
        first = CompletionContext::Current();
    }
    first.Post([&] { firstRan = true; }); // its loop has ended
    FrameLoop second;
    const CompletionContext context = CompletionContext::Current();
    bool secondRan = false;
    std::thread([&] { context.Post([&] { secondRan = true; }); }).join();
    second.Step();
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(firstRan);
}

} // namespace
