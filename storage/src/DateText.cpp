/*
 * Turns dates into stored text and back. Formatted output passes through the slash replacement
 * before it is returned, while parsing takes the text as it comes, so the format used for reading
 * must itself have plain slashes.
 */
#include "DateText.h"

#include "helpers/Culture.h"
#include "helpers/DateFormat.h"

namespace Corvane::Tabula::Data::DateText {

namespace {
constexpr std::string_view DIVISION_SLASH = "\u2215";
}

std::string WithPlainSlashes(std::string_view text) {
    std::string result;
    // Each replacement shortens the text, so the input size is enough for the whole result.
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(DIVISION_SLASH, start);
        if (at == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, at - start));
        result.push_back('/');
        // Skips the full UTF-8 sequence, three bytes, so the next search starts on a character
        // boundary.
        start = at + DIVISION_SLASH.size();
    }
}

std::string ForStorage(const Helpers::DateTime& value, const std::string& format) {
    if (format.empty()) {
        return WithPlainSlashes(Helpers::DateFormat::Format(value, "G", Helpers::Culture::Current()));
    }
    return WithPlainSlashes(Helpers::DateFormat::Format(value, format, Helpers::Culture::Invariant()));
}

std::optional<Helpers::DateTime> ParseStored(std::string_view text, const std::string& format) {
    if (format.empty()) {
        return std::nullopt;
    }
    return Helpers::DateFormat::ParseExact(text, format, Helpers::Culture::Invariant());
}

} // namespace Corvane::Tabula::Data::DateText
