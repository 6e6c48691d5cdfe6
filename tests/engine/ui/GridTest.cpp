#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "support/Frames.h"
#include "engine/FrameLoop.h"
#include "engine/Grid.h"
#include "engine/GridCells.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Widgets.h"

using namespace Engine;

namespace {

// ---- the visible range ----

TEST(EngineGridGeometry, VisibleRowsByOffset) {
    // Cells 100 high, 10 apart, in a viewport 250 high; 20 items in 2 columns are 10 rows, 1090 high.
    const GridGeometry geometry{2, 100, 100, 10, 250};
    struct Case {
        int items;
        double offset;
        VisibleRows expected;
    };
    const Case cases[] = {
        {0, 0, {0, 0}},    {1, 0, {0, 1}},    {20, 0, {0, 3}},
        {20, 99, {0, 4}},  // a pixel of row 0 left; row 3 begins at 330 < 349
        {20, 100, {1, 3}}, // row 0 ends at 100: the gap below it is no part of it
        {20, 105, {1, 3}}, {20, 840, {7, 3}},  // the end: rows 7 to 9
        {20, 5000, {0, 0}}, // beyond the content (the grid never scrolls there)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleRange(geometry, c.items, c.offset), c.expected) << c.items << " items at " << c.offset;
    }
    EXPECT_EQ(geometry.MaxOffset(20), 840);
    EXPECT_EQ(geometry.MaxOffset(4), 0); // two rows fit
    // A viewport ending exactly where a row begins does not show that row.
    EXPECT_EQ(VisibleRange(GridGeometry{2, 100, 100, 10, 220}, 20, 0), (VisibleRows{0, 2}));
}

// ---- the grid ----

struct NumberCell : CellViewsHolder {
    Label* label = nullptr;
    void CollectViews() override { label = Root->Children().at(0)->GetComponent<Label>(); }
};

std::vector<std::string> calls;

// Shows each item's number and records the adapter calls.
class NumberGrid : public GridAdapter<GridParams, NumberCell> {
public:
    using GridAdapterBase::SetCellsCount;

protected:
    RowViewsHolder& CreateViewsHolder(int itemIndex) override {
        calls.push_back("create " + std::to_string(itemIndex));
        return GridAdapterBase::CreateViewsHolder(itemIndex);
    }
    void UpdateCellViewsHolder(CellViewsHolder& cell) override {
        static_cast<NumberCell&>(cell).label->Text = std::to_string(cell.ItemIndex);
        calls.push_back("update " + std::to_string(cell.ItemIndex));
    }
    void OnBeforeRecycleOrDisableCellViewsHolder(CellViewsHolder& cell, int newItemIndex) override {
        calls.push_back("recycle " + std::to_string(cell.ItemIndex) + ">" + std::to_string(newItemIndex));
    }
    std::string DescribeCell(const CellViewsHolder& cell) const override { return "item " + std::to_string(cell.ItemIndex); }
};

constexpr const char* GRID_LAYOUT = R"({"objects": [
  {"name": "Grid", "width": 210, "height": 250,
   "components": [{"type": "NumberGrid", "settings": {"CellPrefab": "NumberCell", "Columns": 2, "Spacing": 10}}]}
]})";

constexpr const char* CELL_PREFAB = R"({"objects": [
  {"name": "NumberCell", "width": 100, "height": 100, "components": [{"type": "ExpandCollapseComponent"}],
   "children": [{"name": "Number", "type": "label"}, {"name": "Tick", "type": "checkbox", "components": [{"type": "Toggle"}]}]}
]})";

