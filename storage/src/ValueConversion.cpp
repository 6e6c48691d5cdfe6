// DB::SetDbValue and DB::GetDbValue: between a record's typed fields and the values of its row.

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "DateText.h"
#include "NumberText.h"
#include "Text.h"
#include "engine/Ascii.h"
#include "engine/Log.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "storage/ActiveDB.h"
#include "storage/DB.h"

namespace Corvane::Tabula::Data {

namespace {

// Wide enough for the whole range of both int64 and uint64, so one comparison in InRange serves
// every integer type.
__extension__ typedef __int128 Int128;

constexpr std::string_view DATE_UNREADABLE =
    "Unable to convert Date string to DateTime, please select a Datetime format in your settings window";

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Gives the kind that conversion errors name as their target. A type without a case of its own is
// reported as Text.
template <typename T>
constexpr DbValue::Kind KindOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return DbValue::Kind::Bool;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return DbValue::Kind::Byte;
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return DbValue::Kind::Int16;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return DbValue::Kind::UInt16;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return DbValue::Kind::Int32;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return DbValue::Kind::UInt32;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return DbValue::Kind::Int64;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return DbValue::Kind::UInt64;
    } else if constexpr (std::is_same_v<T, float>) {
        return DbValue::Kind::Float;
    } else if constexpr (std::is_same_v<T, double>) {
        return DbValue::Kind::Double;
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return DbValue::Kind::Char;
    } else if constexpr (std::is_same_v<T, Decimal>) {
        return DbValue::Kind::Decimal;
    } else if constexpr (std::is_same_v<T, Helpers::DateTime>) {
        return DbValue::Kind::DateTime;
    } else {
        return DbValue::Kind::Text;
    }
}

// Being noreturn lets the lambdas that declare a bool or number result consist of this call alone.
[[noreturn]] void InvalidCast(const DbValue& value, DbValue::Kind target) {
    throw InvalidCastError("Invalid cast from '" + value.KindName() + "' to '" +
                           DbValue::KindName(target) + "'.");
}

template <typename T>
[[noreturn]] void Overflow() {
    throw OverflowError("Value was either too large or too small for " + DbValue::KindName(KindOf<T>()) + ".");
}

[[noreturn]] void NotANumber(const std::string& text) {
    throw FormatError("Input string '" + text + "' was not in a correct format.");
}

// Texts from a row are read with the separators of the culture in force at the call: where the
// comma is the decimal sign, 1,5 is one and a half. Numbers this code formats itself are parsed
// with a fixed point instead.
std::optional<NumberText::Parsed> ParseInCurrentCulture(const std::string& text, NumberText::Style style) {
    const Helpers::Culture culture = Helpers::Culture::Current();
    return NumberText::Parse(text, style, culture.DecimalSeparator(), culture.GroupSeparator());
}

// The limits are compared in 128 bits, so nothing wraps before the test: for uint16, 65535 passes,
// while 65536 and -1 throw.
template <typename T>
T InRange(Int128 value) {
    if (value < static_cast<Int128>(std::numeric_limits<T>::min()) ||
        value > static_cast<Int128>(std::numeric_limits<T>::max())) {
        Overflow<T>();
    }
    return static_cast<T>(value);
}

template <typename T>
T FromFloating(double value) {
    // 2.5 gives 2 and 3.5 gives 4. A value such as -0.4 rounds to zero and so still fits an
    // unsigned type.
    const double rounded = std::nearbyint(value); // the default rounding: halves to even
    // Must come before the cast: converting a NaN, or a double outside the 128-bit range of about
    // 1.7e38, is undefined.
    if (std::isnan(rounded) || rounded < -1.7e38 || rounded > 1.7e38) {
        Overflow<T>();
    }
    return InRange<T>(static_cast<Int128>(rounded));
}

Decimal DecimalFromParsed(const NumberText::Parsed& number) {
    std::string digits = number.integerDigits + number.fractionDigits;
    // Counts the decimal places left once the exponent is applied. 1.25 gives the digits 125 with
    // scale 2; 1.25e3 gives scale -1, so a zero is added and the result is 1250 with scale 0.
    long long scale = static_cast<long long>(number.fractionDigits.size()) - number.exponent;
    if (scale < 0) {
        // A decimal ends near 7.9e28, so a nonzero number shifted by more than 40 places can't
        // fit. Throwing here avoids building a very long string of zeros first.
        if (digits.find_first_not_of('0') != std::string::npos && -scale > 40) {
            throw OverflowError("Value was either too large or too small for a Decimal.");
        }
        digits.append(static_cast<std::size_t>(-scale), '0');
        scale = 0;
    }
    // FromDigits rounds off the places beyond the 28 a decimal holds.
    return Decimal::FromDigits(number.negative, digits, static_cast<int>(scale));
}

