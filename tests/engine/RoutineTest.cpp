/*
 * Pins down when the engine's coroutine routines run, wait, fail and are destroyed, and how the
 * frame loop's clock and pumps behave. The routine tests share a fixture with a loop of 0.1 s
 * frames and a screen whose Holder component owns the routines; Note tags each event with its
 * frame number, so the expected lists state both order and timing. The clock and pump tests build
 * loops of their own, since a second loop cannot be made while one exists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Component.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Routine.h"

using namespace Engine;

namespace {

// Counts live instances, to see a routine's locals destroyed.
struct Counted {
    // Shared by all tests in the process. Copies count as well, so it returns to its earlier value
    // only when each instance made has been destroyed.
    static int live;
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

// Adds nothing to Component; it is there so that a screen object has something to start routines
// on.
class Holder : public Component {};

struct RoutineFixture : ::testing::Test {
    // Declared before the loop, so the engine's folders are set when the loop is built and outlast
    // it on destruction.
    EngineTest::Installation installation;
    // With steps of 0.1 s, frame n is at time n / 10, which is how the waits in the tests turn
    // into frame numbers.
    FrameLoop loop{FrameLoopOptions{0.1, false}};
    std::vector<std::string> events;

    void SetUp() override {
        // Registered before the load, because the layout names the component by this string.
        ComponentRegistry::Add<Holder>("Holder");
        installation.AddScreen("One", R"({"objects": [{"name": "Keeper", "components": [{"type": "Holder"}]}]})");
        installation.AddScreen("Two", R"({"objects": [{"name": "Other"}]})");
        ASSERT_TRUE(loop.LoadScreenNow("One"));
    }

    // Looked up afresh on each call; it works only while screen "One" is the current one, as "Two"
    // has no such object.
    Holder& Keeper() { return *loop.CurrentScreen()->Get("Keeper").GetComponent<Holder>(); }
    void Note(const std::string& event) { events.push_back(event + "@" + std::to_string(loop.FrameCount())); }
};

using EngineRoutine = RoutineFixture;

TEST_F(EngineRoutine, RunsAtOnceUpToItsFirstWaitThenOnceAFrame) {
    // A coroutine lambda's captures stay in the lambda object and are not copied into the
    // coroutine's frame. The lambda is therefore kept in a local that outlives the running
    // routine; calling a temporary one would leave the captures dangling after the first wait.
    auto routine = [this]() -> Routine {
        Note("begin");
        co_await NextFrame();
        Note("second");
        co_await NextFrame();
        Note("end");
    };
    {
        Routine unstarted = routine();
        loop.Step();
        EXPECT_TRUE(events.empty()) << "nothing runs before the routine is started";
        EXPECT_FALSE(unstarted.Done());
    }
    // Brings the count to three frames, one above and two here, which is why "begin" is noted at
    // frame 3.
    loop.Step(2);
    EXPECT_TRUE(events.empty()) << "a routine dropped unstarted never runs";
    Keeper().StartRoutine(routine());
    EXPECT_EQ(events, (std::vector<std::string>{"begin@3"}));
    // One frame more than the two waits need, to show that nothing runs after the end.
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"begin@3", "second@4", "end@5"}));
    EXPECT_EQ(Keeper().RunningRoutines(), 0u);
}

TEST_F(EngineRoutine, SecondsCountEngineTime) {
    auto routine = [this]() -> Routine {
        co_await WaitSeconds(0.25); // frames of 0.1 s: time 0.3 is the first at or after 0.25
        Note("quarter");
        // Counted from the moment of the wait: 0.3 + 0.2 = 0.5, so frame 5.
        co_await WaitSeconds(0.2);
        Note("then");
        // Even a wait of zero gives up the rest of the frame, so the routine goes on in frame 6.
        co_await WaitSeconds(0);
        Note("zero");
    };
    Keeper().StartRoutine(routine());
    loop.Step(10);
    EXPECT_EQ(events, (std::vector<std::string>{"quarter@3", "then@5", "zero@6"}));
}

TEST_F(EngineRoutine, ConditionCheckedOnceAFrame) {
    bool ready = false;
    int checks = 0;
    auto routine = [&]() -> Routine {
        co_await WaitUntil([&] {
            ++checks;
            return ready;
        });
        Note("ready");
        co_await WaitUntil([] { return true; }); // already true: goes on without waiting
        Note("at once");
    };
    Keeper().StartRoutine(routine());
    // The condition is false in frames 1 to 3, so frame 4 is the first to see it true.
    loop.Step(3);
    ready = true;
    loop.Step(2);
    EXPECT_EQ(events, (std::vector<std::string>{"ready@4", "at once@4"}));
    EXPECT_EQ(checks, 5); // once when awaited, then in frames 1 to 4
}

TEST_F(EngineRoutine, EndOfFrameComesAfterTheUpdates) {
    struct Updater : Component {
        std::vector<std::string>* events = nullptr;
        void Update() override { events->push_back("update"); }
    };
    // Added directly to an object, so unlike Holder it needs no entry in the registry.
    auto& updater = loop.CurrentScreen()->CreateObject("Updater").AddComponent<Updater>();
    updater.events = &events;
    auto routine = [this]() -> Routine {
        // Without this wait the routine would note its first event during StartRoutine, before the
        // frame whose order is tested.
        co_await NextFrame();
        events.push_back("routine");
        co_await EndOfFrame();
        events.push_back("end of frame");
    };
    Keeper().StartRoutine(routine());
    loop.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"routine", "update", "end of frame"}));
}

// The loop creates Arrival from a layout, so a test cannot hand it the list as it does with its
// own components; the list is reached through this pointer, set before the screen loads.
std::vector<std::string>* arrivalEvents = nullptr;

// Notes its Awake and Start in arrivalEvents.
class Arrival : public Component {
    void Awake() override { arrivalEvents->push_back("next screen awake"); }
    void Start() override { arrivalEvents->push_back("next screen start"); }
};

TEST_F(EngineRoutine, FrameRunsItsPhasesInOrder) {
    struct Phases : Component {
        std::vector<std::string>* events = nullptr;
        std::string name;
        // Start comes in the object's first frame, right before its first Update, and not when the
        // component is added.
        void Start() override { events->push_back(name + " start"); }
        void Update() override { events->push_back(name + " update"); }
        void OnDestroy() override { events->push_back(name + " destroy"); }
    };
    arrivalEvents = &events;
    ComponentRegistry::Add<Arrival>("Arrival");
    installation.AddScreen("Three", R"({"objects": [{"name": "A", "components": [{"type": "Arrival"}]}]})");

    Screen& screen = *loop.CurrentScreen();
    ScreenObject& doomed = screen.CreateObject("Doomed");
    auto& phases = doomed.AddComponent<Phases>();
    phases.events = &events;
    phases.name = "doomed";
    // The pump stays registered for as long as this handle is held.
    FramePump pump = loop.AddFramePump([this] { events.push_back("pump"); });
    auto routine = [&]() -> Routine {
        co_await NextFrame();
        events.push_back("routine");
        // Destroying is put off: the object still starts and updates in this frame, and OnDestroy
        // comes after the routines waiting for the frame's end.
        screen.Destroy(doomed);
        // Also put off to the end of the frame, so this routine still gets its EndOfFrame before
        // its own screen goes.
        loop.LoadScreen("Three");
        co_await EndOfFrame();
        events.push_back("end of frame");
    };
    Keeper().StartRoutine(routine());
    loop.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"pump", "routine", "doomed start", "doomed update", "end of frame",
                                                "doomed destroy", "next screen awake", "next screen start"}));
    EXPECT_EQ(loop.CurrentScreenName(), "Three");
}

TEST_F(EngineRoutine, AwaitingAnotherRoutineRunsItToItsEnd) {
    // The name is taken by value, so the coroutine keeps its own copy across the wait.
    auto child = [this](std::string name) -> Routine {
        Note(name + " begins");
        co_await NextFrame();
        Note(name + " ends");
    };
    auto parent = [&]() -> Routine {
        co_await child("first");
        co_await child("second");
        Note("parent ends");
    };
    Keeper().StartRoutine(parent());
    loop.Step(3);
    // Neither the start nor the end of an awaited routine costs a frame: when the first ends in
    // frame 1, the parent goes on and the second begins in that same frame.
    EXPECT_EQ(events, (std::vector<std::string>{"first begins@0", "first ends@1", "second begins@1",
                                                "second ends@2", "parent ends@2"}));
}

TEST_F(EngineRoutine, ErrorOfAnAwaitedRoutineReachesTheAwaitingOne) {
    auto child = []() -> Routine {
        co_await NextFrame();
        throw std::runtime_error("child failed");
    };
    std::string caught;
    auto parent = [&]() -> Routine {
        try {
            co_await child();
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    };
    // Shows the other half of the rule: an error the awaiting routine catches is not logged.
    LogCapture log;
    Keeper().StartRoutine(parent());
    loop.Step(2);
    EXPECT_EQ(caught, "child failed");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(EngineRoutine, EscapingErrorEndsTheRoutineAndIsLoggedAsAnError) {
    auto failing = [this]() -> Routine {
        co_await NextFrame();
        Note("before");
        throw std::runtime_error("Error with sqlite3 step! no such table: Gallery");
        Note("never");
    };
    auto nested = []() -> Routine {
        auto inner = []() -> Routine {
            // One frame of 0.1 s, so this error too comes in frame 1; it then passes through the
            // outer routine, which does not catch it.
            co_await WaitSeconds(0.1);
            throw std::invalid_argument("deep down");
        };
        co_await inner();
    };
    LogCapture log;
    Keeper().StartRoutine(failing());
    Keeper().StartRoutine(nested());
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"before@1"}));
    // Both errors arise in the same frame and are logged in the order the routines were started.
    // The first one did not keep the second from running.
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{
                                 {LogLevel::Error, "Error with sqlite3 step! no such table: Gallery"},
                                 {LogLevel::Error, "deep down"}}));
    EXPECT_EQ(Keeper().RunningRoutines(), 0u);
}

TEST_F(EngineRoutine, ErrorBeforeTheFirstWaitIsLoggedToo) {
    auto failing = []() -> Routine {
        throw std::runtime_error("at once");
        // Never reached, but it makes the lambda a coroutine. Without it the lambda would be a
        // plain function, and the error would be thrown by the call itself, before StartRoutine.
        co_return;
    };
    LogCapture log;
    Keeper().StartRoutine(failing());
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"at once"}));
}

TEST_F(EngineRoutine, LocalsDestroyedWhenTheComponentDiesMidWait) {
    bool resumed = false;
    auto routine = [&]() -> Routine {
        Counted outer;
        auto child = [&]() -> Routine {
            Counted inner;
            co_await WaitSeconds(100);
            resumed = true;
        };
        co_await child();
        resumed = true;
    };
    Keeper().StartRoutine(routine());
    loop.Step(2);
    // One instance in the outer routine and one in the awaited child, both suspended.
    EXPECT_EQ(Counted::live, 2);

    loop.LoadScreen("Two"); // destroys "One" with its component at the end of the frame
    loop.Step();
    EXPECT_EQ(loop.CurrentScreenName(), "Two");
    EXPECT_EQ(Counted::live, 0);
    // Runs well past the 100 s wait, so a routine that was still scheduled would have resumed by
    // now.
    loop.RunFor(200);
    EXPECT_FALSE(resumed);
}

TEST_F(EngineRoutine, LeavingAScreenEndsItsRoutines) {
    int ticks = 0;
    auto ticking = [&]() -> Routine {
        for (;;) {
            ++ticks;
            co_await NextFrame();
        }
    };
    auto waiting = [&]() -> Routine {
        co_await WaitUntil([] { return false; });
    };
    Keeper().StartRoutine(ticking());
    Keeper().StartRoutine(waiting());
    loop.Step(2);
    // One tick at the start, then one in each of the two frames.
    EXPECT_EQ(ticks, 3);
    loop.LoadScreen("Two");
    loop.Step(); // the routine still ticks in this frame; the screen changes at its end
    loop.Step(5);
    EXPECT_EQ(ticks, 4);
}

TEST_F(EngineRoutine, StopAllRoutinesFromInsideARoutine) {
    // The counter is static, so this test does not rely on what earlier ones left in it.
    Counted::live = 0;
    auto routine = [&]() -> Routine {
        Counted local;
        co_await NextFrame();
        // The routine that is running cannot be destroyed under its own feet: it goes on to its
        // next wait and is not resumed from there, and its local is destroyed.
        Keeper().StopAllRoutines();
        Note("still runs to its next wait");
        co_await NextFrame();
        Note("never");
    };
    Keeper().StartRoutine(routine());
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"still runs to its next wait@1"}));
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(EngineRoutine, SignalSetByAPumpResumesInTheSameFrame) {
    Signal done;
    int pumped = 0;
    FramePump pump = loop.AddFramePump([&] {
        // Pumps run before the routines, so the signal set in frame 3 is seen by the routine in
        // frame 3.
        if (++pumped == 3) done.Set();
    });
    // The signal is captured by copy; the copy and the original share one state, so setting the
    // original wakes a routine that waits on the copy.
    auto routine = [&, done]() -> Routine {
        co_await done;
        Note("done");
    };
    Keeper().StartRoutine(routine());
    loop.Step(5);
    EXPECT_EQ(events, (std::vector<std::string>{"done@3"}));
}

TEST_F(EngineRoutine, LoopRoutinesOutliveScreens) {
    auto routine = [this]() -> Routine {
        co_await WaitSeconds(0.3);
        Note("loop routine");
    };
    // Started on the loop and not on a component, so the change of screen in frame 1 does not end
    // it and the 0.3 s run out in frame 3.
    loop.StartRoutine(routine());
    loop.LoadScreen("Two");
    loop.Step(4);
    EXPECT_EQ(events, (std::vector<std::string>{"loop routine@3"}));
}

// An empty fixture: these tests need loops with other steps, and RoutineFixture would already hold
// the one loop allowed.
struct EngineClock : ::testing::Test {};

TEST_F(EngineClock, TimeIsFramesTimesTheStep) {
    const double steps[] = {1.0 / 30, 1.0 / 60, 1.0 / 120, 0.05};
    for (double step : steps) {
        FrameLoop loop{FrameLoopOptions{step, false}};
        EXPECT_EQ(loop.Time(), 0.0);
        EXPECT_EQ(loop.DeltaTime(), 0.0);
        loop.RunFor(1.8);
        // 1.8 s is 54 frames at 1/30 and 36 at 0.05; the product may miss 1.8 by a rounding error,
        // hence the tolerance, while the step itself must be exact.
        EXPECT_NEAR(loop.Time(), 1.8, 1e-9) << step;
        EXPECT_EQ(loop.DeltaTime(), step);
        EXPECT_EQ(Time::DeltaTime(), step);
        EXPECT_EQ(Time::FrameCount(), loop.FrameCount());
    }
}

TEST_F(EngineClock, RunUntilStopsWhenTheConditionHoldsOrTimeIsUp) {
    FrameLoop loop{FrameLoopOptions{0.5, false}};
    // Steps of 0.5 s reach 2.0 in frame 4, long before the limit of 10 s.
    EXPECT_TRUE(loop.RunUntil([&] { return loop.Time() >= 2.0; }, 10));
    EXPECT_EQ(loop.FrameCount(), 4);
    // The limit counts from this call and not from the loop's start: 1.5 s is three more frames,
    // from 4 to 7.
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 1.5));
    EXPECT_EQ(loop.FrameCount(), 7);
}

TEST_F(EngineClock, OnlyOneLoopAtATime) {
    FrameLoop loop;
    EXPECT_THROW(FrameLoop{}, std::logic_error);
    EXPECT_THROW(FrameLoop(FrameLoopOptions{0, false}), std::logic_error);
}

TEST(EngineFramePump, RunsEachFrameBeforeTheRoutinesUntilReleased) {
    FrameLoop loop;
    std::vector<std::string> order;
    FramePump first = loop.AddFramePump([&] { order.push_back("pump"); });
    auto routine = [&]() -> Routine {
        for (;;) {
            // Waits before it notes anything, so starting the routine adds no entry ahead of the
            // first frame.
            co_await NextFrame();
            order.push_back("routine");
        }
    };
    loop.StartRoutine(routine());
    loop.Step(2);
    // Releasing the handle removes the pump, so the third frame adds only "routine".
    first.Reset();
    loop.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"pump", "routine", "pump", "routine", "routine"}));
}

TEST(EngineFramePump, HandleOutlivesItsLoop) {
    FramePump pump;
    {
        FrameLoop loop;
        // Moved into the outer handle, which is still there when the inner scope destroys the
        // loop.
        pump = loop.AddFramePump([] {});
    }
    pump.Reset(); // nothing to unregister any more
}

} // namespace