struct EngineGrid : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;
    NumberGrid* grid = nullptr;

    void SetUp() override {
        calls.clear();
        ComponentRegistry::Add<NumberGrid>("NumberGrid");
        installation.AddScreen("Grid", GRID_LAYOUT);
        installation.AddScreen("prefabs/NumberCell", CELL_PREFAB);
        ASSERT_TRUE(loop.LoadScreenNow("Grid"));
        grid = loop.CurrentScreen()->Get("Grid").GetComponent<NumberGrid>();
    }

    void Count(int items, bool endEdge = false, bool keepVelocity = false) {
        grid->ChangeItemsCount(items, endEdge, keepVelocity);
    }

    // The shown numbers of the visible cells in place order, "-" for a disabled cell.
    std::string Shown() const {
        std::string shown;
        for (int place = 0; place < grid->VisibleCellsCount(); ++place) {
            const auto& cell = static_cast<NumberCell&>(grid->GetCellViewsHolder(place));
            shown += (shown.empty() ? "" : " ") + (cell.Root->ActiveSelf() ? cell.label->Text : std::string("-"));
        }
        return shown;
    }
};

TEST_F(EngineGrid, OnlyTheVisibleRowsAreMadeAndScrollingRecyclesTheRowsThatLeft) {
    Count(20);
    EXPECT_EQ(calls, (std::vector<std::string>{"create 0", "update 0", "update 1", "create 2", "update 2", "update 3",
                                               "create 4", "update 4", "update 5"}));
    EXPECT_EQ(Shown(), "0 1 2 3 4 5");

    calls.clear();
    grid->ScrollByRows(1); // rows 1 to 3: row 0's cells now show row 3
    EXPECT_EQ(calls, (std::vector<std::string>{"recycle 0>6", "update 6", "recycle 1>7", "update 7"}));
    EXPECT_EQ(Shown(), "2 3 4 5 6 7");

    // Names follow the place on screen, and so does the order of the grid's children.
    const Screen& screen = *loop.CurrentScreen();
    EXPECT_EQ(static_cast<NumberCell&>(grid->GetCellViewsHolder(4)).Root->Name(), "Cell4");
    EXPECT_EQ(screen.Get("Cell4").Children().at(0)->GetComponent<Label>()->Text, "6");
    EXPECT_EQ(screen.Get("Cell0").Position, (Vector3{0, 0, 0}));
    EXPECT_EQ(screen.Get("Cell5").Position, (Vector3{110, 220, 0}));
    EXPECT_NE(screen.Describe().find("  Cell4 object [ExpandCollapseComponent: expanded] [GridCell: item 6]\n"
                                     "    Number label \"6\"\n"),
              std::string::npos);

    calls.clear();
    grid->ScrollToItem(19); // the end: rows 7 to 9, all three rows recycled
    EXPECT_EQ(grid->ScrollOffset(), 840);
    EXPECT_EQ(Shown(), "14 15 16 17 18 19");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("create"); }), 0);
    EXPECT_EQ(grid->State(), "items 20, rows 7-9 of 10, offset 840");
}

TEST_F(EngineGrid, CountChangesRebindEveryVisibleCellAndDisableThoseBeyondTheEnd) {
    Count(20);
    calls.clear();
    Count(3);
    EXPECT_EQ(Shown(), "0 1 2 -");
    EXPECT_EQ(calls, (std::vector<std::string>{"recycle 0>0", "update 0", "recycle 1>1", "update 1", "recycle 2>2",
                                               "update 2", "recycle 3>-1", "recycle 4>-1", "recycle 5>-1"}));
    EXPECT_FALSE(loop.CurrentScreen()->Get("Cell3").ActiveSelf());

    calls.clear();
    grid->Refresh(); // the same count: every visible cell again
    EXPECT_EQ(calls, (std::vector<std::string>{"recycle 0>0", "update 0", "recycle 1>1", "update 1", "recycle 2>2",
                                               "update 2"}));
    Count(0);
    EXPECT_EQ(grid->VisibleCellsCount(), 0);
    EXPECT_EQ(grid->State(), "items 0, no rows in view, offset 0");
}

