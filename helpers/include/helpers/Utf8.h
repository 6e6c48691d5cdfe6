#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Helpers::Utf8 {

// One character of a UTF-8 text: its code point and the bytes that spell it. A malformed or
// truncated sequence yields one character per byte, with code point U+FFFD and that single byte,
// so a text split into characters and joined again is always the same bytes.
struct Character {
    char32_t codePoint;
    std::string_view bytes;
};

std::vector<Character> Characters(std::string_view text);

// The number of characters (as Characters counts them).
std::size_t Length(std::string_view text);

// The UTF-8 form of one code point; U+FFFD for a surrogate or a value beyond U+10FFFF.
std::string Encode(char32_t codePoint);

} // namespace Corvane::Helpers::Utf8
