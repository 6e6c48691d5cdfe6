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

// A value taken out of a statement: a text literal's text, a text whose characters the statement's
// builder keeps alive until the statement has run, or a whole number.
using ShapeValue = std::variant<std::string, std::string_view, std::int64_t>;

struct StatementShape {
    // The text with each value taken out written as "?".
    std::string text;
    // The values in the order of their "?".
    std::vector<ShapeValue> values;
};

// The shape of a single SELECT, INSERT, UPDATE or DELETE statement: its text literals and decimal
// whole numbers (within 64 bits) after WHERE, VALUES or SET, up to an ORDER, GROUP, HAVING, LIMIT or
// WINDOW, become parameters; the rest of the text is kept as written, so result column names, the
// meaning of ORDER BY 1 and every other value stay as they are. A statement without such values is
// its own shape. Nothing (the text is prepared as it stands) for any other statement, more than one
// statement, or a text with parameters of its own.
std::optional<StatementShape> ShapeOf(std::string_view sql);

// ShapeOf one piece after another: scanning the pieces of a statement in turn gives what ShapeOf
// gives for their concatenation, as long as each piece ends where a token of the text ends (after a
// literal, the delimiter that follows it belongs to the same piece). A statement builder adds a text
// value with Value where its text would hold that value's text literal, without writing the literal.
class ShapeScanner {
public:
    // A scanner that has scanned `head`, from the thread's recent heads, with room for a statement
    // of `values` more values: for statement builders that start many statements the same way.
    static ShapeScanner After(std::string_view head, std::size_t values);
    // Scans the next piece; false once the statement is one ShapeOf gives nothing for.
    bool Scan(std::string_view piece);
    // True when a text literal that comes next would be taken out as a value.
    bool TakesValues() const { return !_state.first && _state.values && !_state.ended && !_state.failed; }
    // Adds what a text literal of `text` adds when TakesValues(): a "?" standing for it.
    void Value(std::string text);
    // Value for a text the caller keeps alive until the statement has run, which is not copied.
    void Borrowed(std::string_view text);
    // Scan of a piece of blanks, commas and parentheses only, which when TakesValues() is copied.
    void Punctuation(std::string_view piece);
    // Adds what a plain run of decimal digits of `number` (0 or more) adds when TakesValues().
    void Value(std::int64_t number);
    // The shape of the whole statement; nothing when ShapeOf would give nothing.
    std::optional<StatementShape> Finish();

private:
    StatementShape _shape;
    struct State {
        bool first = true;   // the statement's first word is still to come
        bool values = false; // after WHERE, VALUES or SET, before ORDER, GROUP, HAVING, LIMIT or WINDOW
        bool ended = false;  // after a ";"
        bool failed = false;
    } _state;
};

} // namespace Corvane::Tabula::Data
