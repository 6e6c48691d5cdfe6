/*
 * Lays pages side by side and slides them so that one comes to rest in view. Dragging moves
 * _offset directly, while Release and scrolling only choose _current; Update then moves _offset
 * towards that page at a steady speed. Pointer input, the operations and the swipe command share
 * these steps, so a drag has to end in Release before snapping can start.
 */
#include "engine/Pager.h"

#include <algorithm>
#include <cmath>

#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/Input.h"

namespace Engine {

void SnappingPager::AddPage(ScreenObject& page) {
    page.SetParent(&Object());
    PlacePages();
}

// Clamped on reading too, since the number of pages may have changed after _current was set; -1
// stands for no pages.
int SnappingPager::CurrentPage() const {
    return Pages().empty() ? -1 : std::clamp(_current, 0, static_cast<int>(Pages().size()) - 1);
}

void SnappingPager::Drag(double dx) {
    // _dragged sums the whole drag for Release to judge, while _offset is what is shown. Moving
    // right lowers _offset, so the pages follow the pointer.
    _dragged += dx;
    _offset -= dx;
    PlacePages();
}

void SnappingPager::Release() {
    if (Pages().empty()) {
        _dragged = 0;
        return;
    }
    const double threshold = PageWidth() * SWIPE_FRACTION;
    int target = CurrentPage();
    // Without a page width any drag is a whole swipe.
    if (_dragged < 0 && -_dragged >= threshold) ++target;
    // The sign tests matter when the threshold is 0: without them a release with no drag would
    // turn the page.
    if (_dragged > 0 && _dragged >= threshold) --target;
    _current = std::clamp(target, 0, static_cast<int>(Pages().size()) - 1);
    _dragged = 0;
}

void SnappingPager::SwipeLeft() {
    // Half a page must reach the SWIPE_FRACTION threshold to turn it. The minimum of 1 keeps a
    // direction when the width is 0.
    Drag(-std::max(PageWidth() / 2, 1.0));
    Release();
}

void SnappingPager::SwipeRight() {
    Drag(std::max(PageWidth() / 2, 1.0));
    Release();
}

// Exact comparison works because Update assigns the target itself on arrival.
bool SnappingPager::IsSnapping() const { return _dragged == 0 && _offset != CurrentPage() * PageWidth() && !Pages().empty(); }

std::string SnappingPager::State() const {
    if (Pages().empty()) return "no pages";
    return "page " + std::to_string(CurrentPage() + 1) + " of " + std::to_string(Pages().size());
}

void SnappingPager::Configure(ComponentSettings& settings) {
    _snapSeconds = settings.Number("SnapSeconds", _snapSeconds);
    // Written as a negation so that NaN is refused as well.
    if (!(_snapSeconds >= 0)) throw LayoutError("SnappingPager of \"" + Object().Name() + "\": SnapSeconds must not be negative");
}

void SnappingPager::DeclareOperations(OperationTable& table) {
    table.Add("SwipeLeft", &SnappingPager::SwipeLeft);
    table.Add("SwipeRight", &SnappingPager::SwipeRight);
}

void SnappingPager::Awake() {
    AddCommand("swipe", "swipe left|right", "swipes the pager to the next or previous page", [this](const CommandLine& command, std::ostream&) {
        if (command.Arguments.size() != 1 || (command.Arguments[0] != "left" && command.Arguments[0] != "right")) {
            throw CommandError("usage: swipe left|right");
        }
        if (command.Arguments[0] == "left") {
            SwipeLeft();
        } else {
            SwipeRight();
        }
        // The frames of a whole snap and one more; the pager is not touched after them (it may
        // have gone with its screen).
        FrameLoop& loop = FrameLoop::Current();
        // _snapSeconds is read before the loop runs, while the pager surely exists.
        const double seconds = _snapSeconds + loop.FrameStep();
        loop.RunUntil([&loop] { return loop.QuitRequested(); }, seconds);
    });
}

void SnappingPager::ReadPointer() {
    const std::vector<PointerEvent> events = Input::EventsOf<PointerEvent>();
    if (events.empty()) return;
    const ScreenGeometry geometry(OwnerScreen());
    const Rect* area = geometry.PointerArea(Object());
    for (const PointerEvent& event : events) {
        const bool inside = area && area->Contains(event.X, event.Y);
        switch (event.Action) {
        case PointerAction::Down:
            // A press outside clears the flag, so later moves are ignored; a drag begun inside
            // goes on beyond the edge.
            _pointerHeld = inside;
            _pointerX = event.X;
            break;
        case PointerAction::Move:
            if (!_pointerHeld) break;
            Drag(event.X - _pointerX);
            _pointerX = event.X;
            break;
        case PointerAction::Up:
            if (!_pointerHeld) break;
            _pointerHeld = false;
            // The last stretch is added first, so Release judges the full distance.
            Drag(event.X - _pointerX);
            Release();
            break;
        case PointerAction::Scroll: {
            const double turn = event.DeltaX != 0 ? event.DeltaX : event.DeltaY;
            if (!inside || _pointerHeld || turn == 0 || Pages().empty()) break;
            // Only the target changes; Update does the sliding. A scroll at the first or last page
            // stays there.
            _current = std::clamp(CurrentPage() + (turn > 0 ? 1 : -1), 0, static_cast<int>(Pages().size()) - 1);
            break;
        }
        }
    }
}

void SnappingPager::Update() {
    ReadPointer();
    if (!IsSnapping()) return;
    const double target = CurrentPage() * PageWidth();
    // A width of 400 and 0.25 seconds give 1600 per second, or 32 in a frame of 0.02. With no snap
    // time the step is the whole distance.
    const double step = _snapSeconds > 0 ? PageWidth() / _snapSeconds * Time::DeltaTime() : std::abs(target - _offset);
    // A step that would pass the target lands on it, so the pages cannot swing back and forth.
    _offset = std::abs(target - _offset) <= step ? target : _offset + (target > _offset ? step : -step);
    PlacePages();
}

// Jumps without sliding: _offset is set to the page at once, leaving Update nothing to do.
void SnappingPager::ShowPage(int page) {
    if (Pages().empty()) return;
    _current = std::clamp(page, 0, static_cast<int>(Pages().size()) - 1);
    _dragged = 0;
    _offset = _current * PageWidth();
    PlacePages();
}

double SnappingPager::PageWidth() const { return ScreenGeometry::AreaOf(Object()).Width / ScreenGeometry::Unit(); }

void SnappingPager::PlacePages() {
    const auto& pages = Pages();
    const double width = PageWidth();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i]->Width = width;
        // With a width and _offset of 400, pages 0, 1 and 2 stand at -400, 0 and 400.
        pages[i]->Position.X = static_cast<double>(i) * width - _offset;
    }
}

} // namespace Engine