TEST_F(EngineGrid, EndEdgeAndVelocityOnCountChanges) {
    struct Case {
        bool endEdge;
        bool keepVelocity;
        double offsetAfter;
        double velocityAfter;
    };
    // From the end of 20 items (offset 840) to 22 items (one more row, 110 higher).
    const Case cases[] = {{false, false, 840, 0}, {true, false, 950, 0}, {false, true, 840, 300}, {true, true, 950, 300}};
    for (const Case& c : cases) {
        Count(20);
        grid->SetScrollOffset(840);
        grid->SetVelocity(300);
        Count(22, c.endEdge, c.keepVelocity);
        EXPECT_EQ(grid->ScrollOffset(), c.offsetAfter) << c.endEdge << c.keepVelocity;
        EXPECT_EQ(grid->Velocity(), c.velocityAfter) << c.endEdge << c.keepVelocity;
    }
    // Shrinking with the end edge held never scrolls above the top.
    Count(20);
    grid->SetScrollOffset(100);
    Count(2, true);
    EXPECT_EQ(grid->ScrollOffset(), 0);
}

TEST_F(EngineGrid, InertiaFadesAndStopsAtTheEdge) {
    Count(20);
    grid->SetVelocity(600);
    loop.Step(6); // a tenth of a second
    const double moved = grid->ScrollOffset();
    EXPECT_GT(moved, 40);
    EXPECT_LT(moved, 70);
    EXPECT_LT(grid->Velocity(), 600);
    EXPECT_EQ(Shown().substr(0, 1), "0");
    grid->SetVelocity(100000);
    loop.Step(5);
    EXPECT_EQ(grid->ScrollOffset(), 840);
    EXPECT_EQ(grid->Velocity(), 0);
}

TEST_F(EngineGrid, PointerDragsAndWheelScrollTheGrid) {
    Count(20);
    auto pointer = [&](PointerAction action, double y, double deltaY = 0) {
        Input::Push(PointerEvent{action, 100, y, 0, deltaY});
        loop.Step();
    };
    pointer(PointerAction::Down, 200);
    pointer(PointerAction::Move, 150);
    pointer(PointerAction::Move, 100);
    EXPECT_EQ(grid->ScrollOffset(), 100);
    EXPECT_EQ(grid->Velocity(), 50 * 60);
    pointer(PointerAction::Up, 100);
    EXPECT_GT(grid->ScrollOffset(), 100); // the fling goes on
    pointer(PointerAction::Down, 10);     // a touch stops it
    const double stopped = grid->ScrollOffset();
    loop.Step(3);
    EXPECT_EQ(grid->ScrollOffset(), stopped);
    pointer(PointerAction::Up, 10);
    pointer(PointerAction::Scroll, 100, -1000);
    EXPECT_EQ(grid->ScrollOffset(), 0);
    pointer(PointerAction::Scroll, 500, 300); // outside the grid
    EXPECT_EQ(grid->ScrollOffset(), 0);
}

// ---- the cell components ----

struct EngineGridCells : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;
    Screen* screen = nullptr;

    void SetUp() override {
        installation.AddScreen("Cells", R"({"objects": [
          {"name": "Picture", "type": "rawimage", "components": [{"type": "RemoteImageBehaviour"}]},
          {"name": "Other", "type": "rawimage", "components": [{"type": "RemoteImageBehaviour"}]},
          {"name": "Area", "type": "button", "width": 100, "height": 40, "components": [{"type": "LongClickableComponent", "settings": {"Duration": 0.5}}]},
          {"name": "Cell", "components": [{"type": "ExpandCollapseComponent"}]},
          {"name": "Tick", "type": "checkbox", "components": [{"type": "Toggle"}]},
          {"name": "Overlay", "width": 10, "height": 10, "components": [{"type": "ColorTint"}]}
        ]})");
        ASSERT_TRUE(loop.LoadScreenNow("Cells"));
        screen = loop.CurrentScreen();
    }

    std::string Photo(const std::string& name, int width, int height) const {
        const auto file = installation.Data() / name;
        Image image(width, height, 3);
        const auto bytes = EncodeJpeg(image, 80);
        EngineTest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
        return file.string();
    }
};

