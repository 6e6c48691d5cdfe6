#pragma once

#include "helpers/ScramblerConstants.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace Corvane::Helpers {

// Text helpers shared across the application. Texts are UTF-8 and lengths count characters
// (Unicode code points), never bytes.
class StringFunctions {
public:
    StringFunctions() = delete;

    // The first `left` characters of `s`; std::out_of_range when `left` is negative or beyond the text.
    static std::string Left(std::string_view s, int left);
    // The last `length` characters of `s`; std::out_of_range when `length` is negative or beyond the text.
    static std::string Right(std::string_view s, int length);
    // True for "" and for texts made only of spaces (character 32); tabs and line breaks are not blank.
    static bool IsNullOrWhiteSpace(std::string_view text);
    // Replaces ' @ ! & $ * ` and ´ by "_" and the common accented lower-case letters (and Ä Å É Ö Ü Ñ)
    // by their plain letter. Everything else passes unchanged, path separators included.
    static std::string EscapeFileName(std::string_view filename);
    // The authentication digest of a code, 32 upper-case hex digits: MD5 chained `iterations` times,
    // each round over the ASCII bytes of the previous round's hex digits (the first round over the
    // code itself, a non-ASCII character counting as "?"). std::invalid_argument for iterations < 1.
    static std::string CalculateAuthentication(std::string_view fotokey,
                                               int iterations = ScramblerConstants::AUTHENTICATION_ITERATIONS);
    // The code scrambler: every character of the upper-cased text replaced by one character of its
    // MappaChar entry (chosen by position), rotated left by one. Characters without an entry are kept.
    // The result has as many characters as the input; lower-case input gives the same as upper-case.
    static std::string EncryptString(std::string_view originale);

private:
    static void PreparaMappeEncrypt();

    static std::mutex _mappaMutex;
    // Key character -> its 4 substitutes; refilled by PreparaMappeEncrypt at every EncryptString.
    static std::map<char32_t, std::u32string> MappaChar;
};

} // namespace Corvane::Helpers
