/*
 * Fills a scrolling grid with the gallery's photos and videos, and runs selecting, deleting,
 * sharing, saving and opening them. The list holds only row numbers; Model turns an item index
 * into a row, and Rows reads the database page by page when a row is first needed. A model's
 * isSelected flag and the _SelectedModels list must change together. Deleting marks the database
 * rows first, removes the items from the list, then refreshes the grid and offers an undo.
 * Globals::TotGallery sets the list's length, so CountItems has to run before LoadData whenever
 * the filter changes.
 */
#include "views/GridController.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "engine/ShareSheet.h"
#include "engine/Strings.h"
#include "engine/VideoPlayer.h"
#include "engine/Worker.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "helpers/DateTime.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
#include "services/Thumbnail.h"
#include "storage/ActiveDB.h"
#include "storage/ConnectionScope.h"
#include "views/FullsizeImageController.h"
#include "views/FeedbackBar.h"
#include "views/GalleryController.h"

namespace TavoLark::Grid {

namespace {

using Corvane::Tabula::Data::ActiveDB;
using Corvane::Tabula::Data::ConnectionScope;

// ReadPage takes the columns by position, 0 to 3, so their order here is fixed. The text ends
// inside a WHERE clause, which lets ReadPage append " AND ID>" and its ordering.
constexpr const char* SELECT_ITEMS = "SELECT ID, Code, Park, Creation FROM Gallery WHERE Deleted=0";
// The rows of one keepcard: those whose file (a video's code, else the code and ".jpg") it holds.
constexpr const char* OF_KEEPCARD = " AND (CASE WHEN Code LIKE '%.mp4' THEN Code ELSE Code || '.jpg' END) IN "
                                    "(SELECT FileName FROM PhotoFile WHERE Keepcard=";

// The gallery's query: every row, or the rows of that keepcard.
std::string ItemsQuery(const std::string& keepcard) {
    if (keepcard.empty()) return SELECT_ITEMS;
    return std::string(SELECT_ITEMS) + OF_KEEPCARD + ActiveDB::Db->DBFormat().TextToDb(keepcard) + ")";
}
constexpr std::string_view FILE_SCHEME = "file://";
constexpr const char* VIDEO_SUFFIX = ".mp4";

// The view of that name anywhere under the root.
Engine::ScreenObject* FindUnder(Engine::ScreenObject& root, std::string_view name) {
    // Depth first, and the first match wins: a child is tested before its own descendants, and the
    // root itself is not tested. A name used twice within a cell would find only the first view.
    for (Engine::ScreenObject* child : root.Children()) {
        if (child->Name() == name) return child;
        if (Engine::ScreenObject* found = FindUnder(*child, name)) return found;
    }
    return nullptr;
}

Engine::ScreenObject& ViewOf(Engine::ScreenObject& root, std::string_view name) {
    Engine::ScreenObject* view = FindUnder(root, name);
    if (!view) throw std::runtime_error("The grid cell has no view \"" + std::string(name) + "\"");
    return *view;
}

template <class T>
T& ComponentOf(Engine::ScreenObject& view) {
    T* component = view.GetComponent<T>();
    if (!component) throw std::runtime_error("The grid cell's view \"" + view.Name() + "\" lacks a component it needs");
    return *component;
}

// A number of only digits, none when the text is anything else.
std::optional<int> Digits(std::string_view text) {
    int value = 0;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // The result code is not tested: a number too large for int leaves value at 0. The callers
    // pass at most four digits, so no overflow arises; "0012" gives 12.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The creation date of a "yyyy-MM-dd..." text: year from the first four characters, month from
// the two that begin five from the end, day from the last two, after cutting to ten characters;
// today for anything else.
Corvane::Helpers::DateTime CreationDate(const std::string& creation) {
    using Corvane::Helpers::DateTime;
    // For "2024-03-09 14:20" this keeps "2024-03-09"; month and day then start at 10 - 5 = 5 and
    // 10 - 2 = 8. A shorter text fails the length test.
    const std::string date = creation.substr(0, 10);
    if (date.size() >= 10) {
        const auto year = Digits(std::string_view(date).substr(0, 4));
        const auto month = Digits(std::string_view(date).substr(date.size() - 5, 2));
        const auto day = Digits(std::string_view(date).substr(date.size() - 2, 2));
        // The month is checked before DaysInMonth is called with it. 2023-02-30 passes the digit
        // tests and fails here, so it becomes today's date.
        if (year && month && day && *year >= 1 && *month >= 1 && *month <= 12 && *day >= 1 &&
            *day <= DateTime::DaysInMonth(*year, *month)) {
            return DateTime(*year, *month, *day);
        }
    }
    return DateTime::Today();
}

// The date in the current culture's short form. The last one is kept: the rows of a gallery
// come mostly in runs of the same day.
std::string ShortDate(const Corvane::Helpers::DateTime& date) {
    // The culture is part of the key, so a change of language formats the date anew. The empty
    // text marks the first call. The statics have no lock, so calls must stay on one thread.
    static Corvane::Helpers::DateTime lastDate;
    static std::string lastCulture;
    static std::string lastText;
    const auto culture = Corvane::Helpers::Culture::Current();
    if (lastText.empty() || date != lastDate || culture.Name() != lastCulture) {
        lastText = Corvane::Helpers::DateFormat::Format(date, culture.ShortDatePattern(), culture);
        lastDate = date;
        lastCulture = culture.Name();
    }
    return lastText;
}

std::string WithoutFileScheme(const std::string& url) {
    return url.starts_with(FILE_SCHEME) ? url.substr(FILE_SCHEME.size()) : url;
}

} // namespace

bool ImageGalleryModel::IsVideo() const { return code.ends_with(VIDEO_SUFFIX); }

std::filesystem::path ImageGalleryModel::MediaFile() const {
    // The code becomes part of a path, so one that is not a plain file name throws; the share and
    // save methods catch it. For photos the path comes from imageURL, to which CreateModel already
    // gave the ".jpg".
    if (!Engine::IsPlainFileName(code)) {
        throw std::runtime_error("Not a file name: \"" + code + "\"");
    }
    if (IsVideo()) return std::filesystem::path(Globals::PersistentDataPath) / code;
    return WithoutFileScheme(imageURL);
}

// ---- cells ----

void ImageCellHolder::CollectViews() {
    Engine::ScreenObject& icon = ViewOf(*Root, "IconRawImage");
    iconRemoteImageBehaviour = ComponentOf<Engine::RemoteImageBehaviour>(icon);
    loadingProgress = ViewOf(*Root, "LoadingProgressImage");
    overlayImage = ViewOf(*Root, "OverlayImage");
    overlayColor = ComponentOf<Engine::ColorTint>(*overlayImage);
    title = ComponentOf<Engine::Label>(ViewOf(*Root, "TitleText"));
    if (Engine::ScreenObject* second = FindUnder(*Root, "SubtitleText")) subtitle = second->GetComponent<Engine::Label>();
    clickButton = ViewOf(*Root, "LongClickableArea");
    longClickableComponent = ComponentOf<Engine::LongClickableComponent>(*clickButton);
    expandCollapseComponent = ComponentOf<Engine::ExpandCollapseComponent>(*Root);
    toggle = ComponentOf<Engine::Toggle>(ViewOf(*Root, "Toggle"));

    // 0.001 times 1 / 0.001 is 1, so an expanded cell has factor 1 and a collapsed one a
    // thousandth. Cells start expanded, because PlayPreDeleteAnimation toggles the state and
    // counts on that meaning collapse.
    expandCollapseComponent->NonExpandedSize = 0.001;
    expandCollapseComponent->ExpandFactor = 1 / 0.001;
    expandCollapseComponent->SetExpanded(true);
}

// ---- the adapter ----

void GridController::Configure(Engine::ComponentSettings& settings) {
    GridAdapterBase::Configure(settings);
    Parameters.deleteButton = settings.RequiredComponentOn<Engine::Button>("deleteButton");
    Parameters.cancelButton = settings.RequiredComponentOn<Engine::Button>("cancelButton");
    Parameters.shareButton = settings.RequiredComponentOn<Engine::Button>("shareButton");
    Parameters.saveButton = settings.RequiredComponentOn<Engine::Button>("saveButton");
    Parameters.autoSelectFirstOnSelectionMode = settings.Bool("autoSelectFirstOnSelectionMode", true);
    Parameters.keepSelectionModeAfterDeletion = settings.Bool("keepSelectionModeAfterDeletion", true);
    Parameters.freezeContentEndEdgeOnCountChange = settings.Bool("Params.freezeContentEndEdgeOnCountChange", false);
    freezeContentEndEdgeOnCountChange = settings.Bool("freezeContentEndEdgeOnCountChange", false);
    FullsizeImage = settings.RequiredObject("FullsizeImage");
    SavePanel = settings.RequiredObject("SavePanel");
    SavedText = settings.ComponentOn<Engine::Label>("SavedText");
    ShowAllButton = settings.Object("ShowAll");
    DeleteRequestPanel = settings.Object("DeleteRequestPanel");
    DeleteRequestText = settings.ComponentOn<Engine::Label>("DeleteRequestText");
    Feedback = settings.ComponentOn<FeedbackBar>("Feedback");
}

void GridController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("RequestDeleteSelected", &GridController::RequestDeleteSelected);
    table.Add("DeleteSelected", &GridController::DeleteSelected);
    table.Add("CancelDeleteSelected", &GridController::CancelDeleteSelected);
    table.Add("CancelSelection", &GridController::CancelSelection);
    table.Add("ShareSelectedItems", &GridController::ShareSelectedItems);
    table.Add("SaveSelectedItems", &GridController::SaveSelectedItems);
    table.Add("ClickCell", &GridController::ClickCell);
    table.Add("ShowAllPhotos", &GridController::ShowAllPhotos);
}

void GridController::Start() {
    Data = std::make_unique<Engine::ItemList<GalleryItem>>(*this, true);
    GridAdapterBase::Start();
    Parameters.deleteButton->OnClick.push_back({this, "RequestDeleteSelected", {}});
    Parameters.cancelButton->OnClick.push_back({this, "CancelSelection", {}});
    Parameters.shareButton->OnClick.push_back({this, "ShareSelectedItems", {}});
    Parameters.saveButton->OnClick.push_back({this, "SaveSelectedItems", {}});
    // The filter is handed over once: taking it also empties the global, so the next opening shows
    // all photos unless it is set again. With a filter the total must be counted again before
    // LoadData sizes the list by it.
    _keepcard = std::exchange(Globals::GalleryKeepcard, "");
    if (!_keepcard.empty()) CountItems();
    ShowFilter();
    LoadData();
    _imageDetails = FullsizeImage->GetComponent<FullsizeImageController>();
    if (!_imageDetails) throw std::runtime_error("\"" + FullsizeImage->Name() + "\" has no FullsizeImageController");
    for (Engine::ScreenObject* child : FullsizeImage->Children()) {
        if (auto* swipe = child->GetComponent<Engine::HorizontalSwipe>()) {
            _swiped = swipe->Swiped.Add([self = Engine::Ref<GridController>(this)](int step) {
                if (self) self->ShowNeighbour(step);
            });
        }
    }
}

void GridController::ShowNeighbour(int step) {
    if (!FullsizeImage->ActiveSelf() || _fullsizeIndex < 0) return;
    // The next photo that way; videos play full screen and are passed over.
    for (int index = _fullsizeIndex + step; index >= 0 && index < CellsCount(); index += step) {
        if (Model(index)->IsVideo()) continue;
        // Moves only when a photo is found: from item 4 with step 1, a video at 5 and a photo at 6
        // lead to 6; with no photo left that way the view keeps its picture.
        _fullsizeIndex = index;
        _imageDetails->Model = Model(index);
        _imageDetails->FillDetails();
        return;
    }
}

void GridController::Update() {
    GridAdapterBase::Update();
    // OnBack only sets the flag, and the mode stays on for as long as the key is held down.
    if (!_leaveOnBackRelease || Engine::Input::GetKey(Engine::Key::Back)) return;
    _leaveOnBackRelease = false;
    SetSelectionModeWithChecks(false);
}

bool GridController::OnBack() {
    if (!_SelectionMode) return false;
    _leaveOnBackRelease = true;
    return true;
}

Engine::RowViewsHolder& GridController::CreateViewsHolder(int itemIndex) {
    Engine::RowViewsHolder& row = GridAdapterBase::CreateViewsHolder(itemIndex);
    for (auto& made : row.Cells) {
        auto& cell = static_cast<ImageCellHolder&>(*made);
        // Attached once when a cell is made, not on each fill. Cells are reused for other items,
        // so the toggle handler gets the cell and looks up its ItemIndex when it runs.
        cell.toggle->AddChangedHandler([this, &cell](bool) { OnCellToggled(cell); });
        cell.longClickableComponent->longClickListener = this;
        ComponentOf<Engine::Button>(*cell.clickButton).OnClick.push_back({this, "ClickCell", cell.Root});
    }
    return row;
}

std::string GridController::SubtitleOf(const ImageGalleryModel& model) {
    if (model.park.empty() || model.creation.empty()) return model.park + model.creation;
    return model.park + " \u00B7 " + model.creation;
}

void GridController::UpdateCellViewsHolder(Engine::CellViewsHolder& made) {
    auto& cell = static_cast<ImageCellHolder&>(made);
    const ModelPtr model = Model(cell.ItemIndex);
    cell.title->Text = Engine::Translate("Loading");
    if (cell.subtitle) cell.subtitle->Text = SubtitleOf(*model);
    // The opaque white overlay hides whatever picture the reused cell showed before; the load
    // callback fades it out.
    cell.overlayColor->SetColor(Engine::Color{255, 255, 255, 255});

    // Kept by value for the callback: by the time the load ends the cell may show another item,
    // and IsRequestStillValid compares against these.
    const int itemIndexAtRequest = cell.ItemIndex;
    const std::string urlAtRequest = model->thumbnailURL;
    cell.iconRemoteImageBehaviour->Load(urlAtRequest, false, [this, &cell, itemIndexAtRequest, urlAtRequest](bool, bool success) {
        if (!IsRequestStillValid(cell.ItemIndex, itemIndexAtRequest, urlAtRequest)) return;
        const ModelPtr& shown = Model(cell.ItemIndex);
        // The second member is true only for a code not yet tried. MendThumbnail fills the cell
        // again, which loads again, so without the set a thumbnail that keeps failing would be
        // remade endlessly. Videos share an icon and have nothing to mend.
        if (!success && !shown->IsVideo() && _mendedThumbnails.insert(shown->code).second) {
            StartRoutine(MendThumbnail(shown->code));
        }
        cell.overlayColor->CrossFadeAlpha(0, 0.5);
        cell.title->Text = Model(cell.ItemIndex)->code;
    });
    UpdateSelectionState(cell, *model);
}

Engine::Routine GridController::MendThumbnail(std::string code) {
    // The code is a copy because the routine goes on after its caller's model may have gone.
    // PersistentDataPath is joined as plain text here, so it has to end in a separator.
    const std::string photo = Globals::PersistentDataPath + code + ".jpg";
    const std::string thumbnail = Globals::PersistentDataPath + std::string(Thumbnail::PREFIX) + code + ".jpg";
    // A code that names no file, or a photo not there, has nothing to make a thumbnail of.
    std::error_code error;
    if (!Engine::PlainFileNameProblem(code + ".jpg").empty() || !std::filesystem::is_regular_file(photo, error)) {
        co_return;
    }
    // Runs on the worker with its own copies of both paths, and turns an exception into a text; an
    // empty text means success.
    std::function<std::string()> work = [photo, thumbnail] {
        try {
            Thumbnail::Write(photo, thumbnail);
            return std::string();
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
    };
    const std::string problem = co_await Engine::RunOnWorker(std::move(work));
    if (!problem.empty()) {
        Engine::Log::Error("ERROR saving thumbnail to " + thumbnail + ": " + problem);
        co_return;
    }
    Engine::Log::Info("Made the missing thumbnail " + thumbnail);
    for (ImageCellHolder* cell : VisibleCells()) {
        // Items may have been removed or reloaded during the wait, so the cells are searched by
        // code, and the index is checked before Model uses it.
        if (cell->ItemIndex >= 0 && cell->ItemIndex < Data->Count() && Model(cell->ItemIndex)->code == code) {
            UpdateCellViewsHolder(*cell);
        }
    }
}

void GridController::OnBeforeRecycleOrDisableCellViewsHolder(Engine::CellViewsHolder& made, int) {
    auto& cell = static_cast<ImageCellHolder&>(made);
    // A cell shrunk by the delete animation or enlarged by selection would otherwise carry that
    // size over to its next item.
    cell.Root->Scale = Engine::Vector3{1, 1, 1};
    cell.expandCollapseComponent->SetExpanded(true);
}

// A reused cell fails the index test: asked for item 3, now showing item 9. The URL test catches
// the same index holding another photo after a deletion or reload. The bounds come before Model,
// which needs a valid index.
bool GridController::IsRequestStillValid(int itemIndex, int itemIndexAtRequest, const std::string& imageURLAtRequest) const {
    // Also within the list itself: items removed in place are gone before the grid hears of it.
    return itemIndex == itemIndexAtRequest && itemIndex >= 0 && itemIndex < CellsCount() && itemIndex < Data->Count() &&
           Model(itemIndex)->thumbnailURL == imageURLAtRequest;
}

void GridController::ChangeItemsCount(int cellsCount, bool contentPanelEndEdgeStationary, bool keepVelocity) {
    if (_SelectionMode) SetSelectionMode(false);
    UpdateSelectionActionButtons();
    GridAdapterBase::ChangeItemsCount(cellsCount, contentPanelEndEdgeStationary, keepVelocity);
}

void GridController::Refresh(bool, bool keepVelocity) {
    // The count is taken from the list each time, because DeleteSelectedItems erases from
    // Data->List() directly and leaves it to this call to tell the grid.
    SetCellsCount(Data->Count());
    GridAdapterBase::Refresh(freezeContentEndEdgeOnCountChange, keepVelocity);
}

// ---- items ----

void GridController::Rows::Add(int id, std::string_view code, std::string_view park, std::string_view creation) {
    // All texts sit end to end in one string and a row keeps offsets only. For "A1", "Rome",
    // "2024-03-09" in an empty store, code is 0, park 2, creation 6 and end 16; each text ends
    // where the next begins.
    const auto offset = [this] { return static_cast<std::uint32_t>(_texts.size()); };
    Row row{id, offset(), 0, 0, 0};
    _texts += code;
    row.park = offset();
    _texts += park;
    row.creation = offset();
    _texts += creation;
    row.end = offset();
    _rows.push_back(row);
}

bool GridController::Rows::ReadPage() {
    if (_ended) return false;
    // Paging goes by the last id read, not by a row offset, so a row marked deleted between two
    // pages does not shift the rest. It relies on ORDER BY ID, which leaves the highest id at the
    // back.
    const std::string after = _rows.empty() ? "" : " AND ID>" + std::to_string(_rows.back().id);
    const std::size_t before = _rows.size();
    ConnectionScope connection(ActiveDB::Db);
    connection->ReadRows(ItemsQuery(_keepcard) + after + " ORDER BY ID LIMIT " + std::to_string(PAGE_ROWS),
                         [&](const Corvane::Tabula::Data::QueryRow& row) {
                             const std::string_view idText = row.Text(0);
                             int id = 0;
                             const auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
                             if (error != std::errc() || end != idText.data() + idText.size()) {
                                 throw std::runtime_error("Not a gallery id: \"" + std::string(idText) + "\"");
                             }
                             Add(id, row.Text(1), row.Text(2), row.Text(3));
                         });
    connection.Close();
    // A page that is not full is the last one. When the rows end exactly on a page boundary, one
    // more read returns nothing and sets _ended.
    _ended = _rows.size() - before < PAGE_ROWS;
    return _rows.size() > before;
}

ModelPtr GridController::Rows::CreateModel(std::uint32_t index) {
    // Pages are read in order until the row is there, so asking for a far row first reads those
    // before it. ReadPage returns false at the end, which stops the loop.
    while (index >= _rows.size() && ReadPage()) {
    }
    // The list is sized by a count taken earlier; if fewer rows are found now, the item gets an
    // empty model with id 0 rather than an index past the end.
    if (index >= _rows.size()) return GridController::CreateModel(0, "", "", "");
    const Row& row = _rows[index];
    const auto text = [this](std::uint32_t from, std::uint32_t to) { return _texts.substr(from, to - from); };
    return GridController::CreateModel(row.id, text(row.code, row.park), text(row.park, row.creation),
                                       text(row.creation, row.end));
}

const ModelPtr& GridController::Model(int itemIndex) const {
    // Item index and row part ways after a deletion: with item 2 removed, item 2 has row 3. Models
    // are cached by row, so the same pointer comes back each time; the isSelected flag and the
    // pointer comparisons in UnselectModel and DeleteSelectedItems depend on that.
    const std::uint32_t row = (*Data)[itemIndex].row;
    ModelPtr& model = _models[row];
    if (!model) model = _rows.CreateModel(row);
    return model;
}

void GridController::LoadData() {
    // A negative total becomes 0 before the cast, which would otherwise give a huge count.
    const auto count = static_cast<std::uint32_t>(std::max(Globals::TotGallery, 0));
    std::vector<GalleryItem> items(count);
    for (std::uint32_t row = 0; row < count; ++row) items[row].row = row;
    // Old rows and models go before ResetItems, since a cell drawn because of the reset asks
    // Model, which must not find the former list's entries.
    _rows = Rows(_keepcard);
    _models.clear();
    Data->ResetItems(std::move(items));
}

ModelPtr GridController::CreateModel(int Id, const std::string& Code, const std::string& Park, const std::string& Creation) {
    auto model = std::make_shared<ImageGalleryModel>();
    model->id = Id;
    model->code = Code;
    // A video gets the shared icon and no imageURL. A photo "A1" gets "A1.jpg" and "tn_A1.jpg" in
    // the data folder; MendThumbnail must write to the name used here.
    if (model->IsVideo()) {
        model->thumbnailURL = Engine::Folders::Assets().string() + "/" + VIDEO_ICON;
    } else {
        model->imageURL = std::string(FILE_SCHEME) + Globals::PersistentDataPath + Code + ".jpg";
        model->thumbnailURL = std::string(FILE_SCHEME) + Globals::PersistentDataPath + "tn_" + Code + ".jpg";
    }
    model->park = Park;
    model->creation = ShortDate(CreationDate(Creation));
    return model;
}

void GridController::CountItems() {
    ConnectionScope connection(ActiveDB::Db);
    int count = 0;
    connection->ReadRows(ItemsQuery(_keepcard), [&](const Corvane::Tabula::Data::QueryRow&) { ++count; });
    Globals::TotGallery = count;
}

void GridController::ShowFilter() {
    if (ShowAllButton) ShowAllButton->SetActive(!_keepcard.empty());
}

void GridController::OnDestroy() {
    if (_keepcard.empty()) return;
    // CountItems reads _keepcard, so it is cleared first; the global total then covers all photos
    // again for whoever reads it next.
    _keepcard.clear();
    try {
        CountItems();
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("Cannot count the gallery's photos: ") + error.what());
    }
}

void GridController::ShowAllPhotos() {
    if (_keepcard.empty()) return;
    if (SelectionMode()) CancelSelection();
    _keepcard.clear();
    ShowFilter();
    ReloadData();
}

void GridController::ReloadData() {
    // Count, load, then ShowFor: the list takes its length from the fresh total, and the screen
    // chooses between grid and empty notice by the same number.
    CountItems();
    LoadData();
    Engine::ScreenObject& holder = OwnerScreen().Get("GalleryController");
    auto* gallery = holder.GetComponent<GalleryController>();
    if (!gallery) throw std::runtime_error("\"GalleryController\" has no GalleryController");
    gallery->ShowFor(Globals::TotGallery);
}

// ---- selection ----

std::vector<ImageCellHolder*> GridController::VisibleCells() const {
    std::vector<ImageCellHolder*> cells;
    for (int place = 0; place < VisibleCellsCount(); ++place) {
        auto& cell = static_cast<ImageCellHolder&>(GetCellViewsHolder(place));
        // A negative index marks a cell without an item; leaving those out lets callers pass
        // ItemIndex straight to Model.
        if (cell.ItemIndex >= 0) cells.push_back(&cell);
    }
    return cells;
}

void GridController::SetSelectionMode(bool active) {
    // The mode is set and the selection emptied before the notice goes out, so
    // GalleryController::Update reads the new mode and a count of 0. Clearing the waiting flag
    // also calls off a delete still in its animation, as OnExpandedStateChanged then returns
    // early.
    _SelectionMode = active;
    UnselectAllModels();
    _WaitingForItemsToBeDeleted = false;
    SelectionModeChanged.Notify(active);
}

void GridController::SetSelectionModeWithChecks(bool mode) {
    // Does nothing when the mode is unchanged, so a repeated call does not empty the selection.
    if (mode == _SelectionMode) return;
    SetSelectionMode(mode);
    RefreshSelectionStateForVisibleCells();
    UpdateSelectionActionButtons();
}

void GridController::UpdateSelectionActionButtons() {
    // Entering the mode enables only the cancel button; the other three wait until SelectModel has
    // something to act on.
    if (!_SelectionMode) {
        Parameters.saveButton->Interactable = false;
        Parameters.shareButton->Interactable = false;
        Parameters.deleteButton->Interactable = false;
    }
    Parameters.cancelButton->Interactable = _SelectionMode;
}

void GridController::RefreshSelectionStateForVisibleCells() {
    for (ImageCellHolder* cell : VisibleCells()) UpdateSelectionState(*cell, *Model(cell->ItemIndex));
}

void GridController::UpdateSelectionState(ImageCellHolder& cell, const ImageGalleryModel& model) {
    cell.toggle->Object().SetActive(_SelectionMode);
    // SetIsOn can lead back to OnCellToggled, which selects or unselects the model; both check
    // isSelected first, so no model is added twice.
    cell.toggle->SetIsOn(model.isSelected);
}

void GridController::OnItemLongClicked(Engine::LongClickableComponent& longClickedItem) {
    // In selection mode already, a long press ticks its cell and keeps the others.
    if (!_SelectionMode) {
        SetSelectionMode(true);
        RefreshSelectionStateForVisibleCells();
        UpdateSelectionActionButtons();
        if (!Parameters.autoSelectFirstOnSelectionMode) return;
    }
    for (ImageCellHolder* cell : VisibleCells()) {
        if (cell->longClickableComponent != &longClickedItem) continue;
        const ModelPtr model = Model(cell->ItemIndex);
        SelectModel(model);
        UpdateSelectionState(*cell, *model);
        return;
    }
}

void GridController::OnCellToggled(ImageCellHolder& cell) {
    if (cell.ItemIndex < 0 || cell.ItemIndex >= Data->Count()) return;
    const ModelPtr model = Model(cell.ItemIndex);
    if (cell.toggle->IsOn()) {
        SelectModel(model);
        cell.Root->Scale = SELECTED_SCALE;
    } else {
        UnselectModel(model);
        cell.Root->Scale = Engine::Vector3{1, 1, 1};
    }
}

void GridController::SelectModel(const ModelPtr& model) {
    if (!model->isSelected) {
        _SelectedModels.push_back(model);
        model->isSelected = true;
    }
    Parameters.deleteButton->Interactable = true;
    Parameters.shareButton->Interactable = true;
    Parameters.saveButton->Interactable = true;
}

void GridController::UnselectModel(const ModelPtr& model) {
    if (model->isSelected) {
        // Compares shared pointers, so it needs the very object that Model returned when the item
        // was selected.
        std::erase(_SelectedModels, model);
        model->isSelected = false;
    }
    const bool any = !_SelectedModels.empty();
    Parameters.deleteButton->Interactable = any;
    Parameters.shareButton->Interactable = any;
    Parameters.saveButton->Interactable = any;
}

void GridController::UnselectAllModels() {
    for (const ModelPtr& model : _SelectedModels) model->isSelected = false;
    _SelectedModels.clear();
    Parameters.deleteButton->Interactable = false;
    Parameters.shareButton->Interactable = false;
    Parameters.saveButton->Interactable = false;
}

void GridController::CancelSelection() { SetSelectionModeWithChecks(false); }

// ---- delete, share, save ----

void GridController::RequestDeleteSelected() {
    if (_SelectedModels.empty()) return;
    // Without a confirmation panel in the layout the deletion starts at once.
    if (!DeleteRequestPanel) return DeleteSelected();
    if (DeleteRequestText) DeleteRequestText->Text = Engine::TranslateCount("Delete {0} photos?", static_cast<long long>(_SelectedModels.size()));
    DeleteRequestPanel->SetActive(true);
}

void GridController::CancelDeleteSelected() {
    if (DeleteRequestPanel) DeleteRequestPanel->SetActive(false);
}

void GridController::DeleteSelected() {
    if (DeleteRequestPanel) DeleteRequestPanel->SetActive(false);
    if (_SelectedModels.empty()) return;
    // Selected photos may all be scrolled out of view; then no cell can animate and no later call
    // would come, so the deletion runs now. Otherwise OnExpandedStateChanged runs it.
    if (!PlayPreDeleteAnimation()) DeleteSelectedItems();
}

bool GridController::PlayPreDeleteAnimation() {
    for (ImageCellHolder* cell : VisibleCells()) {
        if (!Model(cell->ItemIndex)->isSelected) continue;
        _WaitingForItemsToBeDeleted = true;
        cell->expandCollapseComponent->sizeChangesHandler = this;
        cell->expandCollapseComponent->ToggleExpandedState();
    }
    return _WaitingForItemsToBeDeleted;
}

bool GridController::HandleSizeChangeRequest(Engine::ScreenObject& rt, double newSize) {
    // The animated size multiplies the enlarged scale, so shrinking starts from the size a
    // selected cell already has: at 0.5 it is half of SELECTED_SCALE.
    rt.Scale = Engine::Vector3{SELECTED_SCALE.X * newSize, SELECTED_SCALE.Y * newSize, SELECTED_SCALE.Z * newSize};
    return true;
}

void GridController::OnExpandedStateChanged(Engine::ScreenObject&, bool expanded) {
    // Several cells may shrink at once and each reports its end. The first one clears the flag and
    // the handlers, so the items are deleted only once.
    if (expanded || !_WaitingForItemsToBeDeleted) return;
    _WaitingForItemsToBeDeleted = false;
    for (ImageCellHolder* cell : VisibleCells()) cell->expandCollapseComponent->sizeChangesHandler = nullptr;
    DeleteSelectedItems();
}

void GridController::DeleteSelectedItems() {
    if (_SelectedModels.empty()) return;
    const std::vector<ModelPtr> selected = _SelectedModels;
    // The rows first, all or none; the list changes only once they are marked.
    std::vector<int> ids;
    for (const ModelPtr& model : selected) ids.push_back(model->id);
    try {
        MarkGalleryItemsDeleted(ids);
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("The photos could not be deleted: ") + error.what());
        Tell(Engine::Translate("Your photos could not be deleted. Try again."));
        EndSelectionAction();
        return;
    }
    std::unordered_set<std::uint32_t> deletedRows;
    for (const auto& [row, model] : _models) {
        if (std::find(selected.begin(), selected.end(), model) != selected.end()) deletedRows.insert(row);
    }
    // Only list entries go; the stored rows and cached models stay, so the row numbers of the
    // remaining items remain right.
    std::erase_if(Data->List(), [&](const GalleryItem& item) { return deletedRows.contains(item.row); });
    EndSelectionAction();
    if (!Feedback) return;
    // The undo action can outlive the grid inside the bar, so it holds a Ref and its own copy of
    // the ids.
    const Engine::Ref<GridController> self = this;
    Feedback->Show(Engine::TranslateCount("{0} photos deleted", static_cast<long long>(ids.size())), [self, ids] {
        if (self) self->UndoDelete(ids);
    });
}

