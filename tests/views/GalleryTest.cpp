/*
 * Runs the gallery and its full-size view on real rows, files and frames, and checks widgets,
 * database, log, album and share sheet. Rows go in by SQL and files into the media folder first;
 * opening the gallery then refreshes the counters and fetches the grid the helpers work on. Some
 * helpers call a cell's handlers directly, while other tests push pointer and key events, which
 * take effect when the loop runs its next frame. Thumbnails are decoded on workers, so tests wait
 * for them in real time and then run frames for the animations. The full-size fixture builds on
 * the gallery one and starts with two photos and the gallery open.
 */
#include "app/AppTestSupport.h"
#include "engine/ClipSupport.h"
#include "support/Command.h"
#include "support/Errors.h"
#include "support/Frames.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Device.h"
#include "engine/Geometry.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "engine/Renderer.h"
#include "engine/ShareSheet.h"
#include "engine/Terminal.h"
#include "engine/Theme.h"
#include "engine/Widgets.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "views/FeedbackBar.h"
#include "views/FullsizeImageController.h"
#include "views/GalleryController.h"
#include "views/GridController.h"

using namespace AppTest;
using TavoLark::Globals;
using TavoLark::Grid::GridController;
using TavoLark::Grid::ImageCellHolder;
using TavoLark::Grid::ModelPtr;

namespace {

// The gallery screen over rows of the Gallery table and real JPEG files in the media folder.
struct ViewsGallery : AppFixture {
    // Points into the loaded screen, which owns the grid. Loading the screen again makes this
    // stale, so tests that do so themselves fetch it anew.
    GridController* grid = nullptr;

    void SetUp() override {
        AppFixture::SetUp();
        Start();
        RunToHome();
    }

    // The content does not matter, the size does: AddItem makes photos 40 wide and thumbnails 16
    // wide, which lets a test tell which of the two is shown.
    static std::string Jpeg(int width, int height) {
        const auto bytes = Engine::EncodeJpeg(Engine::Image(width, height, 3), 70);
        return std::string(bytes.begin(), bytes.end());
    }

    // A row and, for a photo, its file and thumbnail (unless told not to).
    void AddItem(const std::string& code, const std::string& creation = "2026-06-14 10:12", bool withFiles = true) {
        // The code is pasted into the statement, so it must not contain a single quote. Rows are
        // numbered as they are added, which is how a test knows that P100 has id 1.
        Sql("INSERT INTO Gallery (Code, Park, Creation, Deleted) VALUES ('" + code + "', 'Parco Nord', '" + creation +
            "', 0)");
        if (!withFiles) return;
        const std::filesystem::path media = Globals::PersistentDataPath;
        // A video gets a file but no thumbnail, and its content is just text. Tests that play one
        // write a real clip instead.
        if (code.ends_with(".mp4")) {
            WriteFile(media / code, "video");
        } else {
            WriteFile(media / (code + ".jpg"), Jpeg(40, 30));
            WriteFile(media / ("tn_" + code + ".jpg"), Jpeg(16, 16));
        }
    }
    void AddItems(int count) {
        // Codes count up from P100, so item 4 is P104 as long as nothing has been deleted.
        for (int i = 0; i < count; ++i) AddItem("P" + std::to_string(100 + i));
    }

    void OpenGallery() {
        // The rows were inserted behind the app's back, so the counters are brought up to date
        // before the screen loads.
        Globals::UpdateCounters();
        ASSERT_TRUE(loop->LoadScreenNow("Gallery"));
        grid = Object("ImageGallery").GetComponent<GridController>();
        ASSERT_NE(grid, nullptr);
    }

    // The place is a position among the cells on screen, not an item number: after scrolling,
    // place 0 shows a later item, and ItemIndex tells which. The cast is unchecked and relies on
    // the grid using this holder type.
    ImageCellHolder& Cell(int place) const { return static_cast<ImageCellHolder&>(grid->GetCellViewsHolder(place)); }
    // Runs frames in real time until the cell's image loads (decoded on workers) have completed.
    void SettleCell(int place) {
        TestSupport::StepUntil(*loop, [&] { return Cell(place).iconRemoteImageBehaviour->RunningRoutines() == 0; });
    }
    // Needs a cell that has an item. A cell without one has a negative ItemIndex, so loops over
    // the visible cells skip those first.
    ModelPtr ItemOf(int place) const { return grid->Model(Cell(place).ItemIndex); }

    // Calls the area's handlers without going through the pointer queue. Holding for 0.6 seconds
    // is long enough to count as a long press.
    void LongPress(int place) {
        auto& area = *Cell(place).longClickableComponent;
        area.PointerDown();
        loop->RunFor(0.6);
        area.PointerUp();
    }
    // Flips the check box, so a second call on the same place takes the tick away again.
    void Tick(int place) {
        Cell(place).toggle->SetIsOn(!Cell(place).toggle->IsOn());
        loop->Step();
    }

    // The delete button, then the confirmation.
    void DeleteSelection() {
        loop->Tap("DeleteButton");
        loop->Tap("ConfirmDeleteSelection");
    }

