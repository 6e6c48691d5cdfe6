#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Dialog.h"
#include "engine/Gestures.h"
#include "engine/Grid.h"
#include "engine/GridCells.h"
#include "engine/Widgets.h"
#include "engine/Event.h"

#include "views/FeedbackBar.h"

namespace TavoLark {
class FullsizeImageController;
}

namespace TavoLark::Grid {

// One grid item: a row of "Gallery" not marked deleted.
struct ImageGalleryModel {
    int id = 0;
    std::string code;
    std::string imageURL;     // photo: "file://" + media folder + code + ".jpg"; video: ""
    std::string thumbnailURL; // photo: "file://" + media folder + "tn_" + code + ".jpg"; video: the icon
    std::string park;
    std::string creation; // short date in the current culture
    bool isSelected = false;

    // The code ends in ".mp4" (letter case counts).
    bool IsVideo() const;
    // The file save and share hand over: a video's is named by its code in the media folder, a
    // photo's is its photo address without "file://". Throws std::runtime_error "Not a file name:
    // ..." for a code that is not a bare file name, so nothing outside the media folder is used.
    std::filesystem::path MediaFile() const;
};
using ModelPtr = std::shared_ptr<ImageGalleryModel>;

// One item of the grid: its row among those LoadData read. Its model is made once something asks
// for it (GridController::Model): only the items that are shown or touched get one.
struct GalleryItem {
    std::uint32_t row = 0;
};

// The grid kit's parameters plus the selection bar and its rules. Settings: "deleteButton",
// "cancelButton", "shareButton", "saveButton" (required buttons), "autoSelectFirstOnSelectionMode"
// (true), "keepSelectionModeAfterDeletion" (true), "Params.freezeContentEndEdgeOnCountChange"
// (false; handed to the refreshes after delete, share and save, which put the adapter's own
// setting in its place).
struct MyGridParams : Engine::GridParams {
    Engine::Ref<Engine::Button> deleteButton;
    Engine::Ref<Engine::Button> cancelButton;
    Engine::Ref<Engine::Button> shareButton;
    Engine::Ref<Engine::Button> saveButton;
    bool autoSelectFirstOnSelectionMode = true;
    bool keepSelectionModeAfterDeletion = true;
    bool freezeContentEndEdgeOnCountChange = false;
};

// The views of a cell, found by name under its root. Collecting them also sets the root's
// animator to a collapsed size of 0.001, an expand factor of 1000, expanded.
class ImageCellHolder : public Engine::CellViewsHolder {
public:
    Engine::Ref<Engine::RemoteImageBehaviour> iconRemoteImageBehaviour; // "IconRawImage"
    Engine::Ref<Engine::ScreenObject> loadingProgress;                   // "LoadingProgressImage"
    Engine::Ref<Engine::ScreenObject> overlayImage;                      // "OverlayImage"
    Engine::Ref<Engine::ColorTint> overlayColor;                         // its colour
    Engine::Ref<Engine::Label> title;                                    // "TitleText"
    Engine::Ref<Engine::Label> subtitle;                                 // "SubtitleText", optional
    Engine::Ref<Engine::LongClickableComponent> longClickableComponent;  // "LongClickableArea"
    Engine::Ref<Engine::ExpandCollapseComponent> expandCollapseComponent; // on the root
    Engine::Ref<Engine::Toggle> toggle;                                  // "Toggle"
    Engine::Ref<Engine::ScreenObject> clickButton;                       // "LongClickableArea"

