/*
 * Plays small clips made on the spot and checks picture, state and sound at chosen engine times.
 * Each clip shows one plain colour per stretch, so the colour in the middle of the picture tells
 * which moment is shown. The decoder opens files on its own thread, so tests first run frames in
 * real time until the player is ready and then count exact frames from there. Sound is checked by
 * reading back a WAV file that a setting asks for. The remaining tests feed in damaged files and
 * work the full-screen player with taps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "ClipSupport.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/Sound.h"
#include "engine/VideoPlayer.h"

using namespace Engine;
using EngineTest::WriteFile;

namespace {

// The four colours lie far apart: the closest pair, green and blue, differs by 340 over the three
// channels. With the tolerance of 60 in Shows no picture can pass for two of them.
const Color RED{220, 30, 30};
const Color GREEN{30, 200, 40};
const Color BLUE{30, 40, 220};
const Color WHITE{240, 240, 240};

// Whether the picture's middle shows the colour, within what the encoder changes.
testing::AssertionResult Shows(const Image& picture, Color colour) {
    if (picture.Empty()) return testing::AssertionFailure() << "no picture";
    // The middle pixel: for 160x96 with three channels that is row 48, byte 240. The next line
    // reads three bytes there, so the picture must have at least three channels.
    const std::uint8_t* pixel = picture.Row(picture.Height() / 2) + (picture.Width() / 2) * picture.Channels();
    const int distance = std::abs(pixel[0] - colour.R) + std::abs(pixel[1] - colour.G) + std::abs(pixel[2] - colour.B);
    if (distance <= 60) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "shows " << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2])
                                       << " instead of " << int(colour.R) << "," << int(colour.G) << "," << int(colour.B);
}

struct VideoFixture : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;
    // Initialised from installation, which therefore has to be declared before it.
    std::filesystem::path clip = installation.Data() / "colours.mp4";

    void SetUp() override {
        Settings::Clear();
        installation.AddScreen("Empty", R"({"objects": []})");
        ASSERT_TRUE(loop.LoadScreenNow("Empty"));
    }
    void TearDown() override { Settings::Clear(); }

    VideoPlayer& MakePlayer(const std::filesystem::path& file, const std::string& name = "P") {
        auto& player = loop.CurrentScreen()->CreateObject(name).AddComponent<VideoPlayer>();
        // Switched off before a frame runs, so the player does nothing until a test tells it to.
        player.PlayOnAwake = false;
        player.SetUrl(file);
        return player;
    }
    // Prepares the player, running frames until it says it is (or a generous limit of real time,
    // as the decoder opens the file on its own thread).
    bool Prepared(VideoPlayer& player) {
        player.Prepare();
        return RunUntilInRealTime([&] { return player.IsPrepared(); });
    }
    // Runs frames until the condition holds and returns false after 30 s of real time. The
    // condition is checked first, so no frame runs if it holds already. Engine time moves on by a
    // number of frames that differs from run to run, which is why callers measure from loop.Time()
    // or from Play.
    bool RunUntilInRealTime(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.Step();
            // Gives the decoder's thread time to work; without the pause the frames would race
            // ahead of it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

using EngineVideo = VideoFixture;

TEST_F(EngineVideo, PictureAtEachEngineTimeIsTheColourOfThatTime) {
    EngineTest::WriteColourClip(clip, {RED, GREEN, BLUE, WHITE}, 0.5);
    VideoPlayer& player = MakePlayer(clip);
    ASSERT_TRUE(Prepared(player));
    EXPECT_EQ(player.Length(), 2.0);
    EXPECT_TRUE(Shows(player.Picture(), RED)) << "the first picture shows once prepared";
    player.Play();
    // The steps add up to 15, 45, 75 and 105 frames, or 0.25, 0.75, 1.25 and 1.75 s. Each is the
    // middle of a colour's half second, so one frame more or less would not change the colour.
    const struct {
        int frames; // 60 a second
        Color colour;
        const char* state;
    } steps[] = {
        {15, RED, "playing 0.25 / 2.00 s 160x96"},
        {30, GREEN, "playing 0.75 / 2.00 s 160x96"},
        {30, BLUE, "playing 1.25 / 2.00 s 160x96"},
        {30, WHITE, "playing 1.75 / 2.00 s 160x96"},
    };
    for (const auto& step : steps) {
        loop.Step(step.frames);
        EXPECT_TRUE(Shows(player.Picture(), step.colour)) << step.state;
        EXPECT_EQ(player.State(), step.state);
    }
    int ends = 0;
    player.AddEndHandler([&](VideoPlayer&) { ++ends; });
    // 105 + 16 = 121 frames, just over the two seconds of the clip, so the end falls into this
    // stretch.
    loop.Step(16);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.State(), "ended");
    EXPECT_TRUE(Shows(player.Picture(), WHITE)) << "the last picture stays";
    EXPECT_EQ(loop.CurrentScreen()->Describe(), "screen: Empty\nP object [VideoPlayer: ended]\n");
}

TEST_F(EngineVideo, LoopingStartsOverWithTheFirstPicture) {
    EngineTest::WriteColourClip(clip, {RED, GREEN}, 0.5);
    VideoPlayer& player = MakePlayer(clip);
    player.IsLooping = true;
    int ends = 0;
    player.AddEndHandler([&](VideoPlayer&) { ++ends; });
    ASSERT_TRUE(Prepared(player));
    player.Play();
    // A round is 15 + 30 + 15 = 60 frames, exactly the clip's one second: red at 0.25 s, green at
    // 0.75 s, and the end with its handler call at 1 s. A drift in the loop would add up over the
    // three rounds.
    for (int round = 1; round <= 3; ++round) {
        loop.Step(15);
        EXPECT_TRUE(Shows(player.Picture(), RED)) << "round " << round;
        loop.Step(30);
        EXPECT_TRUE(Shows(player.Picture(), GREEN)) << "round " << round;
        loop.Step(15);
        EXPECT_EQ(ends, round);
    }
    EXPECT_TRUE(player.IsPlaying());
    player.Pause();
    loop.Step(30);
    // The third round ended right at the start of the clip, and 30 frames of pause must not move
    // it from there.
    EXPECT_EQ(player.State(), "paused 0.00 / 1.00 s 160x96");
}

TEST_F(EngineVideo, SeekShowsThePictureOfThatTimeAndPlaysOnFromThere) {
    EngineTest::WriteColourClip(clip, {RED, GREEN, BLUE, WHITE}, 0.5);
    VideoPlayer& player = MakePlayer(clip);
    ASSERT_TRUE(Prepared(player));
    player.Seek(1.3);
    // No frame runs between Seek and this check: the picture for 1.3 s, in the blue stretch from
    // 1.0 to 1.5 s, is there when Seek returns.
    EXPECT_TRUE(Shows(player.Picture(), BLUE));
    EXPECT_EQ(player.State(), "paused 1.30 / 2.00 s 160x96");
    player.Play();
    // Half a second on from 1.3 s is 1.8 s, in the white stretch.
    loop.Step(30);
    EXPECT_TRUE(Shows(player.Picture(), WHITE));
    player.Seek(0.1);
    EXPECT_TRUE(Shows(player.Picture(), RED)) << "backwards too";
    player.Stop();
    EXPECT_EQ(player.State(), "prepared");
    EXPECT_TRUE(Shows(player.Picture(), RED));
}

// The samples of a 16-bit stereo WAV file (left channel), after checking its header.
std::vector<std::int16_t> LeftChannel(const std::filesystem::path& file) {
    const std::string bytes = EngineTest::ReadFile(file);
    // EXPECT is used here because ASSERT works only in functions that return nothing.
    EXPECT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // Reads four bytes with the lowest first: 80 BB 00 00 gives 48000. They go through unsigned
    // char because a plain char may be signed, and a byte such as 80 would then fill the upper
    // bits with ones.
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                          static_cast<unsigned char>(bytes[at + 2]) << 16 |
                                          static_cast<unsigned char>(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(40), bytes.size() - 44) << "the header counts every sample written";
    std::vector<std::int16_t> left;
    // One step is four bytes, two for the left and two for the right sample. The condition leaves
    // out an incomplete group at the end.
    for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        left.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    return left;
}

struct Loudness {
    double rms = 0;
    double frequency = 0; // from the crossings of zero
};

// Returns loudness and pitch of the stretch between two times in seconds, at 48000 samples a
// second. The end is cut to what exists, but the frequency is divided by the full length asked
// for, so a stretch should lie within the recording.
Loudness Measure(const std::vector<std::int16_t>& samples, double from, double to) {
    const auto first = static_cast<std::size_t>(from * 48000);
    const auto last = std::min(samples.size(), static_cast<std::size_t>(to * 48000));
    Loudness loudness;
    // A stretch past the end measures as silence. The caller therefore checks the length of the
    // recording first, or a missing part would pass as a pause.
    if (last <= first) return loudness;
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = first; i < last; ++i) {
        sum += double(samples[i]) * samples[i];
        if (i > first && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    loudness.rms = std::sqrt(sum / double(last - first));
    // A tone crosses zero twice in each period: 1000 Hz over 0.8 s gives about 1600 crossings, and
    // 1600 / 2 / 0.8 is 1000.
    loudness.frequency = crossings / 2.0 / (to - from);
    return loudness;
}

TEST_F(EngineVideo, SoundIsHeardWhilePlayingAndSilentWhilePaused) {
    const auto wav = installation.Data() / "out.wav";
    // Set before the clip plays; without this setting no file is written, as the next test shows.
    Settings::SetText("AudioOutputFile", wav.string());
    EngineTest::WriteColourClip(clip, {RED, GREEN, BLUE, WHITE}, 1.0, 1000);
    ScreenObject& object = loop.CurrentScreen()->CreateObject("Trailer");
    auto& sound = object.AddComponent<AudioSource>();
    VideoPlayer& player = MakePlayer(clip, "Video");
    player.SetAudioOutput(&sound);
    ASSERT_TRUE(Prepared(player));
    // Preparing has already used up some frames, and the recording covers those too, so the spans
    // are counted from here.
    const double start = loop.Time();
    player.Play();
    loop.RunFor(1.0);   // heard
    sound.Pause();
    loop.RunFor(0.5);   // the player plays on, the output is silent
    sound.Play();
    loop.RunFor(0.5);   // heard again
    player.Pause();
    loop.RunFor(0.5);   // nothing plays
    loop.Step();        // the last frame's sound is handed on at the start of the next

    const auto samples = LeftChannel(wav);
    ASSERT_GE(samples.size(), static_cast<std::size_t>((start + 2.5) * 48000));
    // The sound changes at 1.0, 1.5 and 2.0 s. Each span keeps 0.1 s away from those moments, so a
    // frame's delay in handing on the sound does no harm.
    const struct {
        double from, to;
        bool heard;
    } spans[] = {{0.1, 0.9, true}, {1.1, 1.4, false}, {1.6, 1.9, true}, {2.1, 2.4, false}};
    for (const auto& span : spans) {
        const Loudness loudness = Measure(samples, start + span.from, start + span.to);
        if (span.heard) {
            EXPECT_GT(loudness.rms, 1000) << span.from;
            EXPECT_NEAR(loudness.frequency, 1000, 30) << span.from;
        } else {
            // Exactly zero, so a pause has to write true silence and not just a very quiet rest.
            EXPECT_EQ(loudness.rms, 0) << span.from;
        }
    }
}

TEST_F(EngineVideo, NothingIsWrittenWithoutTheSetting) {
    EngineTest::WriteColourClip(clip, {RED}, 0.5, 440);
    auto& sound = loop.CurrentScreen()->CreateObject("S").AddComponent<AudioSource>();
    VideoPlayer& player = MakePlayer(clip);
    player.SetAudioOutput(&sound);
    ASSERT_TRUE(Prepared(player));
    player.Play();
    loop.RunFor(0.5);
    for (const auto& entry : std::filesystem::directory_iterator(installation.Data())) {
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
    }
}

// A copy of the bytes with the first `from` after `after` replaced by `to`.
std::string Replaced(std::string bytes, const std::string& after, const std::string& from, const std::string& to) {
    // The search for "from" starts where "after" was found. If "after" is missing, the start is
    // npos, the search finds nothing and the check below reports it.
    const auto at = bytes.find(from, bytes.find(after));
    EXPECT_NE(at, std::string::npos) << from;
    // Guarded because replace throws for a position past the end. A replacement of the same length
    // leaves the sizes and offsets recorded inside the file correct.
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

TEST_F(EngineVideo, BadMediaIsNeverPreparedAndSaysWhy) {
    EngineTest::WriteColourClip(clip, {RED, GREEN}, 0.5);
    const std::string good = EngineTest::ReadFile(clip);
    const auto folder = installation.Data();
    const auto ffmpeg = [&](const std::string& arguments, const std::string& name) {
        // Needs the ffmpeg program on the search path. The quotes keep a path with blanks together
        // in the shell.
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " '" +
                                    (folder / name).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    ffmpeg("-f lavfi -i sine=d=0.5 -c:a aac", "sound.mp4");
    // 8194 is just above the limit of 8192 a side, and even, as this pixel format needs.
    ffmpeg("-f lavfi -i color=c=red:s=8194x16:d=0.2 -c:v libx264 -pix_fmt yuv420p", "wide.mp4");
    // The blank after \xE0 matters: a hex escape takes in all hex digits that follow, so an "a"
    // straight after it would become part of the number.
    WriteFile(folder / "photo.mp4", "\xFF\xD8\xFF\xE0 a JPEG really");
    WriteFile(folder / "empty.mp4", "");
    WriteFile(folder / "cut.mp4", good.substr(0, 200));
    WriteFile(folder / "truncated.mp4", good.substr(0, good.size() / 2));
    // "avc1" can also stand in the list of brands at the front of the file. Starting from "stsd"
    // changes the entry that names the codec.
    WriteFile(folder / "codec.mp4", Replaced(good, "stsd", "avc1", "zzzz"));
    std::string corrupt = good;
    const auto media = corrupt.find("mdat") + 4;
    // Everything up to the media data stays as it was, so the file still opens and the failure
    // comes from decoding. The filling is the same in each run.
    for (std::size_t i = media; i < corrupt.size(); ++i) corrupt[i] = static_cast<char>(i * 7919 % 251);
    WriteFile(folder / "corrupt.mp4", corrupt);

    const struct {
        const char* file;
        std::string reason;
    } cases[] = {
        {"gone.mp4", "no such file"},
        {"photo.mp4", "not a video file (no picture size)"},
        {"empty.mp4", "not a video file (Invalid data found when processing input)"},
        {"cut.mp4", "truncated or corrupt (no picture or sound in it)"},
        {"truncated.mp4", "truncated (the file ends at " + std::to_string(good.size() / 2) + " of " +
                              std::to_string(good.size()) + " bytes)"},
        {"corrupt.mp4", "no picture could be decoded (truncated or corrupt)"},
        {"codec.mp4", "unsupported codec none"},
        {"wide.mp4", "picture of 8194x16 is larger than 8192 pixels a side"},
        {"sound.mp4", "no video stream"},
    };
    for (const auto& c : cases) {
        // The player's object is named after the file, so the log line shows which case it belongs
        // to.
        VideoPlayer& player = MakePlayer(folder / c.file, c.file);
        bool prepared = false;
        player.AddPreparedHandler([&](VideoPlayer&) { prepared = true; });
        LogCapture log;
        // Play without Prepare: it starts the preparing by itself, and that must fail with a
        // message.
        player.Play();
        RunUntilInRealTime([&] { return !log.Messages(LogLevel::Error).empty(); });
        // Ten more frames give a late success or a repeated message the chance to show up before
        // the checks.
        loop.Step(10);
        EXPECT_FALSE(prepared) << c.file;
        EXPECT_FALSE(player.IsPlaying()) << c.file;
        EXPECT_EQ(player.State(), "not prepared") << c.file;
        EXPECT_EQ(log.Messages(LogLevel::Error),
                  (std::vector<std::string>{"VideoPlayer of \"" + std::string(c.file) + "\" cannot prepare " +
                                            (folder / c.file).string() + ": " + c.reason}));
    }
}

TEST_F(EngineVideo, FullScreenPlayerPlaysAVideoAndSaysWhyNot) {
    EngineTest::WriteColourClip(clip, {RED}, 1.5);
    WriteFile(installation.Data() / "photo.mp4", "\xFF\xD8\xFF\xE0 a JPEG really");
    const std::string folder = installation.Data().string();
    struct Case {
        std::string address;
        bool played;
        LogEntry line;
    };
    const Case cases[] = {
        {"file://" + folder + "/colours.mp4", true,
         {LogLevel::Info, "Full-screen player: playing " + folder +
                              "/colours.mp4 (1.50 s), black background, full controls, aspect fit"}},
        {folder + "/gone.mp4", false, {LogLevel::Error, "Full-screen player cannot play " + folder + "/gone.mp4: no such file"}},
        {"file://" + folder + "/photo.mp4", false,
         {LogLevel::Error, "Full-screen player cannot play " + folder +
                               "/photo.mp4: not a video file (no picture size)"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // No frame has run when the answer is there, so whether the file can be played is decided
        // within the call itself.
        EXPECT_EQ(PlayFullScreenMovie(c.address), c.played) << c.address;
        EXPECT_EQ(log.Entries(), std::vector<LogEntry>{c.line});
    }
}

TEST_F(EngineVideo, FullScreenPlayerShowsThePictureSeeksPausesAndGoesWhenDone) {
    EngineTest::WriteColourClip(clip, {RED, GREEN, BLUE, WHITE}, 0.5);
    ASSERT_TRUE(PlayFullScreenMovie("file://" + clip.string()));
    Screen& screen = *loop.CurrentScreen();
    ScreenObject* object = screen.Find("FullScreenPlayer").Get();
    ASSERT_NE(object, nullptr);
    auto* player = object->GetComponent<VideoPlayer>();
    auto* controls = object->GetComponent<FullScreenPlayerControls>();
    // The call has already succeeded, but playing starts only some frames later, once the decoder
    // is ready.
    ASSERT_TRUE(RunUntilInRealTime([&] { return player->IsPlaying(); }));
    const Rect whole{0, 0, object->Width, object->Height};
    // A release alone counts as a tap. It waits in the input queue until the frame that follows.
    const auto tap = [&](double x, double y) {
        Input::Push(PointerEvent{PointerAction::Up, x, y});
        loop.Step();
    };
    // A tap on the time bar three quarters along: the picture of 1.5 s.
    const Rect bar = FullScreenPlayerControls::TimeBar(whole);
    tap(bar.X + bar.Width * 0.75, bar.Y + bar.Height / 2);
    // 0.75 of two seconds is 1.5 s. The tolerance leaves room for the frame that has played since
    // the tap.
    EXPECT_NEAR(player->Position(), 1.5, 0.05);
    EXPECT_TRUE(Shows(player->Picture(), WHITE));
    constexpr double SCALE = 0.25;
    const Image shot = Screenshot(screen, SCALE);
    // Byte offset with three bytes a pixel, so this is the pixel a quarter of the width in, 60
    // rows above the middle. White adds up to 720 there; the black background and the other three
    // colours stay far below 600.
    const std::uint8_t* middle = shot.Row(shot.Height() / 2 - 60) + (shot.Width() / 4) * 3;
    EXPECT_GT(middle[0] + middle[1] + middle[2], 600) << "the picture fills the screen's width";
    // Elsewhere: pause and play.
    tap(whole.Width / 2, whole.Height / 4);
    EXPECT_FALSE(player->IsPlaying());
    // Only the start is compared, as the rest of the state carries the time.
    EXPECT_EQ(controls->State().substr(0, 6), "paused");
    tap(whole.Width / 2, whole.Height / 4);
    EXPECT_TRUE(player->IsPlaying());
    const Rect done = FullScreenPlayerControls::DoneButton(whole);
    tap(done.X + 10, done.Y + 10);
    // One frame more than the tap itself, so that the removal is complete when the object is
    // looked for.
    loop.Step();
    EXPECT_FALSE(screen.Find("FullScreenPlayer")) << "Done closes it";

    // Played to its end, it goes by itself.
    ASSERT_TRUE(PlayFullScreenMovie(clip.string()));
    // Nobody touches this one: reaching the clip's end has to remove the object within the time
    // limit.
    ASSERT_TRUE(RunUntilInRealTime([&] { return !screen.Find("FullScreenPlayer"); }));
    EXPECT_GE(loop.Time(), 2.0);
}

TEST_F(EngineVideo, MadeByCodeItWaitsToBeToldAndSendsItsSoundToAnOutput) {
    EngineTest::WriteColourClip(clip, {RED}, 1.0);
    ScreenObject& object = loop.CurrentScreen()->CreateObject("Trailer");
    auto& sound = object.AddComponent<AudioSource>();
    sound.PlayOnAwake = false;
    auto& player = object.AddComponent<VideoPlayer>();
    player.PlayOnAwake = false;
    player.SetUrl(clip);
    player.SetAudioOutput(&sound);
    // Frames run so that an unwanted start would have had its chance; both components must still
    // be waiting afterwards.
    loop.Step(3);
    EXPECT_EQ(player.State(), "not prepared");
    EXPECT_EQ(sound.State(), "paused");
    EXPECT_EQ(player.AudioOutput(), &sound);
}

} // namespace
