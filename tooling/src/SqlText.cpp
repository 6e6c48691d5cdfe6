/*
 * Cuts SQL text into pieces and answers simple questions about it without a full parse. Two
 * helpers find where a quoted run or a comment ends, so the column splitter and the separator
 * check can step over stretches where a comma, bracket or ";" has no meaning. Splitting a script
 * into statements relies on sqlite3_complete instead, which also knows trigger bodies. No state is
 * kept between calls, and an unclosed quote or comment runs to the end of the text rather than
 * raising an error.
 */
#include "SqlText.h"

#include <string_view>

#include <sqlcipher/sqlite3.h>

#include "engine/Ascii.h"
#include "tooling/DbTable.h"

namespace Corvane::Tabula {

namespace {

// End (one past) of the quoted name or literal starting at `start`; a doubled quote stays inside.
std::size_t QuotedEnd(const std::string& sql, std::size_t start) {
    const char close = sql[start] == '[' ? ']' : sql[start];
    std::size_t i = start + 1;
    while (i < sql.size()) {
        if (sql[i] == close) {
            // With 'it''s' the quote at index 3 has a twin at 4, so the scan resumes at 5 and the
            // result is 7. Square brackets have no such escape: the first "]" ends the name.
            if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// End (one past) of the comment starting at `start`, or `start` when none starts there.
std::size_t CommentEnd(const std::string& sql, std::size_t start) {
    if (sql.compare(start, 2, "--") == 0) {
        const auto end = sql.find('\n', start);
        // The line break is not part of the comment, so it stays behind as whitespace between the
        // tokens around it.
        return end == std::string::npos ? sql.size() : end;
    }
    if (sql.compare(start, 2, "/*") == 0) {
        const auto end = sql.find("*/", start + 2);
        return end == std::string::npos ? sql.size() : end + 2;
    }
    return start;
}

} // namespace

// Cuts at commas of depth 1 only: "CREATE TABLE t (a INT, b DECIMAL(4,2))" gives "CREATE TABLE t
// (a INT" and " b DECIMAL(4,2)". The closing bracket and what follows it are in no piece, and text
// without "(" gives none.
std::vector<std::string> DbTable::SplitColumnDefinitions(const std::string& sql) {
    std::vector<std::string> pieces;
    std::string piece;
    int depth = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        std::size_t next = i + 1;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            next = QuotedEnd(sql, i);
        } else if (const auto end = CommentEnd(sql, i); end != i) {
            // Bypasses the append below, so comments inside the list are dropped, while one in the
            // head stays because the head is copied whole.
            i = end;
            continue;
        } else if (c == '(' && ++depth == 1) {
            piece.append(sql, 0, next); // the first piece starts with the statement head
            i = next;
            continue;
        } else if (c == ')' && --depth == 0) {
            pieces.push_back(piece);
            return pieces;
        } else if (c == ',' && depth == 1) {
            pieces.push_back(piece);
            piece.clear();
            i = next;
            continue;
        }
        if (depth >= 1) {
            piece.append(sql, i, next - i);
        }
        i = next;
    }
    if (depth >= 1) {
        pieces.push_back(piece);
    }
    return pieces;
}

// The result keeps its leading whitespace: " b DECIMAL(4,2)" gives " DECIMAL(4,2)". A bare name
// with nothing after it gives an empty string.
std::string DbTable::DefinitionAfterName(const std::string& definition) {
    const auto start = definition.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return "";
    }
    const char first = definition[start];
    if (first == '\'' || first == '"' || first == '`' || first == '[') {
        return definition.substr(QuotedEnd(definition, start));
    }
    const auto end = definition.find_first_of(" \t\r\n", start);
    return end == std::string::npos ? "" : definition.substr(end);
}

std::vector<std::string> SplitStatements(const std::string& sql) {
    std::vector<std::string> statements;
    const auto keep = [&](std::string_view piece) {
        if (const auto trimmed = Engine::Ascii::Trim(piece); !trimmed.empty()) {
            statements.emplace_back(trimmed);
        }
    };
    // A ";" ends a statement only where SQLite reads one as complete: not inside quotes, comments
    // or the body of a trigger.
    std::size_t start = 0;
    for (auto at = sql.find(';'); at != std::string::npos; at = sql.find(';', at + 1)) {
        // When the text so far is incomplete, start stays put and the next ";" is tried with a
        // longer stretch.
        if (sqlite3_complete(sql.substr(start, at + 1 - start).c_str()) != 0) {
            keep(std::string_view(sql).substr(start, at - start));
            start = at + 1;
        }
    }
    keep(std::string_view(sql).substr(start));
    return statements;
}

// Unlike SplitStatements, this counts a ";" within a trigger body, and also one that merely closes
// a single statement.
bool HasStatementSeparator(const std::string& sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            i = QuotedEnd(sql, i);
        } else if (const auto end = CommentEnd(sql, i); end != i) {
            i = end;
        } else if (c == ';') {
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

bool IsNumericLiteral(const std::string& text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const auto start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    auto count = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        count += digits();
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" fail.
    if (count == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Leftover characters reject the text: "0x10" stops at the "x", and surrounding spaces are not
    // accepted.
    return i == text.size();
}

} // namespace Corvane::Tabula
