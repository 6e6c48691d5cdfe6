/*
 * Offers text helpers for cutting by length, cleaning file names, repeated MD5 hashing and a
 * table-driven substitution. Apart from the blank check they decode their input with
 * Utf8::Characters and so count characters, not bytes. The decoded characters are views into the
 * source text, which must outlive them. The substitution table is shared static state, cleared and
 * refilled on each EncryptString call under _mappaMutex.
 */
#include "helpers/StringFunctions.h"

#include "helpers/ScramblerConstants.h"
#include "helpers/Utf8.h"

#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <memory>
#include <stdexcept>

namespace Corvane::Helpers {

std::mutex StringFunctions::_mappaMutex;
std::map<char32_t, std::u32string> StringFunctions::MappaChar;

namespace {

// Byte offset of the end of the first `count` characters; std::out_of_range beyond the text.
std::size_t CheckedCount(const std::vector<Utf8::Character>& characters, int count, const char* what) {
    // A count equal to the number of characters is accepted and means the whole text; zero gives
    // an empty one.
    if (count < 0 || static_cast<std::size_t>(count) > characters.size()) {
        throw std::out_of_range(what);
    }
    return static_cast<std::size_t>(count);
}

std::string Join(const std::vector<Utf8::Character>& characters, std::size_t begin, std::size_t end) {
    std::string result;
    // The end is exclusive. Source bytes are copied as they are, so malformed input survives the
    // cut.
    for (std::size_t i = begin; i < end; ++i) {
        result += characters[i].bytes;
    }
    return result;
}

std::string_view FileNameReplacement(char32_t c) {
    // An empty result means that the character is kept. Single code points are matched, so a plain
    // "e" followed by a combining accent is left as it is.
    switch (c) {
    case U'\'': case U'@': case U'!': case U'&': case U'$': case U'*': case U'`': case U'\u00B4': return "_";
    case U'é': case U'ê': case U'ë': case U'è': return "e";
    case U'ì': case U'ï': case U'î': case U'í': return "i";
    case U'ü': case U'û': case U'ù': case U'ú': return "u";
    case U'â': case U'ä': case U'à': case U'å': case U'á': return "a";
    case U'ç': return "c";
    case U'ô': case U'ö': case U'ò': case U'ó': return "o";
    case U'ÿ': return "y";
    case U'ñ': return "n";
    case U'Ä': case U'Å': return "A";
    case U'É': return "E";
    case U'Ö': return "O";
    case U'Ü': return "U";
    case U'Ñ': return "N";
    default: return {};
    }
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string Md5Hex(const std::string& bytes) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The chain stops at the first failure, so a null context never reaches OpenSSL, and the
    // deleter frees the context on the throwing path too.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string result;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first: 0xA5 becomes "A5". The 16 digest bytes give 32
        // upper-case digits.
        result += Hex[digest[i] >> 4];
        result += Hex[digest[i] & 0x0F];
    }
    return result;
}

} // namespace

std::string StringFunctions::Left(std::string_view s, int left) {
    auto characters = Utf8::Characters(s);
    return Join(characters, 0, CheckedCount(characters, left, "Left: length is beyond the text."));
}

std::string StringFunctions::Right(std::string_view s, int length) {
    auto characters = Utf8::Characters(s);
    std::size_t count = CheckedCount(characters, length, "Right: length is beyond the text.");
    // Right of "perché" with 2 joins characters 4 and 5 into "hé", three bytes in all.
    return Join(characters, characters.size() - count, characters.size());
}

bool StringFunctions::IsNullOrWhiteSpace(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string StringFunctions::EscapeFileName(std::string_view filename) {
    std::string result;
    for (const auto& character : Utf8::Characters(filename)) {
        std::string_view replacement = FileNameReplacement(character.codePoint);
        // "l'été" becomes "l_ete".
        result += replacement.empty() ? character.bytes : replacement;
    }
    return result;
}

std::string StringFunctions::CalculateAuthentication(std::string_view fotokey, int iterations) {
    if (iterations < 1) {
        throw std::invalid_argument("CalculateAuthentication: at least one iteration is needed.");
    }
    std::string s(fotokey);
    for (int i = 0; i < iterations; ++i) {
        std::string ascii;
        for (const auto& character : Utf8::Characters(s)) {
            // Each character outside ASCII, or each malformed byte, becomes a single question mark
            // before hashing.
            ascii += character.codePoint < 0x80 ? static_cast<char>(character.codePoint) : '?';
        }
        // Later rounds hash the hexadecimal text of the previous digest, not its raw bytes, so the
        // upper-case digits affect the final value. Assigning s here is sound because the views
        // into it are no longer used.
        s = Md5Hex(ascii);
    }
    return s;
}

void StringFunctions::PreparaMappeEncrypt() {
    // The caller must hold _mappaMutex, since the map is empty or partly filled until the loop
    // ends. If a key occurs twice, its first value stays.
    MappaChar.clear();
    for (const auto& substitution : ScramblerConstants::SUBSTITUTIONS) {
        std::u32string value;
        for (const auto& character : Utf8::Characters(substitution.value)) {
            value += character.codePoint;
        }
        MappaChar.emplace(static_cast<char32_t>(substitution.key), value);
    }
}

std::string StringFunctions::EncryptString(std::string_view originale) {
    auto characters = Utf8::Characters(originale);
    std::size_t n = characters.size();
    std::lock_guard lock(_mappaMutex);
    PreparaMappeEncrypt();
    std::string result;
    for (std::size_t i = 1; i <= n; ++i) {
        // The walk starts at the second character and ends with the first, so the output is
        // rotated left by one: "abc" becomes "BCA" if no letter has a table entry. Empty text
        // never enters the loop, so there is no division by zero.
        std::size_t k = i % n;
        const auto& character = characters[k];
        // Simple (one-to-one) upper-case mapping, so the length never changes.
        char32_t upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(character.codePoint)));
        if (auto entry = MappaChar.find(upper); entry != MappaChar.end()) {
            // The source position, not the output position, picks one of four substitutes, so each
            // table value needs at least four code points. The lookup uses the upper-case form, so
            // both cases of a letter share an entry.
            result += Utf8::Encode(entry->second[k % 4]);
        } else if (upper == character.codePoint) {
            result += character.bytes; // unchanged, malformed bytes included
        } else {
            result += Utf8::Encode(upper);
        }
    }
    return result;
}

} // namespace Corvane::Helpers
