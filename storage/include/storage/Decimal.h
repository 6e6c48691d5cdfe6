#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace Corvane::Tabula::Data {

// A decimal number: a 96-bit magnitude, a sign and a scale of 0 to 28 decimal places. The scale is
// part of the value's text form (2.50 stays 2.50); comparisons ignore it (2.5 == 2.50).
class Decimal {
public:
    static constexpr int MAX_SCALE = 28;

    constexpr Decimal() = default;
    Decimal(std::int64_t value); // NOLINT: integers convert implicitly, as in arithmetic
    // sign * magnitude / 10^scale. Throws OverflowError when the magnitude needs more than 96 bits,
    // ArgumentError when the scale is outside 0..28.
    static Decimal FromParts(bool negative, std::uint64_t high32, std::uint64_t low64, int scale);
    // magnitude given as decimal digits, e.g. FromDigits(false, "250", 2) is 2.50.
    static Decimal FromDigits(bool negative, const std::string& digits, int scale);
    // The nearest decimal with at most 15 significant digits (the usual double to decimal rule).
    // Throws OverflowError for NaN, infinities and values beyond MaxValue().
    static Decimal FromDouble(double value);

    static Decimal MaxValue(); //  79228162514264337593543950335
    static Decimal MinValue(); // -79228162514264337593543950335

    bool IsNegative() const { return _negative; }
    int Scale() const { return _scale; }
    bool IsZero() const { return _high == 0 && _low == 0; }
    // The magnitude's decimal digits without sign or separator ("250" for 2.50).
    std::string MagnitudeDigits() const;

    // Digits with the given decimal separator and every place of the scale kept: "-2.50".
    std::string ToString(const std::string& decimalSeparator = ".") const;
    double ToDouble() const;
    // Rounded to a whole number, halves to the even neighbour; the scale becomes 0.
    Decimal RoundToInteger() const;
    // Whole-number value after RoundToInteger; throws OverflowError outside the 64-bit ranges.
    std::int64_t ToInt64() const;
    std::uint64_t ToUInt64() const;

    bool operator==(const Decimal& other) const { return Compare(other) == 0; }
    std::strong_ordering operator<=>(const Decimal& other) const;

private:
    int Compare(const Decimal& other) const;

    std::uint64_t _low = 0;  // low 64 bits of the magnitude
    std::uint32_t _high = 0; // high 32 bits of the magnitude
    std::uint8_t _scale = 0;
    bool _negative = false;
};

} // namespace Corvane::Tabula::Data