void GridController::UndoDelete(const std::vector<int>& ids) {
    try {
        RestoreGalleryItems(ids);
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("The photos could not be restored: ") + error.what());
        Tell(Engine::Translate("Your photos could not be restored."));
        return;
    }
    ReloadData();
    Tell(Engine::TranslateCount("{0} photos restored", static_cast<long long>(ids.size())));
}

void GridController::Tell(const std::string& text) {
    if (Feedback) Feedback->Show(text);
}

void GridController::EndSelectionAction() {
    // Sharing and saving end here as well, so the setting named after deletion governs them too.
    // The call does nothing while the mode is on, hence the separate UnselectAllModels.
    if (Parameters.keepSelectionModeAfterDeletion) SetSelectionModeWithChecks(true);
    UnselectAllModels();
    Refresh(Parameters.freezeContentEndEdgeOnCountChange, false);
}

void GridController::ShareSelectedItems() {
    if (_SelectedModels.empty()) return;
    try {
        Engine::ShareRequest request;
        for (const ModelPtr& model : _SelectedModels) request.Files.push_back(model->MediaFile());
        request.Subject = SHARE_SUBJECT;
        Engine::ShareSheet::Current().Share(request);
    } catch (const std::exception& error) {
        Engine::Log::Info(error.what());
        Tell(Engine::Translate("Sharing did not work: {0}", {error.what()}));
    }
    EndSelectionAction();
}

