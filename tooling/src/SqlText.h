#pragma once

#include <string>
#include <vector>

namespace Corvane::Tabula {

// The statements of an SQL text, split on each ";" that completes a statement (not one inside
// quotes, brackets, comments or a trigger body), each trimmed and without its ";"; blank ones left out.
std::vector<std::string> SplitStatements(const std::string& sql);

// True when the text holds a ";" outside quotes, brackets and comments (more than one statement).
bool HasStatementSeparator(const std::string& sql);

// True when the text is an SQL numeric literal: digits with an optional sign, fraction and exponent.
bool IsNumericLiteral(const std::string& text);

} // namespace Corvane::Tabula
