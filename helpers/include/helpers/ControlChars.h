/*
 * Compile-time constants for line ends, single control characters and the double quote; CrLf and
 * NewLine are the same two-character text, whatever the platform, while the others are single
 * chars.
 */
#pragma once

#include <string_view>

namespace Corvane::Helpers {

// Names of control characters.
struct ControlChars {
    static constexpr std::string_view CrLf = "\r\n";
    static constexpr std::string_view NewLine = "\r\n";
    static constexpr char Cr = '\r';
    static constexpr char Lf = '\n';
    static constexpr char Back = '\b';
    static constexpr char FormFeed = '\f';
    static constexpr char Tab = '\t';
    static constexpr char VerticalTab = '\v';
    static constexpr char NullChar = '\0';
    static constexpr char Quote = '"';
};

} // namespace Corvane::Helpers