void GridController::SaveSelectedItems() {
    if (_SelectedModels.empty()) return;
    // Counted outside the try block so that the message after a failure can tell how much was
    // done: of three photos with the third failing, it reports two.
    std::size_t photos = 0;
    std::size_t videos = 0;
    try {
        Engine::PhotoAlbum& album = Engine::PhotoAlbum::Current();
        for (const ModelPtr& model : _SelectedModels) {
            if (model->IsVideo()) {
                album.SaveVideo(model->MediaFile(), ALBUM, model->code);
                ++videos;
            } else {
                album.SaveImage(model->MediaFile(), ALBUM, model->code + ".jpg");
                ++photos;
            }
            // Marked item by item, so after a failure the ledger still lists the files that
            // reached the album before it.
            Ledger::MarkInAlbum(Corvane::Tabula::Data::ActiveDB::Db, Ledger::MediaFileName(model->code));
        }
        if (SavedText) SavedText->Text = SavedToAlbum(photos, videos);
        SavePanel->SetActive(true);
    } catch (const std::exception& error) {
        Engine::Log::Info(error.what());
        Tell(photos + videos > 0
                 ? Engine::Translate("Not everything was saved ({0}): {1}", {SavedToAlbum(photos, videos), error.what()})
                 : Engine::Translate("Not everything was saved: {0}", {error.what()}));
    }
    EndSelectionAction();
}

