/*
 * Marks gallery rows as deleted or kept, runs the gallery screen around the photo grid, and
 * handles the question asked before a single photo is deleted. The screen shows either the grid or
 * an empty notice, depending on the item count, and its title and bottom bar follow the grid's
 * selection mode. Confirming a deletion marks the row, then has the grid reload, which in turn
 * reports the new count back to the screen through ShowFor.
 */
#include "views/GalleryController.h"

#include <string>
#include <vector>

#include "engine/Ascii.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Strings.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "storage/Transaction.h"
#include "views/FullsizeImageController.h"

namespace TavoLark {

namespace {

constexpr const char* MARK_DELETED = "UPDATE Gallery SET Deleted=1 WHERE ID=";
constexpr const char* MARK_KEPT = "UPDATE Gallery SET Deleted=0 WHERE ID=";

void SetDeleted(const std::vector<int>& ids, const char* statement) {
    using Corvane::Tabula::Data::ActiveDB;
    // One transaction covers the whole batch, so a statement that throws leaves Commit unreached.
    // The id is appended to the constant, which must therefore end in "ID=": id 7 gives "WHERE
    // ID=7".
    Corvane::Tabula::Data::Transaction transaction(ActiveDB::Db);
    for (const int id : ids) transaction->ExecuteNonQuery(statement + std::to_string(id));
    transaction.Commit();
}

} // namespace

void MarkGalleryItemDeleted(int id) { MarkGalleryItemsDeleted({id}); }

void MarkGalleryItemsDeleted(const std::vector<int>& ids) {
    SetDeleted(ids, MARK_DELETED);
    // The trash keeps when each went there, for its restore and its purge after 30 days.
    const Corvane::Helpers::DateTime now = Corvane::Helpers::DateTime::Now();
    // The whole batch shares one time, so photos deleted together carry the same trash time.
    for (const int id : ids) Ledger::NoteTrashed(Corvane::Tabula::Data::ActiveDB::Db, id, now);
    for (const int id : ids) Engine::Log::Info("Deleted with id: " + std::to_string(id));
}

void RestoreGalleryItems(const std::vector<int>& ids) {
    SetDeleted(ids, MARK_KEPT);
    for (const int id : ids) Engine::Log::Info("Restored with id: " + std::to_string(id));
}

// ---- the gallery screen ----

void GalleryController::Configure(Engine::ComponentSettings& settings) {
    BottomBar = settings.RequiredObject("BottomBar");
    EmptyGallery = settings.RequiredObject("EmptyGallery");
    ImageGallery = settings.RequiredObject("ImageGallery");
    Title = settings.ComponentOn<Engine::Label>("Title");
    // The layout's own text is kept, because Update overwrites the label and needs it again when
    // neither selection nor filter applies.
    if (Title) _title = Title->Text;
}

void GalleryController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("Back", &GalleryController::Back);
}

void GalleryController::Start() {
    // The bar comes and goes with selection mode at once, within the frame that changed it.
    if (auto* grid = ImageGallery->GetComponent<Grid::GridController>()) {
        // The grid may notify after this screen is gone, hence the Ref.
        _selectionChanged = grid->SelectionModeChanged.Add([self = Engine::Ref<GalleryController>(this)](bool) {
            if (self) self->Update();
        });
    }
    ShowFor(Globals::TotGallery);
}

void GalleryController::ShowFor(int galleryItems) {
    // Stored because Update runs again on selection changes, when no count is passed in.
    _items = galleryItems;
    EmptyGallery->SetActive(galleryItems == 0);
    ImageGallery->SetActive(galleryItems > 0);
    Update();
}

void GalleryController::Update() {
    const auto* grid = ImageGallery->GetComponent<Grid::GridController>();
    const bool selecting = grid && grid->SelectionMode();
    BottomBar->SetActive(_items > 0 && selecting);
    if (!Title) return;
    // Selection wins over the filter: with three photos ticked the title counts them, else a
    // keepcard "ab12" gives "Pass AB12", else the layout's title returns. A true selecting implies
    // that grid is not null.
    Title->Text = selecting ? Engine::TranslateCount("{0} selected", static_cast<long long>(grid->SelectedModels().size()))
                  : grid && !grid->ShownKeepcard().empty()
                      ? Engine::Translate("Pass {0}", {Engine::Ascii::ToUpper(grid->ShownKeepcard())})
                      : _title;
}

void GalleryController::Back() { Engine::FrameLoop::Current().LoadScreen("Home"); }

// ---- the delete confirmation ----

void DeleteConfirmationRequester::Configure(Engine::ComponentSettings& settings) {
    RequestPanel = settings.RequiredObject("RequestPanel");
    Grid = settings.ComponentOn<Grid::GridController>("Grid");
    if (!Grid) throw Engine::LayoutError("DeleteConfirmationRequester: the setting \"Grid\" is required");
}

void DeleteConfirmationRequester::DeclareOperations(Engine::OperationTable& table) {
    table.Add("RequestDeleteAuth", &DeleteConfirmationRequester::RequestDeleteAuth);
    table.Add("ConfirmDelete", &DeleteConfirmationRequester::ConfirmDelete);
    table.Add("CancelDelete", &DeleteConfirmationRequester::CancelDelete);
}

void DeleteConfirmationRequester::RequestDeleteAuth() { RequestPanel->SetActive(true); }

void DeleteConfirmationRequester::ConfirmDelete() {
    // Without a photo nothing happens and the panel stays open. A throw while marking also leaves
    // the panel and the view as they were.
    if (!Model) return;
    MarkGalleryItemDeleted(Model->id);
    Grid->ReloadData();
    // The panel goes with the view, so that the next photo shown does not open with it.
    RequestPanel->SetActive(false);
    if (Engine::ScreenObject* view = Object().Parent()) view->SetActive(false);
}

void DeleteConfirmationRequester::CancelDelete() { RequestPanel->SetActive(false); }

void RegisterGalleryComponents() {
    Engine::ComponentRegistry::Add<Grid::GridController>("GridController");
    Engine::ComponentRegistry::Add<GalleryController>("GalleryController");
    Engine::ComponentRegistry::Add<DeleteConfirmationRequester>("DeleteConfirmationRequester");
    Engine::ComponentRegistry::Add<FullsizeImageController>("FullsizeImageController");
    Engine::ComponentRegistry::Add<DeviceChange>("DeviceChange");
    Engine::ComponentRegistry::Add<FeedbackBar>("FeedbackBar");
}

} // namespace TavoLark
