/*
 * Compares the text keys in use with the English and Italian string tables, reading the source
 * tree directly and running no frame loop. LayoutTexts gathers the texts of the layouts, and
 * CodeKeys the literals passed to the translating calls, each with a file to name in a failure.
 * The test then goes both ways: a key in use must be in both tables, and a key in a table must be
 * in use. Where both languages have a key, their placeholders must agree too.
 */
#include "support/Files.h"

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Strings.h"

namespace {

using Engine::StringTable;
using Table = std::map<std::string, Engine::TranslatedText, std::less<>>;

// The root of the source tree, from a macro set at build time; tables, layouts and code are all
// read from below it.
const std::filesystem::path SOURCE = TAVOLARK_SOURCE_DIR;

Table ReadTable(const std::string& language) {
    const auto file = SOURCE / "assets" / "strings" / (language + ".json");
    return StringTable::Parse(TestSupport::ReadFile(file), file.string());
}

// Every "text" of the shipped layouts and prefabs, with the file it is in.
std::map<std::string, std::string> LayoutTexts() {
    std::map<std::string, std::string> texts;
    // A lambda cannot name itself, so it is handed itself as its first argument in order to
    // recurse.
    const auto walk = [&texts](const auto& self, const nlohmann::json& value, const std::string& file) -> void {
        if (value.is_object()) {
            if (const auto text = value.find("text"); text != value.end() && text->is_string() && !text->get<std::string>().empty()) {
                // emplace keeps the first file met for a text, so one shared by several layouts is
                // reported under just one of them.
                texts.emplace(text->get<std::string>(), file);
            }
            // Goes on into the members even when the object had a text of its own, so that nested
            // objects are found too.
            for (const auto& [key, member] : value.items()) self(self, member, file);
        } else if (value.is_array()) {
            for (const auto& member : value) self(self, member, file);
        }
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SOURCE / "assets" / "screens")) {
        if (entry.path().extension() != ".json") continue;
        walk(walk, nlohmann::json::parse(TestSupport::ReadFile(entry.path())), entry.path().filename().string());
    }
    return texts;
}

// Where a key is used: the file serves the failure messages, and count is true when the call was
// TranslateCount.
struct CodeKey {
    std::string file;
    bool count = false;
};

// The one call that translates a text of a layout (checked against the layouts' texts instead).
const std::string LAYOUT_CALL = "engine/ui/src/Widgets.cpp: Translate(layout.Text";

// Every key the code hands to Translate or TranslateCount, which always take a literal so that
// this finds them all; a call with anything else is reported by name.
std::map<std::string, CodeKey> CodeKeys(std::vector<std::string>& notLiteral) {
    // Group 1 matches only for TranslateCount. Group 2 is the literal with its quotes, in which an
    // escaped quote does not end the match. The tail takes up the start of an argument that is not
    // a literal, so that the report can show it, as in "Translate(layout.Text".
    static const std::regex CALL(R"(\bTranslate(Count)?\(\s*("(?:[^"\\]|\\.)*")?[\w.]*)");
    std::map<std::string, CodeKey> keys;
    // Only these folders are searched: a key used solely in some other folder would be reported as
    // used nowhere.
    for (const char* folder : {"app", "views", "loading", "services", "engine"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SOURCE / folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            if (entry.path().stem() == "Strings") continue; // the string tables themselves
            const std::string code = TestSupport::ReadFile(entry.path());
            const std::string file = std::filesystem::relative(entry.path(), SOURCE).string();
            // The matches point into code, which therefore has to stay alive and unchanged during
            // the loop.
            for (std::sregex_iterator at(code.begin(), code.end(), CALL), end; at != end; ++at) {
                const std::smatch& call = *at;
                if (!call[2].matched) {
                    if (file + ": " + call.str() == LAYOUT_CALL) continue;
                    notLiteral.push_back(file + ": " + call.str());
                    continue;
                }
                const std::string literal = call[2].str();
                // Cuts off the two quotes: "Pay" is 5 characters with them, and substr(1, 3)
                // leaves Pay.
                keys[literal.substr(1, literal.size() - 2)] = {file, call[1].matched};
            }
        }
    }
    return keys;
}

// The placeholders {0}, {1}... of a text.
std::multiset<std::string> Placeholders(const std::string& text) {
    static const std::regex PLACEHOLDER(R"(\{[0-9]\})");
    // A multiset ignores order but counts repeats: "{1} of {0}" equals "{0} of {1}", while a text
    // with {0} twice differs from one with {0} once.
    std::multiset<std::string> found;
    for (std::sregex_iterator at(text.begin(), text.end(), PLACEHOLDER), end; at != end; ++at) found.insert(at->str());
    return found;
}

TEST(AppStringTables, EveryTextOfTheLayoutsAndTheCodeHasItsEnglishAndItalianText) {
    const Table english = ReadTable("en");
    const Table italian = ReadTable("it");
    std::vector<std::string> notLiteral;
    const std::map<std::string, CodeKey> code = CodeKeys(notLiteral);
    EXPECT_EQ(notLiteral, std::vector<std::string>{}) << "a key must be a literal";
    const std::map<std::string, std::string> layouts = LayoutTexts();
    // Without these two checks, a search that found nothing would let the loops below pass without
    // testing anything.
    ASSERT_FALSE(code.empty());
    ASSERT_FALSE(layouts.empty());

    for (const auto& [text, file] : layouts) {
        EXPECT_TRUE(english.contains(text)) << file << ": \"" << text << "\" is not in en.json";
        EXPECT_TRUE(italian.contains(text)) << file << ": \"" << text << "\" is not in it.json";
    }
    for (const auto& [key, use] : code) {
        const auto found = english.find(key);
        // Has to stop the test here, because the next check dereferences found.
        ASSERT_NE(found, english.end()) << use.file << ": \"" << key << "\" is not in en.json";
        EXPECT_EQ(found->second.IsCount, use.count)
            << use.file << ": \"" << key << "\" is " << (use.count ? "" : "not ") << "a count where it is used";
        EXPECT_TRUE(italian.contains(key)) << use.file << ": \"" << key << "\" is not in it.json";
    }
    for (const auto& [key, text] : english) {
        EXPECT_TRUE(layouts.contains(key) || code.contains(key)) << "\"" << key << "\" of en.json is used nowhere";
        // The English text is the key as the code and layouts write it (a count's "other" form).
        EXPECT_EQ(text.Other, key);
        const auto found = italian.find(key);
        // Already reported: a missing key that is in use failed in the loops above, and one that
        // is not in use failed just now.
        if (found == italian.end()) continue;
        const Engine::TranslatedText& translated = found->second;
        EXPECT_EQ(translated.IsCount, text.IsCount) << "\"" << key << "\"";
        EXPECT_FALSE(translated.One.empty() || translated.Other.empty()) << "\"" << key << "\"";
        // Each form is compared with the same form, since the singular may leave out a number that
        // the plural shows.
        EXPECT_EQ(Placeholders(translated.One), Placeholders(text.One)) << "\"" << key << "\": one";
        EXPECT_EQ(Placeholders(translated.Other), Placeholders(text.Other)) << "\"" << key << "\": other";
    }
    // The opposite direction: an Italian key that English does not have would otherwise go
    // unnoticed.
    for (const auto& [key, text] : italian) EXPECT_TRUE(english.contains(key)) << "\"" << key << "\" of it.json";
}

} // namespace
