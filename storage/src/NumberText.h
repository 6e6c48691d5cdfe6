#pragma once

// Internal: numbers as text. The general floating form and the reading of numbers in a culture's
// separators.

#include <optional>
#include <string>
#include <string_view>

#include "storage/Decimal.h"

namespace Corvane::Tabula::Data::NumberText {

inline constexpr int DOUBLE_DIGITS = 15;
inline constexpr int FLOAT_DIGITS = 7;

// At most `digits` significant digits, no grouping, trailing zeros dropped, exponent form
// ("1E+15", "1.5E-05") when the decimal exponent is below -4 or at least `digits`.
// NaN, "Infinity", "-Infinity" for the special values; negative zero is "0".
std::string General(double value, int digits, std::string_view decimalSeparator);

// A number read from text: an optional sign, digits, then what the style allows. Blanks around
// the text are allowed. The digits come back without separators.
struct Parsed {
    bool negative = false;
    std::string integerDigits;  // no leading zeros; "" for zero
    std::string fractionDigits; // as written
    int exponent = 0;
    bool infinity = false;
    bool nan = false;
};

enum class Style {
    Integer, // [sign]digits
    Number,  // [sign]digits with group separators[.digits]
    Float,   // Number plus an exponent, and the symbols NaN and Infinity
};

std::optional<Parsed> Parse(std::string_view text, Style style, std::string_view decimalSeparator,
                            std::string_view groupSeparator);

// The double nearest to a parsed number (infinity when it is beyond the double range).
double ToDouble(const Parsed& number);

} // namespace Corvane::Tabula::Data::NumberText
