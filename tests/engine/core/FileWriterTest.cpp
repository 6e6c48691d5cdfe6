/*
 * Runs FileWriter on real files in a temporary folder to check its modes, its exact permissions
 * and the text of its errors, with FileFault making a chosen write or sync fail. The last case
 * goes one layer up and fails the file operations of a Preferences save one after the other, to
 * see that the old file stays whole.
 */
#include "engine/FileWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/Preferences.h"
#include "support/Errors.h"
#include "support/FileFaults.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace {

using Engine::FileWriter;
using TestSupport::FileFault;
using TestSupport::MessageOf;
using TestSupport::ReadFile;
using TestSupport::TempFolder;
namespace fs = std::filesystem;

TEST(EngineFileWriter, WritesWithExactPermissionsAndKeepsToItsMode) {
    TempFolder folder;
    const fs::path file = folder / "a.txt";
    // A mask of 0077 would strip the read bits for group and others from a new file, so finding
    // them below shows that the writer sets permissions whatever the mask. The mask belongs to the
    // whole process and is therefore put back.
    const mode_t umask = ::umask(0077);
    {
        FileWriter writer(file, FileWriter::Mode::CreateNew, fs::perms::owner_read | fs::perms::owner_write |
                                                                 fs::perms::group_read | fs::perms::others_read);
        writer.Write("one ");
        writer.Close();
    }
    ::umask(umask);
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The writer is a temporary that ends with this statement, so the file is closed before it is
    // read back.
    FileWriter(file, FileWriter::Mode::Append).Write("two");
    EXPECT_EQ(ReadFile(file), "one two");
    EXPECT_EQ(MessageOf<fs::filesystem_error>([&] { FileWriter(file, FileWriter::Mode::CreateNew); }),
              "filesystem error: cannot open for writing: File exists [" + file.string() + "]");
    FileWriter(file, FileWriter::Mode::Truncate).Write("three");
    EXPECT_EQ(ReadFile(file), "three");
}

TEST(EngineFileWriter, TheFaultHookFailsTheChosenWriteOrSyncWithItsReason) {
    TempFolder folder;
    const fs::path file = folder / "a.txt";
    {
        // Calls are counted from 1: "first " passes and "second" fails with ENOSPC.
        FileFault fault(2, FileFault::Writes, ENOSPC);
        FileWriter writer(file, FileWriter::Mode::Truncate);
        writer.Write("first ");
        EXPECT_EQ(MessageOf<fs::filesystem_error>([&] { writer.Write("second"); }),
                  "filesystem error: cannot write: No space left on device [" + file.string() + "]");
        writer.Sync(); // syncs were not chosen
        EXPECT_TRUE(fault.Fired());
        EXPECT_EQ(fault.FailedPath(), file.string());
    }
    // Nothing of the failed write reached the file, and the write before it is kept.
    EXPECT_EQ(ReadFile(file), "first ");
    {
        // The path filter "other" does not match a.txt, so the sync succeeds and the fault stays
        // unfired.
        FileFault fault(1, FileFault::Syncs, EIO, "other");
        FileWriter writer(file, FileWriter::Mode::Truncate);
        writer.Sync(); // another path
        EXPECT_FALSE(fault.Fired());
    }
    FileFault fault(1, FileFault::Syncs, EIO);
    FileWriter writer(file, FileWriter::Mode::Truncate);
    EXPECT_EQ(MessageOf<fs::filesystem_error>([&] { writer.Sync(); }),
              "filesystem error: cannot flush: Input/output error [" + file.string() + "]");
}

TEST(EngineFileWriter, PreferencesKeepTheirOldFileAndNoTemporaryAfterEveryFault) {
    TempFolder folder;
    const fs::path file = folder / "preferences.json";
    // A leftover of an ended process. Saving has to sweep it, or the folder listing below would
    // show a second name.
    TestSupport::WriteFile(folder / "preferences.json.tmp4194999-0", "left by a killed write");
    Engine::Preferences(file).SetString("FotoCode", "OLD");
    const std::string before = ReadFile(file);
    const int calls = TestSupport::ForEachFault(
        {},
        [&] {
            Engine::Preferences prefs(file);
            const std::string message =
                MessageOf<Engine::PreferencesError>([&] { prefs.SetString("FotoCode", "NEW"); });
            // An empty message means that this run's save met no fault; such a run is what leaves
            // "NEW" in the file for the last check.
            if (!message.empty()) {
                EXPECT_EQ(message, "Cannot write " + file.string() + ": No space left on device");
            }
        },
        [&](int failAt, const std::string&) {
            EXPECT_EQ(ReadFile(file), before) << failAt;
            EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"preferences.json"}) << failAt;
        });
    EXPECT_EQ(calls, 2); // the write and the sync of the temporary file
    EXPECT_EQ(Engine::Preferences(file).GetString("FotoCode"), "NEW");
}

} // namespace
