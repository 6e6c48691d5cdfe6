/*
 * Runs the built tavolark program as a separate process and compares its exit code, output and
 * error text with what a user would see. The fixture gives a test its own copy of the installation
 * folder and a data folder beside it; Run writes a script file, starts the program on both and
 * returns what came out. Runs within one test share the data folder, so the database and
 * preferences one run leaves decide what the next one shows. Tests that need another command line,
 * terminal input or a window build the command themselves with RunCommand.
 */
#include "AppTestSupport.h"
#include "support/Command.h"

#include <string>

#include "engine/CodeEncoder.h"
#include "engine/Files.h"
#include "engine/Image.h"
#include "storage/DB.h"

using namespace AppTest;

namespace {

// A virtual display for a window test. One at a time: xvfb-run -a picks its display number by
// looking for a free one, which two starting together can both pick. Without a session bus the
// window's system libraries would start one by forking the (threaded, sanitized) program, and the
// child can hang before it execs: the bus address names none, so none is started.
const std::string XVFB_RUN =
    "flock /tmp/tavolark-xvfb-tests.lock env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent timeout 90 xvfb-run -a";

using TestSupport::CommandResult;
using TestSupport::Quoted;
using TestSupport::RunCommand;
using TestSupport::StandardError;

const std::string TAVOLARK = std::string(TAVOLARK_BINARY_DIR) + "/programs/tavolark/tavolark";

// Runs the tavolark program with these arguments on a copy of the built installation folder.
class AppProgram : public ::testing::Test {
protected:
    // Declared before install and data because members are initialised in declaration order and
    // both paths are derived from root. GoogleTest creates a new fixture object for each test, so
    // a test does not see the folders another one has written to.
    TempFolder root;
    std::filesystem::path install = root.Path() / "install";
    // Only the path is set here; the folder does not exist until the program or the test creates
    // it. That makes a test's first run a first start, with the welcome panel and no passes or
    // photos.
    std::filesystem::path data = root.Path() / "data";

    // Copies the assets instead of pointing the program at them, since some tests rewrite
    // settings.json or the screen files. The recursive option brings the subfolders, such as
    // screens, along.
    void SetUp() override {
        std::filesystem::copy(std::filesystem::path(TAVOLARK_BINARY_DIR) / "assets", install,
                              std::filesystem::copy_options::recursive);
    }

