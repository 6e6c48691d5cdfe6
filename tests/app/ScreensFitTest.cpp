/*
 * Loads each layout of the installed screens folder at five screen sizes, once in English and once
 * in Italian, switches its objects on, and measures their areas and the contrast and fit of their
 * texts. A second test loads the Keepcard screen at the same sizes and decodes the QR code from
 * the drawn picture. Both first call Start and RunToHome, then write the ScreenWidth and
 * ScreenHeight settings before each load, so the screen is loaded with the new size already in
 * place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "engine/Geometry.h"
#include "engine/Grid.h"
#include "engine/Pager.h"
#include "engine/QrScanner.h"
#include "engine/Renderer.h"
#include "engine/Settings.h"
#include "engine/Theme.h"
#include "engine/Widgets.h"

namespace {

using namespace AppTest;

// Every shipped screen, with every object it can show made active (its panels and dialogs too),
// at the screens of the phones it runs on.
class ScreensFit : public AppFixture {
protected:
    static std::vector<std::string> ScreenNames(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
        }
        // A folder is listed in no defined order; sorting makes the run, and so its failures, come
        // in the same order each time.
        std::sort(names.begin(), names.end());
        return names;
    }

    static void ShowEverything(Engine::ScreenObject& object) {
        object.SetActive(true);
        for (Engine::ScreenObject* child : object.Children()) ShowEverything(*child);
    }

    // Inside a grid or a pager an object may lie beyond the screen: it is scrolled there.
    static bool Scrolled(const Engine::ScreenObject& object) {
        // Begins at the parent, so a grid or pager is itself still held to the screen's edges;
        // only what lies below it, at whatever depth, is excused.
        for (const Engine::ScreenObject* parent = object.Parent(); parent; parent = parent->Parent()) {
            if (parent->GetComponent<Engine::SnappingPager>() || parent->GetComponent<Engine::GridAdapterBase>()) return true;
        }
        return false;
    }
};

// The same, with the visitor's texts in each shipped language.
class ScreensFitIn : public ScreensFit, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ScreensFit::SetUp();
        // Set before the test body calls Start, so the app starts with the language already
        // chosen.
        Engine::Settings::SetText("Language", GetParam());
    }
};

struct Size {
    int width, height;
};
// Two portrait sizes of 9:16, a longer one of 9:20, a square and a landscape one.
constexpr Size SIZES[] = {{720, 1280}, {1080, 1920}, {1080, 2400}, {1440, 1440}, {1920, 1080}};

TEST_P(ScreensFitIn, EveryObjectOfEveryScreenLiesInsideTheScreenAndEveryTextIsLegibleAndWhole) {
    Start();
    RunToHome();
    for (const std::string& name : ScreenNames(install / "screens")) {
        for (const Size size : SIZES) {
            SCOPED_TRACE(name + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
            Engine::Settings::SetNumber("ScreenWidth", size.width);
            Engine::Settings::SetNumber("ScreenHeight", size.height);
            // An assertion rather than an expectation: after a failed load the steps below would
            // measure another screen under this name.
            ASSERT_TRUE(loop->LoadScreenNow(name));
            loop->Step();
            if (loop->CurrentScreenName() != name) continue; // moved on by itself
            Engine::Screen& screen = *loop->CurrentScreen();
            // Done after the frame above and with no further frame before the measuring, so no
            // Update can hide an object again.
            for (Engine::ScreenObject* root : screen.Roots()) ShowEverything(*root);
            const Engine::ScreenGeometry geometry(screen);
            for (const auto& placed : geometry.Objects()) {
                if (Scrolled(*placed.Object)) continue;
                const Engine::Rect& area = placed.Area;
                // Half a pixel of tolerance on each edge absorbs rounding: at a width of 720, a
                // left edge of -0.5 and a right edge of 720.5 still pass.
                const bool inside = area.X >= -0.5 && area.Y >= -0.5 && area.X + area.Width <= size.width + 0.5 &&
                                    area.Y + area.Height <= size.height + 0.5;
                EXPECT_TRUE(inside) << Engine::ObjectPath(*placed.Object) << ": " << area.X << ", " << area.Y
                                    << ", " << area.Width << " x " << area.Height;
                // The shorter side decides, so a target of 200 by 40 reference pixels fails.
                if (placed.Object->KindComponent() && placed.Object->KindComponent()->Tappable()) {
                    // A touch target of at least 44 reference pixels each way.
                    EXPECT_GE(std::min(area.Width, area.Height), 44 * Engine::ScreenGeometry::Unit())
                        << Engine::ObjectPath(*placed.Object);
                }
            }
            std::vector<Engine::TextContrast> contrasts;
            // The picture is dropped; the call is made for the text measurements it puts into
            // contrasts.
            Engine::Screenshot(screen, 0.5, &contrasts);
            for (const Engine::TextContrast& text : contrasts) {
                EXPECT_GE(text.Ratio, Engine::MIN_TEXT_CONTRAST) << '"' << text.Text << '"';
                EXPECT_FALSE(text.Cut) << '"' << text.Text << "\" does not fit its place";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreensFitIn, ::testing::Values("en", "it"));

TEST_F(ScreensFit, TheKeepcardsCodeIsDrawnLargeEnoughToScanAtEverySize) {
    Start();
    RunToHome();
    // The row goes in before the screen is first loaded, and its code is the text the QR code must
    // give back.
    Sql("INSERT INTO Keepcard (customer, code, expiration, credits) VALUES ('rossi', 'k7d2x9', '31/12/2030', 12)");
    for (const Size size : SIZES) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Engine::Settings::SetNumber("ScreenWidth", size.width);
        Engine::Settings::SetNumber("ScreenHeight", size.height);
        ASSERT_TRUE(loop->LoadScreenNow("Keepcard"));
        loop->Step(2); // the page starts, then the encoder's notification
        const Engine::Screen& screen = *loop->CurrentScreen();
        const Engine::Rect code = Engine::ScreenGeometry::AreaOf(*screen.FindPath("KeepcardPage1/QrCodeImage"));
        // At least a third of the screen's shorter side: 240 pixels at 720x1280, 480 at 1440x1440.
        EXPECT_GE(std::min(code.Width, code.Height), std::min(size.width, size.height) / 3.0);
        // Comparing the whole list also requires that exactly one code is found in the picture.
        EXPECT_EQ(Engine::DecodeQrCodes(Engine::Screenshot(screen, 0.5)), std::vector<std::string>{"k7d2x9"});
    }
}

} // namespace
