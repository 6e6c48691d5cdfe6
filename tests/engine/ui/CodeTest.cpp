/*
 * Tests the drawing and reading of codes, then the screen components built on them, and the pager.
 * Codes are drawn by the engine and checked by reading them back, partly with ZXing directly and
 * partly with the engine's own decoder. The screen tests share one fixture: a layout is loaded
 * into a frame loop, terminal commands or pushed input events act on it, and the outcome is read
 * from a recording component, object positions or the screen's description. Pushed events take
 * effect when the loop is stepped, so the order of push, step and check matters.
 */
#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <chrono>
#include <cmath>
#include <random>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/CameraPermission.h"
#include "engine/CodeEncoder.h"
#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Event.h"
#include "engine/Pager.h"
#include "engine/Platform.h"
#include "engine/QrScanner.h"
#include "engine/Terminal.h"
#include "engine/Widgets.h"

using namespace Engine;

namespace {

// The switch has no default, so a compiler can warn when a new CodeType is not mapped here.
// CodeType::None leaves the switch and meets the return at the end.
ZXing::BarcodeFormat FormatOf(CodeType type) {
    switch (type) {
    case CodeType::QRCode: return ZXing::BarcodeFormat::QRCode;
    case CodeType::Code39: return ZXing::BarcodeFormat::Code39;
    case CodeType::Code128: return ZXing::BarcodeFormat::Code128;
    case CodeType::EAN8: return ZXing::BarcodeFormat::EAN8;
    case CodeType::EAN13: return ZXing::BarcodeFormat::EAN13;
    case CodeType::None: break;
    }
    return ZXing::BarcodeFormat::None;
}

// What an independent reader finds in the image: ZXing's own decoder, told the format only.
std::string ReadBack(const Image& image, CodeType type) {
    // The view refers to the image's own pixels and copies nothing, so the image must outlive it.
    // With four channels the fourth is ignored; any other count is read as three bytes per pixel.
    const ZXing::ImageView view(image.Pixels().data(), image.Width(), image.Height(),
                                image.Channels() == 4 ? ZXing::ImageFormat::RGBX : ZXing::ImageFormat::RGB);
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(FormatOf(type)));
    // A failed read gives a text that no case expects, so it shows up as a plain mismatch instead
    // of passing for an empty code.
    return result.isValid() ? result.text() : "(nothing read)";
}

// One row of the encoder table. The result is compared with what CheckCodeText returns, and for
// the EAN types the carried text differs from the given one by its check digit.
struct EncodeCase {
    CodeType type;
    std::string text;
    int result;
    std::string carried; // what the drawn code reads back as, when accepted
};

