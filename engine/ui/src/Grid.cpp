/*
 * Scrolls any number of items through a small set of reused cells. The geometry tells which rows
 * are in view at an offset; Layout keeps the rows that stay, gives the others new items, and
 * PlaceCells positions and names their cells. Configure has to run before Start, which measures
 * the prefab; until then changes of count and offset are only stored. _rows owns every row, while
 * _visible and _pool point to them. Heights and offsets are in reference pixels, with offset 0 at
 * the top of the content.
 */
#include "engine/Grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/GridCells.h"
#include "engine/Input.h"

namespace Engine {

// ---- geometry ----

int GridGeometry::RowCount(int itemCount) const {
    if (itemCount <= 0) return 0;
    // Rounds up so that a part-filled last row counts: 10 items in 4 columns give 13 / 4, which is
    // 3 rows. Columns must be at least 1, which Configure checks.
    return (itemCount + Columns - 1) / Columns;
}

double GridGeometry::ContentHeight(int itemCount) const {
    const int rows = RowCount(itemCount);
    // Spacing lies only between rows: 3 rows of 100 with a spacing of 10 are 320 high.
    return rows == 0 ? 0 : rows * CellHeight + (rows - 1) * Spacing;
}

double GridGeometry::MaxOffset(int itemCount) const {
    // Content shorter than the viewport gives 0, so such a grid does not scroll.
    return std::max(0.0, ContentHeight(itemCount) - ViewportHeight);
}

VisibleRows VisibleRange(const GridGeometry& geometry, int itemCount, double offset) {
    const int rows = geometry.RowCount(itemCount);
    // With cells 100 high, a spacing of 10, a viewport of 300 and an offset of 105, the pitch is
    // 110 and floor gives row 0. But 105 is past that row's bottom at 100, so first becomes 1. The
    // view ends at 405, whose ceil(3.68) - 1 gives 3, so rows 1 to 3 are in view.
    const double pitch = geometry.CellHeight + geometry.Spacing;
    if (rows == 0 || geometry.ViewportHeight <= 0 || pitch <= 0) return {};
    offset = std::max(0.0, offset);
    int first = static_cast<int>(std::floor(offset / pitch));
    if (offset >= geometry.RowTop(first) + geometry.CellHeight) ++first; // in the spacing below the row
    const double end = offset + geometry.ViewportHeight;
    // Taking the ceiling less one leaves out a row that starts exactly at the lower edge: an end
    // of 330 with a pitch of 110 gives 2, not 3.
    const int last = std::min(rows - 1, static_cast<int>(std::ceil(end / pitch)) - 1);
    // An offset beyond the last row leaves nothing in view.
    if (first > last) return {};
    return {first, last - first + 1};
}

// ---- the cells' own component ----

namespace {

// On every cell's root: shows what the adapter says of the cell.
class GridCell : public Component {
public:
    Ref<const GridAdapterBase> Adapter;
    const CellViewsHolder* Cell = nullptr; // the adapter's
    std::string State() const override { return Adapter && Cell ? Adapter->DescribeCell(*Cell) : ""; }
};

} // namespace

// ---- the grid ----

namespace {
constexpr const char* PARKED_CELL_NAME = "ParkedCell";
} // namespace

void GridAdapterBase::Configure(ComponentSettings& settings) {
    GridParams& params = KitParams();
    params.CellPrefab = settings.Text("CellPrefab");
    params.Columns = settings.Int("Columns", params.Columns);
    params.Spacing = settings.Number("Spacing", params.Spacing);
    params.DecelerationRate = settings.Number("DecelerationRate", params.DecelerationRate);
    const std::string where = "object \"" + Object().Name() + "\", component " + TypeName() + ": ";
    // The name is later joined to the prefabs folder with ".json" added, so it must be a plain
    // file name: one with a folder in it is refused here, as are "." and "..".
    const std::filesystem::path prefab(params.CellPrefab);
    if (params.CellPrefab.empty() || prefab.has_parent_path() || params.CellPrefab == "." || params.CellPrefab == "..") {
        throw LayoutError(where + "\"CellPrefab\" must name a prefab, not \"" + params.CellPrefab + "\"");
    }
    // The number of columns is a divisor in RowCount and ScrollToItem, and Start takes the first
    // cell of a row, so at least one column is required.
    if (params.Columns < 1) throw LayoutError(where + "\"Columns\" must be at least 1");
    if (params.Spacing < 0) throw LayoutError(where + "\"Spacing\" must not be negative");
    // The rate is raised to the power of the elapsed seconds to slow the glide; above 1 it would
    // make the grid speed up.
    if (params.DecelerationRate < 0 || params.DecelerationRate > 1) {
        throw LayoutError(where + "\"DecelerationRate\" must be from 0 to 1");
    }
}

void GridAdapterBase::Start() {
    const GridParams& params = KitParams();
    // One row is made before anything is laid out, because the cell's size is known only from an
    // instance of the prefab. It is then parked, so Layout can use it as the first visible row.
    RowViewsHolder& first = CreateViewsHolder(0);
    const ScreenObject& cell = *first.Cells.front()->Root;
    if (cell.Width <= 0 || cell.Height <= 0) {
        throw LayoutError("the cell prefab \"" + params.CellPrefab + "\" needs a width and a height");
    }
    _geometry = GridGeometry{params.Columns, cell.Width, cell.Height, params.Spacing, ViewportHeight()};
    Park(first);
    // From here on SetScrollOffset and ChangeItemsCount lay the grid out themselves. What they
    // stored before is shown by the Layout call that follows.
    _started = true;
    Layout(false);
    AddCommands();
}

void GridAdapterBase::ReadPointer() {
    const std::vector<PointerEvent> events = Input::EventsOf<PointerEvent>();
    if (events.empty()) return;
    const ScreenGeometry geometry(OwnerScreen());
    // Without an area no press or wheel step counts as inside, but a drag already begun goes on
    // until its release.
    const Rect* area = geometry.PointerArea(Object());
    for (const PointerEvent& event : events) {
        const bool inside = area && area->Contains(event.X, event.Y);
        switch (event.Action) {
        case PointerAction::Down:
            _dragging = inside;
            _dragY = event.Y;
            // Pressing the grid stops a glide at once.
            if (inside) _velocity = 0;
            break;
        case PointerAction::Move:
            if (!_dragging) break;
            // The content follows the pointer: moving it down by 30 lowers the offset by 30 and
            // brings earlier rows into view.
            SetScrollOffset(_offset - (event.Y - _dragY));
            // Speed in offset per second: 30 upwards in a frame of 0.02 seconds gives 1500. A
            // frame of no length keeps the previous speed, as there is nothing to divide by.
            if (Time::DeltaTime() > 0) _velocity = -(event.Y - _dragY) / Time::DeltaTime();
            _dragY = event.Y;
            break;
        case PointerAction::Up: _dragging = false; break;
        case PointerAction::Scroll:
            if (inside) SetScrollOffset(_offset + event.DeltaY);
            break;
        }
    }
}

// AreaOf does not depend on what is placed on the screen, so the height is known even while the
// grid is hidden. Dividing by the unit brings it to the measure the cell sizes use.
double GridAdapterBase::ViewportHeight() const {
    return ScreenGeometry::AreaOf(Object()).Height / ScreenGeometry::Unit();
}

void GridAdapterBase::Update() {
    // The viewport follows the screen's size (a turn of the phone).
    if (const double viewport = ViewportHeight(); viewport != _geometry.ViewportHeight) {
        _geometry.ViewportHeight = viewport;
        // A taller viewport lowers the largest offset, so the old offset may now lie past the end
        // and has to be limited before the rows are chosen.
        _offset = std::clamp(_offset, 0.0, _geometry.MaxOffset(_cellsCount));
        Layout(false);
    }
    ReadPointer();
    // While the pointer holds the grid, only the drag moves it; the speed measured last starts the
    // glide after the release.
    if (_velocity == 0 || _dragging) return;
    const double step = Time::DeltaTime();
    const double before = _offset;
    _offset = std::clamp(_offset + _velocity * step, 0.0, _geometry.MaxOffset(_cellsCount));
    // Using the elapsed time as the exponent makes the slowing independent of the frame rate. At a
    // rate of 0.1 one second leaves a tenth of the speed, and two half seconds leave the same,
    // about 0.316 times 0.316.
    _velocity *= std::pow(KitParams().DecelerationRate, step);
    // A shrinking speed would only creep towards 0, so below 1 it is cut off. Either end of the
    // content also stops the glide.
    if (std::abs(_velocity) < 1 || _offset == 0 || _offset == _geometry.MaxOffset(_cellsCount)) _velocity = 0;
    if (_offset != before) Layout(false);
}

void GridAdapterBase::SetScrollOffset(double offset) {
    _offset = std::clamp(offset, 0.0, _geometry.MaxOffset(_cellsCount));
    if (_started) Layout(false);
}

void GridAdapterBase::ScrollByRows(double rows) {
    // The step is a row with its spacing, and rows may be a fraction or negative: -0.5 scrolls
    // back by half a row.
    SetScrollOffset(_offset + rows * (_geometry.CellHeight + _geometry.Spacing));
}

void GridAdapterBase::ScrollToItem(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= _cellsCount) {
        throw std::out_of_range("no item " + std::to_string(itemIndex) + " (the grid has " + std::to_string(_cellsCount) +
                                ")");
    }
    // Whole division finds the row: item 10 in 4 columns is in row 2. Near the end the offset is
    // limited, so that row may show below the top of the viewport.
    SetScrollOffset(_geometry.RowTop(itemIndex / _geometry.Columns));
}

