#pragma once

#include <array>
#include <string_view>

// Values the application shares with the maker's services: the photo-service stand-in checks the
// authentication digest and the scrambled token with these same values.
namespace Corvane::Helpers::ScramblerConstants {

// How many times CalculateAuthentication chains MD5 over the code.
inline constexpr int AUTHENTICATION_ITERATIONS = 3;

struct Substitution {
    char key;
    std::string_view value; // exactly 4 characters
};

// MappaChar: each digit to 4 digits, each upper-case letter to 4 upper-case letters, the underscore
// to 4 non-alphanumeric characters (all safe unescaped in a URL query).
inline constexpr std::array<Substitution, 37> SUBSTITUTIONS = {{
    {'0', "6463"}, {'1', "4955"}, {'2', "8877"}, {'3', "6052"}, {'4', "0903"}, {'5', "2275"}, {'6', "8244"},
    {'7', "0346"}, {'8', "3544"}, {'9', "4682"},
    {'A', "DIZV"}, {'B', "OYJT"}, {'C', "VOSO"}, {'D', "KQCB"}, {'E', "XBPR"}, {'F', "YHUG"}, {'G', "GUIE"},
    {'H', "RXAO"}, {'I', "KUSO"}, {'J', "TTYB"}, {'K', "HJLP"}, {'L', "VVXN"}, {'M', "BZMO"}, {'N', "RBZI"},
    {'O', "YURL"}, {'P', "WXYR"}, {'Q', "YEDD"}, {'R', "XUJI"}, {'S', "ASAB"}, {'T', "JCTD"}, {'U', "UEPJ"},
    {'V', "BFTW"}, {'W', "FBLU"}, {'X', "QGQL"}, {'Y', "LXFK"}, {'Z', "RPOO"},
    {'_', "~-._"},
}};

} // namespace Corvane::Helpers::ScramblerConstants
