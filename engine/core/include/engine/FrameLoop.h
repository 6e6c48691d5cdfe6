#pragma once

// The engine's core library (engine_core): the frame loop and what runs in it (components,
// routines, screens, object kinds, input, the platform's services, preferences, settings, the
// worker, terminal commands) and the parts every layer may use (log, folders, files, ASCII text).
// It uses no other engine library and no third-party one but the JSON reader inside its sources.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Commands.h"
#include "engine/Routine.h"
#include "engine/Screen.h"

namespace Engine {

struct Platform;

namespace Detail {
class Scheduler;
struct PumpList;
} // namespace Detail

struct FrameLoopOptions {
    // Engine seconds per frame.
    double FrameStep = 1.0 / 60.0;
    // Sleep between frames so that frames follow real time (the running program); tests leave it
    // off and drive the clock by hand. A paced frame lasts the real time since the frame before
    // (a frame held up by a long call counts all of it); an unpaced one lasts FrameStep.
    bool Paced = false;
    // Unpaced only: while outside work is under way (HTTP transfers, work on workers), frames
    // still follow real time, so that a run as fast as possible never gives up on a reply that
    // takes real time to come (tavolark --fast).
    bool PaceWhileWaiting = false;
};

// Keeps a per-frame pump registered; destroying it (or Reset) unregisters it. Outlives its loop
// harmlessly.
class FramePump {
public:
    FramePump() = default;
    FramePump(std::weak_ptr<Detail::PumpList> list, std::uint64_t id) : _list(std::move(list)), _id(id) {}
    FramePump(FramePump&& other) noexcept;
    FramePump& operator=(FramePump&& other) noexcept;
    ~FramePump();
    void Reset();

private:
    std::weak_ptr<Detail::PumpList> _list;
    std::uint64_t _id = 0;
};

// The engine's frame loop: one per program (or per test), on the main thread. Each frame (Step):
//   1. engine time advances by the frame's duration (FrameLoopOptions::Paced);
//   2. the per-frame pumps run in the order they were added (the HTTP client delivers there);
//   3. the routines whose wait is over resume (next frame, seconds, conditions, signals);
//   4. every component whose object is active gets Start (first time) and Update;
//   5. the routines waiting for the end of the frame resume, then objects asked to be destroyed go;
//   6. a screen change asked for during the frame happens: the old screen is destroyed
//      (OnDestroy, the frames its components own end), the new one is made, awoken and started.
// Frames only run when Step (or RunFor, RunUntil) is called.
class FrameLoop {
public:
    // Throws std::logic_error when another FrameLoop exists.
    explicit FrameLoop(FrameLoopOptions options = {});
    // Destroys the current screen (OnDestroy of each component) and the loop's own routines, then
    // waits for the work under way on workers (engine/Worker.h).
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // The running loop. Throws std::logic_error when there is none.
    static FrameLoop& Current();
    static bool Exists();
    // The loop whose thread calls, or null on any other thread. Any thread may ask.
    static FrameLoop* OfThisThread();

    // Engine time in seconds (the frames' durations summed), the last frame's duration, frames run.
    double Time() const;
    double DeltaTime() const;
    std::int64_t FrameCount() const { return _frameCount; }
    double FrameStep() const { return _options.FrameStep; }
    bool Paced() const { return _options.Paced; }
    bool InFrame() const { return _inFrame; }

    void Step();
    void Step(int frames);
    // Runs the frames that make `seconds` of engine time (at least one for a positive time).
    void RunFor(double seconds);
    // Runs frames until the condition holds (checked before each frame and after the last) or
    // `maxSeconds` of engine time have passed; returns whether it holds.
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds);

    // Asks for the screen of that name; it replaces the current one at the end of this frame (of
    // the next frame when asked between frames). The last request of a frame wins. A name without
    // a layout, or a layout that cannot be built, is logged as an error and the current screen stays.
    void LoadScreen(std::string name);
    // Loads at once (start-up, tests); between frames only. Returns false after logging the error
    // when the screen cannot be made.
    bool LoadScreenNow(const std::string& name);
    Screen* CurrentScreen() const { return _screen.get(); }
    // "" when no screen is loaded.
    std::string CurrentScreenName() const;
    // <installation folder>/screens: where the layouts are read.
    static std::filesystem::path ScreensFolder();

