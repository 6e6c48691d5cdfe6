#pragma once

#include "helpers/Culture.h"
#include "helpers/DateTime.h"
#include "helpers/Errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace Corvane::Helpers {

// Date texts in custom patterns, written and read in a culture.
//
// Pattern letters: d dd (day), ddd dddd (day name), M MM (month), MMM MMMM (month name), y yy (year of
// the century), yyy yyyy yyyyy (year, padded), h hh (hour 1..12), H HH (hour 0..23), m mm, s ss,
// f..fffffff (fraction digits), F..FFFFFFF (fraction digits, trailing zeros dropped), t tt (first
// letter or whole AM/PM designator). "/" is the culture's date separator and ":" its time separator;
// '...' and "..." quote literal text, "\x" is a literal x, "%x" is the single letter x as a pattern.
// Every other character stands for itself. g, K and z (era, zone) are not supported.
// A pattern of one character is a standard pattern: "d" the short date, "t" the short time, "T" the
// long time, "g" short date and short time, "G" short date and long time, "s" "yyyy-MM-ddTHH:mm:ss".
class DateFormat {
public:
    DateFormat() = delete;

    // The value written in the pattern; the empty pattern is "G". Throws FormatError for a pattern
    // that is malformed (unclosed quote, trailing escape, more than seven f) or not supported.
    static std::string Format(const DateTime& value, std::string_view pattern, const Culture& culture);

    // The date that `text` spells exactly in `pattern`: the whole text, no blanks around it, digits
    // as the letters ask (d and M one or two, dd and MM two, yyyy four), names in any letter case.
    // Missing parts: no date part at all gives today, a missing day or month is 1 and a missing year
    // the current one; missing time parts are 0. A day name must agree with the date. A two-digit
    // year is 1950..2049. Any failure, including an empty or malformed pattern, gives nullopt.
    static std::optional<DateTime> ParseExact(std::string_view text, std::string_view pattern,
                                              const Culture& culture);

    // The general date rules: the culture's short date, optionally followed by a blank and a time in
    // the culture's form (hours and minutes, optional seconds, the AM/PM designator where the culture
    // has one), with one- or two-digit day, month and time fields and a two- or four-digit year; also
    // "yyyy-MM-dd" with an optional " HH:mm:ss" or "THH:mm:ss". Blanks around the text are allowed.
    static std::optional<DateTime> Parse(std::string_view text, const Culture& culture);
};

} // namespace Corvane::Helpers