TEST(EngineCodeEncoder, EachTypeAcceptsAndRefusesByItsOwnRuleAndDrawsWhatItAccepts) {
    using namespace EncodeResult;
    // Eighty characters is the longest accepted Code 128 text; the table also tries 81, which is
    // refused.
    const std::string code128Longest(80, 'a');
    // The EAN check digit is worked out from the others. For 400638133393 the weights 1, 3, 1, 3
    // and so on give 89, and 1 is missing to 90, hence 4006381333931. For 9638507 the weights
    // start with 3 and give 86, so the digit is 4. A full-length input has its last digit
    // replaced, not verified.
    const EncodeCase cases[] = {
        {CodeType::QRCode, "k7d2x9", OK, "k7d2x9"},
        {CodeType::QRCode, "città è già ✓", OK, "città è già ✓"}, // drawn as UTF-8
        {CodeType::QRCode, "", OK, ""},
        {CodeType::Code39, "0123456789", OK, "0123456789"},
        {CodeType::Code39, "12a4", CODE39_DIGITS, ""},
        {CodeType::Code39, "", CODE39_DIGITS, ""},
        {CodeType::Code128, "Ab-_!@# |+/*09", OK, "Ab-_!@# |+/*09"},
        {CodeType::Code128, code128Longest, OK, code128Longest},
        {CodeType::Code128, code128Longest + "a", CODE128_CONTENT, ""},
        {CodeType::Code128, "", CODE128_CONTENT, ""},
        {CodeType::Code128, "a.b", CODE128_CONTENT, ""},
        {CodeType::Code128, "caffè", CODE128_CONTENT, ""},
        {CodeType::EAN13, "400638133393", OK, "4006381333931"},
        {CodeType::EAN13, "4006381333930", OK, "4006381333931"}, // a wrong 13th digit is computed again
        {CodeType::EAN13, "40063813339", EAN13_DIGITS, ""},
        {CodeType::EAN13, "40063813339312", EAN13_DIGITS, ""},
        {CodeType::EAN13, "4006381a3393", EAN13_DIGITS, ""},
        {CodeType::EAN8, "9638507", OK, "96385074"},
        {CodeType::EAN8, "96385070", OK, "96385074"},
        {CodeType::EAN8, "963850", EAN8_DIGITS, ""},
        {CodeType::EAN8, "96385x7", EAN8_DIGITS, ""},
        {CodeType::None, "k7d2x9", NO_CODE_TYPE, ""},
    };
    for (const auto& [type, text, result, carried] : cases) {
        SCOPED_TRACE(std::string(CodeTypeName(type)) + " \"" + text + "\"");
        EXPECT_EQ(CheckCodeText(type, text), result);
        if (result != OK) {
            // Drawing applies the same rule as the check, so a refused text throws and no image
            // comes out, even if a caller skipped CheckCodeText.
            EXPECT_THROW(DrawCode(type, text, 256, 128), std::invalid_argument);
            continue;
        }
        EXPECT_EQ(EncodedText(type, text), carried);
        if (text.empty()) continue; // nothing for a reader to find
        // QR codes are square, so they get a square area; the linear types are drawn half as high
        // as wide.
        const Image drawn = DrawCode(type, text, 256, type == CodeType::QRCode ? 256 : 128);
        // The width asked for is a minimum. Eighty Code 128 characters take 11 modules each, 880
        // before start, check and stop, which cannot fit into 256 pixels.
        EXPECT_GE(drawn.Width(), 256);
        EXPECT_EQ(ReadBack(drawn, type), carried);
    }
}

TEST(EngineCodeEncoder, QrTextBeyondTheCodesCapacityIsNotDrawn) {
    // The check looks at the kind of text and not at its length. 8000 characters exceed the
    // largest QR code, which holds 2953 bytes, so a caller has to expect DrawCode to throw even
    // after an OK.
    EXPECT_EQ(CheckCodeText(CodeType::QRCode, std::string(8000, 'x')), EncodeResult::OK);
    EXPECT_THROW(DrawCode(CodeType::QRCode, std::string(8000, 'x'), 256, 256), std::invalid_argument);
}

// A photo of a printed code: the code turned by `degrees`, scaled, in a noisy scene.
Image PhotoOfCode(const Image& code, double degrees, double scale, int width, int height) {
    Image photo(width, height, 3);
    // The fixed seed repeats the same scene on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> shade(0, 255);
    std::uniform_int_distribution<int> jitter(-12, 12);
    // The background: blocks of random colour, changing every 6 pixels.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>((width / 6 + 1) * (height / 6 + 1) * 3));
    for (auto& value : blocks) value = static_cast<std::uint8_t>(shade(random));
    const double angle = degrees * std::acos(-1.0) / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* pixel = photo.Row(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            // The loop runs over the photo and looks up the source pixel for each target, so the
            // turned code has no holes. Distances are taken from the centre and divided by the
            // scale: at 0.7, 70 photo pixels are 100 code pixels.
            const double dx = (x - width / 2.0) / scale, dy = (y - height / 2.0) / scale;
            // Turns the offset back by the angle and moves it to the code's centre. For a 300
            // pixel code at 20 degrees, dx = 100 and dy = 0 give u = 243 and v = 115. The floor
            // matters at the edge: a bare cast would turn -0.5 into 0 and pull an outside pixel
            // into the code.
            const int u = static_cast<int>(std::floor(c * dx + s * dy + code.Width() / 2.0));
            const int v = static_cast<int>(std::floor(-s * dx + c * dy + code.Height() / 2.0));
            for (int channel = 0; channel < 3; ++channel) {
                int value;
                if (u >= 0 && v >= 0 && u < code.Width() && v < code.Height()) {
                    // One channel is enough to tell ink from paper, as the codes are drawn in
                    // black and white.
                    value = code.Row(v)[u * code.Channels()] == 0 ? 40 : 215; // ink and paper, not pure
                } else {
                    value = blocks[static_cast<std::size_t>(((y / 6) * (width / 6 + 1) + x / 6) * 3 + channel)];
                }
                // The jitter can leave the byte range, for example 250 + 12 = 262, which would
                // wrap to 6 without the clamp.
                pixel[channel] = static_cast<std::uint8_t>(std::clamp(value + jitter(random), 0, 255));
            }
        }
    }
    return photo;
}