    // A routine owned by the loop itself (it belongs to no component): it lives until it ends or
    // the loop is destroyed. Frames it awaits that a component owns (Component::Own) still end
    // with that component.
    void StartRoutine(Routine routine);

    // Registers a function run once a frame, before the routines resume.
    [[nodiscard]] FramePump AddFramePump(std::function<void()> pump);
    // Registers a question asked before each unpaced frame: whether work outside the frames (a
    // transfer, a worker's job) is under way (FrameLoopOptions::PaceWhileWaiting).
    [[nodiscard]] FramePump AddOutsideWorkProbe(std::function<bool()> busy);
    // Whether a probe says outside work is under way.
    bool OutsideWorkPending() const;
    // Adds a frame pump every loop made afterwards starts with, made by `makePump`, before any
    // other: a library's own (the interface's pointer taps). Called by the library, once.
    static void AddStartingPump(std::function<std::function<void()>()> makePump);

    // Taps the active button or check box of that name or path (Screen::FindPath) on the current
    // screen: its kind's Tap runs at once (ObjectKind::Tap; a check box flips IsOn, then the bindings
    // run). Throws std::runtime_error when there is no such object, it is inactive, not
    // interactable (ObjectKind::Enabled), or its kind takes no taps.
    void Tap(std::string_view objectName);
    // The same for an object of the current screen itself (the pointer's target); the messages
    // name it by its path.
    void Tap(ScreenObject& object);

    // The terminal's commands: the terminal's own and those components add (Component::AddCommand).
    CommandRegistry& Commands() { return _commands; }

    // Asks the program to end (the terminal stops after the current command).
    void Quit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }

    // The platform services of this run (Preferences::Current() and the like read them); a test
    // may replace any of them before using it.
    Platform& Services() const { return *_services; }

private:
    void RunFrame();
    void ApplyScreenRequest();
    void TapNamed(ScreenObject& object, const std::string& name);
    bool ReplaceScreen(const std::string& name);
    void StartComponents(Screen& screen);
    void UpdateComponents(Screen& screen);
    // Sleeps until the frame's time comes; returns the real time since the previous frame.
    double PaceFrame();

    friend void Detail::WaitNextFrame(std::coroutine_handle<>, Detail::RunHandle);
    friend void Detail::WaitEndOfFrame(std::coroutine_handle<>, Detail::RunHandle);
    friend void Detail::WaitSeconds(std::coroutine_handle<>, Detail::RunHandle, double);
    friend void Detail::WaitUntil(std::coroutine_handle<>, Detail::RunHandle, std::function<bool()>);
    friend void Detail::WakeNextPhase(Detail::Waiter);
    friend class Component;

    FrameLoopOptions _options;
    std::int64_t _frameCount = 0;
    double _pacedTime = 0;  // paced runs: the frames' real durations summed
    double _lastDelta = 0;  // paced runs: the last frame's real duration
    bool _inFrame = false;
    bool _quitRequested = false;
    std::string _requestedScreen;
    bool _screenRequested = false;
    std::unique_ptr<Screen> _screen;
    std::unique_ptr<Detail::Scheduler> _scheduler;
    std::vector<std::shared_ptr<Detail::RoutineRun>> _routines;
    std::shared_ptr<Detail::PumpList> _pumps; // the pumps and the outside work probes
    std::unique_ptr<Platform> _services;
    CommandRegistry _commands;
    std::chrono::steady_clock::time_point _nextFrameAt{};
    std::chrono::steady_clock::time_point _lastFrameAt{};
};

// The clock of the running loop, for components and routines.
class Time {
public:
    static double Now() { return FrameLoop::Current().Time(); }
    static double DeltaTime() { return FrameLoop::Current().DeltaTime(); }
    static std::int64_t FrameCount() { return FrameLoop::Current().FrameCount(); }
};

} // namespace Engine