    bool Interactable(const char* button) const { return Object(button).GetComponent<Engine::Button>()->Interactable; }
    // The codes come in the order they were ticked, not in grid order: pressing item 2 and then
    // ticking item 0 gives P102, P100.
    std::vector<std::string> Selected() const {
        std::vector<std::string> codes;
        for (const ModelPtr& model : grid->SelectedModels()) codes.push_back(model->code);
        return codes;
    }
    std::filesystem::path Album() const { return data / "Pictures" / "Tavolark"; }
};

TEST_F(ViewsGallery, EmptyGalleryShowsItsMessageOnly) {
    OpenGallery();
    loop->Step();
    EXPECT_TRUE(Object("EmptyGallery").ActiveSelf());
    EXPECT_FALSE(Object("BottomBar").ActiveSelf());
    EXPECT_FALSE(Object("ImageGallery").ActiveSelf());
    loop->Tap("HomeButton");
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
}

TEST_F(ViewsGallery, ModelsOfPhotosAndVideos) {
    OpenGallery();
    const std::string media = Globals::PersistentDataPath;
    struct Case {
        const char* code;
        std::string imageURL;
        std::string thumbnailURL;
    };
    // Models are made from the text alone; no such files exist here. A code ending in .mp4 has no
    // image and takes the shipped icon by plain path. The others, even the empty one, just get
    // .jpg added and tn_ put in front for the thumbnail.
    const Case cases[] = {
        {"A001", "file://" + media + "A001.jpg", "file://" + media + "tn_A001.jpg"},
        {"clip.mp4", "", (install / "icona_video.jpg").string()},
        {"CLIP.MP4", "file://" + media + "CLIP.MP4.jpg", "file://" + media + "tn_CLIP.MP4.jpg"}, // letter case counts
        {"", "file://" + media + ".jpg", "file://" + media + "tn_.jpg"},
    };
    for (const Case& c : cases) {
        const ModelPtr model = GridController::CreateModel(7, c.code, "Parco Nord", "2026-06-14");
        EXPECT_EQ(model->imageURL, c.imageURL) << c.code;
        EXPECT_EQ(model->thumbnailURL, c.thumbnailURL) << c.code;
        EXPECT_FALSE(model->isSelected);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(install / "icona_video.jpg")); // shipped
}

TEST_F(ViewsGallery, CreationTextsAsShortDates) {
    OpenGallery();
    const auto culture = Corvane::Helpers::Culture::Current();
    // The fallback text is built with the same culture and pattern the grid uses, so the test does
    // not depend on the day it runs.
    const std::string today = Corvane::Helpers::DateFormat::Format(Corvane::Helpers::DateTime::Today(),
                                                                   culture.ShortDatePattern(), culture);
    struct Case {
        const char* creation;
        std::string shown;
    };
    // A date is taken from the first ten characters, so the time may follow a blank or a T. It
    // must also exist: 29 February 2024 does, while 30 February and month 13 fall back to today.
    const Case cases[] = {
        {"2026-06-14 10:12:00", "14/06/2026"}, {"2026-06-14", "14/06/2026"}, {"2024-02-29T08:00", "29/02/2024"},
        {"2026-6-14", today},  // shorter than ten characters
        {"not a date at all", today}, {"2026-02-30", today}, {"2026-13-01", today}, {"", today},
        {"2026-+6-14", today}, // only digits make a number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridController::CreateModel(1, "A", "", c.creation)->creation, c.shown) << c.creation;
    }
}

TEST_F(ViewsGallery, RowsBecomeCellsAndNullTextsAreEmpty) {
    AddItem("P100");
    AddItem("gone");
    Sql("UPDATE Gallery SET Deleted=1 WHERE Code='gone'");
    Sql("INSERT INTO Gallery (Code, Park, Creation, Deleted) VALUES (NULL, NULL, NULL, 0)");
    AddItem("nothumb", "2026-06-14", false); // a missing thumbnail shows the cell with its title
    OpenGallery();
    // P100, the row of nulls and nothumb remain, in that order, at places 0, 1 and 2. The deleted
    // row leaves no gap.
    ASSERT_EQ(grid->Data->Count(), 3);
    EXPECT_EQ(grid->Model(1)->code, "");
    EXPECT_EQ(grid->Model(1)->park, "");
    // Until its thumbnail arrives, a cell shows this placeholder under an opaque cover.
    EXPECT_EQ(Cell(0).title->Text, "Loading");
    EXPECT_EQ(Cell(0).overlayColor->Alpha(), 1);
    // Waits for the load, then for the cover's fade. Checking the alpha right after the load could
    // catch it halfway.
    SettleCell(0);
    loop->RunFor(0.6);
    EXPECT_EQ(Cell(0).title->Text, "P100");
    EXPECT_EQ(Cell(0).overlayColor->Alpha(), 0); // faded out
    EXPECT_NE(Cell(0).iconRemoteImageBehaviour->Object().GetComponent<Engine::RawImage>()->RawTexture, nullptr);
    EXPECT_EQ(Cell(2).title->Text, "nothumb");
    // The cell is shown with its title even though there is no picture for it.
    EXPECT_EQ(Cell(2).iconRemoteImageBehaviour->Object().GetComponent<Engine::RawImage>()->RawTexture, nullptr);
    EXPECT_FALSE(Object("BottomBar").ActiveSelf()); // the action bar is for selection mode only
    EXPECT_FALSE(Object("EmptyGallery").ActiveSelf());
    const std::string shown = loop->CurrentScreen()->Describe();
    EXPECT_NE(shown.find("Cell0 object [ExpandCollapseComponent: expanded] [GridCell: item 0 P100, scale 1.00]"), std::string::npos)
        << shown;
}

// A photo whose thumbnail was never written (a kill or a full disk between the two) gets one when
// the gallery asks for it, made on the worker; its cell then shows it.
TEST_F(ViewsGallery, AMissingThumbnailIsMadeWhenTheGalleryAsksForIt) {
    // Added without files; the next line writes just the photo, so the thumbnail is the one thing
    // missing.
    AddItem("MEND", "2026-06-14", false);
    WriteFile(std::filesystem::path(Globals::PersistentDataPath) / "MEND.jpg", Jpeg(400, 300));
    Engine::LogCapture log;
    OpenGallery();
    const std::filesystem::path thumbnail = Globals::PersistentDataPath + "tn_MEND.jpg";
    // The worker runs in real time while frames are merely stepped, hence the millisecond of sleep
    // in each round. The limit of 6000 rounds ends the wait if the picture never comes.
    for (int frame = 0; frame < 6000 && Cell(0).iconRemoteImageBehaviour->Object().GetComponent<Engine::RawImage>()->RawTexture == nullptr;
         ++frame) {
        loop->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(std::filesystem::exists(thumbnail));
    // The 400 by 300 photo becomes a thumbnail 256 wide.
    EXPECT_EQ(Engine::DecodeImage(Engine::ReadImageFile(thumbnail), 3).Width(), 256);
    EXPECT_NE(Cell(0).iconRemoteImageBehaviour->Object().GetComponent<Engine::RawImage>()->RawTexture, nullptr);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Made the missing thumbnail " + thumbnail.string()));
}

// Rows are read a page at a time as their items are first asked for, in the order of their ids,
// deleted ones skipped; an item past the last row (a count gone stale) gets an empty model.
TEST_F(ViewsGallery, RowsAreReadInPagesInTheirOrder) {
    // Two full pages and ten rows more, so reading the list takes a third, partly filled page.
    const int rows = static_cast<int>(2 * GridController::PAGE_ROWS) + 10;
    for (int i = 0; i < rows; ++i) AddItem("P" + std::to_string(1000 + i), "2026-06-14 10:12", false);
    OpenGallery();
    // Done after the opening, so the grid still counts the old number of rows while one fewer is
    // left.
    Sql("UPDATE Gallery SET Deleted=1 WHERE Code='P1300'");
    for (const int item : {0, 255, 256, 299, 300, 511, 512, rows - 2}) {
        SCOPED_TRACE(item);
        // From item 300 on everything moves up by one: item 299 is P1299, but item 300 is P1301.
        // The last remaining row is therefore item rows - 2.
        EXPECT_EQ(grid->Model(item)->code, "P" + std::to_string(1000 + item + (item >= 300 ? 1 : 0)));
    }
    EXPECT_EQ(grid->Model(rows - 1)->code, "");
    // Past the stale count it is an error, unlike the item just before it, which merely turns out
    // empty.
    EXPECT_THROW(grid->Model(rows), std::out_of_range);
}

TEST_F(ViewsGallery, LongPressStartsSelectionWithThePressedItemTicked) {
    AddItems(4);
    OpenGallery();
    EXPECT_FALSE(Interactable("CancelButton"));
    EXPECT_FALSE(Interactable("DeleteButton"));
    LongPress(2);
    EXPECT_TRUE(grid->SelectionMode());
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P102"}));
    // Ticked cells are drawn smaller, at 0.8 of their width; the others keep scale 1.
    EXPECT_EQ(Cell(2).Root->Scale, GridController::SELECTED_SCALE);
    EXPECT_FLOAT_EQ(static_cast<float>(Cell(2).Root->Scale.X), 0.8f);
    EXPECT_EQ(Cell(0).Root->Scale, (Engine::Vector3{1, 1, 1}));
    // Each of the four cells shows its check box once selection starts, but just the pressed one
    // is ticked.
    for (int place = 0; place < 4; ++place) {
        EXPECT_TRUE(Cell(place).toggle->Object().ActiveSelf());
        EXPECT_EQ(Cell(place).toggle->IsOn(), place == 2);
    }
    for (const char* button : {"CancelButton", "DeleteButton", "ShareButton", "SaveButton"}) {
        EXPECT_TRUE(Interactable(button)) << button;
    }

    Tick(0); // a second item, then both off again: the last untick disables the actions
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P102", "P100"}));
    Tick(2);
    EXPECT_TRUE(Interactable("DeleteButton"));
    Tick(0);
    EXPECT_TRUE(Selected().empty());
    for (const char* button : {"DeleteButton", "ShareButton", "SaveButton"}) EXPECT_FALSE(Interactable(button)) << button;
    // Losing the last tick does not end selection mode, so cancelling must still be possible.
    EXPECT_TRUE(Interactable("CancelButton"));
    EXPECT_EQ(Cell(0).Root->Scale, (Engine::Vector3{1, 1, 1}));

    // The back key (on its release) and the cancel button leave selection mode.
    Tick(1);
    Engine::Input::SetKey(Engine::Key::Back, true);
    loop->Step();
    // Holding the key down changes nothing yet; the mode ends when the key is let go.
    EXPECT_TRUE(grid->SelectionMode());
    Engine::Input::SetKey(Engine::Key::Back, false);
    loop->Step();
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_TRUE(Selected().empty());
    // Leaving the mode both hides the check boxes and clears them, so the next selection starts
    // without old ticks.
    EXPECT_FALSE(Cell(1).toggle->Object().ActiveSelf());
    EXPECT_FALSE(Cell(1).toggle->IsOn());
    LongPress(3);
    loop->Tap("CancelButton");
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_FALSE(Interactable("CancelButton"));
}

TEST_F(ViewsGallery, InSelectionModeATapOnACellTogglesItAndTheLongPressReleaseTapsNothing) {
    AddItems(4);
    OpenGallery();
    loop->Step();
    // The middle of a cell, and its check box's corner, through the pointer as a finger gives them.
    const auto at = [&](int place, const char* part) {
        // The part is compared as a std::string because comparing two char pointers would compare
        // addresses. Any part other than toggle gives the middle of the whole cell.
        const Engine::ScreenObject& object = std::string(part) == "toggle" ? Cell(place).toggle->Object() : *Cell(place).Root;
        const Engine::Rect area = Engine::ScreenGeometry::AreaOf(object);
        return std::pair{area.X + area.Width / 2, area.Y + area.Height / 2};
    };
    // Down and up are each followed by a frame of their own. With 0 seconds this is a tap, with
    // 0.6 a long press.
    const auto press = [&](std::pair<double, double> point, double seconds) {
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, point.first, point.second});
        loop->Step();
        loop->RunFor(seconds);
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, point.first, point.second});
        loop->Step();
    };
    // The finger is still on the cell when selection starts. Its release must not count as a tap,
    // which would untick P102 at once.
    press(at(2, "cell"), 0.6);
    ASSERT_TRUE(grid->SelectionMode());
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P102"})) << "the release of the long press unticked it";
    EXPECT_FALSE(Object("FullsizeImage").ActiveSelf());

    // A tap on the cell's body and one on its check box have the same effect. Each toggles once,
    // so the box's tap must not also reach the cell beneath.
    press(at(0, "cell"), 0);
    press(at(3, "toggle"), 0);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P102", "P100", "P103"}));
    EXPECT_EQ(Cell(0).Root->Scale, GridController::SELECTED_SCALE);
    // The same taps again take P102 and P103 out of the selection and leave P100, and the unticked
    // cell returns to full size.
    press(at(2, "cell"), 0);
    press(at(3, "cell"), 0);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P100"}));
    EXPECT_EQ(Cell(2).Root->Scale, (Engine::Vector3{1, 1, 1}));
    EXPECT_FALSE(Object("FullsizeImage").ActiveSelf()) << "a tap in selection mode opened the photo";

    // Out of selection mode the same tap opens the photo again; a long press held on the check
    // box's corner there does not untick it either.
    press(at(1, "toggle"), 0.6);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P100", "P101"}));
    loop->Tap("CancelButton");
    loop->Step();
    press(at(1, "cell"), 0);
    EXPECT_TRUE(Object("FullsizeImage").ActiveSelf());
}

