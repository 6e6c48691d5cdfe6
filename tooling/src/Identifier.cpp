/*
 * Decides whether a name can stand unquoted in an SQL statement, and throws a ToolingError naming
 * the offending value when it can't.
 */
#include "tooling/Identifier.h"

#include <string>

#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {
// Plain ASCII ranges, independent of the locale; the underscore counts as a letter, so "_a1"
// passes.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

bool IsPlainIdentifier(std::string_view name) {
    // An empty name is refused before front() is called on it.
    if (name.empty() || !IsLetter(name.front())) {
        return false;
    }
    for (char c : name) {
        if (!IsLetter(c) && !IsDigit(c)) {
            return false;
        }
    }
    return true;
}

void RequirePlainIdentifier(std::string_view name, std::string_view what) {
    if (!IsPlainIdentifier(name)) {
        throw ToolingError("The " + std::string(what) + " \"" + std::string(name) +
                           "\" is not a plain identifier (letters, digits and underscores, "
                           "not starting with a digit)");
    }
}

} // namespace Corvane::Tabula
