/*
 * Implements a signed decimal as a 96-bit magnitude, a scale of 0 to 28 and a sign, with the value
 * being magnitude / 10^scale. Digit strings and doubles pass through FromDigits, which rounds
 * until the digits fit and then hands them to FromParts for the final range check. Rounding,
 * comparison and text output work on decimal digit strings, and the integer conversions round to
 * scale 0 first. FromParts can produce a zero with a negative sign, so output and comparison
 * disregard the sign of zero.
 */
#include "storage/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

namespace {

__extension__ typedef unsigned __int128 UInt128;

// 79228162514264337593543950335, a number of 29 digits.
constexpr UInt128 MAX_MAGNITUDE = (static_cast<UInt128>(1) << 96) - 1;

UInt128 Magnitude(std::uint32_t high, std::uint64_t low) {
    return (static_cast<UInt128>(high) << 64) | low;
}

std::string Digits(UInt128 value) {
    if (value == 0) {
        return "0";
    }
    std::string digits;
    // Digits come out lowest first, so each one goes in at the front. Zero would never enter the
    // loop and is answered above.
    while (value != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

// Drops the last `count` digits, rounding half to even.
std::string RoundOffDigits(const std::string& digits, std::size_t count) {
    if (count == 0) {
        return digits;
    }
    // With more digits to drop than exist, the value is below a tenth of the last kept unit and
    // rounds to zero. An equal count goes on, since "7" less one digit still rounds up to "1".
    if (count > digits.size()) {
        return "0";
    }
    std::string kept = digits.substr(0, digits.size() - count);
    const std::string dropped = digits.substr(digits.size() - count);
    // Dropping two digits of "251" removes "51", which is above half and gives "3"; "250" is
    // exactly half, so the even 2 stays.
    const bool above = dropped[0] > '5' ||
                       (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
    const bool half = dropped[0] == '5' && !above;
    // An empty kept part counts as an even zero, so "5" less one digit gives "0".
    const bool lastOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
    if (above || (half && lastOdd)) {
        std::size_t i = kept.size();
        // Carries the increment through trailing nines: "996" less one digit keeps "99", which
        // turns into "00" and then gets a leading 1 to become "100".
        while (i > 0 && kept[i - 1] == '9') {
            kept[--i] = '0';
        }
        if (i == 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[i - 1];
        }
    }
    return kept.empty() ? "0" : kept;
}

} // namespace

Decimal::Decimal(std::int64_t value) : _negative(value < 0) {
    // Negated in unsigned arithmetic because the magnitude of INT64_MIN, 2^63, does not fit a
    // signed 64-bit integer.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    _low = magnitude;
}

Decimal Decimal::FromParts(bool negative, std::uint64_t high32, std::uint64_t low64, int scale) {
    if (scale < 0 || scale > MAX_SCALE) {
        throw ArgumentError("Decimal scale " + std::to_string(scale) + " is outside 0 to 28.");
    }
    // The high part arrives as 64 bits so that an excess is seen here; the cast to 32 bits below
    // would silently cut it off.
    if (high32 > 0xFFFFFFFFu) {
        throw OverflowError("Value was either too large or too small for a Decimal.");
    }
    Decimal value;
    value._negative = negative;
    value._high = static_cast<std::uint32_t>(high32);
    value._low = low64;
    value._scale = static_cast<std::uint8_t>(scale);
    return value;
}

Decimal Decimal::FromDigits(bool negative, const std::string& digitsIn, int scale) {
    if (scale < 0) {
        throw ArgumentError("Decimal scale " + std::to_string(scale) + " is negative.");
    }
    // Empty input counts as zero.
    std::string digits = digitsIn.empty() ? "0" : digitsIn;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            throw ArgumentError("Decimal digits \"" + digitsIn + "\" hold a character that is not a digit.");
        }
    }
    // Fraction digits beyond what 96 bits and a scale of 28 can hold are rounded off.
    if (scale > MAX_SCALE) {
        digits = RoundOffDigits(digits, static_cast<std::size_t>(scale - MAX_SCALE));
        scale = MAX_SCALE;
    }
    auto fits = [](const std::string& text) {
        const std::size_t first = text.find_first_not_of('0');
        if (first == std::string::npos) {
            return true;
        }
        // At most 29 significant digits are accumulated, which stay below 10^29, so the 128-bit
        // value cannot wrap before it is compared.
        if (text.size() - first > 29) {
            return false;
        }
        UInt128 value = 0;
        for (std::size_t i = first; i < text.size(); ++i) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value <= MAX_MAGNITUDE;
    };
    // Gives up fraction digits one at a time to gain range. Integer digits are never given up:
    // once the scale is 0, a value that is still too large is an overflow.
    while (!fits(digits) && scale > 0) {
        digits = RoundOffDigits(digits, 1);
        --scale;
    }
    if (!fits(digits)) {
        throw OverflowError("Value was either too large or too small for a Decimal.");
    }
    UInt128 magnitude = 0;
    for (char c : digits) {
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    // A negative input that rounded to nothing loses its sign here.
    return FromParts(negative && magnitude != 0, static_cast<std::uint64_t>(magnitude >> 64),
                     static_cast<std::uint64_t>(magnitude), scale);
}

Decimal Decimal::FromDouble(double value) {
    // As a double the limit is 2^96, one above the largest magnitude. That value passes, and its
    // 15 digits, 7.92281625142643e28, lie below the maximum.
    if (!std::isfinite(value) || std::fabs(value) > 7.9228162514264337593543950335e28) {
        throw OverflowError("Value was either too large or too small for a Decimal.");
    }
    if (value == 0) {
        return Decimal();
    }
    char buffer[64];
    // Fifteen significant digits hide the binary tail of a double: 0.1 prints as
    // 1.00000000000000e-01.
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    const std::string_view scientific(buffer);
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    // Without this 0.1 would get a scale of 15 instead of 1.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    const int exponent = std::atoi(buffer + e + 1);
    // value = digits * 10^(exponent - (digits - 1))
    const int shift = exponent - static_cast<int>(digits.size()) + 1;
    // For 1250 the digits are "125" and the exponent 3, so shift is 1 and one zero is appended.
    // For 0.125 the exponent is -1, shift is -3 and the scale becomes 3.
    if (shift >= 0) {
        digits += std::string(static_cast<std::size_t>(shift), '0');
        return FromDigits(value < 0, digits, 0);
    }
    return FromDigits(value < 0, digits, -shift);
}

Decimal Decimal::MaxValue() {
    return FromParts(false, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0);
}

Decimal Decimal::MinValue() {
    return FromParts(true, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0);
}

std::string Decimal::MagnitudeDigits() const {
    return Digits(Magnitude(_high, _low));
}

std::string Decimal::ToString(const std::string& decimalSeparator) const {
    std::string digits = MagnitudeDigits();
    // Pads so that one digit remains before the separator: magnitude 5 with scale 3 becomes "0005"
    // and then "0.005".
    if (digits.size() <= _scale) {
        digits.insert(0, _scale - digits.size() + 1, '0');
    }
    std::string text = _negative && !IsZero() ? "-" : "";
    text += digits.substr(0, digits.size() - _scale);
    if (_scale > 0) {
        text += decimalSeparator + digits.substr(digits.size() - _scale);
    }
    return text;
}

double Decimal::ToDouble() const {
    // std::from_chars expects a point whatever the locale and yields the nearest double in a
    // single rounding.
    const std::string text = ToString(".");
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Decimal Decimal::RoundToInteger() const {
    // Half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const std::string digits = RoundOffDigits(MagnitudeDigits(), _scale);
    return FromDigits(_negative, digits, 0);
}

std::int64_t Decimal::ToInt64() const {
    const Decimal whole = RoundToInteger();
    const UInt128 magnitude = Magnitude(whole._high, whole._low);
    // The negative side reaches one further, to 2^63, the magnitude of INT64_MIN.
    const UInt128 limit = static_cast<UInt128>(INT64_MAX) + (whole._negative ? 1 : 0);
    if (magnitude > limit) {
        throw OverflowError("Value was either too large or too small for an Int64.");
    }
    return whole._negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude))
                           : static_cast<std::int64_t>(magnitude);
}

std::uint64_t Decimal::ToUInt64() const {
    const Decimal whole = RoundToInteger();
    const UInt128 magnitude = Magnitude(whole._high, whole._low);
    // The sign is judged after rounding, so -0.4 converts to 0 while -0.6 rounds to -1 and
    // overflows.
    if ((whole._negative && magnitude != 0) || magnitude > UINT64_MAX) {
        throw OverflowError("Value was either too large or too small for a UInt64.");
    }
    return static_cast<std::uint64_t>(magnitude);
}

int Decimal::Compare(const Decimal& other) const {
    const bool negative = _negative && !IsZero();
    const bool otherNegative = other._negative && !other.IsZero();
    if (negative != otherNegative) {
        return negative ? -1 : 1;
    }
    // Compare magnitudes as aligned digit strings.
    auto split = [](const Decimal& value, std::string& integer, std::string& fraction) {
        // Splits at the scale with the same padding as ToString, so that both parts can be cut
        // even for values below one.
        std::string digits = value.MagnitudeDigits();
        if (digits.size() <= value._scale) {
            digits.insert(0, value._scale - digits.size() + 1, '0');
        }
        integer = digits.substr(0, digits.size() - value._scale);
        // An integer part of zero becomes empty. Without leading zeros the longer integer is the
        // larger one, and equal lengths compare correctly as text.
        integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
        fraction = digits.substr(digits.size() - value._scale);
    };
    std::string integer, fraction, otherInteger, otherFraction;
    split(*this, integer, fraction);
    split(other, otherInteger, otherFraction);
    int order = 0;
    if (integer.size() != otherInteger.size()) {
        order = integer.size() < otherInteger.size() ? -1 : 1;
    } else if (integer != otherInteger) {
        order = integer < otherInteger ? -1 : 1;
    } else {
        const std::size_t width = std::max(fraction.size(), otherFraction.size());
        // Trailing zeros align the fractions, so 1.5 and 1.50 compare equal although their scales
        // differ.
        fraction.resize(width, '0');
        otherFraction.resize(width, '0');
        order = fraction == otherFraction ? 0 : (fraction < otherFraction ? -1 : 1);
    }
    // Among negative values the larger magnitude is the smaller number.
    return negative ? -order : order;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    const int order = Compare(other);
    return order < 0 ? std::strong_ordering::less
                     : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

} // namespace Corvane::Tabula::Data