TEST_F(EngineGridCells, RemoteImagesCompleteInALaterFrameAndTheLatestLoadWins) {
    const std::string small = Photo("small.jpg", 32, 16);
    const std::string large = Photo("large.jpg", 64, 48);
    auto& picture = *screen->Get("Picture").GetComponent<RemoteImageBehaviour>();
    std::vector<std::string> done;
    auto record = [&](const std::string& what) {
        return [&done, what](bool fromCache, bool success) {
            done.push_back(what + (success ? " ok" : " failed") + (fromCache ? " cached" : ""));
        };
    };
    picture.Load("file://" + small, false, record("small"));
    picture.Load(large, false, record("large")); // a plain path is a file too
    picture.Load("file://" + (installation.Data() / "missing.jpg").string(), false, record("missing"));
    picture.Load("http://127.0.0.1/x.jpg", false, record("http"));
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(screen->Get("Picture").GetComponent<RawImage>()->RawTexture, nullptr);
    // The decodes run on workers: they end in any order.
    const auto finished = [&](std::size_t count) {
        TestSupport::StepUntil(loop, [&] { return done.size() == count; });
        std::sort(done.begin(), done.end());
        return done;
    };
    EXPECT_EQ(finished(4), (std::vector<std::string>{"http failed", "large ok", "missing failed", "small ok"}));
    // The newest loads failed and the older ones do not cover them: nothing is shown.
    EXPECT_EQ(screen->Get("Picture").GetComponent<RawImage>()->RawTexture, nullptr);

    done.clear();
    picture.Load("file://" + small, true, record("first"));
    EXPECT_EQ(finished(1), (std::vector<std::string>{"first ok"}));
    done.clear();
    auto& other = *screen->Get("Other").GetComponent<RemoteImageBehaviour>();
    other.Load("file://" + small, true, record("again"));
    picture.Load("file://" + large, false, record("uncached"));
    EXPECT_EQ(finished(2), (std::vector<std::string>{"again ok cached", "uncached ok"}));
    EXPECT_EQ(screen->Get("Other").GetComponent<RawImage>()->RawTexture->Width, 32);
    EXPECT_EQ(screen->Get("Picture").GetComponent<RawImage>()->RawTexture->Width, 64);
}

TEST_F(EngineGridCells, ALargePhotoDecodesWhileTheFramesGoOnAndAnOlderLoadNeverCoversANewerOne) {
    const std::string large = Photo("large.jpg", 4000, 3000);
    const std::string small = Photo("small.jpg", 40, 30);
    auto& picture = *screen->Get("Picture").GetComponent<RemoteImageBehaviour>();
    std::vector<std::string> done;
    picture.Load(large, false, [&](bool, bool success) { done.push_back(success ? "large ok" : "large failed"); });
    loop.Step(); // the decode starts on a worker; its end comes in a later frame at the earliest
    EXPECT_TRUE(done.empty());
    picture.Load(small, false, [&](bool, bool success) { done.push_back(success ? "small ok" : "small failed"); });
    TestSupport::StepUntil(loop, [&] { return done.size() == 2; });
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::string>{"large ok", "small ok"}));
    const auto& shown = screen->Get("Picture").GetComponent<RawImage>()->RawTexture;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Name, "small.jpg");
    EXPECT_EQ(shown->Width, 40);
    EXPECT_EQ(shown->Height, 30);
    ASSERT_NE(shown->Pixels, nullptr);
    EXPECT_EQ(shown->Pixels->Width(), 40);
    EXPECT_EQ(shown->Pixels->Channels(), 4);

    done.clear();
    picture.Load(large, false, [&](bool, bool success) { done.push_back(success ? "large ok" : "large failed"); });
    TestSupport::StepUntil(loop, [&] { return done.size() == 1; });
    EXPECT_EQ(shown->Width, 4000);
    EXPECT_EQ(shown->Height, 3000);
}