TEST(EngineQrScanner, ReadsAPhotoOfACodeTurnedScaledDownOnABusyBackground) {
    const std::string text = "http://fotokey.tavolark.localhost/keepcard/ROSSI/K7D2X9";
    const Image code = DrawCode(CodeType::QRCode, text, 300, 300);
    const Image photo = PhotoOfCode(code, 20, 0.7, 800, 600);
    // Through a JPEG, as a camera would store it.
    const Image stored = DecodeImage(EncodeJpeg(photo, 85), 3);
    // The whole list is compared, so a second, false find in the noisy background would fail as
    // well as a missed code.
    EXPECT_EQ(DecodeQrCodes(stored), std::vector<std::string>{text});
    EXPECT_TRUE(DecodeQrCodes(PhotoOfCode(Image(10, 10, 4), 0, 1, 400, 300)).empty()); // no code: nothing
}

TEST(EngineNotification, HandlersUnsubscribedDuringANotificationAreNotCalledAndSubscriptionsMayOutliveIt) {
    std::vector<std::string> calls;
    // Declared ahead of the handlers because the first one captures it by reference, although it
    // is filled only after that handler is added.
    Subscription second;
    auto notification = std::make_unique<Notification<std::string>>();
    Subscription first = notification->Add([&](const std::string& text) {
        calls.push_back("first " + text);
        second.Reset();
    });
    second = notification->Add([&](const std::string& text) { calls.push_back("second " + text); });
    // The handler captures the very variable being initialised. That works because it does not run
    // before Raise, when the subscription has been stored.
    Subscription third = notification->Add([&](const std::string& text) {
        calls.push_back("third " + text);
        third.Reset(); // itself, while it runs
    });
    // In the first round the first handler drops the second before its turn, and the third drops
    // itself while running. The second round therefore reaches the first handler alone, which
    // resets the already empty second again without effect.
    notification->Raise("a");
    notification->Raise("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"first a", "third a", "first b"}));
    notification.reset();
    first.Reset(); // its notification is gone: nothing happens
}

// A screen with a scanner whose texts are recorded.
class Recorder : public Component {
public:
    std::vector<std::string> texts;
    // Makes the handler stop the scanner from inside its own notification, which is how a scanning
    // screen could end after one code.
    bool stopAfterFirst = false;

protected:
    // Looks up the scanner by the object name Camera on the current screen, so a layout with a
    // Recorder must also hold that object with a QrScanner.
    void Awake() override {
        auto* scanner = FrameLoop::Current().CurrentScreen()->Get("Camera").GetComponent<QrScanner>();
        _scanFinished = scanner->OnScanFinished.Add([this, scanner](const std::string& text) {
            texts.push_back(text);
            if (stopAfterFirst) scanner->Stop();
        });
    }

private:
    // Keeps the subscription for as long as the recorder exists; the handler uses this, so it must
    // not outlive the component.
    Subscription _scanFinished;
};

// The order of the members matters: the terminal is built from the loop, so the loop has to be
// constructed before it and is destroyed after it.
struct EngineCodeScreens : ::testing::Test {
    EngineTest::Installation install;
    FrameLoop loop;
    std::ostringstream out;
    Terminal terminal{loop};

    // Layouts name components by their registered name, so Recorder must be known before a test
    // loads one.
    void SetUp() override { ComponentRegistry::Add<Recorder>("Recorder"); }

    // Stores the layout as the screen Codes and makes it current at once. Pointers to objects or
    // components of the screen before it must not be used afterwards. A failed ASSERT leaves this
    // helper only, and the test goes on.
    void Load(const std::string& layout) {
        install.AddScreen("Codes", layout);
        ASSERT_TRUE(loop.LoadScreenNow("Codes"));
    }
    void WritePicture(const std::string& name, const Image& image) const {
        const std::vector<std::uint8_t> png = EncodePng(image);
        EngineTest::WriteFile(install.Data() / name, std::string(png.begin(), png.end()));
    }
    // Looks the component up anew on each call, so it follows a reloaded screen. It dereferences
    // the result and therefore needs a layout with a Controller that carries a Recorder.
    Recorder& TheRecorder() const { return *loop.CurrentScreen()->Get("Controller").GetComponent<Recorder>(); }
};

// The names Camera and Controller are the ones that Recorder and TheRecorder look up; renaming one
// here breaks them.
constexpr const char* SCANNER_LAYOUT = R"({"objects": [
    {"name": "Camera", "type": "rawimage", "components": [{"type": "QrScanner"}]},
    {"name": "Controller", "components": [{"type": "Recorder"}]}]})";

