/*
 * Tests the engine's file helpers on real temporary folders, and its ASCII helpers on plain
 * strings. The atomic writes are judged by what a reader finds afterwards: content, permissions
 * and the number of entries in the folder, which would give away a leftover temporary file.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/Ascii.h"
#include "engine/Files.h"

namespace {

using namespace EngineTest;
namespace fs = std::filesystem;

TEST(EngineFiles, APlainFileNameNamesOneEntryOfAFolder) {
    for (const std::string name : {"a.jpg", "tn_A1.jpg", ".hidden", "..x", "with space"}) {
        EXPECT_TRUE(Engine::IsPlainFileName(name)) << name;
    }
    // The last name is built with its length, 3, because as a plain C string it would end at the
    // zero byte and be the valid name "a".
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("/a"),
                                   std::string("a\\b"), std::string("..\\x"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(Engine::IsPlainFileName(name)) << name;
    }
}

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(EngineFiles, AnAtomicWriteReplacesTheWholeFileWithExactPermissions) {
    TempFolder folder;
    const auto file = folder / "settings.json";
    // Longer than the new content, so that writing over it without shortening the file would leave
    // a tail behind.
    WriteFile(file, "old content that is longer");
    Engine::WriteFileAtomically(file, "new", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(file), "new");
    // Tested for equality, so a permission too many for the group or others fails as well as one
    // too few.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);

    const auto copy = folder / "copy.json";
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
    EXPECT_THROW(Engine::WriteFileAtomically(folder / "blocked", "new", fs::perms::owner_all), fs::filesystem_error);
    // The source is missing while the target exists, so this is the call that could harm "kept".
    EXPECT_THROW(Engine::CopyFileAtomically(folder / "none", file, fs::perms::owner_all), fs::filesystem_error);
    EXPECT_THROW(Engine::WriteFileAtomically(folder / "no" / "file", "new", fs::perms::owner_all), fs::filesystem_error);
    EXPECT_EQ(ReadFile(file), "old");
    // Only "kept" and "blocked" are left, so none of the three failures added an entry.
    EXPECT_EQ(EntriesIn(folder.Path()), 2u);
}

TEST(EngineAscii, LettersChangeCaseAndOtherBytesStay) {
    // The last two bytes are one accented letter in UTF-8; they must pass through untouched.
    EXPECT_EQ(Engine::Ascii::ToUpper("k7d2x9-\xC3\xA8"), "K7D2X9-\xC3\xA8");
    EXPECT_EQ(Engine::Ascii::ToLower(".JPG"), ".jpg");
    EXPECT_TRUE(Engine::Ascii::EqualsNoCase("Content-Type", "content-TYPE"));
    // The same accented letter in lower and upper case: only ASCII letters are matched without
    // regard to case.
    EXPECT_FALSE(Engine::Ascii::EqualsNoCase("\xC3\xA8", "\xC3\x88"));
    EXPECT_TRUE(Engine::Ascii::StartsWithNoCase("Infinity", "inf"));
    // The text is shorter than the prefix, so it cannot start with it.
    EXPECT_FALSE(Engine::Ascii::StartsWithNoCase("in", "inf"));
    EXPECT_EQ(Engine::Ascii::Trim(" \t\r\n\v\f x y \n"), "x y");
    EXPECT_EQ(Engine::Ascii::Trim(" \t "), "");
}

} // namespace