// Goes through the rounded text and not the binary value, so the double 0.1 becomes the decimal
// 0.1 without the digits of its binary form. Infinity and NaN have no such digits and are refused
// first.
Decimal DecimalFromFloating(double value, int digits) {
    if (!std::isfinite(value)) {
        throw OverflowError("Value was either too large or too small for a Decimal.");
    }
    const auto parsed = NumberText::Parse(NumberText::General(value, digits, "."), NumberText::Style::Float, ".", "");
    return DecimalFromParsed(*parsed);
}

// The general conversion of a row value to T (absent converts to T's zero).
template <typename T>
T ConvertTo(const DbValue& value) {
    // T selects the branch at compile time, and inside it the visitor selects by the type the
    // value holds. A null marker is an invalid cast in the branches for booleans, numbers,
    // characters and dates, so Read and ReadOptional deal with it before calling.
    constexpr DbValue::Kind target = KindOf<T>();
    if constexpr (std::is_same_v<T, std::string>) {
        return value.ToText();
    } else if constexpr (std::is_same_v<T, bool>) {
        // Any number other than zero is true, so 0.5 and -1 both are. Characters, dates and blobs
        // have no truth value and throw.
        return std::visit(
            Overloaded{
                [](std::monostate) { return false; },
                [&](NullMarker) -> bool { InvalidCast(value, target); },
                [](bool flag) { return flag; },
                [&](char16_t) -> bool { InvalidCast(value, target); },
                [](const Decimal& number) { return !number.IsZero(); },
                [&](const Helpers::DateTime&) -> bool { InvalidCast(value, target); },
                [](const std::string& text) {
                    // Only the two words count, in any case and with blanks around them. The text
                    // 1 throws, although the number 1 converts to true.
                    const std::string_view trimmed = Engine::Ascii::Trim(text);
                    if (Engine::Ascii::EqualsNoCase(trimmed, "True")) {
                        return true;
                    }
                    if (Engine::Ascii::EqualsNoCase(trimmed, "False")) {
                        return false;
                    }
                    throw FormatError("String '" + text + "' was not recognized as a valid Boolean.");
                },
                [&](const Bytes&) -> bool { InvalidCast(value, target); },
                [](auto number) { return number != 0; },
            },
            value.Variant());
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char16_t>) {
        // float and double have their own lambdas because the generic one would cut off the
        // fraction, where FromFloating rounds it.
        return std::visit(
            Overloaded{
                [](std::monostate) { return T{0}; },
                [&](NullMarker) -> T { InvalidCast(value, target); },
                [](bool flag) { return static_cast<T>(flag ? 1 : 0); },
                [](char16_t code) { return InRange<T>(code); },
                [](float number) { return FromFloating<T>(number); },
                [](double number) { return FromFloating<T>(number); },
                [](const Decimal& number) {
                    const Decimal whole = number.RoundToInteger();
                    // Two routes are needed: the upper half of uint64, such as
                    // 18446744073709551615, does not fit an int64, and a negative value does not
                    // fit a uint64. InRange then checks against T itself.
                    if (whole.IsNegative()) {
                        return InRange<T>(whole.ToInt64());
                    }
                    return InRange<T>(static_cast<Int128>(whole.ToUInt64()));
                },
                [&](const Helpers::DateTime&) -> T { InvalidCast(value, target); },
                [](const std::string& text) {
                    const auto parsed = ParseInCurrentCulture(text, NumberText::Style::Integer);
                    if (!parsed) {
                        NotANumber(text);
                    }
                    // The largest uint64 has 20 digits. Stopping here also keeps the loop below
                    // within 128 bits, since 20 nines are only about 1e20.
                    if (parsed->integerDigits.size() > 20) {
                        Overflow<T>();
                    }
                    Int128 magnitude = 0;
                    for (char digit : parsed->integerDigits) {
                        magnitude = magnitude * 10 + (digit - '0');
                    }
                    // The sign is applied before the range test, so -5 overflows for an unsigned
                    // type instead of wrapping around.
                    return InRange<T>(parsed->negative ? -magnitude : magnitude);
                },
                [&](const Bytes&) -> T { InvalidCast(value, target); },
                [](auto number) { return InRange<T>(static_cast<Int128>(number)); },
            },
            value.Variant());
    } else if constexpr (std::is_floating_point_v<T>) {
        // Integers convert directly and may lose low digits: 16777217 becomes 16777216 as a float.
        // Characters, dates and blobs are invalid.
        return std::visit(
            Overloaded{
                [](std::monostate) { return T{0}; },
                [&](NullMarker) -> T { InvalidCast(value, target); },
                [](bool flag) { return static_cast<T>(flag ? 1 : 0); },
                [&](char16_t) -> T { InvalidCast(value, target); },
                [](const Decimal& number) { return static_cast<T>(number.ToDouble()); },
                [&](const Helpers::DateTime&) -> T { InvalidCast(value, target); },
                [](const std::string& text) {
                    const auto parsed = ParseInCurrentCulture(text, NumberText::Style::Float);
                    if (!parsed) {
                        NotANumber(text);
                    }
                    const double number = NumberText::ToDouble(*parsed);
                    // Tells a text that spells infinity, which is accepted, from a number too big
                    // for T: 1e39 overflows for a float but not for a double.
                    if (!parsed->infinity && std::abs(number) > std::numeric_limits<T>::max()) {
                        Overflow<T>();
                    }
                    return static_cast<T>(number);
                },
                [&](const Bytes&) -> T { InvalidCast(value, target); },
                [](double number) {
                    // Infinity and NaN stay what they are; a finite double beyond a float's range overflows.
                    if (std::isfinite(number) && std::abs(number) > std::numeric_limits<T>::max()) {
                        Overflow<T>();
                    }
                    return static_cast<T>(number);
                },
                [](auto number) { return static_cast<T>(number); },
            },
            value.Variant());
    } else if constexpr (std::is_same_v<T, char16_t>) {
        // The integer types are listed one by one because the last lambda takes everything else
        // and throws, including booleans, floating values, decimals and the null marker. Codes
        // must lie between 0 and 65535.
        return std::visit(
            Overloaded{
                [](std::monostate) { return char16_t{0}; },
                [](char16_t code) { return code; },
                [](std::int64_t code) { return static_cast<char16_t>(InRange<std::uint16_t>(code)); },
                [](std::uint64_t code) {
                    return static_cast<char16_t>(InRange<std::uint16_t>(static_cast<Int128>(code)));
                },
                [](std::int32_t code) { return static_cast<char16_t>(InRange<std::uint16_t>(code)); },
                [](std::uint32_t code) { return static_cast<char16_t>(InRange<std::uint16_t>(code)); },
                [](std::int16_t code) { return static_cast<char16_t>(InRange<std::uint16_t>(code)); },
                [](std::uint16_t code) { return static_cast<char16_t>(code); },
                [](std::uint8_t code) { return static_cast<char16_t>(code); },
                [](const std::string& text) {
                    // An empty text, two letters, or a character outside the 16-bit range, such as
                    // an emoji, does not make one unit and throws.
                    const auto unit = Text::SingleUtf16Unit(text);
                    if (!unit) {
                        throw FormatError("String '" + text + "' must be exactly one character long.");
                    }
                    return *unit;
                },
                [&](const auto&) -> char16_t { InvalidCast(value, target); },
            },
            value.Variant());
    } else if constexpr (std::is_same_v<T, Decimal>) {
        // uint64 is passed on as digits because the generic lambda casts to int64, which would
        // turn 18446744073709551615 into -1.
        return std::visit(
            Overloaded{
                [](std::monostate) { return Decimal(); },
                [&](NullMarker) -> Decimal { InvalidCast(value, target); },
                [](bool flag) { return Decimal(flag ? 1 : 0); },
                [&](char16_t) -> Decimal { InvalidCast(value, target); },
                [](float number) { return DecimalFromFloating(number, NumberText::FLOAT_DIGITS); },
                [](double number) { return DecimalFromFloating(number, NumberText::DOUBLE_DIGITS); },
                [](const Decimal& number) { return number; },
                [&](const Helpers::DateTime&) -> Decimal { InvalidCast(value, target); },
                [](const std::string& text) {
                    const auto parsed = ParseInCurrentCulture(text, NumberText::Style::Number);
                    if (!parsed) {
                        NotANumber(text);
                    }
                    // Works from the parsed digits without passing through a double, so a text
                    // such as 0.1 stays exact.
                    return DecimalFromParsed(*parsed);
                },
                [&](const Bytes&) -> Decimal { InvalidCast(value, target); },
                [](std::uint64_t number) { return Decimal::FromDigits(false, std::to_string(number), 0); },
                [](auto number) { return Decimal(static_cast<std::int64_t>(number)); },
            },
            value.Variant());
    } else {
        // A target type without a branch above stops the build here instead of being treated as a
        // date.
        static_assert(std::is_same_v<T, Helpers::DateTime>);
        if (const auto* date = value.GetIf<Helpers::DateTime>()) {
            return *date;
        }
        const auto* text = value.GetIf<std::string>();
        // An absent value and a null marker also end here and throw, unlike in the other branches,
        // where absent gives a zero. The optional date overload therefore checks for a missing
        // value before it calls.
        if (text == nullptr) {
            InvalidCast(value, target);
        }
        // Uses the current culture, not ActiveDB::DateTimeFormat; the optional date overload tries
        // the configured format before coming here.
        const auto date = Helpers::DateFormat::Parse(*text, Helpers::Culture::Current());
        if (!date) {
            throw FormatError("String '" + *text + "' was not recognized as a valid DateTime.");
        }
        return *date;
    }
}

