#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Widgets.h"
#include "views/GridController.h"

namespace TavoLark {

// The gallery screen (layout type "GalleryController", on the object "GalleryController").
// Settings: "BottomBar", "EmptyGallery", "ImageGallery" (required objects), "Title" (the top bar's
// label, optional). When the screen starts it shows the empty-gallery message or the grid, by
// Globals::TotGallery; the action bar shows only in the grid's selection mode, and the title then
// says how many items are ticked ("2 selected").
class GalleryController : public Engine::Component {
public:
    // EmptyGallery exactly when there is nothing, ImageGallery exactly when there is, BottomBar
    // when there is and the grid is in selection mode.
    void ShowFor(int galleryItems);
    // Opens "Home".
    void Back();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void Update() override;

private:
    Engine::Ref<Engine::Label> Title;
    std::string _title;
    Engine::Subscription _selectionChanged;
    int _items = 0;
    Engine::Ref<Engine::ScreenObject> BottomBar;
    Engine::Ref<Engine::ScreenObject> EmptyGallery;
    Engine::Ref<Engine::ScreenObject> ImageGallery;
};

// The confirmation before the full-size view deletes its item (layout type
// "DeleteConfirmationRequester"). Settings: "RequestPanel" (required object), "Grid" (the object
// carrying the GridController, required). ConfirmDelete marks Model deleted, reloads the grid and
// hides the parent of this component's object (the full-size view) and the request panel.
class DeleteConfirmationRequester : public Engine::Component {
public:
    Grid::ModelPtr Model;

    void RequestDeleteAuth();
    void ConfirmDelete();
    void CancelDelete();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;

private:
    Engine::Ref<Engine::ScreenObject> RequestPanel;
    Engine::Ref<Grid::GridController> Grid;
};

// Marks the row deleted (opening and closing ActiveDB::Db around it) and logs
// "Deleted with id: ID" at info level.
void MarkGalleryItemDeleted(int id);
// Marks the rows deleted in one transaction on ActiveDB::Db, then logs "Deleted with id: ID" for
// each; when a statement fails nothing is marked and the error (DbError) reaches the caller.
void MarkGalleryItemsDeleted(const std::vector<int>& ids);
// Takes the mark off again, in one transaction ("Restored with id: ID" for each); errors as above.
void RestoreGalleryItems(const std::vector<int>& ids);

// Registers the gallery screen's component types: "GridController", "GalleryController",
// "DeleteConfirmationRequester", "FullsizeImageController", "DeviceChange", and "FeedbackBar"
// (which other screens carry too).
void RegisterGalleryComponents();

} // namespace TavoLark
