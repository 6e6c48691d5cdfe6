#include "LoadingFixture.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/Device.h"
#include "engine/Geometry.h"
#include "engine/Log.h"
#include "engine/Widgets.h"
#include "loading/LoadingScreens.h"
#include "services/Globals.h"

namespace LoadingTest {
namespace {

using TavoLark::LoadPhotowallAsynch;

class LoadingPhotowall : public LoadingFixture {};

const std::string WALL = "Your photowall: 3 photos, now in My photos.\nPW01C001 (Main Square, Parco Nord)\n"
                         "PW01C002 (Main Square, Parco Nord)\nPW01C003 (Main Square, Parco Nord)";

TEST_F(LoadingPhotowall, SendsTheCodeFetchesWhatIsMissingShowsThePhotosAndMovesOn) {
    struct Case {
        std::string name;
        std::string parameter;
        std::string codeSent;
        bool secondVisit; // every photo already fetched by a first visit
        std::vector<std::string> totImages;
        std::size_t photoRequests;
        std::string wallText;
    };
    const std::vector<Case> cases = {
        {"a longer parameter sends its first 12 characters", "pw2026main01&lang=it", "pw2026main01", false,
         {"Downloading photo 1 of 3", "Downloading photo 2 of 3", "Downloading photo 3 of 3"}, 3, WALL},
        {"a second visit downloads nothing", "pw2026main01", "pw2026main01", true, {}, 0, WALL},
        {"a shorter parameter is sent whole", "pw2026", "pw2026", false, {}, 0,
         "This photowall has no photos yet. Try again later, or go on to the AR view."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A video row is never downloaded here.
        AddGalleryRow("123_ride123_trailer.mp4", "");
        // The countdown counts frame time, and these frames step fast: while photos download (a
        // batch synced and thumbnailed on a loaded machine takes real time), a frame lasts as long
        // as a real one, so the countdown leaves the run the real seconds it names.
        const auto paceWhileDownloading = [&] {
            if (ScreenName() == "LoadPhotowall" &&
                Object("TotImages").GetComponent<Engine::Label>()->Text.starts_with("Downloading photo")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(17));
            }
        };
        if (c.secondVisit) {
            Open("LoadPhotowall", {c.parameter});
            ASSERT_TRUE(StepUntil([&] { return Shown("PanelPhotowall"); }, paceWhileDownloading));
            SampleService::Server().ClearRequests();
        }
        std::vector<std::string> shownCounts;
        // While a list is read the label shows its progress instead.
        std::vector<std::string> listTexts;
        auto watch = [&] {
            if (ScreenName() != "LoadPhotowall") return;
            const std::string& text = Object("TotImages").GetComponent<Engine::Label>()->Text;
            if (text.starts_with("Reading the list")) {
                listTexts.push_back(text);
                return;
            }
            if (!text.empty() && (shownCounts.empty() || shownCounts.back() != text)) shownCounts.push_back(text);
            paceWhileDownloading();
        };
        Open("LoadPhotowall", {c.parameter});
        watch(); // the first count is shown when the screen starts
        // The wall's photos are shown before the AR view, and stay until the visitor goes on.
        ASSERT_TRUE(StepUntil([&] { return Shown("PanelPhotowall"); }, watch));
        EXPECT_EQ(Object("PhotowallList").GetComponent<Engine::Label>()->Text, c.wallText);
        // Under its title, near the top: the list, as high as its lines, ends in the screen's upper half.
        EXPECT_TRUE(Shown("PhotowallTitle"));
        const Engine::Rect list = Engine::ScreenGeometry::AreaOf(Object("PhotowallList"));
        EXPECT_LT(list.Y + list.Height, Engine::Device::ScreenHeight() / 2.0);
        loop->RunFor(LoadPhotowallAsynch::TIMEOUT + 1);
        EXPECT_EQ(ScreenName(), "LoadPhotowall");
        EXPECT_FALSE(Shown("PanelNetworkError"));
        loop->Tap("SeeInAR");
        loop->Step();
        EXPECT_EQ(ScreenName(), "ARFoto");
        ExpectCountsDown(shownCounts, c.totImages);
        ExpectListProgress(listTexts, true);
        const auto soap = SampleService::Server().Requests();
        ASSERT_FALSE(soap.empty());
        EXPECT_NE(soap.front().Body.find("photowall>" + c.codeSent + "</"), std::string::npos) << soap.front().Body;
        EXPECT_EQ(RequestsTo("/photowall/").size(), c.photoRequests);
        EXPECT_EQ(TavoLark::Globals::TotGallery, c.codeSent == "pw2026main01" ? 4 : 1);
    }
}

TEST_F(LoadingPhotowall, RetryAfterAFailedRunStartsANewOne) {
    SampleService::Server().AddFault({"/MainService.asmx", {PhotoService::FaultKind::ServerError, {}}, 1});
    Open("LoadPhotowall", {"pw2026main01"});
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_FALSE(Shown("PanelNetworkError"));
    // The failed list leaves no progress behind.
    EXPECT_EQ(Object("TotImages").GetComponent<Engine::Label>()->Text, "");
    loop->RunFor(LoadPhotowallAsynch::TIMEOUT + 0.1);
    EXPECT_EQ(ScreenName(), "LoadPhotowall");
    ASSERT_TRUE(Shown("PanelNetworkError"));
    EXPECT_EQ(ScreenName(), "LoadPhotowall");
    loop->Tap("Retry");
    ASSERT_TRUE(StepUntil([&] { return Shown("PanelPhotowall"); }));
    EXPECT_EQ(RequestsTo("/photowall/walls/pw2026main01/").size(), 3u);
}

} // namespace
} // namespace LoadingTest