    // Writes the script to script.txt, replacing the one of an earlier Run, and returns when the
    // program has ended. A failing exit code is returned, not asserted, so callers can test
    // failures too. Output and errors are kept apart because several tests compare one of them as
    // a whole. An empty extra leaves out --fast and gives the paced loop.
    CommandResult Run(const std::string& script, const std::string& extra = "--fast") {
        WriteFile(root.Path() / "script.txt", script);
        return RunCommand(TAVOLARK + " --install " + Quoted(install.string()) + " --data " + Quoted(data.string()) +
                              " run " + extra + " --script " + Quoted((root.Path() / "script.txt").string()),
                          {.errors = StandardError::Separate});
    }
};

// What `show` prints for Home with the English texts and an empty database, up to the end of the
// Menu panel. The objects after it differ from case to case, so tests append PanelInfo, QuitPanel
// or nothing, and then the Controller line. A label changed on Home has to be changed here too.
const char* HOME_SHOWN =
    "screen: Home\n"
    "Home panel\n"
    "  Title label \"Tavolark\"\n"
    "  Summary label \"Scan the QR code of your keepcard to start\"\n"
    "  ScanButton button \"Scan a QR code\"\n"
    "  GalleryButton button \"My photos\"\n"
    "  MenuButton button \"Menu\"\n"
    "Menu panel [Animator: MoveOut]\n"
    "  MenuClose button \"Close menu\"\n"
    "  ShowHelp button \"Help\"\n"
    "  ShowInstructions button \"How it works\"\n"
    "  ShowTerms button \"Terms of use\"\n"
    "  Website button \"Our parks\"\n"
    "  MenuStorage label \"Storage used: 0 B\"\n";

// Two runs on one data folder: the first is a first start, the second finds what the first one
// stored. The whole output is compared, so an extra line or a changed order fails as well.
TEST_F(AppProgram, ScriptRunsTheStartUpRoadToHome) {
    // Script lines come back in the output with a leading "> ", which is why the expected text
    // repeats them between the results. The tap prints nothing of its own; prefs then shows that
    // closing the welcome panel was stored as InfoPanel = 1.
    const CommandResult result = Run("until Home 10\nshow\ntap CloseInfo\nprefs\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output,
              std::string("> until Home 10\n> show\n") + HOME_SHOWN +
                  "PanelInfo panel\n"
                  "  InfoText label \"Welcome! Scan the QR code of your keepcard to collect your photos.\"\n"
                  "  CloseInfo button \"Got it\"\n"
                  "Controller object\n"
                  "> tap CloseInfo\n> prefs\nInfoPanel = 1\n");
    // The run has created the data folder and its database. Tests that insert rows rely on this by
    // doing one run first.
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Data.db"));

    // With InfoPanel stored, PanelInfo is missing from the first show. The back key opens
    // QuitPanel instead of leaving at once. Confirming ends the program with exit code 0 before
    // the script is through: the last show is neither echoed nor run, so the expected output stops
    // at the tap.
    const CommandResult second = Run("until Home 10\nshow\nkey back\nshow\ntap ConfirmQuit\nshow\n");
    EXPECT_EQ(second.exitCode, 0) << second.errors;
    EXPECT_EQ(second.output, std::string("> until Home 10\n> show\n") + HOME_SHOWN + "Controller object\n" +
                                 "> key back\n> show\n" + HOME_SHOWN +
                                 "QuitPanel panel\n"
                                 "  QuitText label \"Do you want to quit?\"\n"
                                 "  ConfirmQuit button \"Quit\"\n"
                                 "  CancelQuit button \"Cancel\"\n"
                                 "Controller object\n"
                                 "> tap ConfirmQuit\n");
}

// Looks for the same Italian lines after each of two language values. The runs share a data
// folder, but neither taps CloseInfo, so the welcome panel and its button are still there the
// second time.
TEST_F(AppProgram, HomeSpeaksItalianWithThatLanguageOrWithNoneOnAnItalianDevice) {
    const std::string shipped = ReadFile(install / "settings.json");
    // Guards the replace below: if the shipped entry changed, find would return npos and
    // std::string::replace would throw out_of_range instead of giving a readable failure.
    ASSERT_NE(shipped.find("\"Language\": \"en\""), std::string::npos);
    for (const char* language : {"\"Language\": \"it\"", "\"Language\": \"\""}) {
        std::string settings = shipped;
        // 16 is the length of the English entry with its quotes, colon and space: 10 + 2 + 4. Each
        // round starts from the shipped text again, because after one replacement that entry is no
        // longer there to find.
        settings.replace(settings.find("\"Language\": \"en\""), 16, language);
        WriteFile(install / "settings.json", settings);
        const CommandResult result = Run("until Home 10\nshow\n");
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        for (const char* line : {"  Summary label \"Scansiona il codice QR della tua keepcard per iniziare\"\n",
                                 "  ScanButton button \"Scansiona un codice QR\"\n", "  GalleryButton button \"Le mie foto\"\n",
                                 "  MenuStorage label \"Spazio occupato: 0 B\"\n", "  CloseInfo button \"Ho capito\"\n"}) {
            EXPECT_NE(result.output.find(line), std::string::npos) << language << ": " << line << result.output;
        }
        EXPECT_EQ(result.errors.find("[warning]"), std::string::npos) << result.errors;
    }
}

// Home's counters are counted while the intro plays: right when a script reads them on arrival.
TEST_F(AppProgram, HomeShowsTheCountsOfALargeGalleryOnArrival) {
    // Needed for its side effect: it creates Data.db with the Keepcard and Gallery tables that the
    // inserts below use.
    ASSERT_EQ(Run("until Home 10\n").exitCode, 0);
    {
        Corvane::Tabula::Data::DB db((data / "Data.db").string(), std::nullopt);
        db.Open();
        db.ExecuteNonQuery("INSERT INTO Keepcard (customer, code) VALUES ('anna', 'k1'), ('bruno', 'k2')");
        // One recursive statement makes the 30,000 rows without 30,000 separate inserts. The
        // comparison i % 10 = 0 is stored in Deleted as 0 or 1: G10, G20 and so on up to G30000
        // are marked, 3,000 in all, and 27,000 remain for the summary to count.
        db.ExecuteNonQuery("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                           "INSERT INTO Gallery (Code, Deleted) SELECT 'G' || i, i % 10 = 0 FROM n");
        // Ends this connection before the program opens the same file.
        db.Close();
    }
    const CommandResult result = Run("until Home 30\nshow\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.output.find("  Summary label \"2 passes \u00b7 27000 photos\"\n"), std::string::npos) << result.output;
}

// The gallery's storage line is measured beside its first frames (a look at each video's file:
// here 30,000 that are not there); `until Gallery` waits for it, so a script reads it right on
// arrival, and a change made after it is shown at once.
TEST_F(AppProgram, GalleryShowsTheStorageOfALargeGalleryOnArrival) {
    ASSERT_EQ(Run("until Home 10\n").exitCode, 0);
    {
        Corvane::Tabula::Data::DB db((data / "Data.db").string(), std::nullopt);
        db.Open();
        db.ExecuteNonQuery("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                           "INSERT INTO Gallery (Code, Deleted) SELECT 'G' || i || '.mp4', 0 FROM n");
        // V2 starts out deleted so that it is listed under Recently deleted, where its id can be
        // read and its bytes freed with delete-now.
        db.ExecuteNonQuery("INSERT INTO Gallery (Code, Deleted) VALUES ('V1.mp4', 0), ('V2.mp4', 1)");
        db.Close();
    }
    WriteFile(data / "Images" / "V1.mp4", std::string(3000, 'v'));
    WriteFile(data / "Images" / "V2.mp4", std::string(4000, 'w'));
    const CommandResult result =
        Run("until Home 30\ntap CloseInfo\ntap GalleryButton\nuntil Gallery 30\nshow\ntrash\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // A deleted video still takes up space until it is removed for good, so V1's 3,000 bytes and
    // V2's 4,000 add up to 7 KB. The rows without a file add nothing.
    EXPECT_NE(result.output.find("  GalleryStorage label \"Storage used: 7 KB\"\n"), std::string::npos) << result.output;

    // Cuts the listing at its first entry. The marker is 22 characters long: 19 for the words, a
    // line break and two spaces. The id then runs up to the next space, which is where the command
    // below ends it.
    const std::string id = result.output.substr(result.output.find("in Recently deleted\n  ") + 22);
    // No CloseInfo this time: the earlier run stored that the panel was closed, and tapping an
    // object that is not on the screen is an error. After delete-now V1's 3,000 bytes are left.
    const CommandResult deleted = Run("until Home 30\ntap GalleryButton\nuntil Gallery 30\ndelete-now " +
                                      id.substr(0, id.find(' ')) + "\nshow\n");
    EXPECT_EQ(deleted.exitCode, 0) << deleted.errors;
    EXPECT_NE(deleted.output.find("  GalleryStorage label \"Storage used: 3 KB\"\n"), std::string::npos) << deleted.output;
}

TEST_F(AppProgram, FailedCommandIsAClearErrorAndANonZeroExit) {
    const CommandResult result = Run("show\ntap GalleryButton\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "error (line 2): No object \"GalleryButton\" on the screen \"Start\"\n");

    const CommandResult timedOut = Run("until Home 1\n");
    EXPECT_EQ(timedOut.exitCode, 1);
    EXPECT_EQ(timedOut.errors,
              "error (line 1): the screen \"Home\" did not come within 1 seconds (the screen is \"Start\")\n");
}

// Without --script the lines come from standard input. A failing line is reported without a line
// number and the next ones still run, so the exit code is 0 although the first tap failed.
// HOME_SHOWN is expected once, since the show after quit is not reached.
TEST_F(AppProgram, LinesFromTheTerminalRunAsTheyComeAndAFailureEndsNothing) {
    const std::string run = TAVOLARK + " --install " + Quoted(install.string()) + " --data " + Quoted(data.string()) + " run";
    const CommandResult result = RunCommand(run + " --fast", {.input = "tap Nowhere\nuntil Home 10\nshow\nquit\nshow\n",
                                                              .errors = StandardError::Separate});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, HOME_SHOWN + std::string("PanelInfo panel\n"
                                                      "  InfoText label \"Welcome! Scan the QR code of your keepcard to collect your photos.\"\n"
                                                      "  CloseInfo button \"Got it\"\n"
                                                      "Controller object\n"))
        << "no prompt for lines that are not typed, nothing after quit";
    EXPECT_NE(result.errors.find("error: No object \"Nowhere\" on the screen \"Start\"\n"), std::string::npos) << result.errors;
}

TEST_F(AppProgram, TheWindowReadsTheTerminalToo) {
    const std::string session = TAVOLARK + " --install " + Quoted(install.string()) + " --data " + Quoted(data.string()) +
                                " run --window --fast";
    // The quit at the end of the input closes the window; without it the program would have no
    // order to stop. The ASSERT that follows prints both streams, which is where a display that
    // failed to start shows up.
    const CommandResult result = RunCommand(XVFB_RUN + " -s '-screen 0 1280x1024x24' " + session,
                                            {.input = "until Home 30\ntap CloseInfo\nshow\nquit\n",
                                             .errors = StandardError::Separate});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(result.output, HOME_SHOWN + std::string("Controller object\n"));
}

TEST_F(AppProgram, PacedRunFollowsRealTime) {
    // Not a timing check: only that the paced loop runs the same road.
    const CommandResult result = Run("until Home 10\n", "");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

// Looks for one known info line under three set-ups: neither switch, the command-line flag, and
// the setting. A fourth run gives the setting a value of the wrong type.
TEST_F(AppProgram, DebugLinesComeWithTheSettingOrTheDebugFlagOnly) {
    const std::string line = "[info] PersistentDataPath: " + data.string() + "/Images/";
    const CommandResult quiet = Run("until Home 10\n");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.errors;
    EXPECT_EQ(quiet.errors.find(line), std::string::npos) << quiet.errors;

    // --debug belongs to the program and stands before run, where Run has no place for it, so the
    // command is built by hand. It reuses the script.txt that the Run above has just written.
    const CommandResult flagged = RunCommand(TAVOLARK + " --debug --install " + Quoted(install.string()) +
                                                 " --data " + Quoted(data.string()) + " run --fast --script " +
                                                 Quoted((root.Path() / "script.txt").string()),
                                             {.errors = StandardError::Separate});
    EXPECT_EQ(flagged.exitCode, 0) << flagged.errors;
    EXPECT_NE(flagged.errors.find(line), std::string::npos) << flagged.errors;

    std::string settings = ReadFile(install / "settings.json");
    // Inserting right after the opening brace puts IsDebug first in the file. The replace further
    // down relies on that: the first true it finds is then this one.
    settings.insert(settings.find('{') + 1, "\n  \"IsDebug\": true,");
    WriteFile(install / "settings.json", settings);
    const CommandResult set = Run("until Home 10\n");
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    EXPECT_NE(set.errors.find(line), std::string::npos) << set.errors;

    settings.replace(settings.find("true"), 4, "\"yes\"");
    WriteFile(install / "settings.json", settings);
    // A wrong type stops the program with exit code 1 instead of counting as off, and the message
    // repeats the value as it stands in the file, quotes included.
    const CommandResult wrong = Run("until Home 10\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.errors, "tavolark: The setting IsDebug is not true or false: \"yes\"\n");
}

// Three routes by two ways in, a scanned text and a camera picture, make six runs. The same
// picture file is rewritten for each route.
TEST_F(AppProgram, EveryRouteReachesItsScreenFromScanAndFromTheCamera) {
    // The loading screens as stand-ins that show their name.
    for (const char* screen : {"LoadFoto", "LoadVideo", "LoadPhotowall"}) {
        WriteFile(install / "screens" / (std::string(screen) + ".json"),
                  std::string(R"({"objects": [{"name": "Title", "type": "label", "text": ")") + screen + "\"}]}");
    }
    const std::pair<std::string, std::string> routes[] = {
        {"http://qr.tavolark.localhost/F9A3B7C1", "LoadFoto"},
        {"http://qr.tavolark.localhost/1/ParcoNord/20260614/V123/", "LoadVideo"},
        {"http://photowall.tavolark.localhost/?photowallcode=PW2026MAIN01", "LoadPhotowall"},
    };
    const auto picture = root.Path() / "code.png";
    for (const auto& [text, screen] : routes) {
        WriteFile(picture, Engine::EncodePng(Engine::DrawCode(Engine::CodeType::QRCode, text, 300, 300)));
        for (const std::string& input : {"scan " + text, "camera " + picture.string()}) {
            // until allows the screen 1 second, so a text that leads nowhere already fails through
            // the exit code. The show then proves that the file written above was the one loaded.
            const CommandResult result = Run("until Home 10\ntap ScanButton\nwait 2\n" + input + "\nuntil " +
                                             screen + " 1\nshow\n");
            EXPECT_EQ(result.exitCode, 0) << input << "\n" << result.errors;
            EXPECT_NE(result.output.find("screen: " + screen + "\nTitle label \"" + screen + "\"\n"), std::string::npos)
                << result.output;
        }
    }
}

// A second process on the same data folder would write over the first one's downloads.
TEST_F(AppProgram, ASecondProcessOnTheDataFolderExitsWithAClearMessage) {
    // The program has not run yet, so the folder has to be made before it can be locked.
    std::filesystem::create_directories(data);
    {
        // Held until the end of this block. Meanwhile the program leaves with exit code 3 and
        // prints no output, not even the echo of the first script line. The run after the block
        // shows that releasing the lock is enough to use the folder again.
        const Engine::FolderLock held(data);
        const CommandResult refused = Run("until Home 10\n");
        EXPECT_EQ(refused.exitCode, 3);
        EXPECT_EQ(refused.output, "");
        EXPECT_NE(refused.errors.find("tavolark: the data folder " + data.string() + " is in use by another process"),
                  std::string::npos)
            << refused.errors;
    }
    const CommandResult alone = Run("until Home 10\n");
    EXPECT_EQ(alone.exitCode, 0) << alone.errors;
}

// Exit code 2 stands for a command line that cannot be used, while a run that starts and then
// fails gives 1. The texts are compared whole, so the wording of the argument errors is fixed here
// as well.
TEST_F(AppProgram, CommandLinesItCannotTakeExitWithTwoAndSayWhy) {
    const std::string installed = " --install " + Quoted(install.string()) + " --data " + Quoted(data.string());
    const struct {
        std::string arguments;
        std::string errors;
    } cases[] = {
        {"bogus", "tavolark: unknown subcommand bogus (run with --help for more information)\n"},
        {"", "tavolark: A subcommand is required (run with --help for more information)\n"},
        {"run --bogus", "tavolark: The following argument was not expected: --bogus (run with --help for more information)\n"},
        {"--install /nonexistent run --script x", "tavolark: the installation folder /nonexistent does not exist\n"},
        {installed + " run --script /nonexistent/script", "tavolark: cannot read the script /nonexistent/script\n"},
    };
    for (const auto& c : cases) {
        // The empty input keeps a case that should get past the argument checks from waiting for
        // lines at the terminal.
        const CommandResult result = RunCommand(TAVOLARK + " " + c.arguments, {.input = "", .errors = StandardError::Separate});
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_EQ(result.errors, c.errors) << c.arguments;
    }
    const CommandResult help = RunCommand(TAVOLARK + " --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--window"), std::string::npos) << help.output;
}

TEST_F(AppProgram, TheWindowWithoutADisplaySaysSoAndFails) {
    // env -u takes both display variables away from the program, so the outcome is the same on a
    // desktop as on a machine without one.
    const CommandResult result = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + TAVOLARK + " --install " +
                                                Quoted(install.string()) + " --data " + Quoted(data.string()) +
                                                " run --window --fast",
                                            {.input = "", .errors = StandardError::Separate});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "tavolark: cannot show the window: no display to open a window on (DISPLAY is not set)\n");
}