void GridAdapterBase::ChangeItemsCount(int cellsCount, bool contentPanelEndEdgeStationary, bool keepVelocity) {
    const double contentBefore = _geometry.ContentHeight(_cellsCount);
    _cellsCount = std::max(0, cellsCount);
    // Moves the offset by as much as the content grew or shrank, which keeps the distance to the
    // end. Two more rows of 100 with a spacing of 10 add 220 to both.
    if (contentPanelEndEdgeStationary) _offset += _geometry.ContentHeight(_cellsCount) - contentBefore;
    _offset = std::clamp(_offset, 0.0, _geometry.MaxOffset(_cellsCount));
    if (!keepVelocity) _velocity = 0;
    // Every visible cell is bound again, even where its index is unchanged, since another item may
    // now have that index. Refresh relies on this.
    if (_started) Layout(true);
}

void GridAdapterBase::Refresh(bool contentPanelEndEdgeStationary, bool keepVelocity) {
    ChangeItemsCount(_cellsCount, contentPanelEndEdgeStationary, keepVelocity);
}

// Makes a row with one cell for each column; the item index passed in is not used. The cells begin
// under the parked name and show nothing until Bind gives them an item.
RowViewsHolder& GridAdapterBase::CreateViewsHolder(int) {
    const GridParams& params = KitParams();
    const auto prefab = FrameLoop::ScreensFolder() / "prefabs" / (params.CellPrefab + ".json");
    auto row = std::make_unique<RowViewsHolder>();
    for (int column = 0; column < params.Columns; ++column) {
        std::unique_ptr<CellViewsHolder> cell = NewCellViewsHolder();
        cell->Root = OwnerScreen().Instantiate(prefab, PARKED_CELL_NAME, &Object());
        auto& marker = cell->Root->AddComponent<GridCell>();
        marker.Adapter = this;
        // The marker keeps a plain pointer to the holder. Moving the unique_ptr into the row below
        // does not move the holder itself, so the pointer stays good.
        marker.Cell = cell.get();
        // Comes after Root is set, so that an adapter can look for its views under it.
        cell->CollectViews();
        row->Cells.push_back(std::move(cell));
    }
    // _visible and _pool hold plain pointers to rows. They stay valid when this vector grows
    // because only the unique_ptr objects move, not the rows.
    _rows.push_back(std::move(row));
    return *_rows.back();
}

