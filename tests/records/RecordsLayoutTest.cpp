/*
 * Reads record headers as plain text and checks the markers and line feeds that the generator
 * relies on when it rewrites them. One test walks the regions in order, the other follows custom
 * methods by counting braces. Both run once for each record name in the list at the end.
 */
#include "support/Files.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The record headers have the regular layout that the class generator writes and reads back.
std::string RecordSource(const std::string& name) {
    return TestSupport::ReadFile(std::string(TAVOLARK_SOURCE_DIR) + "/records/include/records/" + name + ".h");
}

// The order matters: each region is searched for from the end of the one before.
const char* const REGIONS[] = {"Property",          "Static Fields",       "Constructors",
                               "BaseObject Property", "BaseObject Override", "Utils",
                               "Custom Methods",    "Object Dispose"};

class RecordsLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordsLayout, RegionsInOrderLineFeedsOnlyAndNoLineFeedAfterTheClass) {
    const std::string text = RecordSource(GetParam());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EXPECT_TRUE(text.ends_with("    // #endregion\n};"));
    EXPECT_NE(text.find("\nclass " + GetParam() + " : public BaseObject\n{\n"), std::string::npos);
    std::size_t at = 0;
    for (const char* region : REGIONS) {
        const std::string start = "\n    // #region " + std::string(region) + "\n";
        const std::size_t found = text.find(start, at);
        ASSERT_NE(found, std::string::npos) << region;
        const std::size_t end = text.find("\n    // #endregion\n", found);
        ASSERT_NE(end, std::string::npos) << region;
        // Regions may not nest. After the last one find returns npos, which is greater than any
        // end, so the check still holds.
        EXPECT_EQ(text.find("// #region", found + start.size()) > end, true) << region;
        at = end;
    }
    EXPECT_NE(text.find("    // #region Custom Methods\n    // Add your custom methods\n"),
              std::string::npos);
}

TEST_P(RecordsLayout, EachCustomMethodRunsFromItsMarkToTheBalancingBraceAndALineFeed) {
    const std::string text = RecordSource(GetParam());
    const std::string mark = "[CustomMethod]";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        // The seven characters are four spaces, two slashes and a space.
        EXPECT_EQ(text.substr(at - 7, 7), "    // ") << "the mark is a comment line";
        int open = 0;
        int close = 0;
        std::size_t i = at;
        for (; i < text.size(); ++i) {
            open += text[i] == '{';
            close += text[i] == '}';
            // Without open > 0 the scan would stop at once, on 0 == 0. Braces in strings and
            // comments count too.
            if (open > 0 && open == close) {
                break;
            }
        }
        // Fails when the braces never balance, and keeps text[i + 1] in range.
        ASSERT_LT(i + 1, text.size());
        EXPECT_EQ(text[i + 1], '\n');
        // Kept methods follow one another with two line feeds, as regeneration writes them.
        EXPECT_EQ(text.substr(i + 2, 2), "\n\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsLayout, ::testing::Values("Keepcard", "Gallery", "Test", "SyncStatus", "PhotoFile"));

} // namespace
