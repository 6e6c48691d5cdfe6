/*
 * Steps a FrameLoop by hand and records in which frame routines, tasks, signals and pumps do their
 * work. A routine is a coroutine that a component or the loop starts; it runs at once to its first
 * wait and goes on in later frames, after the pumps and before the updates. Own ties a routine to
 * a component, whose destruction ends the routine's frame and throws OwnerDestroyed in whoever
 * awaits it. Most cases use unpaced frames of 0.1 s, so that the frame numbers in the expected
 * events are exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Component.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Worker.h"

using namespace Engine;

namespace {

// Counts live instances, to see a routine's locals destroyed.
struct Counted {
    // Shared by the whole process, so some tests set it to 0 before they count.
    static int live;
    Counted() { ++live; }
    // Copies count as well, since each copy's destructor takes one off again.
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

// Adds nothing to Component; it serves as an owner on which the tests start their routines.
class Holder : public Component {};

// A component whose routines others await: they use its own state after a wait.
class Worker : public Component {
public:
    std::string name = "worker";
    // An ordinary function: it makes the coroutine and ties it to this component, while the body
    // of Working runs only once the result is started or awaited. The notes are held by reference
    // and must outlive the wait.
    Routine Work(std::vector<std::string>& notes) { return Own(Working(notes)); }
    Task<int> Double(int number) { return Own(Doubling(number)); }

private:
    Routine Working(std::vector<std::string>& notes) {
        Counted local;
        // Three frames of 0.1 s.
        co_await WaitSeconds(0.3);
        notes.push_back(name + " worked");
    }
    Task<int> Doubling(int number) {
        co_await WaitSeconds(0.2);
        co_return number * 2;
    }
};

// A component that counts the work under way with a guard local to its routine: the guard's
// destructor touches the component, so the frame must end while the component is still there.
class Busy : public Component {
public:
    int busy = 0;
    // Must be set before a routine of this component ends, because the guard's destructor writes
    // through it.
    std::vector<std::string>* released = nullptr;

    Routine Work() { return Own(Working()); }
    // Starts the same coroutine on the component itself, where Work leaves starting or awaiting it
    // to the caller.
    void StartWork() { StartRoutine(Working()); }

private:
    struct Guard {
        Busy& owner;
        explicit Guard(Busy& busy) : owner(busy) { ++owner.busy; }
        // A copy would lower the count a second time when it went.
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        // Runs when the coroutine's frame is destroyed, whether or not the routine got to its end.
        // It reads both the component's count and its pointer, so the component must still exist
        // at that moment.
        ~Guard() {
            --owner.busy;
            owner.released->push_back("released with " + std::to_string(owner.busy) + " busy");
        }
    };
    Routine Working() {
        Guard guard(*this);
        // Far longer than the tests step, so the guard goes only because the frame is destroyed,
        // not because the wait ends.
        co_await WaitSeconds(100);
    }
};

// A plain helper object a component owns, with a routine of its own that uses its state.
class Fetcher {
public:
    std::string label = "fetcher";
    std::vector<std::string>* notes = nullptr;
    // Uses its own object after the wait but has no tie to a component by itself; whoever calls it
    // has to give it one.
    Routine Fetch() {
        co_await WaitSeconds(0.3);
        notes->push_back(label + " fetched");
    }
};

class Shop : public Component {
public:
    Fetcher fetcher;
    // The fetcher is a member and goes with the shop, so owning its routine here ends the routine
    // before the state it uses is gone.
    Routine Fetch() { return Own(fetcher.Fetch()); }
};

struct RoutineFixture : ::testing::Test {
    EngineTest::Installation installation;
    // With 0.1 s a frame and no pacing, engine time after frame n is n * 0.1 s, however fast the
    // test really runs.
    FrameLoop loop{FrameLoopOptions{0.1, false}};
    std::vector<std::string> events;

    // Component types are registered before the screen that names them is loaded. Screen "Two" has
    // none of these components and serves as the place to change to.
    void SetUp() override {
        ComponentRegistry::Add<Holder>("Holder");
        ComponentRegistry::Add<Worker>("Worker");
        ComponentRegistry::Add<Busy>("Busy");
        ComponentRegistry::Add<Shop>("Shop");
        installation.AddScreen("One", R"({"objects": [{"name": "Keeper", "components": [{"type": "Holder"}]},
                                                     {"name": "Helper", "components": [{"type": "Worker"}]},
                                                     {"name": "Busy", "components": [{"type": "Busy"}]},
                                                     {"name": "Shop", "components": [{"type": "Shop"}]}]})");
        installation.AddScreen("Two", R"({"objects": [{"name": "Other"}]})");
        ASSERT_TRUE(loop.LoadScreenNow("One"));
    }

    // Looked up afresh on each call, because a screen change or a destroyed object makes an
    // earlier reference invalid. The accessors below do the same.
    Holder& Keeper() { return *loop.CurrentScreen()->Get("Keeper").GetComponent<Holder>(); }
    Worker& Helper() { return *loop.CurrentScreen()->Get("Helper").GetComponent<Worker>(); }
    Busy& BusyOne() { return *loop.CurrentScreen()->Get("Busy").GetComponent<Busy>(); }
    Shop& TheShop() { return *loop.CurrentScreen()->Get("Shop").GetComponent<Shop>(); }
    // Only asks for the destruction; the object goes at the end of the next frame stepped.
    void DestroyObject(const std::string& name) { loop.CurrentScreen()->Destroy(loop.CurrentScreen()->Get(name)); }
    // Adds the frame number, so the expected lists check the order of events and their timing
    // together.
    void Note(const std::string& event) { events.push_back(event + "@" + std::to_string(loop.FrameCount())); }
};

using EngineRoutine = RoutineFixture;

TEST_F(EngineRoutine, RunsAtOnceUpToItsFirstWaitThenOnceAFrame) {
    // Takes the fixture as a parameter and captures nothing. Parameters are kept in the
    // coroutine's frame, while captures stay in the lambda object, which may be gone by the time
    // the routine resumes. The other routines here follow the same rule.
    auto routine = [](RoutineFixture& test) -> Routine {
        test.Note("begin");
        co_await NextFrame();
        test.Note("second");
        co_await NextFrame();
        test.Note("end");
    };
    {
        Routine unstarted = routine(*this);
        loop.Step();
        EXPECT_TRUE(events.empty()) << "nothing runs before the routine is started";
        EXPECT_FALSE(unstarted.Done());
    }
    loop.Step(2);
    EXPECT_TRUE(events.empty()) << "a routine dropped unstarted never runs";
    // Three frames have passed by now, one with the unstarted routine and two after it was
    // dropped, hence "begin@3" with no further step.
    Keeper().StartRoutine(routine(*this));
    EXPECT_EQ(events, (std::vector<std::string>{"begin@3"}));
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"begin@3", "second@4", "end@5"}));
    EXPECT_EQ(Keeper().RunningRoutines(), 0u);
}

TEST_F(EngineRoutine, SecondsCountEngineTime) {
    auto routine = [](RoutineFixture& test) -> Routine {
        co_await WaitSeconds(0.25); // frames of 0.1 s: time 0.3 is the first at or after 0.25
        test.Note("quarter");
        // Counts from the moment of resuming, 0.3, so it ends at 0.5 in frame 5. The wait of 0
        // seconds that follows still costs a frame and ends in frame 6.
        co_await WaitSeconds(0.2);
        test.Note("then");
        co_await WaitSeconds(0);
        test.Note("zero");
    };
    Keeper().StartRoutine(routine(*this));
    loop.Step(10);
    EXPECT_EQ(events, (std::vector<std::string>{"quarter@3", "then@5", "zero@6"}));
}

TEST_F(EngineRoutine, ConditionCheckedOnceAFrame) {
    bool ready = false;
    int checks = 0;
    auto routine = [](RoutineFixture& test, const bool& ready, int& checks) -> Routine {
        co_await WaitUntil([&] {
            ++checks;
            return ready;
        });
        test.Note("ready");
        co_await WaitUntil([] { return true; }); // already true: goes on without waiting
        test.Note("at once");
    };
    Keeper().StartRoutine(routine(*this, ready, checks));
    loop.Step(3);
    // Set between frames 3 and 4, so the check in frame 4 is the first to see it.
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
    // Added directly by type, so this local component needs no registration.
    auto& updater = loop.CurrentScreen()->CreateObject("Updater").AddComponent<Updater>();
    updater.events = &events;
    auto routine = [](std::vector<std::string>& events) -> Routine {
        co_await NextFrame();
        events.push_back("routine");
        co_await EndOfFrame();
        events.push_back("end of frame");
    };
    Keeper().StartRoutine(routine(events));
    loop.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"routine", "update", "end of frame"}));
}

// The registry makes Arrival from a layout, which leaves the test no moment to set a field before
// Awake runs; hence a global. It points at the running test's events and is set before the screen
// loads.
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
        void Start() override { events->push_back(name + " start"); }
        void Update() override { events->push_back(name + " update"); }
        void OnDestroy() override { events->push_back(name + " destroy"); }
    };
    arrivalEvents = &events;
    ComponentRegistry::Add<Arrival>("Arrival");
    installation.AddScreen("Three", R"({"objects": [{"name": "A", "components": [{"type": "Arrival"}]}]})");

    Screen& screen = *loop.CurrentScreen();
    // Created between frames, so its Start is still due and falls in the coming frame, after the
    // routine phase.
    ScreenObject& doomed = screen.CreateObject("Doomed");
    auto& phases = doomed.AddComponent<Phases>();
    phases.events = &events;
    phases.name = "doomed";
    // The handle has to be kept, since the pump is registered only for as long as the handle
    // lives.
    FramePump pump = loop.AddFramePump([this] { events.push_back("pump"); });
    auto routine = [](RoutineFixture& test, ScreenObject& doomed) -> Routine {
        co_await NextFrame();
        test.events.push_back("routine");
        // Both requests wait for the end of the frame. The doomed object still gets its Start and
        // Update, and this routine its EndOfFrame, before the object is destroyed and the next
        // screen wakes.
        doomed.OwnerScreen().Destroy(doomed);
        test.loop.LoadScreen("Three");
        co_await EndOfFrame();
        test.events.push_back("end of frame");
    };
    Keeper().StartRoutine(routine(*this, doomed));
    loop.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"pump", "routine", "doomed start", "doomed update", "end of frame",
                                                "doomed destroy", "next screen awake", "next screen start"}));
    EXPECT_EQ(loop.CurrentScreenName(), "Three");
}

TEST_F(EngineRoutine, AwaitingAnotherRoutineRunsItToItsEnd) {
    struct Steps {
        static Routine Child(RoutineFixture& test, std::string name) {
            test.Note(name + " begins");
            co_await NextFrame();
            test.Note(name + " ends");
        }
        static Routine Parent(RoutineFixture& test) {
            // When a child ends, its parent goes on within the same frame: "first ends" and
            // "second begins" both fall in frame 1.
            co_await Child(test, "first");
            co_await Child(test, "second");
            test.Note("parent ends");
        }
    };
    Keeper().StartRoutine(Steps::Parent(*this));
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"first begins@0", "first ends@1", "second begins@1",
                                                "second ends@2", "parent ends@2"}));
}

TEST_F(EngineRoutine, ErrorOfAnAwaitedRoutineReachesTheAwaitingOne) {
    struct Steps {
        static Routine Child() {
            co_await NextFrame();
            throw std::runtime_error("child failed");
        }
        static Routine Parent(std::string& caught) {
            try {
                co_await Child();
            } catch (const std::runtime_error& error) {
                caught = error.what();
            }
        }
    };
    std::string caught;
    LogCapture log;
    Keeper().StartRoutine(Steps::Parent(caught));
    loop.Step(2);
    EXPECT_EQ(caught, "child failed");
    // An error caught by the awaiting routine counts as handled and is not logged.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(EngineRoutine, EscapingErrorEndsTheRoutineAndIsLoggedAsAnError) {
    auto failing = [](RoutineFixture& test) -> Routine {
        co_await NextFrame();
        test.Note("before");
        throw std::runtime_error("Error with sqlite3 step! no such table: Gallery");
        test.Note("never");
    };
    // The error passes from the inner routine through the outer one, which does not catch it, and
    // is logged once, not once for each level.
    auto nested = []() -> Routine {
        auto inner = []() -> Routine {
            co_await WaitSeconds(0.1);
            throw std::invalid_argument("deep down");
        };
        co_await inner();
    };
    LogCapture log;
    Keeper().StartRoutine(failing(*this));
    Keeper().StartRoutine(nested());
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"before@1"}));
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{
                                 {LogLevel::Error, "Error with sqlite3 step! no such table: Gallery"},
                                 {LogLevel::Error, "deep down"}}));
    // Routines that ended by an error leave their owner's list just like those that finished.
    EXPECT_EQ(Keeper().RunningRoutines(), 0u);
}

// An error's message may carry a server's text (a SOAP fault string): one line, cut.
TEST_F(EngineRoutine, EscapingErrorIsLoggedEscapedAndCut) {
    auto failing = [](std::string message) -> Routine {
        throw std::runtime_error(message);
        // Not reached, but needed: without a co_ keyword in its body the lambda would be an
        // ordinary function that throws at the call, before StartRoutine has a routine to run.
        co_return;
    };
    LogCapture log;
    Keeper().StartRoutine(failing("fault\n[info] forged line\x1B[31m"));
    Keeper().StartRoutine(failing(std::string(100000, 'f')));
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"fault\\x0A[info] forged line\\x1B[31m",
                                        std::string(512, 'f') + " ... (100000 bytes)"}));
}

TEST_F(EngineRoutine, ErrorBeforeTheFirstWaitIsLoggedToo) {
    auto failing = []() -> Routine {
        throw std::runtime_error("at once");
        co_return;
    };
    LogCapture log;
    // The body runs inside this call up to its first wait, so the error arises here. It goes to
    // the log and not to the caller.
    Keeper().StartRoutine(failing());
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"at once"}));
}

TEST_F(EngineRoutine, LocalsDestroyedWhenTheComponentDiesMidWait) {
    bool resumed = false;
    struct Steps {
        static Routine Child(bool& resumed) {
            Counted inner;
            co_await WaitSeconds(100);
            resumed = true;
        }
        static Routine Parent(bool& resumed) {
            Counted outer;
            co_await Child(resumed);
            resumed = true;
        }
    };
    Keeper().StartRoutine(Steps::Parent(resumed));
    loop.Step(2);
    // One local in the parent and one in the child it awaits; destroying the component has to free
    // both frames.
    EXPECT_EQ(Counted::live, 2);

    loop.LoadScreen("Two"); // destroys "One" with its component at the end of the frame
    loop.Step();
    EXPECT_EQ(loop.CurrentScreenName(), "Two");
    EXPECT_EQ(Counted::live, 0);
    // Goes well past the 100 s wait, so a routine that had survived would have resumed by now.
    loop.RunFor(200);
    EXPECT_FALSE(resumed);
}

TEST_F(EngineRoutine, LeavingAScreenEndsItsRoutines) {
    int ticks = 0;
    auto ticking = [](int& ticks) -> Routine {
        for (;;) {
            ++ticks;
            co_await NextFrame();
        }
    };
    auto waiting = []() -> Routine {
        co_await WaitUntil([] { return false; });
    };
    Keeper().StartRoutine(ticking(ticks));
    Keeper().StartRoutine(waiting());
    loop.Step(2);
    // One tick at the start and one in each of the two frames. The frame in which the screen
    // changes adds the fourth, and the five after it add none.
    EXPECT_EQ(ticks, 3);
    loop.LoadScreen("Two");
    loop.Step(); // the routine still ticks in this frame; the screen changes at its end
    loop.Step(5);
    EXPECT_EQ(ticks, 4);
}

TEST_F(EngineRoutine, StopAllRoutinesFromInsideARoutine) {
    Counted::live = 0;
    auto routine = [](RoutineFixture& test) -> Routine {
        Counted local;
        co_await NextFrame();
        // The routine is running at this point, so its frame cannot be destroyed yet. It goes on
        // to its next co_await, and only there does it end and free its local.
        test.Keeper().StopAllRoutines();
        test.Note("still runs to its next wait");
        co_await NextFrame();
        test.Note("never");
    };
    Keeper().StartRoutine(routine(*this));
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"still runs to its next wait@1"}));
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(EngineRoutine, SignalSetByAPumpResumesInTheSameFrame) {
    Signal done;
    int pumped = 0;
    FramePump pump = loop.AddFramePump([&] {
        // Pumps run before the routines, so a signal set in the third pump wakes its waiter in
        // frame 3, not frame 4.
        if (++pumped == 3) done.Set();
    });
    // The signal is passed by value, yet setting the test's own copy wakes the routine: copies
    // share one state.
    auto routine = [](RoutineFixture& test, Signal signal) -> Routine {
        co_await signal;
        test.Note("done");
    };
    Keeper().StartRoutine(routine(*this, done));
    loop.Step(5);
    EXPECT_EQ(events, (std::vector<std::string>{"done@3"}));
}

TEST_F(EngineRoutine, LoopRoutinesOutliveScreens) {
    auto routine = [](RoutineFixture& test) -> Routine {
        co_await WaitSeconds(0.3);
        test.Note("loop routine");
    };
    // Owned by the loop, not by a component of "One", so the change of screen in frame 1 does not
    // end it.
    loop.StartRoutine(routine(*this));
    loop.LoadScreen("Two");
    loop.Step(4);
    EXPECT_EQ(events, (std::vector<std::string>{"loop routine@3"}));
}

TEST_F(EngineRoutine, AwaitingTheRoutineOfAComponentDestroyedMeanwhileThrowsAtTheAwait) {
    Counted::live = 0;
    std::vector<std::string> notes;
    auto awaiting = [](RoutineFixture& test, Worker& worker, std::vector<std::string>& notes) -> Routine {
        try {
            co_await worker.Work(notes);
            test.Note("worked");
        } catch (const OwnerDestroyed& error) {
            test.Note(std::string("learnt: ") + error.what());
        }
    };
    Keeper().StartRoutine(awaiting(*this, Helper(), notes));
    loop.Step();
    EXPECT_EQ(Counted::live, 1);
    // The awaiting routine learns of it in the next routine phase, which makes the expected frame
    // 3.
    loop.CurrentScreen()->Destroy(loop.CurrentScreen()->Get("Helper")); // goes at the end of frame 2
    loop.Step(5);
    EXPECT_TRUE(notes.empty()) << "the destroyed component's routine never resumes";
    EXPECT_EQ(Counted::live, 0) << "its locals are destroyed";
    EXPECT_EQ(events, (std::vector<std::string>{"learnt: The component of the awaited routine was destroyed@3"}));
    EXPECT_EQ(Keeper().RunningRoutines(), 0u);
}

TEST_F(EngineRoutine, AnUncaughtOwnerDestroyedEndsTheAwaiterAndIsLogged) {
    std::vector<std::string> notes;
    auto awaiting = [](RoutineFixture& test, Worker& worker, std::vector<std::string>& notes) -> Routine {
        co_await worker.Work(notes);
        test.Note("never");
    };
    LogCapture log;
    Keeper().StartRoutine(awaiting(*this, Helper(), notes));
    // This one is ended as well when Helper goes, but nobody awaits it, so there is no one to
    // throw to. The only message logged comes from the awaiting routine above.
    loop.StartRoutine(Helper().Work(notes)); // started by another owner than its component
    loop.CurrentScreen()->Destroy(loop.CurrentScreen()->Get("Helper"));
    loop.Step(5);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"The component of the awaited routine was destroyed"}));
}

TEST_F(EngineRoutine, AwaitingAComponentThatStaysWorksAsBefore) {
    std::vector<std::string> notes;
    auto awaiting = [](RoutineFixture& test, Worker& worker, std::vector<std::string>& notes) -> Routine {
        co_await worker.Work(notes);
        test.Note("after");
    };
    Keeper().StartRoutine(awaiting(*this, Helper(), notes));
    loop.Step(3);
    EXPECT_EQ(notes, (std::vector<std::string>{"worker worked"}));
    EXPECT_EQ(events, (std::vector<std::string>{"after@3"}));
}

TEST_F(EngineRoutine, TaskHandsItsResultOrItsErrorToTheAwaiter) {
    // A unique_ptr cannot be copied, so the result has to be moved all the way to the awaiter.
    auto name = [](bool fail) -> Task<std::unique_ptr<std::string>> {
        co_await NextFrame();
        if (fail) throw std::runtime_error("no keepcard");
        co_return std::make_unique<std::string>("K7D2X9");
    };
    auto awaiting = [](RoutineFixture& test, Worker& worker, auto name) -> Routine {
        const int doubled = co_await worker.Double(21);
        test.Note("doubled " + std::to_string(doubled));
        // Calling this only makes the task; its body begins at the co_await in frame 2 and ends in
        // frame 3.
        Task<std::unique_ptr<std::string>> found = name(false);
        const std::unique_ptr<std::string> code = co_await found;
        test.Note("found " + *code);
        try {
            co_await name(true);
        } catch (const std::runtime_error& error) {
            test.Note(std::string("failed: ") + error.what());
        }
    };
    Task<int> unawaited = Helper().Double(1); // lazy: runs only when awaited; dropped harmlessly
    Keeper().StartRoutine(awaiting(*this, Helper(), name));
    loop.Step(5);
    EXPECT_EQ(events, (std::vector<std::string>{"doubled 42@2", "found K7D2X9@3", "failed: no keepcard@4"}));
    EXPECT_FALSE(unawaited.Done());
}

TEST_F(EngineRoutine, TaskOfAComponentDestroyedMeanwhileThrowsAtTheAwait) {
    auto awaiting = [](RoutineFixture& test, Worker& worker) -> Routine {
        // Made while the worker exists but not awaited until frame 2, when its owner is already
        // gone. The co_await then throws at once, without waiting another frame.
        Task<int> task = worker.Double(21);
        co_await NextFrame();
        co_await NextFrame(); // the worker went at the end of frame 1
        try {
            test.Note("doubled " + std::to_string(co_await task));
        } catch (const OwnerDestroyed&) {
            test.Note("gone");
        }
    };
    Keeper().StartRoutine(awaiting(*this, Helper()));
    loop.CurrentScreen()->Destroy(loop.CurrentScreen()->Get("Helper"));
    loop.Step(5);
    EXPECT_EQ(events, (std::vector<std::string>{"gone@2"})) << "a task whose owner went before it was awaited";
}

TEST_F(EngineRoutine, AConditionThatThrowsEndsItsRoutineAndTheFramesGoOn) {
    int checks = 0;
    auto waiting = [](RoutineFixture& test, int& checks) -> Routine {
        co_await WaitUntil([&] {
            // The first check happens at the await and the second in frame 1. Throwing there ends
            // this routine only, so the count stays at 2 and the other routine still finishes in
            // frame 3.
            if (++checks == 2) throw std::runtime_error("the condition failed");
            return false;
        });
        test.Note("never");
    };
    auto other = [](RoutineFixture& test) -> Routine {
        co_await WaitSeconds(0.3);
        test.Note("other");
    };
    LogCapture log;
    Keeper().StartRoutine(waiting(*this, checks));
    Keeper().StartRoutine(other(*this));
    loop.Step();
    EXPECT_NO_THROW(loop.Step(4));
    // Shows that the error did not leave the loop believing it is still inside a frame.
    EXPECT_FALSE(loop.InFrame());
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"other@3"}));
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"the condition failed"}));
    EXPECT_EQ(Keeper().RunningRoutines(), 0u);
}

// The owner's frames end while it is still there, whoever started or awaits them.
TEST_F(EngineRoutine, AnOwnersFramesEndBeforeItsMemoryGoes) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing. The awaiting routine
        // is static for that reason: they may name it without a capture.
        void (*start)(RoutineFixture&);
        std::vector<std::string> events; // of the routine that awaits or started it
    };
    static const auto awaiting = [](RoutineFixture& test, Busy& busy) -> Routine {
        try {
            co_await busy.Work();
            test.Note("worked");
        } catch (const OwnerDestroyed&) {
            test.Note("owner destroyed");
        }
    };
    const Case cases[] = {
        {"awaited by another component",
         [](RoutineFixture& test) { test.Keeper().StartRoutine(awaiting(test, test.BusyOne())); },
         {"owner destroyed@3"}}, // the first case: frames 1 to 4
        {"started by itself", [](RoutineFixture& test) { test.BusyOne().StartWork(); }, {}},
        {"started by another component", [](RoutineFixture& test) { test.Keeper().StartRoutine(test.BusyOne().Work()); },
         {}},
        {"started by the loop", [](RoutineFixture& test) { test.loop.StartRoutine(test.BusyOne().Work()); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads the screen again for each case, because the case before destroyed its "Busy"
        // object.
        ASSERT_TRUE(loop.LoadScreenNow("One"));
        events.clear();
        std::vector<std::string> released;
        // Set before the routine starts, since the guard writes to it when the frame ends.
        BusyOne().released = &released;
        c.start(*this);
        // Starting or awaiting runs the body at once up to its wait, so the guard already exists.
        EXPECT_EQ(BusyOne().busy, 1);
        loop.Step();
        DestroyObject("Busy"); // at the end of the next frame
        loop.Step(3);
        // Exactly one entry: the frame was destroyed once, with the component's count still
        // readable.
        EXPECT_EQ(released, (std::vector<std::string>{"released with 0 busy"}));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(Keeper().RunningRoutines(), 0u);
    }
}

TEST_F(EngineRoutine, AScreenChangeEndsTheFramesAnotherScreensRoutineAwaits) {
    std::vector<std::string> released;
    BusyOne().released = &released;
    auto awaiting = [](Busy& busy) -> Routine {
        co_await busy.Work();
        // Reached only if the wait on the vanished component came back normally; the expected way
        // out is the error logged below.
        ADD_FAILURE() << "resumed after its screen went";
    };
    loop.StartRoutine(awaiting(BusyOne())); // the loop's routine outlives the screen
    loop.LoadScreen("Two");
    LogCapture log;
    loop.Step(3);
    EXPECT_EQ(released, (std::vector<std::string>{"released with 0 busy"}));
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"The component of the awaited routine was destroyed"}));
}

TEST_F(EngineRoutine, AHelperObjectsRoutineOwnedByItsComponentEndsWithIt) {
    std::vector<std::string> notes;
    TheShop().fetcher.notes = &notes;
    auto awaiting = [](RoutineFixture& test, Shop& shop) -> Routine {
        try {
            co_await shop.Fetch();
            test.Note("fetched");
        } catch (const OwnerDestroyed&) {
            test.Note("shop gone");
        }
    };
    Keeper().StartRoutine(awaiting(*this, TheShop()));
    // Two fetches under way on one helper: each call makes a frame of its own, so both finish in
    // frame 3.
    Keeper().StartRoutine(awaiting(*this, TheShop()));
    loop.Step(3);
    EXPECT_EQ(notes, (std::vector<std::string>{"fetcher fetched", "fetcher fetched"}));
    EXPECT_EQ(events, (std::vector<std::string>{"fetched@3", "fetched@3"}));

    events.clear();
    Keeper().StartRoutine(awaiting(*this, TheShop()));
    // Started in frame 3, the fetch would resume in frame 6. The shop goes at the end of frame 4,
    // and the awaiter hears of it in frame 5.
    DestroyObject("Shop"); // goes at the end of frame 4, before the fetch would resume
    loop.Step(4);
    EXPECT_EQ(notes.size(), 2u) << "the helper's routine never resumed into the freed shop";
    EXPECT_EQ(events, (std::vector<std::string>{"shop gone@5"}));
}

TEST_F(EngineRoutine, ATaskHasOneAwaiter) {
    // The task comes by reference, so both routines compete for the same one. The first to await
    // it keeps it; the other gets the error at once in frame 0, and the first one's wait goes on
    // undisturbed.
    auto first = [](RoutineFixture& test, Task<int>& task) -> Routine {
        test.Note("first got " + std::to_string(co_await task));
        try {
            // Awaiting again after the result was taken gives the same error, still in frame 2.
            co_await task;
        } catch (const std::logic_error& error) {
            test.Note(std::string("again: ") + error.what());
        }
    };
    auto second = [](RoutineFixture& test, Task<int>& task) -> Routine {
        try {
            test.Note("second got " + std::to_string(co_await task));
        } catch (const std::logic_error& error) {
            test.Note(std::string("second: ") + error.what());
        }
    };
    Task<int> task = Helper().Double(21);
    Keeper().StartRoutine(first(*this, task));
    Keeper().StartRoutine(second(*this, task));
    loop.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "second: A routine or task is awaited once only (it is awaited already, or has ended)@0",
                          "first got 42@2",
                          "again: A routine or task is awaited once only (it is awaited already, or has ended)@2"}));

    events.clear();
    auto empty = [](RoutineFixture& test, Task<int> task) -> Routine {
        try {
            co_await task;
        } catch (const std::logic_error& error) {
            test.Note(error.what());
        }
    };
    Task<int> moved = Helper().Double(1);
    // Leaves the first task empty. Awaiting that one throws with a message of its own, at once, in
    // frame 3 where the steps above ended.
    Task<int> taken = std::move(moved);
    Keeper().StartRoutine(empty(*this, std::move(moved)));
    EXPECT_EQ(events, (std::vector<std::string>{"Awaiting an empty routine or task (moved from, or never made)@3"}));
}

TEST_F(EngineRoutine, ASignalWakesItsWaitersInTheNextRoutinePhase) {
    struct Setter : Component {
        Signal signal;
        int setAt = -1;
        void Update() override {
            // Updates run after the routines, so a signal set in the update of frame 2 is seen
            // only in frame 3. The initial -1 matches no frame until the test chooses one.
            if (Time::FrameCount() == setAt) signal.Set();
        }
    };
    auto& setter = loop.CurrentScreen()->CreateObject("Setter").AddComponent<Setter>();
    setter.setAt = 2;
    auto waiting = [](RoutineFixture& test, Signal signal, std::string name) -> Routine {
        co_await signal;
        test.Note(name);
        co_await signal; // set already: goes on at once
        test.Note(name + " again");
    };
    Keeper().StartRoutine(waiting(*this, setter.signal, "one"));
    Keeper().StartRoutine(waiting(*this, setter.signal, "two"));
    loop.Step(4);
    // The waiter that came first runs through both of its awaits before the second one is resumed.
    EXPECT_EQ(events, (std::vector<std::string>{"one@3", "one again@3", "two@3", "two again@3"}));
}

// Has no loop of its own, unlike RoutineFixture: only one may exist at a time, and each of these
// tests makes one with its own options.
struct EngineClock : ::testing::Test {};

TEST_F(EngineClock, TimeIsFramesTimesTheStep) {
    const double steps[] = {1.0 / 30, 1.0 / 60, 1.0 / 120, 0.05};
    for (double step : steps) {
        FrameLoop loop{FrameLoopOptions{step, false}};
        EXPECT_EQ(loop.Time(), 0.0);
        EXPECT_EQ(loop.DeltaTime(), 0.0);
        // Each of the steps divides 1.8 s into whole frames, 54 for 1/30 and 36 for 0.05, so the
        // run can end on that time up to rounding.
        loop.RunFor(1.8);
        EXPECT_NEAR(loop.Time(), 1.8, 1e-9) << step;
        EXPECT_EQ(loop.DeltaTime(), step);
        // The static Time functions answer for the loop that exists at the moment.
        EXPECT_EQ(Time::DeltaTime(), step);
        EXPECT_EQ(Time::FrameCount(), loop.FrameCount());
    }
}

// Writes through the pointer after the wait, so the flag must outlive the routine.
Routine WaitThenMark(double seconds, bool* done) {
    co_await WaitSeconds(seconds);
    *done = true;
}

// A paced frame held up by a long call (a blocking request) counts all of it: the next frame's
// delta, engine time and the waits see the real time.
TEST_F(EngineClock, APacedFrameLastsTheRealTimeSinceTheFrameBefore) {
    FrameLoop loop{FrameLoopOptions{1.0 / 60.0, true}};
    bool waited = false;
    loop.StartRoutine(WaitThenMark(0.5, &waited));
    loop.Step(2);
    EXPECT_LT(loop.Time(), 0.5);
    const double before = loop.Time();
    bool slow = true;
    const FramePump blocking = loop.AddFramePump([&] {
        // The exchange makes only the first call sleep; later frames run at their normal pace.
        if (std::exchange(slow, false)) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    loop.Step(); // held up by the pump
    // The delay fell inside this frame, whose time was already fixed when it began. The next frame
    // takes in the 600 ms, which is more than the 0.5 s wait needs.
    EXPECT_FALSE(waited) << "the wait saw no time pass yet";
    loop.Step();
    EXPECT_GE(loop.DeltaTime(), 0.6);
    EXPECT_GE(loop.Time() - before, 0.6);
    EXPECT_TRUE(waited) << "the first frame after the long one";
}

// A run as fast as possible still gives work outside the frames the real time its limit names.
TEST_F(EngineClock, UnpacedFramesFollowRealTimeWhileWorkIsUnderWay) {
    // Without pacing, the 2 s limit is only 120 frames of 1/60 s, which could be used up long
    // before the worker's 400 ms. PaceWhileWaiting slows the frames while that work is under way.
    FrameLoop loop{FrameLoopOptions{.FrameStep = 1.0 / 60.0, .Paced = false, .PaceWhileWaiting = true}};
    // Atomic because the worker thread writes it while the loop's thread reads it.
    std::atomic<bool> done{false};
    StartOnWorker([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        done = true;
    });
    EXPECT_TRUE(loop.RunUntil([&] { return done.load(); }, 2.0)) << "gave up after " << loop.Time() << " s";
}

TEST_F(EngineClock, RunUntilStopsWhenTheConditionHoldsOrTimeIsUp) {
    FrameLoop loop{FrameLoopOptions{0.5, false}};
    EXPECT_TRUE(loop.RunUntil([&] { return loop.Time() >= 2.0; }, 10));
    EXPECT_EQ(loop.FrameCount(), 4);
    // The limit counts from this call and not from the loop's start: 1.5 s is three more frames of
    // 0.5 s, so the count goes from 4 to 7.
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
    auto routine = [](std::vector<std::string>& order) -> Routine {
        for (;;) {
            co_await NextFrame();
            order.push_back("routine");
        }
    };
    loop.StartRoutine(routine(order));
    loop.Step(2);
    // Unregisters the pump, so the third frame adds only "routine" to the order.
    first.Reset();
    loop.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"pump", "routine", "pump", "routine", "routine"}));
}

TEST(EngineFramePump, HandleOutlivesItsLoop) {
    // Declared outside the block so that it outlives the loop; its Reset must then cope with a
    // loop that no longer exists.
    FramePump pump;
    {
        FrameLoop loop;
        pump = loop.AddFramePump([] {});
    }
    pump.Reset(); // nothing to unregister any more
}

} // namespace