void GridAdapterBase::OnBeforeRecycleOrDisableCellViewsHolder(CellViewsHolder&, int) {}

std::string GridAdapterBase::DescribeCell(const CellViewsHolder&) const { return {}; }

void GridAdapterBase::Bind(RowViewsHolder& row, int rowIndex, bool rebindAll) {
    const bool sameRow = row.RowIndex == rowIndex;
    row.RowIndex = rowIndex;
    for (int column = 0; column < static_cast<int>(row.Cells.size()); ++column) {
        CellViewsHolder& cell = *row.Cells[static_cast<std::size_t>(column)];
        const int item = rowIndex * _geometry.Columns + column;
        if (item < _cellsCount) {
            // A cell that already shows this item is left alone, so scrolling within the same rows
            // updates no cells.
            if (sameRow && !rebindAll && cell.ItemIndex == item) continue;
            // Called while the cell still has its old ItemIndex; the second argument is the item
            // it gets next, or -1 when it gets none.
            if (cell.ItemIndex >= 0) OnBeforeRecycleOrDisableCellViewsHolder(cell, item);
            cell.ItemIndex = item;
            cell.Root->SetActive(true);
            UpdateCellViewsHolder(cell);
        } else {
            // Places after the last item: with 10 items in 4 columns, row 2 shows items 8 and 9,
            // and its last two cells are hidden.
            if (cell.ItemIndex >= 0) OnBeforeRecycleOrDisableCellViewsHolder(cell, -1);
            cell.ItemIndex = -1;
            cell.Root->SetActive(false);
        }
    }
}