// The caller chooses what a missing value reads as, and ConvertTo is then not called at all.
template <typename T>
void Read(const DbValue& value, T& destination, T missing) {
    destination = value.IsMissing() ? missing : ConvertTo<T>(value);
}

// Only the null marker empties the optional. An absent value goes on to ConvertTo and becomes a
// filled optional holding zero or false.
template <typename T>
void ReadOptional(const DbValue& value, std::optional<T>& destination) {
    if (value.IsNullMarker()) {
        destination.reset();
    } else {
        destination = ConvertTo<T>(value);
    }
}

} // namespace

// Prepares a field for its row. The test for emptiness comes first, so an absent value or an empty
// text becomes DB_NULL only when NullIfEmpty is set and otherwise passes through unchanged.
DbValue DB::SetDbValue(DbValue value, bool NullIfEmpty) {
    try {
        if (NullIfEmpty && (value.IsAbsent() || (value.Is<std::string>() && value.Get<std::string>().empty()))) {
            return DB_NULL;
        }
        if (const auto* date = value.GetIf<Helpers::DateTime>()) {
            // Dates leave as text in the configured format, which the date overloads of GetDbValue
            // read back. Other types are returned as they came.
            return DateText::ForStorage(*date, ActiveDB::DateTimeFormat);
        }
        return value;
    } catch (const std::exception& error) {
        // Gives callers one exception type to handle, with the original message kept behind the
        // prefix.
        throw StorageError(std::string("SetDbValue Error: ") + error.what());
    }
}