TEST_F(EngineGridCells, TheImageCacheForgetsTheAddressesUsedLeast) {
    Photo("photo.jpg", 8, 8);
    auto& picture = *screen->Get("Picture").GetComponent<RemoteImageBehaviour>();
    auto& other = *screen->Get("Other").GetComponent<RemoteImageBehaviour>();
    // Distinct addresses of one file: "/./" segments.
    const auto address = [&](std::size_t n) {
        std::string dots;
        for (std::size_t i = 0; i < n; ++i) dots += "./";
        return "file://" + (installation.Data() / dots).string() + "photo.jpg";
    };
    bool cached = false;
    std::size_t pending = 0;
    const auto track = [&](bool fromCache, bool) {
        cached = fromCache;
        --pending;
    };
    const auto load = [&](RemoteImageBehaviour& image, const std::string& url) {
        ++pending;
        image.Load(url, true, track);
    };
    const auto settle = [&] { TestSupport::StepUntil(loop, [&] { return pending == 0; }); };
    load(other, address(0));
    settle(); // Other keeps showing the first address
    for (std::size_t n = 1; n <= RemoteImageBehaviour::CACHE_CAPACITY + 50; ++n) {
        load(picture, address(n));
        if (n % 100 == 0) {
            settle();
            load(other, address(0));
            settle(); // used again: the least recently used are others
            EXPECT_TRUE(cached) << n;
        }
    }
    settle();
    EXPECT_LE(RemoteImageBehaviour::CachedAddresses(), RemoteImageBehaviour::CACHE_CAPACITY);
    load(other, address(0));
    settle();
    EXPECT_TRUE(cached);
}

// Records what a long press and an animation tell.
struct Listener : LongClickListener, SizeChangesHandler {
    int longClicks = 0;
    std::vector<double> sizes;
    std::vector<bool> ends;
    bool apply = true;
    void OnItemLongClicked(LongClickableComponent&) override { ++longClicks; }
    bool HandleSizeChangeRequest(ScreenObject&, double newSize) override {
        sizes.push_back(newSize);
        return apply;
    }
    void OnExpandedStateChanged(ScreenObject&, bool expanded) override { ends.push_back(expanded); }
};

TEST_F(EngineGridCells, LongPressFiresOnceWhenHeldLongEnough) {
    auto& area = *screen->Get("Area").GetComponent<LongClickableComponent>();
    Listener listener;
    area.longClickListener = &listener;
    area.PointerDown();
    loop.RunFor(0.4);
    area.PointerUp();
    loop.RunFor(1);
    EXPECT_EQ(listener.longClicks, 0); // released too soon
    area.PointerDown();
    loop.RunFor(0.55);
    EXPECT_EQ(listener.longClicks, 1);
    loop.RunFor(2);
    EXPECT_EQ(listener.longClicks, 1); // once per press
    area.PointerUp();

    // By pointer events on its rectangle; a drag is no long press.
    struct Case {
        double downX;
        double moveX;
        int longClicks;
    };
    const Case cases[] = {{50, 50, 1}, {50, 65, 1}, {50, 80, 0}, {150, 150, 0}};
    for (const Case& c : cases) {
        listener.longClicks = 0;
        Input::Push(PointerEvent{PointerAction::Down, c.downX, 20, 0, 0});
        loop.Step();
        Input::Push(PointerEvent{PointerAction::Move, c.moveX, 20, 0, 0});
        loop.RunFor(0.6);
        Input::Push(PointerEvent{PointerAction::Up, c.moveX, 20, 0, 0});
        loop.Step();
        EXPECT_EQ(listener.longClicks, c.longClicks) << c.downX << " " << c.moveX;
    }
}