void GridAdapterBase::Park(RowViewsHolder& row) {
    for (auto& cell : row.Cells) {
        if (cell->ItemIndex >= 0) OnBeforeRecycleOrDisableCellViewsHolder(*cell, -1);
        cell->ItemIndex = -1;
        cell->Root->SetActive(false);
        cell->Root->SetName(PARKED_CELL_NAME); // never found for the visible cell of its old place
    }
    // No row has the index -1, so when the row is taken from the pool, Bind does not mistake it
    // for one that stayed.
    row.RowIndex = -1;
    _pool.push_back(&row);
}

void GridAdapterBase::Layout(bool rebindAll) {
    const VisibleRows range = VisibleRange(_geometry, _cellsCount, _offset);
    auto inRange = [&](int rowIndex) { return rowIndex >= range.First && rowIndex < range.First + range.Count; };

    // Rows that stay keep their cells; rows that left are recycled for the rows that came.
    std::vector<RowViewsHolder*> staying;
    // When the range moves from rows 0 to 3 to rows 1 to 4, rows 1, 2 and 3 stay and the cells of
    // row 0 are bound to row 4.
    std::vector<RowViewsHolder*> leaving;
    for (RowViewsHolder* row : _visible) (inRange(row->RowIndex) ? staying : leaving).push_back(row);

    std::vector<RowViewsHolder*> visible;
    for (int rowIndex = range.First; rowIndex < range.First + range.Count; ++rowIndex) {
        auto kept = std::find_if(staying.begin(), staying.end(), [&](RowViewsHolder* row) { return row->RowIndex == rowIndex; });
        RowViewsHolder* row = nullptr;
        if (kept != staying.end()) {
            row = *kept;
        } else if (!leaving.empty()) {
            // Rows that just left are used first, then parked ones, and a new row is made only
            // when both are used up. The number of rows therefore grows only to the most that were
            // in view at once.
            row = leaving.front();
            leaving.erase(leaving.begin());
        } else if (!_pool.empty()) {
            row = _pool.back();
            _pool.pop_back();
        } else {
            row = &CreateViewsHolder(rowIndex * _geometry.Columns);
        }
        Bind(*row, rowIndex, rebindAll);
        // Filled in ascending row order, whichever holder is used. The cells' places and names
        // depend on this order.
        visible.push_back(row);
    }
    // Only rows no arriving row has taken are still in the list, as happens when fewer rows are in
    // view than before.
    for (RowViewsHolder* row : leaving) Park(*row);
    _visible = std::move(visible);
    PlaceCells();
}

