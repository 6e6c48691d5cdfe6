#include "engine/Dialog.h"
#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/Gestures.h"
#include "engine/Grid.h"
#include "engine/Pager.h"
#include "engine/VideoPlayer.h"
#include "engine/Widgets.h"

namespace {

bool RegisterInterface() {
    Engine::RegisterWidgetKinds();
    // What the layouts of a screen may name of the media library below.
    Engine::RegisterEngineComponents();
    Engine::RegisterGridComponents();
    Engine::RegisterDialogComponents();
    Engine::RegisterGestureComponents();
    Engine::ComponentRegistry::Add<Engine::SnappingPager>("SnappingPager");
    // The pointer taps controls first each frame, whoever feeds it (the window, a test), then the
    // back key closes what is on top.
    Engine::FrameLoop::AddStartingPump(Engine::Detail::PointerTapper);
    Engine::FrameLoop::AddStartingPump(Engine::Detail::BackKeyDispatcher);
    return true;
}

} // namespace

// The kinds, component types and pointer taps are known in every program that links
// engine_layouts: its link options (CMakeLists.txt) keep this symbol, so its initialiser runs
// before main.
extern "C" const bool tavolark_engine_layouts_registered = RegisterInterface();
