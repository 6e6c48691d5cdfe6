/*
 * Converts between UTF-8 bytes and code points. Characters and Length step through the text with
 * the same strict decoder and count each undecodable byte as one character, so their counts agree;
 * Encode goes the other way. The views returned by Characters point into the caller's text and
 * must not outlive it.
 */
#include "helpers/Utf8.h"

namespace Corvane::Helpers::Utf8 {

namespace {

constexpr char32_t Replacement = U'\uFFFD';

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at the start of `text` and its code point; 0 when malformed.
std::size_t Decode(std::string_view text, char32_t& codePoint) {
    // The text must not be empty, because the first byte is read unchecked. After a failure
    // codePoint may hold a partial value, so callers test the length first.
    auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads above 0xF4 would exceed
    // 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) {
            // A smaller second byte would encode a value below 0x800, which fits in two bytes.
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) {
            // A smaller second byte would encode a value below 0x10000, which fits in three bytes.
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end of the text is never read past
    // its end.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
        // Each continuation byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return length;
}

} // namespace

std::vector<Character> Characters(std::string_view text) {
    std::vector<Character> result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        char32_t codePoint = 0;
        std::size_t length = Decode(text.substr(position), codePoint);
        if (length == 0) {
            codePoint = Replacement;
            // Skipping just one byte lets decoding resume at the next valid lead; a truncated 0xE2
            // 0x82 yields two replacement characters.
            length = 1;
        }
        result.push_back({codePoint, text.substr(position, length)});
        position += length;
    }
    return result;
}

std::size_t Length(std::string_view text) {
    std::size_t count = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        char32_t codePoint = 0;
        std::size_t length = Decode(text.substr(position), codePoint);
        position += length == 0 ? 1 : length;
        ++count;
    }
    return count;
}

std::string Encode(char32_t codePoint) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = Replacement;
    }
    std::string result;
    if (codePoint < 0x80) {
        result += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        result += static_cast<char>(0xC0 | (codePoint >> 6));
        result += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // U+20AC becomes 0xE2 0x82 0xAC.
        result += static_cast<char>(0xE0 | (codePoint >> 12));
        result += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        result += static_cast<char>(0xF0 | (codePoint >> 18));
        result += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        result += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return result;
}

} // namespace Corvane::Helpers::Utf8