void GridAdapterBase::PlaceCells() {
    int place = 0;
    for (RowViewsHolder* row : _visible) {
        // Negative for a row partly scrolled off the top: a row starting at 110 with an offset of
        // 130 is placed at -20.
        const double top = _geometry.RowTop(row->RowIndex) - _offset;
        for (std::size_t column = 0; column < row->Cells.size(); ++column) {
            ScreenObject& root = *row->Cells[column]->Root;
            root.Position.X = static_cast<double>(column) * (_geometry.CellWidth + _geometry.Spacing);
            root.Position.Y = top;
            // The number is the place in view, not the item: after scrolling, "Cell0" is the first
            // cell of the new first row. The hidden cells of a part-filled row are numbered too.
            root.SetName("Cell" + std::to_string(place++));
            root.SetParent(&Object()); // last among the children: the children follow the place order
        }
    }
}

int GridAdapterBase::VisibleCellsCount() const {
    // Counts whole rows, so it includes the hidden cells of a part-filled last row, whose
    // ItemIndex is -1.
    return static_cast<int>(_visible.size()) * _geometry.Columns;
}

CellViewsHolder& GridAdapterBase::GetCellViewsHolder(int place) const {
    if (place < 0 || place >= VisibleCellsCount()) throw std::out_of_range("no visible cell " + std::to_string(place));
    const auto columns = static_cast<std::size_t>(_geometry.Columns);
    const auto at = static_cast<std::size_t>(place);
    // Places run along the rows: in 4 columns place 5 is row 1, column 1 of what is in view.
    return *_visible[at / columns]->Cells[at % columns];
}

CellViewsHolder* GridAdapterBase::GetCellViewsHolderIfVisible(int itemIndex) const {
    for (RowViewsHolder* row : _visible) {
        for (const auto& cell : row->Cells) {
            // Cells without an item hold -1, so the second test keeps a search for -1 from finding
            // one of them.
            if (cell->ItemIndex == itemIndex && itemIndex >= 0) return cell.get();
        }
    }
    return nullptr;
}

CellViewsHolder* GridAdapterBase::FindVisibleCell(const std::string& name) const {
    for (RowViewsHolder* row : _visible) {
        for (const auto& cell : row->Cells) {
            if (cell->Root->Name() == name) return cell.get();
        }
    }
    return nullptr;
}

std::string GridAdapterBase::State() const {
    const VisibleRows range = VisibleRange(_geometry, _cellsCount, _offset);
    char text[160];
    if (range.Count == 0) {
        std::snprintf(text, sizeof text, "items %d, no rows in view, offset %.0f", _cellsCount, _offset);
    } else {
        std::snprintf(text, sizeof text, "items %d, rows %d-%d of %d, offset %.0f", _cellsCount, range.First,
                      range.First + range.Count - 1, _geometry.RowCount(_cellsCount), _offset);
    }
    return text;
}

// ---- terminal commands ----

namespace {

// The first component T on the object or under it.
template <class T>
T* FindBelow(ScreenObject& object) {
    if (T* found = object.GetComponent<T>()) return found;
    for (ScreenObject* child : object.Children()) {
        if (T* found = FindBelow<T>(*child)) return found;
    }
    return nullptr;
}

} // namespace

