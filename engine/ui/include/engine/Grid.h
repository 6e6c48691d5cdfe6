#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"

namespace Engine {

// ---- geometry ----

// Where a grid's cells go: rows of Columns cells of CellWidth x CellHeight, Spacing between rows
// and between columns, in a viewport ViewportHeight high, scrolled down by an offset from the top
// of the content (pixels).
struct GridGeometry {
    int Columns = 1;
    double CellWidth = 0;
    double CellHeight = 0;
    double Spacing = 0;
    double ViewportHeight = 0;

    int RowCount(int itemCount) const;
    // The height of all rows with the spacing between them (0 without items).
    double ContentHeight(int itemCount) const;
    // The largest offset: the content's end at the viewport's end (0 when it all fits).
    double MaxOffset(int itemCount) const;
    // The top of a row within the content.
    double RowTop(int row) const { return row * (CellHeight + Spacing); }
};

// The rows with a part in the viewport: First to First + Count - 1.
struct VisibleRows {
    int First = 0;
    int Count = 0;
    bool operator==(const VisibleRows&) const = default;
};

// The rows of a grid of itemCount items that show in the viewport at that offset: those whose
// cell rectangle (not the spacing below it) meets [offset, offset + ViewportHeight).
VisibleRows VisibleRange(const GridGeometry& geometry, int itemCount, double offset);

// ---- the virtualized grid ----

// The views of one cell: a copy of the grid's cell template, rebound to items as the grid scrolls.
// Subclasses find their views under Root in CollectViews.
class CellViewsHolder {
public:
    virtual ~CellViewsHolder() = default;
    // Called once, when the cell's objects are made.
    virtual void CollectViews() {}

    Ref<ScreenObject> Root;
    // The item shown, -1 while the cell is disabled or in the pool.
    int ItemIndex = -1;
};

// One row of cells, as the grid makes and recycles them.
struct RowViewsHolder {
    std::vector<std::unique_ptr<CellViewsHolder>> Cells;
    int RowIndex = -1;
};

// The grid's own settings, read from the layout:
//   "CellPrefab" (required): the prefab (Screen::Instantiate) of a cell, the name of a layout under
//       <screens>/prefabs/ without ".json"; its object's width and height are the cell size.
//   "Columns" (1), "Spacing" (0): cells in a row, pixels between rows and between columns.
//   "DecelerationRate" (0.135): the part of the scroll velocity left after one second of inertia.
// The viewport is the grid's own object: its height is the viewport's height.
struct GridParams {
    std::string CellPrefab;
    int Columns = 1;
    double Spacing = 0;
    double DecelerationRate = 0.135;
};

// A virtualized grid: only the rows in view exist as objects; rows that leave the view are
// recycled for those that enter it. The application derives its adapter (GridAdapter below) and
// answers the calls: CreateViewsHolder (a new row), UpdateCellViewsHolder (fill a cell for its
// item) and OnBeforeRecycleOrDisableCellViewsHolder (reset a cell before it shows another item or
// none).
//
// Visible cells are named "Cell0", "Cell1", ... by their place on screen (row by row, left to
// right) and are the grid object's children in that order; each carries a "GridCell" component
// whose state (`show`) is DescribeCell's text. A cell's position is relative to the grid object,
// y growing downward.
//
// The pointer scrolls it: a drag inside the grid moves the content with the finger and leaves it
// the velocity of the last move; a wheel scroll moves it by its DeltaY. While the grid lives it
// adds the terminal commands
//   scroll ROWS | scroll to ITEM   scrolls by rows (negative: up), or to the item's row
//   longpress CELL                 holds the pointer on the cell's long-press area ("Cell3")
//   tick CELL                      taps the cell's check box
// each followed by a frame. Main thread only.
class GridAdapterBase : public Component {
public:
    // Items the grid shows.
    int CellsCount() const { return _cellsCount; }
    const GridGeometry& Geometry() const { return _geometry; }

    // The scroll offset (pixels from the top of the content), kept within [0, MaxOffset].
    double ScrollOffset() const { return _offset; }
    void SetScrollOffset(double offset);
    // Scrolls by a number of rows (negative: up).
    void ScrollByRows(double rows);
    // Scrolls so that the item's row is the first in view (as far as the content allows).
    void ScrollToItem(int itemIndex);
    // Inertia in pixels per second (positive scrolls down); it fades by DecelerationRate and stops
    // at the content's edges.
    double Velocity() const { return _velocity; }
    void SetVelocity(double pixelsPerSecond) { _velocity = pixelsPerSecond; }