void DB::GetDbValue(const DbValue& value, bool& destination) {
    Read(value, destination, false);
}
// A value that already holds text skips ConvertTo, and the assignment can reuse the memory of the
// field. Other types are turned into text, and missing gives an empty string.
void DB::GetDbValue(const DbValue& value, std::string& destination) {
    if (const auto* text = value.GetIf<std::string>()) {
        destination = *text; // into the room the field has
        return;
    }
    Read(value, destination, std::string());
}
// The unsigned overloads read a missing value as 0, the same as a stored zero. T is named
// explicitly because the literal 0 is an int and deduction would find two types.
void DB::GetDbValue(const DbValue& value, std::uint8_t& destination) {
    Read<std::uint8_t>(value, destination, 0);
}
// The signed overloads mark a missing value with the type's minimum, here -32768, which keeps it
// apart from a stored 0. Code that uses the field must know this mark.
void DB::GetDbValue(const DbValue& value, std::int16_t& destination) {
    Read(value, destination, std::numeric_limits<std::int16_t>::min());
}
void DB::GetDbValue(const DbValue& value, std::uint16_t& destination) {
    Read<std::uint16_t>(value, destination, 0);
}
void DB::GetDbValue(const DbValue& value, std::int32_t& destination) {
    Read(value, destination, std::numeric_limits<std::int32_t>::min());
}
void DB::GetDbValue(const DbValue& value, std::uint32_t& destination) {
    Read<std::uint32_t>(value, destination, 0);
}
void DB::GetDbValue(const DbValue& value, std::int64_t& destination) {
    Read(value, destination, std::numeric_limits<std::int64_t>::min());
}
void DB::GetDbValue(const DbValue& value, std::uint64_t& destination) {
    Read<std::uint64_t>(value, destination, 0);
}
void DB::GetDbValue(const DbValue& value, float& destination) {
    // lowest() is the most negative value; min() would be the smallest positive one for a floating
    // type.
    Read(value, destination, std::numeric_limits<float>::lowest());
}
void DB::GetDbValue(const DbValue& value, double& destination) {
    Read(value, destination, std::numeric_limits<double>::lowest());
}
void DB::GetDbValue(const DbValue& value, char16_t& destination) {
    Read<char16_t>(value, destination, 0);
}
void DB::GetDbValue(const DbValue& value, Decimal& destination) {
    // Follows the signed integers: the smallest decimal stands for a missing value.
    Read(value, destination, Decimal::MinValue());
}
void DB::GetDbValue(const DbValue& value, DbValue& destination) {
    // A missing value is replaced by a default DbValue; anything else is handed over with its type
    // unchanged.
    destination = value.IsMissing() ? DbValue() : value;
}
void DB::GetDbValue(const DbValue& value, Bytes& destination) {
    // Blobs are taken as they are, with no conversion from texts or numbers, and missing gives no
    // bytes.
    destination = value.IsMissing() ? Bytes() : value.Get<Bytes>();
}