    // Throws std::runtime_error naming a view the cell template lacks.
    void CollectViews() override;
};

// "2 photos saved to your album", "1 photo and 1 video saved to your album".
std::string SavedToAlbum(std::size_t photos, std::size_t videos);

// The gallery grid's adapter (layout type "GridController", on the grid object "ImageGallery").
// Settings: the kit's (Engine::GridParams), MyGridParams', "freezeContentEndEdgeOnCountChange"
// (false), "FullsizeImage" and "SavePanel" (required objects; FullsizeImage carries the
// FullsizeImageController); optional: "SavedText" (SavePanel's label, which then says what was
// saved), "DeleteRequestPanel" and "DeleteRequestText" (the delete button asks "Delete N photos?"
// there first; the panel's buttons are bound to DeleteSelected and CancelDeleteSelected),
// "Feedback" (a FeedbackBar: a deletion with its Undo, a share or save that failed and why).
class GridController : public Engine::GridAdapter<MyGridParams, ImageCellHolder>,
                       public Engine::LongClickListener,
                       public Engine::SizeChangesHandler,
                       public Engine::BackHandler {
public:
    static constexpr float SELECTED_SCALE_FACTOR = 0.8f;
    static constexpr Engine::Vector3 SELECTED_SCALE{SELECTED_SCALE_FACTOR, SELECTED_SCALE_FACTOR, 1};
    static constexpr const char* ALBUM = "Tavolark";
    static constexpr const char* SHARE_SUBJECT = "TAVOLARK";
    static constexpr const char* VIDEO_ICON = "icona_video.jpg";
    // The rows read at a time, when an item of the next page is first asked for.
    static constexpr std::uint32_t PAGE_ROWS = 256;

    // Raised with the new mode whenever selection mode is set.
    Engine::Event<std::function<void(bool)>> SelectionModeChanged;
    // The items, made when the grid starts; their models come through Model.
    std::unique_ptr<Engine::ItemList<GalleryItem>> Data;
    bool freezeContentEndEdgeOnCountChange = false;
    Engine::Ref<Engine::ScreenObject> FullsizeImage;
    Engine::Ref<Engine::ScreenObject> SavePanel;
    Engine::Ref<Engine::Label> SavedText;
    // Optional: the control back to every photo, shown while the grid shows one keepcard's photos.
    Engine::Ref<Engine::ScreenObject> ShowAllButton;
    Engine::Ref<Engine::ScreenObject> DeleteRequestPanel;
    Engine::Ref<Engine::Label> DeleteRequestText;
    Engine::Ref<FeedbackBar> Feedback;

    bool SelectionMode() const { return _SelectionMode; }
    bool WaitingForItemsToBeDeleted() const { return _WaitingForItemsToBeDeleted; }
    const std::vector<ModelPtr>& SelectedModels() const { return _SelectedModels; }

    // The model of the item at that index of Data, made by CreateModel from its row on first
    // access. Throws std::out_of_range for an index outside Data.
    const ModelPtr& Model(int itemIndex) const;

    // The items of the Globals::TotGallery rows (as the counters last counted them), their rows
    // read when first shown.
    void LoadData();
    // Counts the rows of the gallery's query into Globals::TotGallery, then loads them.
    void ReloadData();
    // Leaves one keepcard's photos for every photo.
    void ShowAllPhotos();
    // The keepcard code whose photos the grid shows (taken from Globals::GalleryKeepcard when it
    // starts, which is cleared then); empty for every photo.
    const std::string& ShownKeepcard() const { return _keepcard; }
    void SetSelectionModeWithChecks(bool mode);
    void SetSelectionMode(bool active);
    void UpdateSelectionActionButtons();
    void RefreshSelectionStateForVisibleCells();
    void OnCellToggled(ImageCellHolder& cell);
    void SelectModel(const ModelPtr& model);
    void UnselectModel(const ModelPtr& model);
    void UnselectAllModels();
    // Starts the collapse of every visible selected cell; true when one started.
    bool PlayPreDeleteAnimation();
    // Marks the selected rows deleted in one transaction, then takes them off the list; when the
    // database refuses, nothing is marked, the list stays and the error is logged.
    void DeleteSelectedItems();
    void ShareSelectedItems();
    void SaveSelectedItems();
    void OnItemClicked(const ModelPtr& model);
    // A cell's second line: "Parco Nord · 14/06/2026" (either alone when the other is empty).
    static std::string SubtitleOf(const ImageGalleryModel& model);
    Engine::Routine ShowVideoFullScreen(std::string fileName);
    static ModelPtr CreateModel(int Id, const std::string& Code, const std::string& Park, const std::string& Creation);
    void UpdateSelectionState(ImageCellHolder& cell, const ImageGalleryModel& model);
    bool IsRequestStillValid(int itemIndex, int itemIndexAtRequest, const std::string& imageURLAtRequest) const;

    void ChangeItemsCount(int cellsCount, bool contentPanelEndEdgeStationary = false, bool keepVelocity = false) override;
    void Refresh(bool contentPanelEndEdgeStationary = false, bool keepVelocity = false) override;

    void OnItemLongClicked(Engine::LongClickableComponent& longClickedItem) override;
    bool HandleSizeChangeRequest(Engine::ScreenObject& rt, double newSize) override;
    // In selection mode the back key is this grid's: the mode ends when the key is released.
    bool OnBack() override;
    void OnExpandedStateChanged(Engine::ScreenObject& rt, bool expanded) override;

    // "item 3 CODE, scale 0.80".
    std::string DescribeCell(const Engine::CellViewsHolder& cell) const override;

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void Update() override;
    // Closing on one keepcard's photos: every photo counted again for the screens after.
    void OnDestroy() override;

    Engine::RowViewsHolder& CreateViewsHolder(int itemIndex) override;
    void UpdateCellViewsHolder(Engine::CellViewsHolder& cell) override;
    void OnBeforeRecycleOrDisableCellViewsHolder(Engine::CellViewsHolder& cell, int newItemIndex) override;

private:
    // The delete button: asks first when the layout has the request panel, else DeleteSelected.
    void RequestDeleteSelected();
    void CancelDeleteSelected();
    // The deletion confirmed: the collapse first, or the deletion at once when no selected cell shows.
    void DeleteSelected();
    // Takes the deletion of these rows back and reloads the grid.
    void UndoDelete(const std::vector<int>& ids);
    // Shows the text on the feedback bar, when the layout has one.
    void Tell(const std::string& text);
    void CancelSelection();
    void ClickCell(Engine::ScreenObject& cellRoot);
    void CountItems();
    void ShowFilter();
    std::string _keepcard;
    // The closing steps of delete, share and save.
    void EndSelectionAction();
    std::vector<ImageCellHolder*> VisibleCells() const;
    // A photo shown without its thumbnail (a kill or a full disk between the two): the thumbnail
    // is made on the worker, once per code while the screen lives, and the item's cell shown again.
    Engine::Routine MendThumbnail(std::string code);
    std::set<std::string> _mendedThumbnails;

    // The rows of the gallery's query in their order (by ID), read in pages as their items are
    // first asked for, each page after the last one read: the ids and, in one buffer, the texts of
    // Code, Park and Creation. A row past the last one of the table gives an empty model.
    class Rows {
    public:
        // The rows of every photo, or of that keepcard's.
        explicit Rows(std::string keepcard = "") : _keepcard(std::move(keepcard)) {}
        ModelPtr CreateModel(std::uint32_t row);

    private:
        struct Row {
            int id;
            std::uint32_t code, park, creation, end; // offsets in _texts
        };
        void Add(int id, std::string_view code, std::string_view park, std::string_view creation);
        // Reads the next page; false when the table had no more rows.
        bool ReadPage();

        std::string _keepcard;
        std::vector<Row> _rows;
        std::string _texts;
        bool _ended = false;
    };

    // Read while items are first shown, from const look-ups (Model).
    mutable Rows _rows;
    // The models made so far, by their item's row.
    mutable std::unordered_map<std::uint32_t, ModelPtr> _models;
    Engine::Ref<FullsizeImageController> _imageDetails;
    // The item the full-size view shows, and a sideways drag on its photo that shows the next or
    // previous photo (a HorizontalSwipe on a child of FullsizeImage).
    int _fullsizeIndex = -1;
    Engine::Subscription _swiped;
    void ShowNeighbour(int step);
    std::vector<ModelPtr> _SelectedModels;
    bool _SelectionMode = false;
    bool _WaitingForItemsToBeDeleted = false;
    bool _leaveOnBackRelease = false; // the back key's press was this grid's
};

} // namespace TavoLark::Grid
