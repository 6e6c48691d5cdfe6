/*
 * Checks the text helpers with tables of inputs and expected results: cutting and blank tests,
 * file-name escaping, the repeated MD5 of a code, the substitution cipher with its table, UTF-8
 * splitting and the control characters. The MD5 results are compared with those of the external
 * md5sum command, so these tests need it on the machine. Accented letters, which take more than
 * one byte, run through many of the tables to show that characters are counted and not bytes. The
 * tests share no state, so each can run alone.
 */
#include "helpers/ControlChars.h"
#include "helpers/ScramblerConstants.h"
#include "helpers/StringFunctions.h"
#include "helpers/Utf8.h"

#include "support/Command.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <stdexcept>

using Corvane::Helpers::ControlChars;
using Corvane::Helpers::StringFunctions;
namespace ScramblerConstants = Corvane::Helpers::ScramblerConstants;
namespace Utf8 = Corvane::Helpers::Utf8;

namespace {

// The upper-case MD5 of some bytes as the md5sum command prints it.
std::string Md5sumCommand(const std::string& bytes) {
    const TestSupport::TempFolder folder;
    TestSupport::WriteFile(folder / "bytes", bytes);
    const TestSupport::CommandResult result = TestSupport::RunCommand(
        "md5sum " + TestSupport::Quoted(folder.File("bytes")), {.errors = TestSupport::StandardError::Inherited});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_GE(result.output.size(), 32u);
    // md5sum prints 32 hex digits and then the file name; only the digits are kept. The size check
    // above does not stop the function, but substr from position 0 accepts even an empty output,
    // so a failed command gives a short digest and no exception.
    std::string digest = result.output.substr(0, 32);
    for (char& c : digest) {
        // The case matters: the chained test hashes these digits again as text, and lower-case
        // ones would give another digest. The cast to unsigned char keeps toupper defined for
        // negative char values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digest;
}

} // namespace

TEST(HelpersStrings, LeftAndRightCountCharacters) {
    struct Case {
        const char* text;
        int count;
        const char* left;
        const char* right;
    };
    // perché.mp4 has 10 characters in 11 bytes: its right 6 characters are hé.mp4, while its last
    // 6 bytes would be only é.mp4. A count equal to the length is still allowed and gives the
    // whole text.
    const Case cases[] = {
        {"20191231", 4, "2019", "1231"},
        {"photo.mp4", 0, "", ""},
        {"photo.mp4", 9, "photo.mp4", "photo.mp4"},
        {"perché.mp4", 6, "perché", "hé.mp4"},
        {"€uro", 1, "€", "o"},
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringFunctions::Left(c.text, c.count), c.left) << c.text << " " << c.count;
        EXPECT_EQ(StringFunctions::Right(c.text, c.count), c.right) << c.text << " " << c.count;
    }
}

TEST(HelpersStrings, LeftAndRightBeyondTheTextThrow) {
    // The limit is the length in characters: è fills two bytes, yet a count of 2 throws. Nothing
    // is clipped to the end of the text.
    const std::pair<const char*, int> cases[] = {{"abc", 4}, {"abc", -1}, {"", 1}, {"è", 2}};
    for (auto [text, count] : cases) {
        EXPECT_THROW(StringFunctions::Left(text, count), std::out_of_range) << text << " " << count;
        EXPECT_THROW(StringFunctions::Right(text, count), std::out_of_range) << text << " " << count;
    }
}

TEST(HelpersStrings, IsNullOrWhiteSpaceOnlyKnowsSpaces) {
    // One tab or line break anywhere makes the text non-blank, even after a space.
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {" ", true}, {"    ", true}, {"\t", false}, {" \n", false}, {"\r\n", false}, {" a ", false}};
    for (auto [text, blank] : cases) {
        EXPECT_EQ(StringFunctions::IsNullOrWhiteSpace(text), blank) << "'" << text << "'";
    }
}

TEST(HelpersStrings, EscapeFileName) {
    // Lower-case accented letters lose their accent, but only some capitals do: Ä, Å, É, Ö, Ü and
    // Ñ change while À, È, Ì, Ò, Ù and Á stay. A replaced sign gives one underscore even when it
    // takes two bytes, as ´ does.
    const std::pair<const char*, const char*> cases[] = {
        {"à'", "a_"},
        {"À/", "À/"},
        {"l'@!&$*`´x", "l________x"},
        {"éêëè ìïîí üûùú âäàåá ç ôöòó ÿ ñ", "eeee iiii uuuu aaaaa c oooo y n"},
        {"ÄÅÉÖÜÑ", "AAEOUN"},
        {"ÈÌÒÙ Á", "ÈÌÒÙ Á"},
        {"plain-name_01.jpg", "plain-name_01.jpg"},
        {"", ""},
    };
    for (auto [name, escaped] : cases) {
        EXPECT_EQ(StringFunctions::EscapeFileName(name), escaped) << name;
    }
}

TEST(HelpersStrings, AuthenticationOfOneIterationIsTheMd5sumOfTheCode) {
    for (const char* code : {"", "ABC123", "kc-000042", "with space"}) {
        EXPECT_EQ(StringFunctions::CalculateAuthentication(code, 1), Md5sumCommand(code)) << code;
    }
    // A character outside ASCII is hashed as a question mark.
    EXPECT_EQ(StringFunctions::CalculateAuthentication("caffè", 1), Md5sumCommand("caff?"));
    EXPECT_EQ(StringFunctions::CalculateAuthentication("d41d8cd98f00b204e9800998ecf8427e", 1).size(), 32u);
}