TEST_F(ViewsGallery, LongPressWithoutAutoSelectTicksNothing) {
    AddItems(2);
    OpenGallery();
    // With this off the mode starts empty, so deleting stays disabled while cancelling works.
    grid->Parameters.autoSelectFirstOnSelectionMode = false;
    LongPress(1);
    EXPECT_TRUE(grid->SelectionMode());
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(Interactable("DeleteButton"));
    EXPECT_TRUE(Interactable("CancelButton"));
}

TEST_F(ViewsGallery, DeletionOffScreenIsAtOnceAndOnScreenWaitsForTheFirstCollapse) {
    AddItems(40); // 14 rows of 3; about five in view
    OpenGallery();
    loop->Step();
    LongPress(0);
    Tick(1);
    grid->ScrollToItem(30); // both ticked items leave the view
    // Neither ticked item has a cell any more, so there is nothing to animate and the rows are
    // deleted within the confirming tap; no frame runs before the checks below.
    ASSERT_EQ(grid->GetCellViewsHolderIfVisible(0), nullptr);
    DeleteSelection();
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1 AND Code IN ('P100', 'P101')"), 2u);
    EXPECT_EQ(grid->Data->Count(), 38);
    EXPECT_EQ(grid->CellsCount(), 38);
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Globals::TotGallery, 40); // only ReloadData recounts

    grid->SetScrollOffset(0);
    LongPress(4); // P106 now that P100 and P101 are gone
    Tick(5);
    DeleteSelection();
    EXPECT_TRUE(grid->WaitingForItemsToBeDeleted());
    // The cells are on screen this time, so the database still shows just the first two deletions
    // until a collapse has ended.
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1"), 2u);
    loop->RunFor(0.1);
    EXPECT_LT(Cell(4).Root->Scale.X, 0.8); // collapsing from the ticked scale
    // Both axes shrink by the same factor from the ticked scale, so X stays 0.8 times Z: when Z is
    // 0.5, X is 0.4.
    EXPECT_NEAR(Cell(4).Root->Scale.X, 0.8 * Cell(4).Root->Scale.Z, 1e-6);
    loop->RunFor(0.5);
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1 AND Code IN ('P106', 'P107')"), 2u);
    EXPECT_EQ(grid->Data->Count(), 36);
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_FALSE(grid->WaitingForItemsToBeDeleted());
    EXPECT_EQ(Cell(4).Root->Scale, (Engine::Vector3{1, 1, 1})); // reset by the refresh
    EXPECT_EQ(Cell(4).expandCollapseComponent->State(), "expanded");
    // The list now starts P102, P103, P104, P105, P108, so place 4 holds P108. The cell that just
    // collapsed is used again, which is why its scale and state had to be reset.
    EXPECT_EQ(ItemOf(4)->code, "P108");
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1"), 4u); // the second collapse end deleted nothing more
}

TEST_F(ViewsGallery, ARefusedRowDeletesNothingAndTheListStaysWhole) {
    AddItems(6);
    // The trigger aborts the update of P102 alone. P100 comes first in the selection, so its
    // update has already run when the refusal comes.
    Sql("CREATE TRIGGER refuse BEFORE UPDATE ON Gallery WHEN NEW.Code = 'P102' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    OpenGallery();
    loop->Step();
    Engine::LogCapture log;
    LongPress(0);
    Tick(2);
    DeleteSelection();
    loop->RunFor(1);
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1"), 0u); // P100 was rolled back with P102
    EXPECT_EQ(grid->Data->Count(), 6);
    EXPECT_EQ(grid->CellsCount(), 6);
    // A failed deletion still ends selection mode, and the error is left in the log.
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_FALSE(log.Messages(Engine::LogLevel::Error).empty());
    // The six items are still there in their old order, so the list was not changed ahead of the
    // database.
    for (int place = 0; place < 6; ++place) EXPECT_EQ(ItemOf(place)->code, "P10" + std::to_string(place));

    // Without the refusal the same selection goes, logged whatever the debug switch says.
    Sql("DROP TRIGGER refuse");
    // Switched off to show that the two lines about deleted ids do not depend on it. The ids
    // follow the order of insertion: P100 is 1 and P102 is 3.
    Globals::IsDebug = false;
    LongPress(0);
    Tick(2);
    DeleteSelection();
    loop->RunFor(1);
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1 AND Code IN ('P100', 'P102')"), 2u);
    EXPECT_EQ(grid->Data->Count(), 4);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Deleted with id: 1"));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Deleted with id: 3"));
}

TEST_F(ViewsGallery, ABatchDeleteAsksFirstAndCanBeUndoneForAWhile) {
    AddItems(4);
    OpenGallery();
    loop->Step();
    // The bar sits on the controller's object and is the same one for the deletion and the undo,
    // so the reference stays good through the test.
    auto& feedback = *Object("GalleryController").GetComponent<TavoLark::FeedbackBar>();
    LongPress(0);
    Tick(2);
    loop->Tap("DeleteButton");
    EXPECT_TRUE(Object("DeleteSelectionPanel").ActiveSelf());
    EXPECT_EQ(Object("DeleteSelectionQuestion").GetComponent<Engine::Label>()->Text, "Delete 2 photos?");
    loop->Tap("CancelDeleteSelection");
    EXPECT_FALSE(Object("DeleteSelectionPanel").ActiveSelf());
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P100", "P102"})); // nothing gone, still selected
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1"), 0u);

    loop->Tap("DeleteButton");
    loop->Tap("ConfirmDeleteSelection");
    // Long enough for the cells to collapse and the rows to go; the bar then reports how many.
    loop->RunFor(1);
    EXPECT_EQ(grid->Data->Count(), 2);
    EXPECT_EQ(feedback.Text(), "2 photos deleted");
    EXPECT_TRUE(Object("Undo").ActiveSelf());
    loop->Tap("Undo");
    // Undo takes effect within the tap: the rows are unmarked and the grid holds four items again,
    // with no frame in between.
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1"), 0u);
    EXPECT_EQ(grid->Data->Count(), 4);
    EXPECT_EQ(feedback.Text(), "2 photos restored");
    EXPECT_FALSE(Object("Undo").ActiveSelf());

    // The bar goes after a while, and the deletion with it stays.
    LongPress(1);
    DeleteSelection();
    loop->RunFor(1);
    EXPECT_EQ(feedback.Text(), "1 photo deleted");
    // Part of the second above has already counted towards the bar's time, so a full period more
    // is enough for it to go.
    loop->RunFor(TavoLark::FeedbackBar::SHOWN_SECONDS);
    EXPECT_FALSE(feedback.Shown());
    // The bar's end merely takes away the offer to undo; the row stays marked as deleted.
    EXPECT_EQ(Rows("SELECT Code FROM Gallery WHERE Deleted=1"), 1u);
}

