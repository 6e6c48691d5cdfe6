/*
 * Covers the engine's file helpers: which names may stand for one entry of a folder, how text is
 * escaped and cut for printing, which leftover temporaries are swept, and atomic writes that
 * replace a file whole or leave it as it was. The write cases also count the folder's entries, so
 * a temporary left behind shows as a wrong number. The last case covers the Ascii helpers.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/Ascii.h"
#include "engine/FileWriter.h"
#include "engine/Files.h"

namespace {

using namespace EngineTest;
namespace fs = std::filesystem;

TEST(EngineFiles, APlainFileNameNamesOneEntryOfAFolder) {
    // Dots inside or at the end of a name are fine, and so are bytes above 0x7F, such as the two
    // UTF-8 bytes of the last name.
    for (const std::string name : {"a.jpg", "tn_A1.jpg", "with space", "a.", "a..b", "noextension", "\xC3\xA8.jpg"}) {
        EXPECT_TRUE(Engine::IsPlainFileName(name)) << name;
        EXPECT_EQ(Engine::PlainFileNameProblem(name), "") << name;
    }
    // Where several rules could apply, the expected text fixes which one is reported. ".." is
    // named as such and not as dots before an extension. ".hidden" has nothing but a dot before
    // its last dot's extension, while ".HIDDEN.jpg" has a stem, ".HIDDEN", and is refused for its
    // leading dot.
    const struct {
        std::string name;
        std::string problem;
    } refused[] = {
        {"", "it is empty"},
        {".", "it is \".\" or \"..\""},
        {"..", "it is \".\" or \"..\""},
        {"a/b", "it holds a folder separator"},
        {"/a", "it holds a folder separator"},
        {"a\\b", "it holds a folder separator"},
        {"..\\x", "it holds a folder separator"},
        {std::string("a\0b", 3), "it holds a control character"},
        {"line\nbreak.jpg", "it holds a control character"},
        {"tab\t.jpg", "it holds a control character"},
        {"del\x7F.jpg", "it holds a control character"},
        {".jpg", "it is only dots before its extension"},
        {"..jpg", "it is only dots before its extension"},
        {"...", "it is only dots before its extension"},
        {".hidden", "it is only dots before its extension"},
        {".HIDDEN.jpg", "it begins with a dot"},
        {"..x.jpg", "it begins with a dot"},
        {std::string(256, 'a'), "it is longer than 255 bytes"},
    };
    for (const auto& test : refused) {
        EXPECT_FALSE(Engine::IsPlainFileName(test.name)) << test.name;
        EXPECT_EQ(Engine::PlainFileNameProblem(test.name), test.problem) << test.name;
    }
    EXPECT_EQ(Engine::PlainFileNameProblem(std::string(255, 'a')), "");
    // The second argument is taken off the limit, leaving room for something added to the name:
    // 255 - 8 = 247, so 248 bytes are refused and 247 pass.
    EXPECT_EQ(Engine::PlainFileNameProblem(std::string(248, 'a'), 8), "it is longer than 247 bytes");
    EXPECT_EQ(Engine::PlainFileNameProblem(std::string(247, 'a'), 8), "");
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end. Control bytes become \xNN text, and the UTF-8 bytes stay.
    EXPECT_EQ(Engine::PrintableFileName(std::string("a\nb\0c\x7F\xC3\xA8", 8)), "a\\x0Ab\\x00c\\x7F\xC3\xA8");
}

// A text from outside reaches the log on one line, and cut: no forged lines, no escapes, no 62 MB line.
TEST(EngineFiles, PrintableTextEscapesAndCuts) {
    EXPECT_EQ(Engine::PrintableText("fault\n[error] forged\x1B[2J"), "fault\\x0A[error] forged\\x1B[2J");
    // The default limit is 512 bytes: a text of exactly that length comes back unchanged, and one
    // of 600 is cut to 512 with its full size noted after it.
    EXPECT_EQ(Engine::PrintableText(std::string(512, 'x')), std::string(512, 'x'));
    EXPECT_EQ(Engine::PrintableText(std::string(600, 'x')), std::string(512, 'x') + " ... (600 bytes)");
    EXPECT_EQ(Engine::PrintableText("abcdef", 3), "abc ... (6 bytes)");
}

TEST(EngineFiles, TemporariesOfProcessesThatAreGoneAreSweptAndOthersStay) {
    TempFolder folder;
    // A pid far beyond any the system hands out, and this process's own (it is running).
    const std::string gone = "4194999";
    const std::string alive = std::to_string(::getpid());
    // Only the full form goes, the file's own name, ".tmp", the pid of a process that is gone, a
    // dash and a number. That removes two of these eight. "tmpx" holds no pid, one name lacks the
    // dash part, and Other.db is another file's.
    for (const std::string& name : std::vector<std::string>{"Data.db", "Data.db.tmp" + gone + "-0", "Data.db.tmp" + gone + "-12",
                                   "Data.db.tmp" + alive + "-0", "Data.db.tmpx-0", "Data.db.tmp" + gone,
                                   "Other.db.tmp" + gone + "-0", "Data.db.damaged"}) {
        WriteFile(folder / name, "x");
    }
    Engine::RemoveStaleTemporaries(folder / "Data.db");
    std::vector<std::string> kept = {"Data.db", "Data.db.damaged", "Data.db.tmp" + gone, "Data.db.tmp" + alive + "-0",
                                     "Data.db.tmpx-0", "Other.db.tmp" + gone + "-0"};
    // Whether the name with this process's pid comes before or after the one with 4194999 depends
    // on its digits, so the order is worked out at run time.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.FileNames(), kept);
    Engine::RemoveStaleTemporaries(folder / "missing" / "Data.db"); // no folder: nothing to do
}

// Counts the direct entries only: a subfolder counts as one, whatever it holds.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(EngineFiles, AnAtomicWriteReplacesTheWholeFileWithExactPermissions) {
    TempFolder folder;
    const auto file = folder / "settings.json";
    // Longer than the new content, so a write in place that did not truncate would leave a tail
    // behind.
    WriteFile(file, "old content that is longer");
    Engine::WriteFileAtomically(file, "new", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);

    const auto copy = folder / "copy.json";
    // The copy takes its permissions from the argument, not from the source, which has read and
    // write only.
    Engine::CopyFileAtomically(file, copy, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(copy), "new");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(EngineFiles, AFailedAtomicWriteLeavesTheOldFileAndNothingBesideIt) {
    TempFolder folder;
    const auto file = folder / "kept";
    WriteFile(file, "old");
    // The rename fails: a folder stands where the file would go.
    fs::create_directories(folder / "blocked" / "inside");
    // A folder that is not empty cannot be replaced by renaming a file onto it, so this failure
    // comes after the temporary was written. The next two fail on a missing source and a missing
    // parent folder.
    EXPECT_THROW(Engine::WriteFileAtomically(folder / "blocked", "new", fs::perms::owner_all), fs::filesystem_error);
    EXPECT_THROW(Engine::CopyFileAtomically(folder / "none", file, fs::perms::owner_all), fs::filesystem_error);
    EXPECT_THROW(Engine::WriteFileAtomically(folder / "no" / "file", "new", fs::perms::owner_all), fs::filesystem_error);
    EXPECT_EQ(ReadFile(file), "old");
    // The two entries are "kept" and "blocked"; a third would be a temporary that was not removed.
    EXPECT_EQ(EntriesIn(folder.Path()), 2u);
}

// Many files at once: each failure (a sync the fault hook fails, a folder where a file would go)
// keeps its own file as it was and leaves nothing beside it; the others get their new content.
TEST(EngineFiles, AtomicWritesOfManyFilesFailOneByOne) {
    TempFolder folder;
    WriteFile(folder / "b", "old b");
    WriteFile(folder / "c", "old c");
    fs::create_directories(folder / "d" / "inside");
    // The hook answers with the errno to fail with, or 0 to let the operation go on. It picks the
    // temporary of "c" by its name, so the sync fails while the old "c" is still in place.
    const Engine::FileFaultHook previous = Engine::SetFileFaultHook([](Engine::FileOperation operation, const fs::path& path) {
        return operation == Engine::FileOperation::Sync && path.filename().string().starts_with("c.tmp") ? EIO : 0;
    });
    const std::vector<std::error_code> failures = Engine::WriteFilesAtomically(
        {{folder / "a", "new a"}, {folder / "b", "new b"}, {folder / "c", "new c"}, {folder / "d", "new d"}},
        fs::perms::owner_read | fs::perms::owner_write);
    // Put back before the ASSERT, which leaves the test when it fails and would otherwise keep the
    // hook for later tests.
    Engine::SetFileFaultHook(previous);
    // One code for each file, in the order given, with an empty code for success. The indexing
    // below needs all four.
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_FALSE(failures[0]);
    EXPECT_FALSE(failures[1]);
    EXPECT_EQ(failures[2], std::error_code(EIO, std::generic_category()));
    EXPECT_TRUE(failures[3]);
    EXPECT_EQ(ReadFile(folder / "a"), "new a");
    EXPECT_EQ(ReadFile(folder / "b"), "new b");
    EXPECT_EQ(ReadFile(folder / "c"), "old c");
    EXPECT_TRUE(fs::is_directory(folder / "d"));
    EXPECT_EQ(EntriesIn(folder.Path()), 4u);
    EXPECT_EQ(fs::status(folder / "a").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(EngineAscii, LettersChangeCaseAndOtherBytesStay) {
    EXPECT_EQ(Engine::Ascii::ToUpper("k7d2x9-\xC3\xA8"), "K7D2X9-\xC3\xA8");
    EXPECT_EQ(Engine::Ascii::ToLower(".JPG"), ".jpg");
    EXPECT_TRUE(Engine::Ascii::EqualsNoCase("Content-Type", "content-TYPE"));
    // These are the UTF-8 forms of a small and a capital letter with an accent, and their last
    // bytes differ by 0x20 just as ASCII cases do. They still compare unequal, since only the
    // letters A to Z are folded.
    EXPECT_FALSE(Engine::Ascii::EqualsNoCase("\xC3\xA8", "\xC3\x88"));
    EXPECT_TRUE(Engine::Ascii::StartsWithNoCase("Infinity", "inf"));
    EXPECT_FALSE(Engine::Ascii::StartsWithNoCase("in", "inf"));
    EXPECT_EQ(Engine::Ascii::Trim(" \t\r\n\v\f x y \n"), "x y");
    // A text of nothing but whitespace gives an empty result.
    EXPECT_EQ(Engine::Ascii::Trim(" \t "), "");
}

} // namespace