// Tries the cheap cases first: a missing value gives MinValue, and a value already held as a date
// is taken directly. Anything else is turned into text and parsed.
void DB::GetDbValue(const DbValue& value, Helpers::DateTime& destination) {
    if (value.IsMissing()) {
        destination = Helpers::DateTime::MinValue();
        return;
    }
    if (const auto* date = value.GetIf<Helpers::DateTime>()) {
        destination = *date;
        return;
    }
    const std::string text = value.ToText();
    const std::string& format = ActiveDB::DateTimeFormat;
    // With a format configured, only that format is tried, and a text that does not match it
    // leaves the destination as it was.
    if (!format.empty()) {
        if (const auto date = DateText::ParseStored(text, format)) {
            destination = *date;
        }
        return;
    }
    if (const auto date = Helpers::DateFormat::Parse(text, Helpers::Culture::Current())) {
        destination = *date;
        return;
    }
    // Without a configured format an unreadable text is logged and reads as MinValue, so loading
    // the record goes on.
    Engine::Log::Warning(DATE_UNREADABLE);
    destination = Helpers::DateTime::MinValue();
}

void DB::GetDbValue(const DbValue& value, std::optional<std::int32_t>& destination) {
    ReadOptional(value, destination);
}
void DB::GetDbValue(const DbValue& value, std::optional<Decimal>& destination) {
    ReadOptional(value, destination);
}
void DB::GetDbValue(const DbValue& value, std::optional<double>& destination) {
    ReadOptional(value, destination);
}
void DB::GetDbValue(const DbValue& value, std::optional<std::int64_t>& destination) {
    ReadOptional(value, destination);
}
void DB::GetDbValue(const DbValue& value, std::optional<bool>& destination) {
    // The result always holds a value: a null marker reads as false, not as an empty optional.
    destination = value.IsNullMarker() ? false : ConvertTo<bool>(value);
}

void DB::GetDbValue(const DbValue& value, std::optional<Helpers::DateTime>& destination) {
    const auto* text = value.GetIf<std::string>();
    // An empty text counts as no date; passed on to the conversion it would have to parse as one.
    if (value.IsMissing() || (text != nullptr && text->empty())) {
        destination.reset();
        return;
    }
    // A text written by SetDbValue is in the configured format; read it that way first.
    if (text != nullptr) {
        if (const auto date = DateText::ParseStored(*text, ActiveDB::DateTimeFormat)) {
            destination = *date;
            return;
        }
    }
    // Reached by values already held as dates and by texts in another format, which are parsed by
    // culture. A text that fails there too throws FormatError, where the plain date overload does
    // not throw for it.
    destination = ConvertTo<Helpers::DateTime>(value);
}

} // namespace Corvane::Tabula::Data