TEST_F(ViewsGallery, SavingSaysHowManyAndAFailedShareSaysWhy) {
    AddItem("P100");
    AddItem("P101");
    AddItem("clip.mp4");
    AddItem("P103", "2026-06-14", false); // no file
    OpenGallery();
    // These read the labels at the moment of the call, so the same two serve each step of the
    // test.
    const auto saved = [&] { return Object("SavedText").GetComponent<Engine::Label>()->Text; };
    const auto told = [&] { return Object("GalleryController").GetComponent<TavoLark::FeedbackBar>()->Text(); };
    LongPress(0);
    Tick(1);
    loop->Tap("SaveButton");
    EXPECT_EQ(saved(), "2 photos saved to your album");
    loop->Tap("CloseSavePanel");
    // Saving ended the previous selection, so a new long press is needed before the next one. P100
    // and the clip are counted separately, each in the singular.
    LongPress(0);
    Tick(2);
    loop->Tap("SaveButton");
    EXPECT_EQ(saved(), "1 photo and 1 video saved to your album");
    loop->Tap("CloseSavePanel");

    LongPress(3);
    loop->Tap("ShareButton");
    // A search from position 0 that returns 0 means the text starts with these words. The path
    // behind them is left open.
    EXPECT_EQ(told().rfind("Sharing did not work: File not found: ", 0), 0u) << told();
    // P100 is ticked first and is saved before P103 fails, so the message reports the one that
    // worked. The panel for a full success stays closed.
    LongPress(0);
    Tick(3);
    loop->Tap("SaveButton");
    EXPECT_FALSE(Object("SavePanel").ActiveSelf());
    EXPECT_EQ(told().rfind("Not everything was saved (1 photo saved to your album): File not found: ", 0), 0u) << told();
}

TEST_F(ViewsGallery, SaveAndShareAPhotoAndAVideoThenLeaveSelection) {
    AddItem("P100");
    AddItem("clip.mp4");
    OpenGallery();
    LongPress(0);
    Tick(1);
    loop->Tap("SaveButton");
    // The album gets a byte-for-byte copy under the name the file has in the media folder, and the
    // same goes for the video.
    EXPECT_EQ(ReadFile(Album() / "P100.jpg"), ReadFile(std::filesystem::path(Globals::PersistentDataPath) / "P100.jpg"));
    EXPECT_EQ(ReadFile(Album() / "clip.mp4"), "video");
    EXPECT_TRUE(Object("SavePanel").ActiveSelf());
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(Cell(0).toggle->IsOn());
    loop->Tap("CloseSavePanel");

    // The video is pressed first and the photo ticked second; the share sheet receives the files
    // in that order.
    LongPress(1);
    Tick(0);
    loop->Tap("ShareButton");
    // The cast throws when another kind of sheet is in use, which fails the test instead of
    // reading the wrong object.
    auto& sheet = dynamic_cast<Engine::CommandShareSheet&>(Engine::ShareSheet::Current());
    const std::filesystem::path media = Globals::PersistentDataPath;
    ASSERT_EQ(sheet.Shared().size(), 1u);
    EXPECT_EQ(sheet.Shared()[0].Files, (std::vector<std::filesystem::path>{media / "clip.mp4", media / "P100.jpg"}));
    EXPECT_EQ(sheet.Shared()[0].Subject, "TAVOLARK");
    EXPECT_FALSE(grid->SelectionMode());
    EXPECT_TRUE(Selected().empty());
}

TEST_F(ViewsGallery, TappingAVideoPlaysItFullScreenAfterTwoFrameEnds) {
    AddItem("ride.mp4", "2026-06-14", false);
    // A real clip of three seconds, since the log line that the test waits for states the length.
    WriteFile(std::filesystem::path(Globals::PersistentDataPath) / "ride.mp4", EngineTest::ClipBytes(3.0));
    OpenGallery();
    Engine::LogCapture log;
    const std::string played = "Full-screen player: playing " + Globals::PersistentDataPath +
                               "ride.mp4 (3.00 s), black background, full controls, aspect fit";
    // The tap only starts the wait. After one frame the player must not have begun, after the
    // second it must have.
    loop->Tap("Cell0/LongClickableArea");
    loop->Step();
    EXPECT_FALSE(log.Contains(Engine::LogLevel::Info, played));
    loop->Step();
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, played)) << played;
    EXPECT_FALSE(Object("FullsizeImage").ActiveSelf());
}

TEST_F(ViewsGallery, TheBackKeyClosesTheFullScreenPlayerBeforeTheScreenTakesIt) {
    AddItem("ride.mp4", "2026-06-14", false);
    WriteFile(std::filesystem::path(Globals::PersistentDataPath) / "ride.mp4", EngineTest::ClipBytes(3.0));
    OpenGallery();
    const auto playerOpen = [&] { return loop->CurrentScreen()->Find("FullScreenPlayer").Get() != nullptr; };
    // Press and release each get a frame of their own, because Back acts on the release.
    const auto back = [&] {
        Engine::Input::SetKey(Engine::Key::Back, true);
        loop->Step();
        Engine::Input::SetKey(Engine::Key::Back, false);
        loop->Step();
    };
    loop->Tap("Cell0/LongClickableArea");
    // One frame more than the two that pass before a video starts.
    loop->Step(3);
    ASSERT_TRUE(playerOpen());
    back();
    EXPECT_FALSE(playerOpen());
    EXPECT_EQ(loop->CurrentScreenName(), "Gallery");
    back(); // then the screen's own Back
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
}

TEST_F(ViewsGallery, FailedSaveOrShareIsLoggedAndStillEndsTheSelection) {
    AddItem("P100");
    AddItem("../../escape", "2026-06-14", false); // a code that is no bare name
    AddItem("P102");
    std::filesystem::remove(std::filesystem::path(Globals::PersistentDataPath) / "P102.jpg");
    OpenGallery();
    struct Case {
        const char* button;
        std::vector<int> ticked;
        std::string logged;
        std::vector<std::string> albumAfter;
    };
    // Places 0, 1 and 2 are P100, the refused code and P102, whose photo was removed. The first
    // case saves P100, stops at place 1 and never reaches place 2. The second meets the missing
    // file first. P100.jpg stays in the album from the first case on, so the later rows expect it
    // too.
    const Case cases[] = {
        {"SaveButton", {0, 1, 2}, "Not a file name: \"../../escape\"", {"P100.jpg"}}, // stops at the refused one
        {"SaveButton", {2, 0}, "File not found: ", {"P100.jpg"}},
        {"ShareButton", {0, 1}, "Not a file name: \"../../escape\"", {"P100.jpg"}},
        {"ShareButton", {2}, "File not found: ", {"P100.jpg"}},
    };
    for (const Case& c : cases) {
        Engine::LogCapture log;
        // The first place starts the selection and the rest are ticked in turn, which fixes the
        // order in which the files are handled.
        LongPress(c.ticked[0]);
        for (std::size_t i = 1; i < c.ticked.size(); ++i) Tick(c.ticked[i]);
        loop->Tap(c.button);
        // These failures are written as information, not as errors, so that is the level to
        // search.
        const auto lines = log.Messages(Engine::LogLevel::Info);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(c.logged); }))
            << c.button << " " << c.logged;
        EXPECT_FALSE(Object("SavePanel").ActiveSelf()) << c.button;
        EXPECT_FALSE(grid->SelectionMode());
        EXPECT_TRUE(Selected().empty());
        std::vector<std::string> album;
        for (const auto& entry : std::filesystem::directory_iterator(Album())) album.push_back(entry.path().filename());
        EXPECT_EQ(album, c.albumAfter) << c.button;
    }
    // One bad item stops the whole share: P100, although fine and first in line, was not sent on
    // its own.
    EXPECT_TRUE(dynamic_cast<Engine::CommandShareSheet&>(Engine::ShareSheet::Current()).Shared().empty());
}

