#pragma once

#include <string>
#include <string_view>

// Text helpers for ASCII only, the same in every locale: protocol words, SQL keywords, codes and
// file endings. Bytes outside ASCII (UTF-8 sequences) pass unchanged.
namespace Engine::Ascii {

// ' ', '\t', '\n', '\v', '\f' or '\r'.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// Without the white space (IsSpace) at both ends.
std::string_view Trim(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

} // namespace Engine::Ascii