TEST_F(AppProgram, AClickInTheWindowTapsTheButtonUnderThePointer) {
    // On a virtual display: once the script waits on Home, a real pointer event clicks "Got it" of
    // the first-run panel (its place in the layout: the centre at 540, 1024 of 1080 x 1920).
    WriteFile(root.Path() / "script.txt", "until Home 30\nwait 3\nshow\nquit\n");
    // No --fast here: the script's wait of 3 seconds has to last in real time, so that the click
    // can arrive before the show.
    const std::string tavolark = TAVOLARK + " --install " + Quoted(install.string()) + " --data " +
                                 Quoted(data.string()) + " run --window --script " +
                                 Quoted((root.Path() / "script.txt").string());
    // Starts the program in the background and looks for the echoed wait line up to 600 times, 0.1
    // s apart, so about a minute. A click before that line could come before Home is there. The
    // layout point is scaled to the window: 540 of 1080 is half the width, so a window 600 wide is
    // clicked at 300. At the end wait returns the program's exit code and cat its output, so the
    // checks below judge the program and not the shell.
    const std::string session =
        tavolark + " > out.txt & app=$!; "
        "for i in $(seq 600); do grep -q '^> wait' out.txt && break; sleep 0.1; done; "
        "window=$(xdotool search --sync --name '^Tavolark$' | head -n 1); "
        "eval $(xdotool getwindowgeometry --shell \"$window\"); "
        "xdotool mousemove --window \"$window\" $((WIDTH * 540 / 1080)) $((HEIGHT * 1024 / 1920)) click 1; "
        "wait $app; status=$?; cat out.txt; exit $status";
    // out.txt is a relative name, and the cd puts it into the test's own folder. Quoted keeps the
    // session together as the one argument of sh -c.
    const CommandResult result = RunCommand("cd " + Quoted(root.Path().string()) +
                                                " && " + XVFB_RUN + " -s '-screen 0 1280x1024x24' sh -c " +
                                                Quoted(session),
                                            {.errors = StandardError::Separate});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("> show\nscreen: Home\n"), std::string::npos) << result.output;
    // On a first start PanelInfo stays until CloseInfo is tapped, so its absence from the show
    // proves that the click reached the button.
    EXPECT_EQ(result.output.find("PanelInfo panel"), std::string::npos) << result.output;
}

} // namespace