TEST_F(EngineCodeScreens, ScanAndCameraCommandsReachAWorkingScannerOnly) {
    Load(SCANNER_LAYOUT);
    WritePicture("two.png", [] {
        // Two codes side by side in one frame: one notification each.
        const Image first = DrawCode(CodeType::QRCode, "first", 200, 200);
        const Image second = DrawCode(CodeType::QRCode, "second", 200, 200);
        // Sized from the drawn images and not from the 200 asked for, as a drawn code may be
        // wider. Rows are copied as raw bytes, so the four channels have to match those of the
        // codes.
        Image frame(first.Width() + second.Width(), first.Height(), 4);
        for (int y = 0; y < frame.Height(); ++y) {
            std::copy_n(first.Row(y), first.RowBytes(), frame.Row(y));
            std::copy_n(second.Row(y), second.RowBytes(), frame.Row(y) + first.RowBytes());
        }
        return frame;
    }());
    WritePicture("blank.png", Image(64, 64, 3));
    terminal.Execute("scan Hello World", out);
    terminal.Execute("camera " + (install.Data() / "blank.png").string(), out);
    terminal.Execute("camera " + (install.Data() / "two.png").string(), out);
    std::vector<std::string> texts = TheRecorder().texts;
    // The order in which two codes of one frame are found is left open, so they are sorted. The
    // first text stays in place, since it must come before the pictures, and the blank picture
    // adds nothing.
    std::sort(texts.begin() + 1, texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello World", "first", "second"}));

    // A handler that stops the camera: the frame's other code and every later event go unread.
    TheRecorder().texts.clear();
    TheRecorder().stopAfterFirst = true;
    terminal.Execute("camera " + (install.Data() / "two.png").string(), out);
    terminal.Execute("scan later", out);
    EXPECT_EQ(TheRecorder().texts.size(), 1u);
    // Either of the two codes may have been the one read, so the match ends before the text.
    EXPECT_NE(loop.CurrentScreen()->Describe().find("[QrScanner: stopped, read "), std::string::npos);

    // What `show` prints of a read text: one line, cut where it is long.
    Load(SCANNER_LAYOUT);
    terminal.Execute("scan " + std::string(200, 'x'), out);
    // A pushed event waits for the next step, while the terminal commands above have had their
    // effect by the time Execute returns.
    Input::Push(DecodedTextEvent{"a\nb"});
    loop.Step();
    // The line break is replaced by a question mark in the description only; the handler receives
    // the text unchanged, as the next check shows.
    EXPECT_NE(loop.CurrentScreen()->Describe().find("[QrScanner: working, read \"a?b\"]"), std::string::npos);
    EXPECT_EQ(TheRecorder().texts, (std::vector<std::string>{std::string(200, 'x'), "a\nb"}));
    terminal.Execute("scan " + std::string(200, 'x'), out);
    // Of 200 characters the description keeps 120 and adds an ellipsis.
    EXPECT_NE(loop.CurrentScreen()->Describe().find("read \"" + std::string(120, 'x') + "…\"]"), std::string::npos);
}

// A live camera's picture of a code: decoded off the frame loop, the newest waiting picture next.
TEST_F(EngineCodeScreens, LiveCameraPicturesAreDecodedOffTheFrameLoopNewestFirst) {
    Load(SCANNER_LAYOUT);
    auto* scanner = loop.CurrentScreen()->Get("Camera").GetComponent<QrScanner>();
    // The picture is held by a shared pointer to a const image, so it stays alive and unchanged
    // while it is decoded outside the frame loop.
    const auto live = [](const std::string& text) {
        return CameraFrameEvent{"/dev/video0", std::make_shared<const Image>(DrawCode(CodeType::QRCode, text, 240, 240))};
    };
    // Frames go on (unpaced) until the scanner's decoding routine has ended, within a minute.
    const auto settle = [&] {
        // The deadline keeps a hanging decoder from blocking the whole run; the check after the
        // loop then reports it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (scanner->RunningRoutines() > 0 && std::chrono::steady_clock::now() < deadline) loop.Step();
        ASSERT_EQ(scanner->RunningRoutines(), 0u);
    };
    for (const char* text : {"a", "b", "c"}) {
        Input::Push(live(text));
        loop.Step();
        // Checked for the first picture alone, since by the later steps the decoding of "a" may
        // have finished.
        if (std::string(text) == "a") {
            EXPECT_TRUE(TheRecorder().texts.empty()) << "decoded in the frame it came";
        }
    }
    settle();
    // "b" waited while "a" was decoded, and "c" took its place if it came before "a" was done.
    std::vector<std::string> texts = TheRecorder().texts;
    // Depending on timing, "b" is either read in between or replaced while it waits. Removing the
    // middle of three texts lets both outcomes be compared with the same expectation.
    if (texts.size() == 3) texts.erase(texts.begin() + 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "c"})) << TheRecorder().texts.size() << " read";

    // Stopped, or made inactive, while a picture is decoded: its code is not taken.
    for (const bool stop : {false, true}) {
        TheRecorder().texts.clear();
        Input::Push(live("late"));
        loop.Step();
        if (stop) {
            scanner->Stop();
        } else {
            scanner->Object().SetActive(false);
        }
        settle();
        // Made active again and stepped once more, to show that the late result was dropped and
        // not merely held back until the object returned.
        scanner->Object().SetActive(true);
        loop.Step();
        EXPECT_TRUE(TheRecorder().texts.empty()) << (stop ? "stopped" : "inactive");
    }
}

