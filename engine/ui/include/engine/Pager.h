#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace Engine {

// A horizontal pager that snaps to whole pages (layout type "SnappingPager"). Its pages are the
// children of its object, side by side from left to right, each one page wide; the pager's object is
// the viewport. Setting: "SnapSeconds" (0.25), the time a snap to the next page takes.
//
// A drag moves the row of pages with the finger; when it is let go the row snaps, in the following
// Updates, to the current page: the next (or previous) one when the drag went at least a quarter of
// a page that way, else the page it started from. The first and last pages bound it. Page i sits
// at x = i × page width − the row's offset. The pointer drives it: a press inside the pager and
// moves drag it, the release lets it go; a wheel turn over it (sideways, or else up and down)
// snaps to the next page (a turn down or right) or the previous one, one page a turn. While the
// pager lives, the terminal command `swipe left|right` swipes it and runs the frames its snap
// takes. Main thread only.
class SnappingPager : public Component {
public:
    static constexpr double SWIPE_FRACTION = 0.25;

    // Puts the object last in the row.
    void AddPage(ScreenObject& page);
    const std::vector<ScreenObject*>& Pages() const { return Object().Children(); }
    // The page snapped to (0-based); -1 without pages.
    int CurrentPage() const;

    // Moves the row by dx pixels (negative: to the left, towards the next page).
    void Drag(double dx);
    // Lets the row go: it snaps as described above.
    void Release();
    // A whole swipe: the finger goes half a page to the left (next page) or right (previous page).
    // Shows that page at once (clamped to the pages there are), without a snap.
    void ShowPage(int page);
    void SwipeLeft();
    void SwipeRight();

    // Whether the row is still on its way to the current page.
    bool IsSnapping() const;

    // "page N of M" (N from 1), "no pages".
    std::string State() const override;

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;
    void Awake() override;
    void Update() override;

private:
    // The pager's own width as its anchors give it, in reference pixels: each page's width.
    double PageWidth() const;
    void PlacePages();
    void ReadPointer();
    double _snapSeconds = 0.25;
    bool _pointerHeld = false; // a press began inside the pager
    double _pointerX = 0;      // where the held pointer was last
    int _current = 0;
    double _offset = 0;  // where the row is, in pixels from page 0
    double _dragged = 0; // the drag not yet let go
};

} // namespace Engine
