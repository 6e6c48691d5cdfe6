/*
 * Cuts a statement into tokens in one pass from left to right, replacing values with "?" and
 * collecting them. Keywords set flags in _state that decide whether a later literal is taken out,
 * and those flags last from one Scan to the next, so pieces and values must be added in text
 * order. After starts from the kept result of an earlier head instead of scanning it again. A
 * failure is final: later scans return at once and Finish gives nothing. Finish moves the shape
 * out, so it is the last call on a scanner.
 */
#include "StatementShape.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace Corvane::Tabula::Data {

namespace {

// Plain character comparisons, so the program's locale can't change where tokens end.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up belong to UTF-8 sequences and count as letters, which keeps such names in one
// word. The cast matters where char is signed.
bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
// A dollar sign may continue a word but not start one: a$b is one word, while $b reaches the
// parameter check in Scan.
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the word is folded to upper case, so keywords must be passed in capitals.
bool IsKeyword(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (AsciiUpper(word[i]) != keyword[i]) return false;
    }
    return true;
}

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> keywords) {
    for (const std::string_view keyword : keywords) {
        if (IsKeyword(word, keyword)) return true;
    }
    return false;
}

// One past the quoted token that starts at `start`, a doubled quote staying inside; npos when the
// quote is not closed.
std::size_t QuotedEnd(std::string_view sql, std::size_t start) {
    const char close = sql[start] == '[' ? ']' : sql[start];
    // In 'it''s' the quote at 3 is followed by another, so the search goes on from 5, finds the
    // quote at 6 and returns 7. Brackets have no doubled form, so the first ] ends the name.
    for (std::size_t i = sql.find(close, start + 1); i != std::string_view::npos; i = sql.find(close, i + 2)) {
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) continue; // doubled
        return i + 1;
    }
    return std::string_view::npos;
}

// One past the comment that starts at `start`, `start` when none does, npos when it is not closed.
std::size_t CommentEnd(std::string_view sql, std::size_t start) {
    if (sql.compare(start, 2, "--") == 0) {
        // The newline is left for the caller to skip as a blank. A line comment that runs to the
        // end of the text counts as closed.
        const std::size_t end = sql.find('\n', start);
        return end == std::string_view::npos ? sql.size() : end;
    }
    if (sql.compare(start, 2, "/*") == 0) {
        const std::size_t end = sql.find("*/", start + 2);
        return end == std::string_view::npos ? std::string_view::npos : end + 2;
    }
    return start;
}

// One past the number that starts at `start`; `whole` tells a plain run of decimal digits.
std::size_t NumberEnd(std::string_view sql, std::size_t start, bool& whole) {
    std::size_t i = start;
    whole = true;
    const auto digits = [&] {
        while (i < sql.size() && IsDigit(sql[i])) ++i;
    };
    // A hexadecimal number is stepped over in one go, but is not whole and so stays in the text.
    if (sql.compare(start, 2, "0x") == 0 || sql.compare(start, 2, "0X") == 0) {
        whole = false;
        i += 2;
        while (i < sql.size() && std::isxdigit(static_cast<unsigned char>(sql[i]))) ++i;
        return i;
    }
    digits();
    // A point or an exponent clears whole even when the value is integral: SQLite reads 1e3 as a
    // floating value, and binding the integer 1000 would change its type.
    if (i < sql.size() && sql[i] == '.') {
        whole = false;
        ++i;
        digits();
    }
    if (i < sql.size() && (sql[i] == 'e' || sql[i] == 'E')) {
        whole = false;
        ++i;
        if (i < sql.size() && (sql[i] == '+' || sql[i] == '-')) ++i;
        digits();
    }
    if (i < sql.size() && IsWordChar(sql[i])) whole = false; // not a number SQLite reads
    return i;
}

// Expects both outer quotes, with inner ones in pairs, as QuotedEnd has established. Without the
// pairs, start could pass the end and append would throw. 'it''s' gives it's.
std::string Unquoted(std::string_view literal) {
    const std::string_view inside = literal.substr(1, literal.size() - 2);
    std::string text;
    text.reserve(inside.size());
    std::size_t start = 0;
    for (std::size_t quote = inside.find('\''); quote != std::string_view::npos; quote = inside.find('\'', start)) {
        text.append(inside, start, quote + 1 - start); // up to the first quote of a doubled one
        start = quote + 2;
    }
    text.append(inside, start);
    return text;
}

} // namespace

std::optional<StatementShape> ShapeOf(std::string_view sql) {
    ShapeScanner scanner;
    scanner.Scan(sql);
    return scanner.Finish();
}