    // The visible cells in their place order (disabled cells of a last, partial row included).
    int VisibleCellsCount() const;
    CellViewsHolder& GetCellViewsHolder(int place) const;
    // The visible cell showing that item, null when it is not in view.
    CellViewsHolder* GetCellViewsHolderIfVisible(int itemIndex) const;
    // The visible cell whose root has that name ("Cell3"), null when none.
    CellViewsHolder* FindVisibleCell(const std::string& name) const;

    // Sets the item count and rebinds every visible cell. With contentPanelEndEdgeStationary the
    // content's end edge keeps its place in the viewport (the offset moves by the change of
    // content height); without keepVelocity the scroll stops.
    virtual void ChangeItemsCount(int cellsCount, bool contentPanelEndEdgeStationary = false, bool keepVelocity = false);
    // ChangeItemsCount to the current count.
    virtual void Refresh(bool contentPanelEndEdgeStationary = false, bool keepVelocity = false);

    // "items N, rows A-B of R, offset X".
    std::string State() const override;

    // The text the cell's "GridCell" component shows; "" by default.
    virtual std::string DescribeCell(const CellViewsHolder& cell) const;

protected:
    void Configure(ComponentSettings& settings) override;
    // The kit's start: makes a first row (kept for reuse) to learn the cell size, lays out the
    // (empty) grid and adds the commands.
    void Start() override;
    // The kit's per-frame work: the pointer, then inertia.
    void Update() override;

    void SetCellsCount(int count) { _cellsCount = count; }

    virtual GridParams& KitParams() = 0;
    virtual std::unique_ptr<CellViewsHolder> NewCellViewsHolder() const = 0;

    // Makes a row of Columns cells (copies of the prefab, CollectViews done) for the row of the
    // item; the grid owns it. Overrides call this first, then wire the cells. Throws LayoutError
    // when the prefab cannot be made.
    virtual RowViewsHolder& CreateViewsHolder(int itemIndex);
    virtual void UpdateCellViewsHolder(CellViewsHolder& cell) = 0;
    // newItemIndex is -1 when the cell is disabled or goes to the pool.
    virtual void OnBeforeRecycleOrDisableCellViewsHolder(CellViewsHolder& cell, int newItemIndex);

private:
    void AddCommands();
    void ReadPointer();
    // The grid object's height as its anchors give it, in reference pixels.
    double ViewportHeight() const;
    void Layout(bool rebindAll);
    void Bind(RowViewsHolder& row, int rowIndex, bool rebindAll);
    void Park(RowViewsHolder& row);
    void PlaceCells();

    GridGeometry _geometry;
    int _cellsCount = 0;
    double _offset = 0;
    double _velocity = 0;
    bool _started = false;
    bool _dragging = false;
    double _dragY = 0;
    std::vector<std::unique_ptr<RowViewsHolder>> _rows; // every row made
    std::vector<RowViewsHolder*> _visible;              // in row order
    std::vector<RowViewsHolder*> _pool;                 // hidden, ready for reuse
};

// The base of an application's adapter: its parameters (derived from GridParams) and cell holder
// type.
template <class TParams, class TCellViewsHolder>
class GridAdapter : public GridAdapterBase {
public:
    TParams Parameters;

protected:
    GridParams& KitParams() override { return Parameters; }
    std::unique_ptr<CellViewsHolder> NewCellViewsHolder() const override { return std::make_unique<TCellViewsHolder>(); }
};

// The items of a grid, tied to its adapter: resets tell the grid the new count. The list can also
// be edited in place (List()) without telling the grid, until the next refresh.
template <class T>
class ItemList {
public:
    ItemList(GridAdapterBase& adapter, bool keepVelocityOnCountChange)
        : _adapter(adapter), _keepVelocity(keepVelocityOnCountChange) {}

    int Count() const { return static_cast<int>(_items.size()); }
    T& operator[](int index) { return _items.at(static_cast<std::size_t>(index)); }
    const T& operator[](int index) const { return _items.at(static_cast<std::size_t>(index)); }
    std::vector<T>& List() { return _items; }

    // Replaces every item and resets the grid to the new count.
    void ResetItems(std::vector<T> items, bool freezeEndEdge = false) {
        _items = std::move(items);
        _adapter.ChangeItemsCount(Count(), freezeEndEdge, _keepVelocity);
    }

private:
    GridAdapterBase& _adapter;
    bool _keepVelocity;
    std::vector<T> _items;
};

// Registers the grid kit's component types ("GridCell", "RemoteImageBehaviour",
// "LongClickableComponent", "ExpandCollapseComponent", "Toggle", "ColorTint"). Called as the
// program starts in every program that links engine_layouts.
void RegisterGridComponents();

} // namespace Engine