TEST_F(EngineCodeScreens, WithoutTheCameraPermissionTheScannerAsksAndSeesNothingUnlessGranted) {
    // Set before the screen is loaded because the scanner asks when it starts. The two permissions
    // in this test differ in the second argument only: with true the text is read, with false it
    // is not.
    loop.Services().camera = std::make_unique<CameraPermission>(false, true);
    Load(SCANNER_LAYOUT); // Start asks; the answer holds from the next frame
    EXPECT_EQ(CameraPermission::Current().Requests(), 1);
    terminal.Execute("scan granted", out);
    EXPECT_EQ(TheRecorder().texts, std::vector<std::string>{"granted"});

    loop.Services().camera = std::make_unique<CameraPermission>(false, false);
    // The layout is already stored, so it is enough to load it again: a new scanner starts under
    // the new permission, with a new, empty recorder.
    ASSERT_TRUE(loop.LoadScreenNow("Codes"));
    // Scanned twice, so that the refusal is seen to last beyond the first frame after the request.
    terminal.Execute("scan refused", out);
    terminal.Execute("scan refused", out);
    EXPECT_TRUE(TheRecorder().texts.empty());
    EXPECT_NE(loop.CurrentScreen()->Describe().find("[QrScanner: no camera permission]"), std::string::npos);
}