TEST_F(ViewsGallery, LateThumbnailForARecycledOrDisabledCellChangesNothing) {
    AddItems(40);
    AddItem("last", "2026-06-14", false);
    OpenGallery(); // every visible cell's thumbnail is on its way
    grid->ScrollToItem(40); // recycled before the loads complete: item 0's cell now shows a later item
    // The cell at place 0 has been given another item while the load for item 0 was still running.
    const int shownThere = Cell(0).ItemIndex;
    ASSERT_NE(shownThere, 0);
    SettleCell(0);
    EXPECT_EQ(Cell(0).title->Text, grid->Model(shownThere)->code);
    EXPECT_EQ(Cell(0).ItemIndex, shownThere);

    // Everything but one item goes while the loads are under way: the cells left without an item
    // keep their state when their late thumbnails arrive.
    grid->SetScrollOffset(0);
    // P100 is the sole survivor, so after the reload just place 0 has an item.
    Sql("UPDATE Gallery SET Deleted=1 WHERE Code<>'P100'");
    grid->ReloadData();
    SettleCell(0);
    SettleCell(1);
    EXPECT_EQ(Cell(0).title->Text, "P100");
    // The cell without an item is hidden. It keeps its placeholder text and opaque cover, which
    // shows that the late picture was dropped.
    EXPECT_FALSE(Cell(1).Root->ActiveSelf());
    EXPECT_EQ(Cell(1).title->Text, "Loading");
    EXPECT_EQ(Cell(1).overlayColor->Alpha(), 1);
    EXPECT_EQ(Globals::TotGallery, 1);

    // Three things must agree: the place, the item it shows now and that item's thumbnail address.
    // Each refusal below breaks one of them or asks for an item beyond the one left.
    EXPECT_TRUE(grid->IsRequestStillValid(0, 0, grid->Model(0)->thumbnailURL));
    EXPECT_FALSE(grid->IsRequestStillValid(0, 1, grid->Model(0)->thumbnailURL));
    EXPECT_FALSE(grid->IsRequestStillValid(0, 0, "file:///other.jpg"));
    EXPECT_FALSE(grid->IsRequestStillValid(1, 1, grid->Model(0)->thumbnailURL)); // past the end
}

TEST_F(ViewsGallery, TerminalDrivesTheGrid) {
    AddItems(40);
    OpenGallery();
    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    auto run = [&](const std::string& line) { terminal.Execute(line, out); };
    // Two rows of three cells are six items, so the first place shows P106. Scrolling to item 21
    // puts row 7 on top, which starts with that very item.
    run("scroll 2");
    EXPECT_EQ(ItemOf(0)->code, "P106");
    run("scroll to 21");
    EXPECT_EQ(ItemOf(0)->code, "P121");
    run("scroll -1.5");
    // A row is 364 high. Row 7 less one and a half rows leaves 5.5 rows, an offset of 2002.
    EXPECT_EQ(grid->ScrollOffset(), 7 * 364 - 1.5 * 364);
    run("scroll to 0");
    run("longpress Cell4");
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P104"}));
    // Cell0 is added and Cell4, ticked by the long press, is taken out again, leaving P100 alone.
    run("tick Cell0");
    run("tick Cell4");
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P100"}));
    EXPECT_TRUE(Cell(0).toggle->IsOn());
    // Empties what the earlier commands printed, so the search below sees this one listing.
    out.str("");
    run("show");
    // The scale of 0.80 belongs to the ticked cell. The overlay's alpha is left out of the
    // expected text, because the cover may still be fading.
    EXPECT_NE(out.str().find("\n    Cell0 object [ExpandCollapseComponent: expanded] [GridCell: item 0 P100, scale 0.80]\n"
                             "      LongClickableArea button \"\"\n"
                             "      IconRawImage rawimage texture tn_P100.jpg 16x16\n"
                             "      OverlayImage object [ColorTint: alpha "),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("      TitleText label \"P100\"\n      SubtitleText label \"Parco Nord \u00B7 14/06/2026\"\n"
                             "      Toggle checkbox \"\" on\n"),
              std::string::npos)
        << out.str();
    run("tap CancelButton");
    EXPECT_FALSE(grid->SelectionMode());
    run("tap Cell2/LongClickableArea"); // a photo: the full-size view
    EXPECT_TRUE(Object("FullsizeImage").ActiveSelf());
    EXPECT_EQ(Object("PhotoTitle").GetComponent<Engine::Label>()->Text, "P102");

    struct Failing {
        const char* line;
        const char* message;
    };
    // Each line must be refused with its exact message. The grid has 40 items, so the last valid
    // one is 39. Cell1 exists, but its check box is hidden since selection was cancelled above.
    const Failing failing[] = {
        {"scroll", "usage: scroll ROWS | scroll to ITEM"},
        {"scroll to 40", "no item 40 (the grid has 40 items)"},
        {"scroll to 1.5", "the item must be a whole number, not \"1.5\""},
        {"scroll down", "the rows must be a number, not \"down\""},
        {"longpress Cell99", "no visible cell \"Cell99\""},
        {"tick Cell1", "\"Cell1/Toggle\" is not shown"}, // outside selection mode
    };
    for (const Failing& f : failing) {
        EXPECT_EQ(TestSupport::MessageOf<Engine::CommandError>([&] { run(f.line); }), f.message) << f.line;
    }
}

// ---- the full-size view ----

// Scrolls that park rows (kept hidden for reuse), then a pointer tap on each visible cell, and the
// terminal's tap by path, open that cell's own item.
TEST_F(ViewsGallery, APointerTapOpensTheItemOfTheCellUnderItAfterScrolls) {
    AddItems(40);
    OpenGallery();
    loop->Step();
    // Each list is scrolled step by step from the top, and the sum is where the grid ends up: 1
    // and -0.6 leave it at 0.4 rows. Going back up makes rows that were parked come into use
    // again.
    const std::vector<double> scrolls[] = {{0.8, 0.3}, {2.5}, {1, -0.6}, {3.3, -1.2, 0.4}, {6, -5.5}};
    for (const auto& rows : scrolls) {
        grid->SetScrollOffset(0);
        for (double row : rows) {
            grid->ScrollByRows(row);
            loop->Step();
        }
        for (int place = 0; place < grid->VisibleCellsCount(); ++place) {
            // A parked cell has no item and cannot be tapped.
            if (Cell(place).ItemIndex < 0) continue;
            const std::string code = ItemOf(place)->code;
            const Engine::ScreenGeometry geometry(*loop->CurrentScreen());
            const Engine::ScreenObject& area = *Cell(place).clickButton;
            const Engine::Rect* rect = geometry.Find(area);
            ASSERT_NE(rect, nullptr) << code;
            // The middle of the part of the cell the grid's viewport shows.
            const Engine::Rect* viewport = geometry.Find(Object("ImageGallery"));
            // At an offset of 0.8 rows the middle of a top cell lies above the viewport, where a
            // tap would miss it. Cutting the cell's rectangle to the viewport first gives a point
            // that is really visible.
            const double top = std::max(rect->Y, viewport->Y);
            const double bottom = std::min(rect->Y + rect->Height, viewport->Y + viewport->Height);
            const double x = rect->X + rect->Width / 2;
            const double y = (top + bottom) / 2;
            Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, x, y});
            Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, x, y});
            loop->Step();
            ASSERT_TRUE(Object("FullsizeImage").ActiveSelf()) << code << " at place " << place;
            EXPECT_EQ(Object("PhotoTitle").GetComponent<Engine::Label>()->Text, code) << "place " << place;
            loop->Tap("Back");
            loop->Step();

            // The photo is opened a second time by the cell's name. Both ways must lead to the
            // same item, even when the screen holds hidden cells as well.
            loop->Tap(Cell(place).Root->Name() + "/LongClickableArea");
            loop->Step();
            EXPECT_EQ(Object("PhotoTitle").GetComponent<Engine::Label>()->Text, code) << "by path, place " << place;
            loop->Tap("Back");
            loop->Step();
        }
    }
}

