#include "StatementShape.h"

#include <cctype>
#include <charconv>

namespace Corvane::Tabula::Data {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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
    for (std::size_t i = sql.find(close, start + 1); i != std::string_view::npos; i = sql.find(close, i + 2)) {
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) continue; // doubled
        return i + 1;
    }
    return std::string_view::npos;
}

// One past the comment that starts at `start`, `start` when none does, npos when it is not closed.
std::size_t CommentEnd(std::string_view sql, std::size_t start) {
    if (sql.compare(start, 2, "--") == 0) {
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
    if (sql.compare(start, 2, "0x") == 0 || sql.compare(start, 2, "0X") == 0) {
        whole = false;
        i += 2;
        while (i < sql.size() && std::isxdigit(static_cast<unsigned char>(sql[i]))) ++i;
        return i;
    }
    digits();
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
    StatementShape shape;
    shape.text.reserve(sql.size());
    shape.values.reserve(16);
    std::size_t copied = 0; // sql before this is in shape.text
    const auto takeOut = [&](std::size_t start, std::size_t end, auto value) {
        shape.text.append(sql, copied, start - copied);
        shape.text += '?';
        shape.values.emplace_back(std::move(value));
        copied = end;
    };
    bool first = true;
    bool values = false;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (const std::size_t end = c == '-' || c == '/' ? CommentEnd(sql, i) : i; end != i) {
            if (end == std::string_view::npos) return std::nullopt;
            i = end;
            continue;
        }
        if (first) {
            std::size_t end = i;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            if (!IsOneOf(sql.substr(i, end - i), {"SELECT", "INSERT", "UPDATE", "DELETE"})) return std::nullopt;
            first = false;
            i = end;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const std::size_t end = QuotedEnd(sql, i);
            if (end == std::string_view::npos) return std::nullopt;
            if (c == '\'' && values) takeOut(i, end, Unquoted(sql.substr(i, end - i)));
            i = end;
            continue;
        }
        if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
            bool whole = false;
            const std::size_t end = NumberEnd(sql, i, whole);
            std::int64_t number = 0;
            if (whole && values && std::from_chars(sql.data() + i, sql.data() + end, number).ec == std::errc()) {
                takeOut(i, end, number);
            }
            i = end;
            continue;
        }
        if (IsWordStart(c)) {
            std::size_t end = i + 1;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            const std::string_view word = sql.substr(i, end - i);
            if (IsKeyword(word, "X") && end < sql.size() && sql[end] == '\'') {
                end = QuotedEnd(sql, end); // a BLOB literal stays as written
                if (end == std::string_view::npos) return std::nullopt;
            } else if (IsOneOf(word, {"WHERE", "VALUES", "SET"})) {
                values = true;
            } else if (IsOneOf(word, {"ORDER", "GROUP", "HAVING", "LIMIT", "WINDOW"})) {
                values = false;
            }
            i = end;
            continue;
        }
        if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') return std::nullopt; // parameters of its own
        if (c == ';') {
            for (std::size_t rest = i + 1; rest < sql.size(); ++rest) {
                if (!IsSpace(sql[rest])) return std::nullopt; // a second statement
            }
        }
        ++i;
    }
    if (first) return std::nullopt;
    shape.text.append(sql, copied);
    return shape;
}

} // namespace Corvane::Tabula::Data