std::string SavedToAlbum(std::size_t photos, std::size_t videos) {
    const auto photoCount = static_cast<long long>(photos);
    const auto videoCount = static_cast<long long>(videos);
    // With only one kind its own sentence is used, and 0 and 0 gives the photo one. For 3 photos
    // and 2 videos each part is counted by itself and then joined.
    if (videos == 0) return Engine::TranslateCount("{0} photos saved to your album", photoCount);
    if (photos == 0) return Engine::TranslateCount("{0} videos saved to your album", videoCount);
    return Engine::Translate("{0} and {1} saved to your album",
                             {Engine::TranslateCount("{0} photos", photoCount), Engine::TranslateCount("{0} videos", videoCount)});
}

// ---- taps ----

void GridController::ClickCell(Engine::ScreenObject& cellRoot) {
    for (ImageCellHolder* cell : VisibleCells()) {
        if (cell->Root != &cellRoot) continue;
        // In selection mode a tap on the cell ticks or unticks it, as its check box does.
        if (_SelectionMode) return cell->toggle->SetIsOn(!cell->toggle->IsOn());
        // ShowNeighbour starts from this index, so it is kept before the photo opens.
        _fullsizeIndex = cell->ItemIndex;
        return OnItemClicked(Model(cell->ItemIndex));
    }
}

