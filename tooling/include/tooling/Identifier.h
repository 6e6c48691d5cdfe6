#pragma once

#include <string_view>

namespace Corvane::Tabula {

// Table, column and class names are written into SQL, file paths and source text unquoted, so
// the tooling accepts only plain identifiers: letters, digits and underscores, not starting
// with a digit.
bool IsPlainIdentifier(std::string_view name);

// Throws ToolingError "The <what> \"<name>\" is not a plain identifier (letters, digits and
// underscores, not starting with a digit)" unless `name` is one.
void RequirePlainIdentifier(std::string_view name, std::string_view what);

} // namespace Corvane::Tabula
