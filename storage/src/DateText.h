#pragma once

// Internal: dates as SQL text, in ActiveDB::DateTimeFormat.

#include <optional>
#include <string>
#include <string_view>

#include "helpers/DateTime.h"

namespace Corvane::Tabula::Data::DateText {

// The text with every division slash (U+2215) replaced by "/".
std::string WithPlainSlashes(std::string_view text);

// The date as a row and SQL text, with every division slash plain: written in `format` with the
// invariant culture, so the text matches the format literally whatever the device locale; with an
// empty format the current culture's general form, which is how dates are read back then.
std::string ForStorage(const Helpers::DateTime& value, const std::string& format);

// The text read exactly in `format` with the invariant culture; nullopt when it does not match or
// the format is empty.
std::optional<Helpers::DateTime> ParseStored(std::string_view text, const std::string& format);

} // namespace Corvane::Tabula::Data::DateText
