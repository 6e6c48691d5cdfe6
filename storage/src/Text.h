#pragma once

// Internal: small text helpers shared by the value conversions.

#include <optional>
#include <string>
#include <string_view>

namespace Corvane::Tabula::Data::Text {

// The UTF-8 form of one UTF-16 code unit (a lone surrogate becomes U+FFFD).
std::string FromUtf16Unit(char16_t unit);
// The single UTF-16 code unit a UTF-8 text spells, if it spells exactly one.
std::optional<char16_t> SingleUtf16Unit(std::string_view text);

} // namespace Corvane::Tabula::Data::Text