TEST_F(ViewsGallery, TheScreenAsDrawnShowsEachThumbnailInItsCell) {
    // Thumbnails of one colour each, so the screenshot tells which is where.
    const std::vector<std::array<std::uint8_t, 3>> colours = {{200, 40, 40}, {40, 180, 60}, {50, 70, 210}, {220, 200, 40}};
    const std::filesystem::path media = Globals::PersistentDataPath;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::string code = "C" + std::to_string(i);
        AddItem(code);
        Engine::Image thumbnail(32, 32, 3);
        // Pixels are stored as three bytes in a row, so each step of three fills one pixel with
        // the colour.
        for (std::size_t p = 0; p < thumbnail.Pixels().size(); p += 3) {
            std::copy(colours[i].begin(), colours[i].end(), thumbnail.Pixels().begin() + static_cast<std::ptrdiff_t>(p));
        }
        const auto bytes = Engine::EncodeJpeg(thumbnail, 90);
        // Replaces the thumbnail AddItem has just written. It has to happen before the gallery
        // opens and starts loading.
        WriteFile(media / ("tn_" + code + ".jpg"), std::string(bytes.begin(), bytes.end()));
    }
    OpenGallery();
    for (int place = 0; place < static_cast<int>(colours.size()); ++place) SettleCell(place); // decoded on the worker
    loop->RunFor(1); // their overlays fade out

    const double scale = 0.5;
    const Engine::Image picture = Engine::Screenshot(*loop->CurrentScreen(), scale);
    const Engine::ScreenGeometry geometry(*loop->CurrentScreen());
    for (std::size_t place = 0; place < colours.size(); ++place) {
        const Engine::ScreenObject& icon = Cell(static_cast<int>(place)).iconRemoteImageBehaviour->Object();
        const std::string code = ItemOf(static_cast<int>(place))->code;
        // The digit in the code leads back to the colour: a cell showing C2 must be the third one,
        // 50, 70, 210. This way the check follows the item shown and not the place.
        const auto& colour = colours[static_cast<std::size_t>(code[1] - '0')];
        const Engine::Rect* area = geometry.Find(icon);
        ASSERT_NE(area, nullptr) << code;
        // The rectangle is in screen units while the picture is half that size, so the middle is
        // scaled before it is used as a pixel position.
        const int x = static_cast<int>((area->X + area->Width / 2) * scale);
        const int y = static_cast<int>((area->Y + area->Height / 2) * scale);
        const std::uint8_t* pixel = picture.Row(y) + x * 3;
        for (int channel = 0; channel < 3; ++channel) {
            // JPEG coding shifts colours slightly; twelve steps allow for that and are still far
            // less than what separates the four colours.
            EXPECT_NEAR(pixel[channel], colour[static_cast<std::size_t>(channel)], 12) << code << " channel " << channel;
        }
    }
}

// Adds two photos, P100 and P101, and opens the gallery on them, so each test can go straight to
// the full-size view.
struct ViewsFullsize : ViewsGallery {
    TavoLark::FullsizeImageController* view = nullptr;

    void SetUp() override {
        ViewsGallery::SetUp();
        // The orientation is set on the Device class and not on an object of the fixture, so it is
        // put to a known value before the screen opens.
        Engine::Device::SetOrientation(Engine::DeviceOrientation::Portrait);
        AddItem("P100", "2026-06-14 10:12");
        AddItem("P101");
        OpenGallery();
        loop->Step();
        view = Object("FullsizeImage").GetComponent<TavoLark::FullsizeImageController>();
    }
    // Goes through the grid's own click handler and then waits until the photo is loaded, since
    // the sizes depend on its picture.
    void TapPhoto(int place) {
        grid->OnItemClicked(ItemOf(place));
        loop->Step();
        auto& photo = *Object("Photo").GetComponent<Engine::RemoteImageBehaviour>();
        TestSupport::StepUntil(*loop, [&] { return photo.RunningRoutines() == 0; });
    }
    // Has a width and a height but no pixels. That is enough for the sizing rules and avoids
    // making pictures of 4000 by 3000.
    static std::shared_ptr<const Engine::Texture> Texture(int width, int height) {
        auto texture = std::make_shared<Engine::Texture>();
        texture->Width = width;
        texture->Height = height;
        return texture;
    }
    std::pair<double, double> Size(const char* name) const { return {Object(name).Width, Object(name).Height}; }
};

TEST_F(ViewsFullsize, TappingAPhotoShowsItWithItsDetailsSized) {
    TapPhoto(0);
    EXPECT_TRUE(Object("FullsizeImage").ActiveSelf());
    EXPECT_EQ(Object("PhotoPark").GetComponent<Engine::Label>()->Text, "Parco Nord");
    EXPECT_EQ(Object("PhotoTitle").GetComponent<Engine::Label>()->Text, "P100");
    EXPECT_EQ(Object("PhotoDate").GetComponent<Engine::Label>()->Text, "14/06/2026");
    ASSERT_NE(Object("Photo").GetComponent<Engine::RawImage>()->RawTexture, nullptr);
    EXPECT_EQ(Object("Photo").GetComponent<Engine::RawImage>()->RawTexture->Width, 40); // the photo, not its thumbnail
    // The zoom shows the very same texture, so the photo is not loaded a second time.
    EXPECT_EQ(Object("ZoomImage").GetComponent<Engine::RawImage>()->RawTexture, Object("Photo").GetComponent<Engine::RawImage>()->RawTexture);
    // The 40 by 30 photo is stretched to the full width of 1440, which makes it 1080 high.
    EXPECT_EQ(Size("Photo"), (std::pair<double, double>{1440, 1080}));
}

TEST_F(ViewsFullsize, SizesOfEveryPhotoShapeAndTheLandscapeRule) {
    struct Case {
        int width;
        int height;
        Engine::DeviceOrientation orientation;
        std::pair<double, double> image;
        std::pair<double, double> zoom;
    };
    using O = Engine::DeviceOrientation;
    // Worked out in float because the sizes are compared exactly. A photo of 1000 by 3000 made
    // 1440 wide would be 4320 high, so the height of 2560 sets the limit and the width becomes
    // 853.33.
    const float z = 1000.0f * 2560.0f / 3000.0f;
    // Upright, a photo fits a square of 1440: 3000 by 4000 becomes 1080 by 1440. The zoom has 1440
    // by 2560 to fill, giving 1440 by 1920. In landscape the zoom is made 1440 high instead, so
    // 4000 by 3000 becomes 1920 by 1440.
    const Case cases[] = {
        {4000, 3000, O::Portrait, {1440, 1080}, {1440, 1080}},
        {3000, 4000, O::Portrait, {1080, 1440}, {1440, 1920}},
        {1000, 3000, O::Portrait, {480, 1440}, {z, 2560}},
        {2000, 2000, O::FaceUp, {1440, 1440}, {1440, 1440}},
        {3000, 4000, O::PortraitUpsideDown, {1080, 1440}, {1440, 1920}},
        {3000, 4000, O::LandscapeLeft, {1080, 1440}, {1080, 1440}}, // Image keeps its portrait size
        {4000, 3000, O::LandscapeRight, {1080, 1440}, {1920, 1440}},
    };
    // The order of the cases matters: landscape leaves the photo's size alone, so the last case
    // still shows the 1080 by 1440 set for an earlier photo.
    for (const Case& c : cases) {
        Engine::Device::SetOrientation(c.orientation);
        Object("Photo").GetComponent<Engine::RawImage>()->RawTexture = Texture(c.width, c.height);
        view->Resizeimage();
        EXPECT_EQ(Size("Photo"), c.image) << c.width << "x" << c.height << " " << static_cast<int>(c.orientation);
        EXPECT_EQ(Size("ZoomImage"), c.zoom) << c.width << "x" << c.height << " " << static_cast<int>(c.orientation);
    }
    EXPECT_NEAR(z, 853.33, 0.01);
}

TEST_F(ViewsFullsize, TurningThePhoneResizesWithinHalfASecondAndFaceUpDoesNot) {
    TapPhoto(0); // the view starts and listens
    int changes = 0;
    const Engine::Subscription listening = TavoLark::DeviceChange::OnOrientationChange.Add([&](Engine::DeviceOrientation) { ++changes; });
    Object("Photo").GetComponent<Engine::RawImage>()->RawTexture = Texture(3000, 4000);
    view->Resizeimage();
    // Lying flat says nothing about which way is up, so even a full second later no change is
    // reported.
    Engine::Device::SetOrientation(Engine::DeviceOrientation::FaceUp);
    loop->RunFor(1);
    EXPECT_EQ(changes, 0);
    Engine::Device::SetOrientation(Engine::DeviceOrientation::LandscapeLeft);
    // Slightly more than the half second within which a turn has to be noticed.
    loop->RunFor(0.55);
    EXPECT_EQ(changes, 1);
    // The 3000 by 4000 photo is limited to a height of 1440 in landscape; upright it may be 1920
    // high again.
    EXPECT_EQ(Size("ZoomImage"), (std::pair<double, double>{1080, 1440}));
    Engine::Device::SetOrientation(Engine::DeviceOrientation::Portrait);
    loop->RunFor(0.55);
    EXPECT_EQ(Size("ZoomImage"), (std::pair<double, double>{1440, 1920}));
}