ShapeScanner ShapeScanner::After(std::string_view head, std::size_t values) {
    constexpr std::size_t KEPT_HEADS = 16;
    // One list for each thread, so no lock is needed. It holds only strings and numbers of its
    // own, because Scan never stores a view.
    thread_local std::vector<std::pair<std::string, ShapeScanner>> heads;
    auto kept = std::find_if(heads.begin(), heads.end(), [&](const auto& entry) { return entry.first == head; });
    if (kept == heads.end()) {
        // The whole list is dropped at the limit, so varying heads can't make it grow without end.
        if (heads.size() == KEPT_HEADS) heads.clear();
        ShapeScanner scanner;
        scanner.Scan(head);
        kept = heads.emplace(heads.end(), std::string(head), std::move(scanner));
    }
    const ShapeScanner& after = kept->second;
    ShapeScanner scanner;
    // Room is reserved before the kept text is copied in, allowing for each value's "?" and the
    // delimiters around it. The kept scanner itself stays unchanged for the next statement.
    scanner._shape.text.reserve(head.size() + 4 * values + 8);
    scanner._shape.text = after._shape.text;
    scanner._shape.values.reserve(after._shape.values.size() + values);
    scanner._shape.values = after._shape.values;
    scanner._state = after._state;
    return scanner;
}

void ShapeScanner::Punctuation(std::string_view piece) {
    if (TakesValues()) {
        // Blanks, commas and parentheses change no flag, so copying gives what Scan would. In
        // other states Scan has to look, for instance to refuse text after a ";".
        _shape.text.append(piece);
    } else {
        Scan(piece);
    }
}

// Does not test TakesValues itself; the caller does that first. The "?" and the value are added
// together because values are matched to marks by position.
void ShapeScanner::Value(std::string text) {
    _shape.text += '?';
    _shape.values.emplace_back(std::move(text));
}

void ShapeScanner::Borrowed(std::string_view text) {
    _shape.text += '?';
    _shape.values.emplace_back(text);
}

void ShapeScanner::Value(std::int64_t number) {
    _shape.text += '?';
    _shape.values.emplace_back(number);
}

// Still waiting for the first word means that the text was empty or held only blanks and comments.
std::optional<StatementShape> ShapeScanner::Finish() {
    if (_state.failed || _state.first) return std::nullopt;
    return std::move(_shape);
}

bool ShapeScanner::Scan(std::string_view sql) {
    if (_state.failed) return false;
    if (_shape.text.empty()) {
        _shape.text.reserve(sql.size());
        _shape.values.reserve(16);
    }
    std::size_t copied = 0; // sql before this is in _shape.text
    // Copies the text since the last cut, then skips the literal. SELECT n FROM t WHERE a = 'x'
    // AND b = 5 becomes SELECT n FROM t WHERE a = ? AND b = ? with the values x and 5.
    const auto takeOut = [&](std::size_t start, std::size_t end, auto value) {
        _shape.text.append(sql, copied, start - copied);
        _shape.text += '?';
        _shape.values.emplace_back(std::move(value));
        copied = end;
    };
    const auto fail = [this] {
        _state.failed = true;
        return false;
    };
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        // Tested before comments, so after a ";" only blanks are accepted.
        if (_state.ended) return fail(); // a second statement
        // A lone minus or slash gives back i and falls through to the end of the loop as an
        // ordinary character.
        if (const std::size_t end = c == '-' || c == '/' ? CommentEnd(sql, i) : i; end != i) {
            if (end == std::string_view::npos) return fail();
            i = end;
            continue;
        }
        if (_state.first) {
            std::size_t end = i;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            if (!IsOneOf(sql.substr(i, end - i), {"SELECT", "INSERT", "UPDATE", "DELETE"})) return fail();
            _state.first = false;
            i = end;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const std::size_t end = QuotedEnd(sql, i);
            if (end == std::string_view::npos) return fail();
            // Only single quotes hold a text; the other three kinds enclose names. A text ahead of
            // WHERE, VALUES or SET stays in place.
            if (c == '\'' && _state.values) takeOut(i, end, Unquoted(sql.substr(i, end - i)));
            i = end;
            continue;
        }
        if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
            bool whole = false;
            const std::size_t end = NumberEnd(sql, i, whole);
            std::int64_t number = 0;
            // A number beyond 64 bits fails from_chars and stays as written. The sign is not part
            // of the token: -5 becomes -? with the value 5.
            if (whole && _state.values && std::from_chars(sql.data() + i, sql.data() + end, number).ec == std::errc()) {
                takeOut(i, end, number);
            }
            i = end;
            continue;
        }
        if (IsWordStart(c)) {
            // Taking the whole word keeps the digits of a name such as col1 from being read as a
            // number.
            std::size_t end = i + 1;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            const std::string_view word = sql.substr(i, end - i);
            if (IsKeyword(word, "X") && end < sql.size() && sql[end] == '\'') {
                end = QuotedEnd(sql, end); // a BLOB literal stays as written
                if (end == std::string_view::npos) return fail();
            } else if (IsOneOf(word, {"WHERE", "VALUES", "SET"})) {
                // The flag follows the latest keyword seen and takes no account of parentheses, so
                // a keyword inside a subquery also affects the text after it.
                _state.values = true;
            } else if (IsOneOf(word, {"ORDER", "GROUP", "HAVING", "LIMIT", "WINDOW"})) {
                _state.values = false;
            }
            i = end;
            continue;
        }
        if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') return fail(); // parameters of its own
        if (c == ';') _state.ended = true;
        ++i;
    }
    // Adds what follows the last value taken out, which is the whole piece when there was none.
    _shape.text.append(sql, copied);
    return true;
}

} // namespace Corvane::Tabula::Data
