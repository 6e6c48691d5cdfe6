/*
 * Runs the program frame by frame. Step waits if pacing asks for it, RunFrame does the work, and a
 * screen requested through LoadScreen replaces the old one afterwards. Within a frame the order is
 * input, pumps, due coroutines, components, end-of-frame coroutines, then removal of finished
 * routines and doomed objects. Only one loop can exist at a time, and the coroutine waits and
 * Input functions find it through FrameLoop::Current. `_inFrame` bars Step and LoadScreenNow from
 * running inside a frame.
 */
#include "engine/FrameLoop.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Scheduler.h"
#include "engine/Component.h"
#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/ObjectKind.h"
#include "engine/Platform.h"
#include "engine/Worker.h"

namespace Engine {

namespace Detail {

// The loop shares ownership of this list while each FramePump only watches it, so a handle may
// outlive the loop. Both maps draw ids from one counter, which lets Reset erase an id from both
// without hitting another entry. Pumps run in id order, the order in which they were added.
struct PumpList {
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> pumps;
    std::map<std::uint64_t, std::function<bool()>> probes; // ids shared with the pumps
};

} // namespace Detail

namespace {

FrameLoop* running = nullptr;
// The loop made on this thread: what tells the loop's thread from the others without a race.
thread_local FrameLoop* loopOfThisThread = nullptr;

// Filled by the libraries as the program starts (FrameLoop::AddStartingPump).
std::vector<std::function<std::function<void()>()>>& StartingPumps() {
    // Built on first use, so a static initialiser in another source file can add to it whatever
    // the order of initialisation.
    static std::vector<std::function<std::function<void()>()>> makers;
    return makers;
}

} // namespace

// The source is left with id 0, which no entry has because ids start at 1.
FramePump::FramePump(FramePump&& other) noexcept
    : _list(std::move(other._list)), _id(std::exchange(other._id, 0)) {}

FramePump& FramePump::operator=(FramePump&& other) noexcept {
    if (this != &other) {
        // Unregisters the pump held so far; otherwise it would keep running with no handle left to
        // remove it.
        Reset();
        _list = std::move(other._list);
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

FramePump::~FramePump() { Reset(); }

void FramePump::Reset() {
    // The lock fails once the loop is gone, so a late or repeated Reset does nothing.
    if (auto list = _list.lock()) {
        list->pumps.erase(_id);
        list->probes.erase(_id);
    }
    _list.reset();
    _id = 0;
}

FrameLoop::FrameLoop(FrameLoopOptions options)
    : _options(options),
      _scheduler(std::make_unique<Detail::Scheduler>()),
      _pumps(std::make_shared<Detail::PumpList>()),
      _services(std::make_unique<Platform>()) {
    // Both checks come before `running` is set, since a constructor that throws gets no destructor
    // call to clear it. The negated comparison below refuses NaN as well.
    if (running) throw std::logic_error("A FrameLoop is already running");
    if (!(_options.FrameStep > 0)) throw std::invalid_argument("The frame step must be positive");
    running = this;
    loopOfThisThread = this;
    // Each loop gets fresh pumps from the makers. They have no FramePump handle, so they stay for
    // the loop's whole life, and they run before pumps added later.
    for (const auto& makePump : StartingPumps()) _pumps->pumps.emplace(_pumps->nextId++, makePump());
}

FrameLoop::~FrameLoop() {
    // The screen and the routines go while `running` is still set, so code run by their
    // destruction can still reach the loop through Current.
    _screen.reset();
    _routines.clear();
    Detail::EndLoopWork(*_services);
    running = nullptr;
    loopOfThisThread = nullptr;
}

FrameLoop& FrameLoop::Current() {
    if (!running) throw std::logic_error("No FrameLoop is running");
    return *running;
}

bool FrameLoop::Exists() { return running != nullptr; }

// Null on other threads, even while a loop is running.
FrameLoop* FrameLoop::OfThisThread() { return loopOfThisThread; }

// Unpaced time is counted from the frames, exactly as the steps add up by hand.
double FrameLoop::Time() const {
    return _options.Paced ? _pacedTime : static_cast<double>(_frameCount) * _options.FrameStep;
}

double FrameLoop::DeltaTime() const {
    // RunFrame counts a frame before its work, so 0 is seen only until the first frame begins.
    if (_frameCount == 0) return 0.0;
    return _options.Paced ? _lastDelta : _options.FrameStep;
}

void FrameLoop::Step() {
    if (_inFrame) throw std::logic_error("Step called inside a frame");
    // A paced loop takes its time from the clock. An unpaced one runs at full speed, but with
    // PaceWhileWaiting it slows to real time while outside work is pending, though Time() still
    // grows by one FrameStep per frame. Clearing `_nextFrameAt` makes the next paced frame start a
    // new rhythm.
    if (_options.Paced) {
        _lastDelta = PaceFrame();
        _pacedTime += _lastDelta;
    } else if (_options.PaceWhileWaiting && OutsideWorkPending()) {
        PaceFrame();
    } else {
        _nextFrameAt = {};
    }
    RunFrame();
    // Done after the frame, so a screen is not destroyed while its own components are running.
    ApplyScreenRequest();
}

void FrameLoop::Step(int frames) {
    for (int i = 0; i < frames; ++i) Step();
}

void FrameLoop::RunFor(double seconds) {
    if (!(seconds > 0)) return;
    if (_options.Paced) {
        // Paced frames vary in length, so this goes by the clock rather than by a count, and runs
        // at least one frame.
        const double end = Time() + seconds;
        do Step();
        while (Time() + 1e-9 < end);
        return;
    }
    // Clamped before the conversion, which would be undefined for a count beyond int64.
    const double count = std::min(std::ceil(seconds / _options.FrameStep - 1e-9), 9.0e18);
    // The 1e-9 taken off keeps rounding from adding a frame: a quotient a hair above 3 gives 3
    // frames, while 3.2 gives 4.
    const auto frames = static_cast<std::int64_t>(count);
    for (std::int64_t i = 0; i < frames; ++i) Step();
}

bool FrameLoop::RunUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double end = Time() + maxSeconds;
    // The condition comes before the time check, so it costs no frame if it already holds and is
    // asked once more after the last step. With `maxSeconds` at 0 it is tested once without a
    // step.
    while (!condition()) {
        if (Time() + 1e-9 >= end) return false;
        Step();
    }
    return true;
}

double FrameLoop::PaceFrame() {
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(_options.FrameStep));
    const auto now = std::chrono::steady_clock::now();
    if (_nextFrameAt == std::chrono::steady_clock::time_point{} || now > _nextFrameAt + 4 * step) {
        // The first frame, or far behind (a long blocking call): pick the rhythm up from now
        // rather than rushing frames to catch up.
        _nextFrameAt = now;
    } else {
        std::this_thread::sleep_until(_nextFrameAt);
    }
    // Counts from the planned time, not the real one, so small delays are made up. With a 20 ms
    // step, a frame planned for 100 that starts at 130 puts the next at 120, which runs without
    // sleeping, and the one after at 140.
    _nextFrameAt += step;
    const auto started = std::chrono::steady_clock::now();
    const bool first = _lastFrameAt == std::chrono::steady_clock::time_point{};
    const double elapsed = std::chrono::duration<double>(started - _lastFrameAt).count();
    _lastFrameAt = started;
    // The first frame has no earlier one to measure from, so it reports one nominal step.
    return first ? _options.FrameStep : elapsed;
}

void FrameLoop::RunFrame() {
    _inFrame = true;
    // A destructor clears the flag, so an exception that leaves the frame does not block later
    // steps.
    struct FrameEnd {
        bool& inFrame;
        ~FrameEnd() { inFrame = false; }
    } frameEnd{_inFrame};
    // Counted before the work: with an unpaced step of 0.02, code in the first frame sees a time
    // of 0.02.
    ++_frameCount;
    _services->AdvanceInput();

    // The ids are copied because a pump may add or remove pumps as it runs. Those added now wait
    // for the next frame.
    std::vector<std::uint64_t> pumpIds;
    for (const auto& [id, pump] : _pumps->pumps) pumpIds.push_back(id);
    for (auto id : pumpIds) {
        auto found = _pumps->pumps.find(id);
        if (found == _pumps->pumps.end()) continue; // unregistered by an earlier pump
        // A copy, so that a pump which unregisters itself does not destroy the function being run.
        auto pump = found->second;
        Detail::Guarded(pump);
    }

    _scheduler->ResumeDue(Time(), _frameCount);
    if (_screen) UpdateComponents(*_screen);
    _scheduler->ResumeEndOfFrame();
    std::erase_if(_routines, [](const auto& run) { return run->finished; });
    // Comes last so that the pointers copied by UpdateComponents still lead to existing components
    // when it reads `_destroyed`.
    if (_screen) _screen->DestroyDoomed();
}

void FrameLoop::UpdateComponents(Screen& screen) {
    // Components added during the pass wait for the next frame.
    const std::vector<Component*> components = screen.AllComponents();
    for (Component* component : components) {
        if (component->_destroyed || !component->Object().ActiveInHierarchy()) continue;
        if (!component->_awoken) {
            // Set before the call, so a failed Awake is not repeated. A component that was
            // inactive until now gets Awake, Start and Update in this one frame.
            component->_awoken = true;
            Detail::Guarded([&] { component->Awake(); });
        }
        if (!component->_started) {
            component->_started = true;
            Detail::Guarded([&] { component->Start(); });
        }
        Detail::Guarded([&] { component->Update(); });
    }
}

// Runs in two passes, so when the first Start is called the active components have all had their
// Awake and can rely on each other. Inactive ones are skipped, and UpdateComponents wakes them
// once they become active.
void FrameLoop::StartComponents(Screen& screen) {
    screen._live = true;
    const std::vector<Component*> components = screen.AllComponents();
    for (Component* component : components) {
        if (component->_awoken || !component->Object().ActiveInHierarchy()) continue;
        component->_awoken = true;
        Detail::Guarded([&] { component->Awake(); });
    }
    for (Component* component : components) {
        if (component->_started || !component->_awoken) continue;
        component->_started = true;
        Detail::Guarded([&] { component->Start(); });
    }
}

// Only records the request, so it may be called inside a frame. If several come in one frame, the
// last name wins.
void FrameLoop::LoadScreen(std::string name) {
    _requestedScreen = std::move(name);
    _screenRequested = true;
}

bool FrameLoop::LoadScreenNow(const std::string& name) {
    if (_inFrame) throw std::logic_error("LoadScreenNow called inside a frame");
    return ReplaceScreen(name);
}

void FrameLoop::ApplyScreenRequest() {
    if (!_screenRequested) return;
    // Cleared before the change, so a LoadScreen called from the new screen's Awake or Start is
    // kept for after the next frame.
    _screenRequested = false;
    ReplaceScreen(std::exchange(_requestedScreen, {}));
}

// The new screen is built in full before the old one is touched. On failure the error is logged,
// the old screen stays and the result is false.
bool FrameLoop::ReplaceScreen(const std::string& name) {
    std::unique_ptr<Screen> next;
    try {
        const auto layout = ScreensFolder() / (name + ".json");
        // The plain name check keeps the layout inside the screens folder: "../menu" holds a
        // separator and is refused.
        if (!IsPlainFileName(name) || !std::filesystem::is_regular_file(layout)) {
            throw LayoutError("no layout " + layout.string());
        }
        next = Screen::FromLayout(name, layout);
    } catch (const std::exception& error) {
        Log::Error("Cannot load the screen \"" + name + "\": " + error.what());
        return false;
    }
    // The old screen is destroyed before the new one's Awake and Start run, so these find only the
    // new screen.
    _screen.reset();
    _screen = std::move(next);
    StartComponents(*_screen);
    return true;
}

std::string FrameLoop::CurrentScreenName() const { return _screen ? _screen->Name() : std::string(); }

std::filesystem::path FrameLoop::ScreensFolder() { return Folders::Installation() / "screens"; }

void FrameLoop::StartRoutine(Routine routine) {
    // Finished runs are dropped here as well as in RunFrame, so they do not pile up when routines
    // are started between frames.
    std::erase_if(_routines, [](const auto& run) { return run->finished; });
    _routines.push_back(Detail::StartRun(std::move(routine)));
}

void FrameLoop::AddStartingPump(std::function<std::function<void()>()> makePump) {
    StartingPumps().push_back(std::move(makePump));
}

FramePump FrameLoop::AddFramePump(std::function<void()> pump) {
    const std::uint64_t id = _pumps->nextId++;
    _pumps->pumps.emplace(id, std::move(pump));
    return FramePump(_pumps, id);
}

// While `busy` returns true, an unpaced loop with PaceWhileWaiting runs in real time. The probe is
// asked between frames, and not when a worker or an earlier probe is already busy.
FramePump FrameLoop::AddOutsideWorkProbe(std::function<bool()> busy) {
    const std::uint64_t id = _pumps->nextId++;
    _pumps->probes.emplace(id, std::move(busy));
    return FramePump(_pumps, id);
}

bool FrameLoop::OutsideWorkPending() const {
    if (Detail::WorkersBusy()) return true;
    return std::any_of(_pumps->probes.begin(), _pumps->probes.end(), [](const auto& probe) { return probe.second(); });
}

void FrameLoop::Tap(std::string_view objectName) {
    const std::string name(objectName);
    if (!_screen) throw std::runtime_error("No screen is loaded");
    ScreenObject* object = _screen->FindPath(name).Get();
    if (!object) throw std::runtime_error("No object \"" + name + "\" on the screen \"" + _screen->Name() + "\"");
    TapNamed(*object, name);
}

void FrameLoop::Tap(ScreenObject& object) {
    // Refuses an object that belongs to a screen other than the one now loaded.
    if (!_screen || &object.OwnerScreen() != _screen.get()) {
        throw std::runtime_error("\"" + ObjectPath(object) + "\" is not on the current screen");
    }
    TapNamed(object, ObjectPath(object));
}

// Throws with the reason when the object is of a kind that takes no taps, is hidden or is
// disabled, so a tap that does nothing does not go unnoticed.
void FrameLoop::TapNamed(ScreenObject& target, const std::string& name) {
    ScreenObject* object = &target;
    ObjectKind* kind = object->KindComponent();
    if (!kind || !kind->Tappable()) {
        throw std::runtime_error("\"" + name + "\" is a " + std::string(object->KindName()) + ", not a button or check box");
    }
    if (!object->ActiveInHierarchy()) throw std::runtime_error("\"" + name + "\" is not shown");
    if (!kind->Enabled()) throw std::runtime_error("\"" + name + "\" is disabled");
    kind->Tap();
}

namespace Detail {

void WaitNextFrame(std::coroutine_handle<> handle, RunHandle run) {
    FrameLoop::Current()._scheduler->AddNextFrame(BeginWait(handle, std::move(run)));
}

void WaitEndOfFrame(std::coroutine_handle<> handle, RunHandle run) {
    FrameLoop::Current()._scheduler->AddEndOfFrame(BeginWait(handle, std::move(run)));
}

void WaitSeconds(std::coroutine_handle<> handle, RunHandle run, double seconds) {
    FrameLoop& loop = FrameLoop::Current();
    // The due time is fixed when the wait begins, on the loop's own clock, so in an unpaced loop
    // the seconds are counted in frames.
    loop._scheduler->AddTimed(BeginWait(handle, std::move(run)), loop.Time() + seconds, loop.FrameCount());
}

void WaitUntil(std::coroutine_handle<> handle, RunHandle run, std::function<bool()> condition) {
    FrameLoop::Current()._scheduler->AddCondition(BeginWait(handle, std::move(run)), std::move(condition));
}

void WakeNextPhase(Waiter waiter) {
    // A wake-up that comes when no loop exists is dropped instead of throwing.
    if (FrameLoop::Exists()) FrameLoop::Current()._scheduler->AddNextFrame(std::move(waiter));
}

} // namespace Detail

// Goes into the pending list, while Events reads the frame's list, so a pushed event does not show
// up there at once.
void Input::Push(InputEvent event) { FrameLoop::Current().Services().pendingEvents.push_back(std::move(event)); }

const std::vector<InputEvent>& Input::Events() { return FrameLoop::Current().Services().frameEvents; }

// The key passed in is not looked at; the answer comes from the `back` state. Counting `pressed`
// as well as `held` makes this true whenever GetKeyDown is.
bool Input::GetKey(Key) {
    const auto& state = FrameLoop::Current().Services().back;
    return state.held || state.pressed;
}

bool Input::GetKeyDown(Key) { return FrameLoop::Current().Services().back.pressed; }

void Input::SetKey(Key key, bool down) { Push(KeyEvent{key, down}); }

void Input::WantTyping(bool wanted) { FrameLoop::Current().Services().typingWanted = wanted; }

bool Input::TypingWanted() { return FrameLoop::Current().Services().typingWanted; }

} // namespace Engine