TEST_F(ViewsFullsize, ZoomTurnsWithThePhoneOnlyWhileOpen) {
    TapPhoto(0);
    loop->Tap("ShowZoom");
    EXPECT_TRUE(Object("Zoom").ActiveSelf());
    EXPECT_EQ(Engine::Device::GetScreenOrientation(), Engine::ScreenOrientation::AutoRotation);
    EXPECT_TRUE(Engine::Device::AutorotateToLandscapeLeft());
    Engine::Device::SetOrientation(Engine::DeviceOrientation::LandscapeRight);
    EXPECT_EQ(Engine::Device::CurrentScreenOrientation(), Engine::ScreenOrientation::LandscapeRight);
    loop->Tap("CloseZoom");
    EXPECT_FALSE(Object("Zoom").ActiveSelf());
    // The phone is still held in landscape, yet closing the zoom brings the screen back to
    // portrait and fixes it there: automatic turning is off in the directions checked below.
    EXPECT_EQ(Engine::Device::CurrentScreenOrientation(), Engine::ScreenOrientation::Portrait);
    EXPECT_FALSE(Engine::Device::AutorotateToLandscapeRight());
    EXPECT_FALSE(Engine::Device::AutorotateToPortrait());
}

TEST_F(ViewsFullsize, SaveShareAndBackWithTheConfirmationOpen) {
    TapPhoto(1);
    loop->Tap("SaveToGallery");
    EXPECT_EQ(ReadFile(Album() / "P101.jpg"), ReadFile(std::filesystem::path(Globals::PersistentDataPath) / "P101.jpg"));
    EXPECT_TRUE(Object("SavePanel").ActiveSelf());
    loop->Tap("SharePicture");
    auto& sheet = dynamic_cast<Engine::CommandShareSheet&>(Engine::ShareSheet::Current());
    ASSERT_EQ(sheet.Shared().size(), 1u);
    EXPECT_EQ(sheet.Shared()[0].Subject, "P101");
    loop->Tap("RequestDelete");
    EXPECT_TRUE(Object("DeletePanel").ActiveSelf());
    // Leaves with the question still open. This counts as no: both panels close along with the
    // view and no row is marked.
    loop->Tap("Back");
    EXPECT_FALSE(Object("FullsizeImage").ActiveSelf());
    EXPECT_FALSE(Object("DeletePanel").ActiveSelf());
    EXPECT_FALSE(Object("SavePanel").ActiveSelf());
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1"), 0u);
}

TEST_F(ViewsFullsize, ConfirmedDeleteReloadsTheGridAndClosesTheView) {
    TapPhoto(0);
    loop->Tap("RequestDelete");
    loop->Tap("CancelDelete");
    EXPECT_FALSE(Object("DeletePanel").ActiveSelf());
    EXPECT_TRUE(Object("FullsizeImage").ActiveSelf());
    loop->Tap("RequestDelete");
    loop->Tap("ConfirmDelete");
    EXPECT_EQ(Rows("SELECT ID FROM Gallery WHERE Deleted=1 AND Code='P100'"), 1u);
    EXPECT_FALSE(Object("FullsizeImage").ActiveSelf());
    // One row of two is left, and the total agrees because this deletion reloads the grid, which
    // counts again.
    EXPECT_EQ(grid->Data->Count(), 1);
    EXPECT_EQ(Globals::TotGallery, 1);

    TapPhoto(0); // the last one: the confirmation does not reopen with the view
    EXPECT_FALSE(Object("DeletePanel").ActiveSelf());
    loop->Tap("RequestDelete");
    loop->Tap("ConfirmDelete");
    EXPECT_EQ(Globals::TotGallery, 0);
    // With the last photo gone the gallery changes to its empty state without being opened again.
    EXPECT_TRUE(Object("EmptyGallery").ActiveSelf());
    EXPECT_FALSE(Object("ImageGallery").ActiveSelf());
    EXPECT_FALSE(Object("BottomBar").ActiveSelf());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Globals::PersistentDataPath) / "P100.jpg")); // soft
}

} // namespace

namespace {

// Queues the whole movement with one point halfway; nothing happens until the caller steps the
// loop. All three events then arrive in the same frame.
void Drag(double fromX, double fromY, double toX, double toY) {
    Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, fromX, fromY});
    Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Move, (fromX + toX) / 2, (fromY + toY) / 2});
    Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, toX, toY});
}

} // namespace

TEST_F(ViewsGallery, OnePassPhotosThenEveryPhotoAndTheNextVisitShowsEveryPhoto) {
    for (const char* code : {"K1A001", "K2B001", "K1A002", "clip.mp4"}) AddItem(code);
    // A photo's file name is its code with .jpg, a video's is the code itself. The last entry only
    // resembles K1A002 and must not be mistaken for its file.
    Sql("INSERT INTO PhotoFile (FileName, Keepcard) VALUES ('K1A001.jpg', 'k1a'), ('K2B001.jpg', 'k2b'), "
        "('K1A002.jpg', 'k1a'), ('clip.mp4', 'k1a'), ('K1A002.jpg.mp4', 'k2b')");
    Globals::GalleryKeepcard = "k1a";
    // Loaded directly, because the chosen pass must be set before the screen opens and stays in
    // force for that visit.
    ASSERT_TRUE(loop->LoadScreenNow("Gallery"));
    grid = Object("ImageGallery").GetComponent<GridController>();
    loop->Step();
    const auto codes = [&] {
        std::vector<std::string> shown;
        for (int index = 0; index < grid->Data->Count(); ++index) shown.push_back(grid->Model(index)->code);
        return shown;
    };
    EXPECT_EQ(codes(), (std::vector<std::string>{"K1A001", "K1A002", "clip.mp4"}));
    EXPECT_EQ(Object("GalleryTitle").GetComponent<Engine::Label>()->Text, "Pass K1A");
    ASSERT_TRUE(Object("ShowAllPhotos").ActiveSelf());
    loop->Tap("ShowAllPhotos");
    loop->Step();
    EXPECT_EQ(codes().size(), 4u);
    EXPECT_FALSE(Object("ShowAllPhotos").ActiveSelf());
    EXPECT_EQ(Object("GalleryTitle").GetComponent<Engine::Label>()->Text, "My photos");

    // Pasted into a statement, this text would close the quote and match every row. Taken as a
    // plain value it matches no pass, so the gallery stays empty.
    Globals::GalleryKeepcard = "k2b' OR '1'='1"; // a code is text, never SQL
    ASSERT_TRUE(loop->LoadScreenNow("Gallery"));
    // The screen was loaded anew, so the grid from the first visit must not be used any more.
    grid = Object("ImageGallery").GetComponent<GridController>();
    loop->Step();
    EXPECT_TRUE(codes().empty());
    ASSERT_TRUE(loop->LoadScreenNow("Home"));
    // Going home forgets the chosen pass, and the total counts the whole gallery, not the part
    // that was shown.
    EXPECT_TRUE(Globals::GalleryKeepcard.empty());
    EXPECT_EQ(Globals::TotGallery, 4);
}