// Held for exactly Duration (30 frames of 1/60 s), whatever frame the press began at: the sum of
// the steps may fall a rounding short of 0.5 s.
TEST_F(EngineGridCells, APressHeldForTheDurationIsLongAtEveryFrameCount) {
    auto& area = *screen->Get("Area").GetComponent<LongClickableComponent>();
    Listener listener;
    area.longClickListener = &listener;
    for (int start = 0; start < 2000; ++start) {
        listener.longClicks = 0;
        area.PointerDown();
        loop.Step(29);
        ASSERT_EQ(listener.longClicks, 0) << "too soon, from frame " << loop.FrameCount();
        loop.Step();
        area.PointerUp();
        ASSERT_EQ(listener.longClicks, 1) << "from frame " << loop.FrameCount() - 30;
        loop.Step(start % 3); // the next press begins at another frame count
    }
}

TEST_F(EngineGridCells, CollapseSendsEachSizeToTheHandlerThenItsEnd) {
    ScreenObject& cell = screen->Get("Cell");
    auto& animator = *cell.GetComponent<ExpandCollapseComponent>();
    animator.NonExpandedSize = 0.001;
    animator.ExpandFactor = 1000;
    Listener listener;
    animator.sizeChangesHandler = &listener;
    animator.ToggleExpandedState();
    loop.RunFor(0.1);
    EXPECT_EQ(animator.State().substr(0, 11), "collapsing ");
    loop.RunFor(0.5);
    EXPECT_EQ(listener.ends, (std::vector<bool>{false}));
    EXPECT_EQ(animator.State(), "collapsed");
    ASSERT_GE(listener.sizes.size(), 10u);
    EXPECT_TRUE(std::is_sorted(listener.sizes.rbegin(), listener.sizes.rend()));
    EXPECT_DOUBLE_EQ(listener.sizes.back(), 0.001);
    EXPECT_EQ(cell.Scale, (Vector3{1, 1, 1})); // the handler applied the sizes

    // Without a handler applying them, the object's scale follows the sizes.
    listener.apply = false;
    animator.ToggleExpandedState();
    loop.RunFor(0.1);
    EXPECT_GT(cell.Scale.X, 0.001);
    EXPECT_LT(cell.Scale.X, 1);
    animator.SetExpanded(true);
    loop.RunFor(1);
    EXPECT_EQ(listener.ends, (std::vector<bool>{false})); // set at once: no animation, no end
}

TEST_F(EngineGridCells, ToggleTellsEveryChangeByTapOrByCode) {
    auto& toggle = *screen->Get("Tick").GetComponent<Toggle>();
    std::vector<bool> heard;
    toggle.AddChangedHandler([&](bool on) { heard.push_back(on); });
    toggle.SetIsOn(false); // no change
    toggle.SetIsOn(true);
    loop.Tap("Tick");
    loop.Tap("Tick");
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(toggle.IsOn());
}

TEST_F(EngineGridCells, AlphaFadesOverItsTimeAndASetColourEndsTheFade) {
    auto& tint = *screen->Get("Overlay").GetComponent<ColorTint>();
    tint.CrossFadeAlpha(0, 0.5);
    loop.RunFor(0.25);
    EXPECT_NEAR(tint.Alpha(), 0.5, 0.04);
    EXPECT_EQ(tint.GetColor(), (Color{255, 255, 255, 128}));
    loop.RunFor(0.5);
    EXPECT_EQ(tint.State(), "alpha 0.00");
    tint.CrossFadeAlpha(1, 0.5);
    loop.RunFor(0.1);
    tint.SetColor(Color{255, 255, 255, 51});
    loop.RunFor(1);
    EXPECT_EQ(tint.GetColor(), (Color{255, 255, 255, 51}));
    EXPECT_DOUBLE_EQ(tint.Alpha(), 0.2);
}

} // namespace