TEST_F(EngineCodeScreens, PagerSwipesSnapToWholePagesWithinItsBounds) {
    Load(R"({"objects": [
        {"name": "Pager", "width": 1000, "components": [{"type": "SnappingPager", "settings": {"SnapSeconds": 0.2}}]},
        {"name": "A", "type": "panel"}, {"name": "B", "type": "panel"}, {"name": "C", "type": "panel"}]})");
    Screen& screen = *loop.CurrentScreen();
    auto& pager = *screen.Get("Pager").GetComponent<SnappingPager>();
    // Pages line up in the order they are added, one pager width apart: 0, 1000 and 2000.
    for (const char* name : {"A", "B", "C"}) pager.AddPage(screen.Get(name));
    auto positions = [&] {
        return std::vector<double>{screen.Get("A").Position.X, screen.Get("B").Position.X, screen.Get("C").Position.X};
    };
    EXPECT_EQ(positions(), (std::vector<double>{0, 1000, 2000}));
    struct Step {
        const char* command;
        std::string state;
        double offset; // of page A once snapped
    };
    const Step steps[] = {
        {"swipe right", "page 1 of 3", 0}, // nothing before the first page
        {"swipe left", "page 2 of 3", -1000},
        {"swipe left", "page 3 of 3", -2000},
        {"swipe left", "page 3 of 3", -2000}, // nothing after the last
        {"swipe right", "page 2 of 3", -1000},
    };
    // The steps build on each other, each starting from the page the last one left. The command
    // returns with the snap finished, so the positions can be compared exactly without running the
    // loop.
    for (const auto& [command, state, offset] : steps) {
        SCOPED_TRACE(command);
        terminal.Execute(command, out);
        EXPECT_EQ(pager.State(), state);
        EXPECT_FALSE(pager.IsSnapping());
        EXPECT_DOUBLE_EQ(positions()[0], offset);
    }
    // A short drag snaps back; a drag of a quarter page goes on.
    pager.Drag(-200);
    pager.Release();
    // CurrentPage counts from 0 while the text of State counts from 1, so this is "page 2 of 3".
    EXPECT_EQ(pager.CurrentPage(), 1);
    loop.Step(); // on its way back
    EXPECT_TRUE(pager.IsSnapping());
    // After one frame the row must have left -1200 without having reached -1000, which tells a
    // gradual snap from a jump.
    EXPECT_GT(positions()[0], -1200);
    EXPECT_LT(positions()[0], -1000);
    // Longer than the 0.2 s of SnapSeconds, so the snap is surely over.
    loop.RunFor(0.3);
    EXPECT_DOUBLE_EQ(positions()[0], -1000);
    // Exactly a quarter of 1000, so the limit itself already counts as a page change.
    pager.Drag(-250);
    pager.Release();
    EXPECT_EQ(pager.CurrentPage(), 2);
    EXPECT_THROW(terminal.Execute("swipe up", out), CommandError);
}

TEST_F(EngineCodeScreens, PagerFollowsPointerDragsAndTheWheelThenSnaps) {
    Load(R"({"objects": [
        {"name": "Pager", "x": 0, "y": 200, "width": 1000, "height": 800,
         "components": [{"type": "SnappingPager", "settings": {"SnapSeconds": 0.2}}]},
        {"name": "A", "type": "panel"}, {"name": "B", "type": "panel"}, {"name": "C", "type": "panel"}]})");
    Screen& screen = *loop.CurrentScreen();
    auto& pager = *screen.Get("Pager").GetComponent<SnappingPager>();
    for (const char* name : {"A", "B", "C"}) pager.AddPage(screen.Get(name));
    // Performs a whole drag in three events with a step after Down and Move, so the position can
    // be checked in mid-drag. From 800 to 500 the pointer passes 650 and the row must have moved
    // by -150.
    auto drag = [&](double fromX, double toX, double y) {
        const double before = screen.Get("A").Position.X;
        // The pager covers y from 200 up to 200 + 800 = 1000. A drag that begins outside must
        // leave the row where it is.
        const bool inside = y >= 200 && y < 1000;
        Input::Push(PointerEvent{PointerAction::Down, fromX, y});
        loop.Step();
        Input::Push(PointerEvent{PointerAction::Move, (fromX + toX) / 2, y});
        loop.Step();
        EXPECT_DOUBLE_EQ(screen.Get("A").Position.X, before + (inside ? (toX - fromX) / 2 : 0)) << "the row follows the finger";
        Input::Push(PointerEvent{PointerAction::Up, toX, y});
        loop.RunFor(0.3);
    };
    auto wheel = [&](double dx, double dy, double y) {
        Input::Push(PointerEvent{PointerAction::Scroll, 500, y, dx, dy});
        loop.RunFor(0.3);
    };
    struct Case {
        std::function<void()> gesture;
        int page;
    };
    // The cases run in order and each starts from the page before it; the last column is the page
    // after the gesture. The short drag covers 100 of 1000 and returns, the next covers 300 and
    // moves on. Inserting or reordering a case changes what the later ones expect.
    const Case cases[] = {
        {[&] { drag(800, 700, 500); }, 0},  // too short: back to where it was
        {[&] { drag(800, 500, 500); }, 1},  // a quarter page or more: the next
        {[&] { drag(200, 900, 500); }, 0},
        {[&] { drag(800, 100, 1100); }, 0}, // below the pager: not its drag
        {[&] { wheel(0, 120, 500); }, 1},   // down: the next page
        {[&] { wheel(120, 0, 500); }, 2},   // right: the next page
        {[&] { wheel(0, 120, 500); }, 2},   // none after the last
        {[&] { wheel(0, -120, 500); }, 1},
        {[&] { wheel(0, -120, 1100); }, 1}, // not over the pager
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].gesture();
        EXPECT_EQ(pager.CurrentPage(), cases[i].page) << "case " << i;
        EXPECT_FALSE(pager.IsSnapping()) << "case " << i;
        // Page A sits one pager width further left for each page passed, for example -2000 on page
        // 2.
        EXPECT_DOUBLE_EQ(screen.Get("A").Position.X, -1000.0 * cases[i].page) << "case " << i;
    }
}

