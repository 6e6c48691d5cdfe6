#pragma once

// Internal: the shape of a statement text, so that statements differing only in their values share
// one prepared statement. The callers' texts stay what they are; only the connection prepares the
// shape and binds the values it took out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Corvane::Tabula::Data {

struct StatementShape {
    // The text with each value taken out written as "?".
    std::string text;
    // The values in the order of their "?": a text literal's text, or a whole number.
    std::vector<std::variant<std::string, std::int64_t>> values;
};

// The shape of a single SELECT, INSERT, UPDATE or DELETE statement: its text literals and decimal
// whole numbers (within 64 bits) after WHERE, VALUES or SET, up to an ORDER, GROUP, HAVING, LIMIT or
// WINDOW, become parameters; the rest of the text is kept as written, so result column names, the
// meaning of ORDER BY 1 and every other value stay as they are. A statement without such values is
// its own shape. Nothing (the text is prepared as it stands) for any other statement, more than one
// statement, or a text with parameters of its own.
std::optional<StatementShape> ShapeOf(std::string_view sql);

} // namespace Corvane::Tabula::Data