void GridAdapterBase::AddCommands() {
    AddCommand("scroll", "scroll ROWS | scroll to ITEM", "scrolls the grid by rows or to an item", [this](const CommandLine& command, std::ostream&) {
        const auto& words = command.Arguments;
        const bool toItem = words.size() == 2 && words[0] == "to";
        if (!toItem && words.size() != 1) throw CommandError("usage: scroll ROWS | scroll to ITEM");
        const std::string& number = words.back();
        std::size_t used = 0;
        double value = 0;
        try {
            value = std::stod(number, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // stod reports how many characters it read, so "3x" is refused with 1 of 2 used. A count
        // of rows such as 2.5 is accepted, but an item has to be whole.
        if (used != number.size() || !std::isfinite(value) || (toItem && value != std::floor(value))) {
            throw CommandError(std::string(toItem ? "the item must be a whole number" : "the rows must be a number") +
                               ", not \"" + number + "\"");
        }
        if (toItem) {
            // Compared before the conversion, so the cast to int below gets only a value that is
            // an item's index.
            if (value < 0 || value >= _cellsCount) {
                throw CommandError("no item " + number + " (the grid has " + std::to_string(_cellsCount) + " items)");
            }
            ScrollToItem(static_cast<int>(value));
        } else {
            ScrollByRows(value);
        }
        FrameLoop::Current().Step();
    });
    AddCommand("longpress", "longpress CELL", "holds the pointer on a cell (\"Cell3\")", [this](const CommandLine& command, std::ostream&) {
        if (command.Arguments.size() != 1) throw CommandError("usage: longpress CELL");
        CellViewsHolder* cell = FindVisibleCell(command.Arguments[0]);
        if (!cell || !cell->Root->ActiveSelf()) throw CommandError("no visible cell \"" + command.Arguments[0] + "\"");
        auto* detector = FindBelow<LongClickableComponent>(*cell->Root);
        if (!detector) throw CommandError("the cell \"" + command.Arguments[0] + "\" has no long-press area");
        const ScreenGeometry geometry(OwnerScreen());
        const Rect* area = geometry.Find(detector->Object());
        if (!area) throw CommandError("the long-press area of \"" + command.Arguments[0] + "\" is not shown");
        // The centre is copied out because area points into this geometry, which describes the
        // layout only as it is now.
        const double x = area->X + area->Width / 2;
        const double y = area->Y + area->Height / 2;
        // From here on the frames may take this grid away: only the loop is used.
        FrameLoop& loop = FrameLoop::Current();
        // Held on the clock the detector reads, from the frame it sees the press, until the whole
        // duration has passed (the detector allows for the rounding of the frames' sum; a paced
        // frame lasts whatever real time it takes).
        const double hold = detector->Duration;
        Input::Push(PointerEvent{PointerAction::Down, x, y, 0, 0});
        loop.Step();
        // Read after the first step, so the hold is counted from the frame that delivered the
        // press.
        const double pressedAt = loop.Time();
        while (!loop.QuitRequested() && loop.Time() - pressedAt < hold) loop.Step();
        // Once quitting is requested, no release is sent and no further frame runs.
        if (loop.QuitRequested()) return;
        Input::Push(PointerEvent{PointerAction::Up, x, y, 0, 0});
        loop.Step();
    });
    AddCommand("tick", "tick CELL", "taps the check box of a cell", [this](const CommandLine& command, std::ostream&) {
        if (command.Arguments.size() != 1) throw CommandError("usage: tick CELL");
        CellViewsHolder* cell = FindVisibleCell(command.Arguments[0]);
        if (!cell || !cell->Root->ActiveSelf()) throw CommandError("no visible cell \"" + command.Arguments[0] + "\"");
        auto* toggle = FindBelow<Toggle>(*cell->Root);
        if (!toggle) throw CommandError("the cell \"" + command.Arguments[0] + "\" has no check box");
        FrameLoop& loop = FrameLoop::Current();
        try {
            // The path goes through the cell's name, so the check box of this cell is tapped and
            // not one of the same name in another cell.
            loop.Tap(command.Arguments[0] + "/" + toggle->Object().Name());
        } catch (const std::runtime_error& error) {
            // Passed on as a CommandError like the other failures of the command, with the reason
            // from the tap kept.
            throw CommandError(error.what());
        }
        if (!loop.QuitRequested()) loop.Step();
    });
}

// Makes the cell components known by name to the registry. GridCell is local to this source file,
// so it can be registered only here.
void RegisterGridComponents() {
    ComponentRegistry::Add<GridCell>("GridCell");
    ComponentRegistry::Add<RemoteImageBehaviour>("RemoteImageBehaviour");
    ComponentRegistry::Add<LongClickableComponent>("LongClickableComponent");
    ComponentRegistry::Add<ExpandCollapseComponent>("ExpandCollapseComponent");
    ComponentRegistry::Add<Toggle>("Toggle");
    ComponentRegistry::Add<ColorTint>("ColorTint");
}

} // namespace Engine