TEST(HelpersStrings, AuthenticationChainsTheHexDigits) {
    const char* code = "ABC123";
    std::string chained = Md5sumCommand(code);
    // A fixed digest pins the helper itself, upper case included, before it serves as the
    // reference for the longer chains.
    EXPECT_EQ(chained, "BBF2DEAD374654CBB32A917AFD236656");
    for (int iterations = 2; iterations <= 4; ++iterations) {
        // Each further round hashes the 32 digits of the round before as text, not the 16 bytes
        // they stand for. The chain enters the loop with one round done, so two iterations need
        // one pass.
        chained = Md5sumCommand(chained);
        EXPECT_EQ(StringFunctions::CalculateAuthentication(code, iterations), chained) << iterations;
    }
    EXPECT_EQ(StringFunctions::CalculateAuthentication(code),
              StringFunctions::CalculateAuthentication(code, ScramblerConstants::AUTHENTICATION_ITERATIONS));
    EXPECT_THROW(StringFunctions::CalculateAuthentication(code, 0), std::invalid_argument);
}

TEST(HelpersStrings, SubstitutionTableHasTheAgreedShape) {
    std::set<char> keys;
    for (const auto& entry : ScramblerConstants::SUBSTITUTIONS) {
        SCOPED_TRACE(entry.key);
        keys.insert(entry.key);
        // EncryptString picks a value by position modulo 4, so a key needs exactly four of them.
        ASSERT_EQ(entry.value.size(), 4u);
        for (char c : entry.value) {
            auto u = static_cast<unsigned char>(c);
            if (std::isdigit(static_cast<unsigned char>(entry.key))) {
                EXPECT_TRUE(std::isdigit(u));
            } else if (std::isupper(static_cast<unsigned char>(entry.key))) {
                EXPECT_TRUE(std::isupper(u));
            } else {
                // A key that is neither digit nor capital can only be the underscore. Its values
                // are signs, so the substitution never turns one kind of character into another.
                EXPECT_EQ(entry.key, '_');
                EXPECT_FALSE(std::isalnum(u));
                EXPECT_TRUE(std::isprint(u));
            }
        }
    }
    // Ten digits, 26 capitals and the underscore make 37. As the branches above accept no other
    // key, 37 different ones mean that none is absent.
    EXPECT_EQ(keys.size(), 37u);
    EXPECT_GE(ScramblerConstants::AUTHENTICATION_ITERATIONS, 1);
}

TEST(HelpersStrings, EncryptStringSubstitutesByPositionAndRotates) {
    // A=DIZV, B=OYJT, 1=4955, _=~-._ ; position k picks index k mod 4, the first character goes last.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"A", "D"},
        {"-", "-"},
        {"AB", "YD"},
        {"ab", "YD"},
        {"AAAAA", "IZVDD"},
        {"A-B_1", "-J_4D"},
        {"è", "È"},
        {"Aè", "ÈD"},
        {"a b", " JD"},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(StringFunctions::EncryptString(text), expected) << text;
    }
}

TEST(HelpersStrings, EncryptStringKeepsLengthAndIgnoresCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"token-ABC_123", "TOKEN-abc_123"},
        {"perché_città", "PERCHÉ_CITTÀ"},
        {"ÀèìÒù 42", "àÈÌòÙ 42"},
        {"Zz9_", "zZ9_"},
    };
    for (auto [text, other] : cases) {
        std::string encrypted = StringFunctions::EncryptString(text);
        EXPECT_EQ(encrypted, StringFunctions::EncryptString(other)) << text;
        EXPECT_EQ(Utf8::Length(encrypted), Utf8::Length(text)) << text;
    }
}

TEST(HelpersStrings, Utf8CharactersKeepEveryByte) {
    // Bytes that form no valid character count one each: the cut-off E2 82 gives 2, the surrogate
    // ED A0 80 gives 3, the overlong C0 AF gives 2. The lengths below follow the same order.
    const std::string texts[] = {"abc", "perché", "€", "😀x", std::string("a\xC3"), std::string("\xFF\xFE"),
                                 std::string("\xE2\x82"), std::string("\xED\xA0\x80"), std::string("\xC0\xAF")};
    const std::size_t lengths[] = {3, 6, 1, 2, 2, 2, 2, 3, 2};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        auto characters = Utf8::Characters(texts[i]);
        EXPECT_EQ(characters.size(), lengths[i]) << i;
        EXPECT_EQ(Utf8::Length(texts[i]), lengths[i]) << i;
        std::string joined;
        for (const auto& character : characters) {
            joined += character.bytes;
        }
        // Joining the pieces gives back the input even where a code point is only the replacement
        // character.
        EXPECT_EQ(joined, texts[i]) << i;
    }
    EXPECT_EQ(Utf8::Characters("😀")[0].codePoint, U'\U0001F600');
    EXPECT_EQ(Utf8::Characters("\xFF")[0].codePoint, U'\uFFFD');
    EXPECT_EQ(Utf8::Encode(U'é'), "é");
    EXPECT_EQ(Utf8::Encode(U'\U0001F600'), "😀");
    EXPECT_EQ(Utf8::Encode(0xD800), "\uFFFD");
}

TEST(HelpersStrings, ControlChars) {
    EXPECT_EQ(ControlChars::CrLf, "\r\n");
    // NewLine is the pair of carriage return and line feed, not the line feed alone.
    EXPECT_EQ(ControlChars::NewLine, "\r\n");
    const std::pair<char, int> cases[] = {{ControlChars::Cr, 13},       {ControlChars::Lf, 10},
                                          {ControlChars::Back, 8},      {ControlChars::FormFeed, 12},
                                          {ControlChars::Tab, 9},       {ControlChars::VerticalTab, 11},
                                          {ControlChars::NullChar, 0},  {ControlChars::Quote, 34}};
    for (auto [c, code] : cases) {
        EXPECT_EQ(static_cast<int>(c), code);
    }
}