void GridController::OnItemClicked(const ModelPtr& model) {
    if (model->IsVideo()) {
        StartRoutine(ShowVideoFullScreen(model->code));
        return;
    }
    FullsizeImage->SetActive(true);
    _imageDetails->Model = model;
    _imageDetails->FillDetails();
}

// The name is a copy, since the routine waits for frames after OnItemClicked has returned and the
// model it came from may be gone.
Engine::Routine GridController::ShowVideoFullScreen(std::string fileName) {
    co_await Engine::EndOfFrame();
    co_await Engine::EndOfFrame();
    const auto file = std::filesystem::path(Globals::PersistentDataPath) / fileName;
    Engine::PlayFullScreenMovie(std::string(FILE_SCHEME) + file.string(),
                                Engine::FullScreenOptions{"black", Engine::FullScreenControls::Full,
                                                          Engine::FullScreenScaling::AspectFit, Engine::Translate("Done")});
    co_await Engine::EndOfFrame();
    co_await Engine::EndOfFrame();
}

std::string GridController::DescribeCell(const Engine::CellViewsHolder& made) const {
    const auto& cell = static_cast<const ImageCellHolder&>(made);
    // A cell without a current item gives an empty text. Otherwise item 4 with code "A1" at normal
    // size reads "item 4 A1, scale 1.00".
    if (cell.ItemIndex < 0 || cell.ItemIndex >= Data->Count()) return {};
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.2f", cell.Root->Scale.X);
    return "item " + std::to_string(cell.ItemIndex) + " " + Model(cell.ItemIndex)->code + ", scale " + scale;
}

} // namespace TavoLark::Grid
