#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/Ascii.h"

namespace Corvane::Tabula::Data::NumberText {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string General(double value, int digits, std::string_view decimalSeparator) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    if (value == 0) {
        return "0";
    }
    // "d.ddde±X" rounded to the wanted number of significant digits.
    char buffer[64];
    // The precision counts digits after the first one, hence the minus one. Rounding first also
    // settles the exponent: 9.9999999 at 7 digits becomes 1.000000e+01 and is written "10".
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
    const std::string_view scientific(buffer);
    const std::size_t e = scientific.find('e');
    std::string mantissa;
    // Taking just the digits skips the sign and whatever decimal point the C locale uses.
    for (char c : scientific.substr(0, e)) {
        if (IsDigit(c)) {
            mantissa.push_back(c);
        }
    }
    const int exponent = std::atoi(buffer + e + 1);
    while (mantissa.size() > 1 && mantissa.back() == '0') {
        mantissa.pop_back();
    }

    std::string text = value < 0 ? "-" : "";
    // With 15 digits, 1e14 is still written out in full while 1e15 takes the exponent form.
    if (exponent > -5 && exponent < digits) {
        if (exponent >= 0) {
            const auto integerLength = static_cast<std::size_t>(exponent) + 1;
            if (mantissa.size() <= integerLength) {
                // For 1200 the mantissa is "12" and the integer length 4, so two zeros are added.
                text += mantissa + std::string(integerLength - mantissa.size(), '0');
            } else {
                text += mantissa.substr(0, integerLength);
                text += decimalSeparator;
                text += mantissa.substr(integerLength);
            }
        } else {
            text += "0";
            text += decimalSeparator;
            // For 0.00012 the exponent is -4, which puts three zeros before "12".
            text += std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
        }
        return text;
    }
    text += mantissa.substr(0, 1);
    if (mantissa.size() > 1) {
        text += decimalSeparator;
        text += mantissa.substr(1);
    }
    const int magnitude = exponent < 0 ? -exponent : exponent;
    text += exponent < 0 ? "E-" : "E+";
    // The exponent has at least two digits, as in "E-05".
    if (magnitude < 10) {
        text += "0";
    }
    text += std::to_string(magnitude);
    return text;
}

std::optional<Parsed> Parse(std::string_view text, Style style, std::string_view decimalSeparator,
                            std::string_view groupSeparator) {
    text = Engine::Ascii::Trim(text);
    Parsed number;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        number.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (style == Style::Float) {
        // The length test makes the symbol the whole text. Infinity may carry either sign, whereas
        // "-nan" falls through and fails for want of a digit.
        if (Engine::Ascii::StartsWithNoCase(text, "infinity") && text.size() == 8) {
            number.infinity = true;
            return number;
        }
        if (Engine::Ascii::StartsWithNoCase(text, "nan") && text.size() == 3 && !number.negative) {
            number.nan = true;
            return number;
        }
    }
    bool anyDigit = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsDigit(text[i])) {
            // Leading zeros are dropped but still count as digits seen, so "0" parses with empty
            // integer digits.
            if (!(number.integerDigits.empty() && text[i] == '0')) {
                number.integerDigits.push_back(text[i]);
            }
            anyDigit = true;
            ++i;
        } else if (style != Style::Integer && anyDigit && !groupSeparator.empty() &&
                   text.substr(i).starts_with(groupSeparator) &&
                   !(groupSeparator == decimalSeparator)) {
            // Separators are skipped anywhere after the first digit without checking group sizes:
            // with a comma, "1,2,34" reads as 1234.
            i += groupSeparator.size();
        } else {
            break;
        }
    }
    // Both "5." and ".5" pass, while a lone separator fails the digit test below.
    if (style != Style::Integer && i < text.size() && !decimalSeparator.empty() &&
        text.substr(i).starts_with(decimalSeparator)) {
        i += decimalSeparator.size();
        while (i < text.size() && IsDigit(text[i])) {
            number.fractionDigits.push_back(text[i]);
            anyDigit = true;
            ++i;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    if (style == Style::Float && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i >= text.size() || !IsDigit(text[i])) {
            return std::nullopt;
        }
        long long exponent = 0;
        while (i < text.size() && IsDigit(text[i])) {
            // Stops growing once it reaches a million, so the result stays below ten million and
            // fits an int; further digits are still consumed.
            if (exponent < 1'000'000) {
                exponent = exponent * 10 + (text[i] - '0');
            }
            ++i;
        }
        number.exponent = static_cast<int>(negativeExponent ? -exponent : exponent);
    }
    // Anything left over, such as a unit or a second separator, rejects the whole text.
    if (i != text.size()) {
        return std::nullopt;
    }
    return number;
}

double ToDouble(const Parsed& number) {
    if (number.nan) {
        return std::nan("");
    }
    if (number.infinity) {
        return number.negative ? -HUGE_VAL : HUGE_VAL;
    }
    std::string text = number.negative ? "-" : "";
    text += number.integerDigits.empty() ? "0" : number.integerDigits;
    if (!number.fractionDigits.empty()) {
        text += "." + number.fractionDigits;
    }
    text += "e" + std::to_string(number.exponent);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars reports the same error for both directions and leaves the value untouched,
    // so the decimal order of the first nonzero digit decides.
    if (result.ec == std::errc::result_out_of_range) {
        // Too small rounds to zero, too large to infinity.
        int order = number.exponent;
        if (!number.integerDigits.empty()) {
            order += static_cast<int>(number.integerDigits.size()) - 1;
        } else {
            // For "0.001e-400" the first nonzero digit is at index 2, giving -403 and thus zero.
            // Such a digit exists, because a plain zero is never out of range.
            order -= static_cast<int>(number.fractionDigits.find_first_not_of('0')) + 1;
        }
        const bool huge = order > 0;
        return (number.negative ? -1.0 : 1.0) * (huge ? HUGE_VAL : 0.0);
    }
    return value;
}

} // namespace Corvane::Tabula::Data::NumberText
