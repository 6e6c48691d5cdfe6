/*
 * Converts one UTF-16 code unit to UTF-8 and back by moving the bits directly. SingleUtf16Unit
 * accepts whatever FromUtf16Unit writes, so every unit except a surrogate comes back unchanged.
 */
#include "Text.h"

namespace Corvane::Tabula::Data::Text {

std::string FromUtf16Unit(char16_t unit) {
    char32_t code = unit;
    if (code >= 0xD800 && code <= 0xDFFF) {
        code = 0xFFFD;
    }
    std::string text;
    if (code < 0x80) {
        text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        // For U+00E9 the upper bits give 0xC3 and the lower six give 0xA9.
        text.push_back(static_cast<char>(0xC0 | (code >> 6)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xE0 | (code >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return text;
}

std::optional<char16_t> SingleUtf16Unit(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    if (text.size() == 1 && byte(0) < 0x80) {
        return static_cast<char16_t>(byte(0));
    }
    if (text.size() == 2 && (byte(0) & 0xE0) == 0xC0 && continuation(1)) {
        const char32_t code = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
        // Values under 0x80 have a one-byte form, so a longer spelling such as C0 80 is refused.
        return code >= 0x80 ? std::optional<char16_t>(static_cast<char16_t>(code)) : std::nullopt;
    }
    if (text.size() == 3 && (byte(0) & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
        const char32_t code = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if (code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) {
            return static_cast<char16_t>(code);
        }
    }
    // Also reached by an empty text and by four-byte characters, which need two units.
    return std::nullopt;
}

} // namespace Corvane::Tabula::Data::Text