TEST_F(EngineCodeScreens, PrefabCopiesRepeatNamesAndReferToTheirOwnObjects) {
    std::filesystem::create_directories(install.Install() / "screens" / "prefabs");
    // The button refers to Pager, which is not part of the prefab, so the name has to be resolved
    // on the screen that receives the copy.
    EngineTest::WriteFile(install.Install() / "screens" / "prefabs" / "Card.json", R"({"objects": [
        {"name": "Card", "type": "panel", "children": [
            {"name": "Code", "type": "rawimage",
             "components": [{"type": "CodeEncoder", "settings": {"CodeType": "QRCode", "Width": 64, "Height": 64}}]},
            {"name": "Press", "type": "button", "onClick": {"object": "Pager", "component": "SnappingPager", "operation": "SwipeLeft"}}]}]})");
    // Aztec is no known code type here. The bad setting sits in a child, so the failure comes from
    // inside the object tree and not from its top.
    EngineTest::WriteFile(install.Install() / "screens" / "prefabs" / "Broken.json", R"({"objects": [
        {"name": "Broken", "children": [{"name": "Code", "components": [{"type": "CodeEncoder", "settings": {"CodeType": "Aztec"}}]}]}]})");
    Load(R"({"objects": [{"name": "Pager", "components": [{"type": "SnappingPager"}]}]})");
    Screen& screen = *loop.CurrentScreen();
    auto& pager = *screen.Get("Pager").GetComponent<SnappingPager>();
    const auto prefab = install.Install() / "screens" / "prefabs";
    // Both copies come from one file and differ in the name of their top object; the names inside
    // repeat, so Code must be reached through a path such as Card2/Code.
    for (const char* name : {"Card1", "Card2"}) pager.AddPage(screen.Instantiate(prefab / "Card.json", name, &screen.Get("Pager")));
    // An ASSERT, because the lines below dereference what this path finds.
    ASSERT_NE(screen.FindPath("Card2/Code"), nullptr);
    EXPECT_NE(screen.FindPath("Card1/Code"), screen.FindPath("Card2/Code"));
    EXPECT_EQ(screen.FindPath("Pager/Card2/Press")->GetComponent<Button>()->OnClick.at(0).Target, &pager);

    // Each copy's encoder draws for its own image; save-image writes it by its path.
    auto* encoder = screen.FindPath("Card2/Code")->GetComponent<CodeEncoder>();
    // The encoder hands out its texture through the notification, and this handler puts it on
    // Card2's image. Card1 gets no handler and no Encode call, so it has nothing to save further
    // down.
    const Subscription drawn = encoder->OnEncodeFinished.Add(
        [&](const std::shared_ptr<const Texture>& texture) { screen.FindPath("Card2/Code")->GetComponent<RawImage>()->RawTexture = texture; });
    EXPECT_EQ(encoder->Encode("second card"), EncodeResult::OK);
    loop.Step();
    const auto file = install.Data() / "code.png";
    terminal.Execute("save-image Pager/Card2/Code " + file.string(), out);
    // Decoding the written file covers the path from the encoder through the raw image to the
    // saved picture.
    EXPECT_EQ(ReadBack(DecodeImage(ReadImageFile(file), 3), CodeType::QRCode), "second card");
    EXPECT_THROW(terminal.Execute("save-image Pager/Card1/Code " + file.string(), out), CommandError); // nothing drawn
    EXPECT_THROW(terminal.Execute("save-image Pager/Card1 " + file.string(), out), CommandError);    // not a raw image

    // A failed copy must leave no trace: the description before and after has to be identical, and
    // no object named Card3 may remain.
    const std::string before = screen.Describe();
    EXPECT_THROW(screen.Instantiate(prefab / "Broken.json", "Card3", &screen.Get("Pager")), LayoutError);
    EXPECT_EQ(screen.Describe(), before);
    EXPECT_EQ(screen.Find("Card3"), nullptr);
}

} // namespace