TEST_F(ViewsGallery, TheFullSizeViewGoesToTheNextOrPreviousPhotoByADragAndZoomsForReal) {
    AddItem("P100");
    AddItem("clip.mp4");
    AddItem("P102");
    OpenGallery();
    loop->Step();
    loop->Tap("Cell0/LongClickableArea");
    loop->Step();
    const auto title = [&] { return Object("PhotoTitle").GetComponent<Engine::Label>()->Text; };
    ASSERT_EQ(title(), "P100");
    const Engine::Rect photo = Engine::ScreenGeometry::AreaOf(Object("Photo"));
    const double y = photo.Y + photo.Height / 2;
    struct Step {
        double fromX, toX, toY;
        const char* shown;
    } steps[] = {
        {0.8, 0.2, 0, "P102"},   // to the left: the next photo, past the video
        {0.8, 0.2, 0, "P102"},   // nothing after the last
        {0.2, 0.8, 0, "P100"},   // to the right: the previous one
        {0.5, 0.55, 0, "P100"},  // too short
        {0.8, 0.2, 0.5, "P100"}, // more down than sideways
    };
    for (const Step& step : steps) {
        Drag(photo.X + photo.Width * step.fromX, y, photo.X + photo.Width * step.toX, y + photo.Height * step.toY);
        loop->Step();
        EXPECT_EQ(title(), step.shown) << step.fromX << " -> " << step.toX;
    }

    // On the photo itself a double tap zooms in about the point and another zooms out; the wheel
    // turned up (a negative step) zooms in, turned down zooms out.
    auto* shown = Object("Photo").GetComponent<Engine::RawImage>();
    const double px = photo.X + photo.Width / 2;
    // A double tap is two quick taps, each handled in its own frame.
    for (int tap = 0; tap < 2; ++tap) {
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, px + 100, y});
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, px + 100, y});
        loop->Step();
    }
    EXPECT_DOUBLE_EQ(shown->Zoom, 2.5);
    // The point is 100 to the right of the middle. At 2.5 times it would move out to 250, so the
    // picture is shifted by -150 to keep it where it was tapped.
    EXPECT_DOUBLE_EQ(shown->PanX, -150);
    for (int tap = 0; tap < 2; ++tap) {
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, px, y});
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, px, y});
        loop->Step();
    }
    EXPECT_DOUBLE_EQ(shown->Zoom, 1);
    Engine::PointerEvent wheel{Engine::PointerAction::Scroll, px, y};
    wheel.DeltaY = -1;
    Engine::Input::Push(wheel);
    loop->Step();
    EXPECT_GT(shown->Zoom, 1) << "wheel up";
    wheel.DeltaY = 1;
    Engine::Input::Push(wheel);
    loop->Step();
    // Turning back by the same step must give exactly 1, not a little more or less.
    EXPECT_DOUBLE_EQ(shown->Zoom, 1) << "wheel down";

    // The zoom: a double tap zooms in about the point, a drag pans no further than the edges.
    loop->Tap("ShowZoom");
    loop->Step();
    auto* image = Object("ZoomImage").GetComponent<Engine::RawImage>();
    ASSERT_NE(image->RawTexture, nullptr);
    const Engine::Rect area = Engine::ScreenGeometry::AreaOf(Object("ZoomImage"));
    const double cx = area.X + area.Width / 2;
    const double cy = area.Y + area.Height / 2;
    for (int tap = 0; tap < 2; ++tap) {
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, cx + 100, cy});
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, cx + 100, cy});
        loop->Step();
    }
    EXPECT_DOUBLE_EQ(image->Zoom, 2.5);
    EXPECT_DOUBLE_EQ(image->PanX, -150); // the tapped point stays under the finger
    // Far more than the picture can move, so that the limits decide where it stops.
    Drag(cx, cy, cx + 5000, cy + 5000);
    loop->Step();
    // A 40 x 30 picture fitted to the screen's width, 2.5 times: it reaches 0.75 widths beyond each side.
    EXPECT_DOUBLE_EQ(image->PanX, area.Width * 0.75);
    // The picture is 0.75 widths high before zooming and 1.875 after. Half of what exceeds the
    // area is the limit, and none if it fits. An area 1000 wide and 750 high would give (1875 -
    // 750) / 2, or 562.5.
    EXPECT_DOUBLE_EQ(image->PanY, std::max(0.0, (area.Width * 0.75 * 2.5 - area.Height) / 2));
    Drag(cx, cy, cx - 300, cy); // a drag while zoomed pans and goes to no other photo
    loop->Step();
    EXPECT_DOUBLE_EQ(image->PanX, area.Width * 0.75 - 300);
    loop->Tap("CloseZoom");
    loop->Step();
    // Closing resets the zoom, so the next opening starts with the whole picture. The photo is
    // still P100, although the drags above were long enough to change it.
    EXPECT_DOUBLE_EQ(image->Zoom, 1);
    EXPECT_EQ(title(), "P100");
}

// A picture as busy as a real photo: blocks of every colour.
std::string BusyJpeg(int width, int height, unsigned seed) {
    // Colours are computed from the block's position and the seed, so a picture is the same on
    // each run and differs from one seed to another.
    Engine::Image picture(width, height, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.Row(y) + x * 3;
            // Dividing by 24 gives the pixels of one block the same number and so the same colour.
            // The unsigned arithmetic wraps around by design, and the three upper bytes become
            // red, green and blue.
            const unsigned block = (static_cast<unsigned>(x / 24) * 7919u + static_cast<unsigned>(y / 24) * 104729u + seed) * 2654435761u;
            pixel[0] = static_cast<std::uint8_t>(block >> 24);
            pixel[1] = static_cast<std::uint8_t>(block >> 16);
            pixel[2] = static_cast<std::uint8_t>(block >> 8);
        }
    }
    const auto bytes = Engine::EncodeJpeg(picture, 90);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(ViewsGallery, AnOcrReaderReadsTheCodesOverBusyPhotosAndTheActionBar) {
    const std::filesystem::path media = Globals::PersistentDataPath;
    const std::vector<std::string> codes = {"K7D2X9A001", "K7D2X9A002", "P4Q8Z1B001"};
    for (unsigned i = 0; i < codes.size(); ++i) {
        AddItem(codes[i]);
        // Takes the place of the small thumbnail, so the titles lie over a picture full of edges
        // and colours.
        WriteFile(media / ("tn_" + codes[i] + ".jpg"), BusyJpeg(256, 256, i));
    }
    OpenGallery();
    for (int place = 0; place < static_cast<int>(codes.size()); ++place) SettleCell(place); // decoded on the worker
    loop->RunFor(1); // the cells' covers fade
    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    terminal.Execute("longpress Cell1", out);
    terminal.Execute("tick Cell0", out);
    ASSERT_EQ(Object("GalleryTitle").GetComponent<Engine::Label>()->Text, "2 selected");
    const TestSupport::TempFolder folder;
    std::vector<Engine::TextContrast> contrasts;
    // Drawing also fills the list with one entry per text and its contrast against what lies
    // behind it; each must reach the minimum.
    const Engine::Image shot = Engine::Screenshot(*loop->CurrentScreen(), 1.0, &contrasts);
    for (const Engine::TextContrast& text : contrasts) EXPECT_GE(text.Ratio, Engine::MIN_TEXT_CONTRAST) << text.Text;
    const auto png = Engine::EncodePng(shot);
    WriteFile(folder.Path() / "gallery.png", std::string(png.begin(), png.end()));
    const TestSupport::CommandResult read =
        TestSupport::RunCommand("tesseract " + TestSupport::Quoted((folder.Path() / "gallery.png").string()) + " - 2>/dev/null");
    ASSERT_EQ(read.exitCode, 0) << read.output;
    for (const std::string& word : {codes[0], codes[1], codes[2], std::string("2 selected"), std::string("Delete"),
                                    std::string("Cancel"), std::string("Share"), std::string("Save")}) {
        EXPECT_NE(read.output.find(word), std::string::npos) << word << " in:\n" << read.output;
    }
    // The action bar at the size of `screenshot FILE` (the demo's, half the screen's) too.
    const auto small = Engine::EncodePng(Engine::Screenshot(*loop->CurrentScreen(), Engine::ScreenshotScale()));
    WriteFile(folder.Path() / "small.png", std::string(small.begin(), small.end()));
    const TestSupport::CommandResult smallRead =
        TestSupport::RunCommand("tesseract " + TestSupport::Quoted((folder.Path() / "small.png").string()) + " - 2>/dev/null");
    ASSERT_EQ(smallRead.exitCode, 0) << smallRead.output;
    // At this smaller size just the four buttons have to be readable, not the codes.
    for (const char* word : {"Delete", "Cancel", "Share", "Save"}) {
        EXPECT_NE(smallRead.output.find(word), std::string::npos) << word << " in:\n" << smallRead.output;
    }
}

TEST_F(ViewsGallery, SelectionStartsAfterTheFullSizeViewAndItsZoomWereOpen) {
    AddItems(6);
    OpenGallery();
    loop->Step();
    Engine::Terminal terminal(*loop);
    std::ostringstream out;
    // Opens a photo, zooms, turns the phone and turns it back, closes both views and then selects.
    // Anything left open over the grid would stop the long press or the tick.
    for (const char* line : {"tap Cell0/LongClickableArea", "wait 0.5", "tap ShowZoom", "zoom 2.5", "orientation 3", "wait 1",
                             "orientation 1", "wait 1", "tap CloseZoom", "tap Back", "longpress Cell1", "tick Cell2"}) {
        SCOPED_TRACE(line);
        // A command that cannot be carried out throws, so the trace names the step that failed and
        // the message shows the screen at that moment.
        ASSERT_NO_THROW(terminal.Execute(line, out)) << loop->CurrentScreen()->Describe();
    }
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P101", "P102"}));
    EXPECT_TRUE(Object("BottomBar").ActiveSelf());
    // Saving ends the first selection, so the long press afterwards must start a new one that
    // holds P100 and neither of the earlier two.
    for (const char* line : {"tap SaveButton", "tap CloseSavePanel", "longpress Cell0"}) {
        SCOPED_TRACE(line);
        ASSERT_NO_THROW(terminal.Execute(line, out)) << loop->CurrentScreen()->Describe();
    }
    EXPECT_EQ(Selected(), (std::vector<std::string>{"P100"})) << loop->CurrentScreen()->Describe();
    EXPECT_TRUE(Object("BottomBar").ActiveSelf());
}
