/*
 * Writes C++ values as the SQL literal text that statements are put together from. ObjToDb looks
 * at the type a DbValue holds and passes it to the same overloads that typed callers use, so both
 * routes write a value the same way. Texts go through TextLiteral, floating values through
 * FloatingLiteral, and an empty optional number becomes NULL. The one piece of outside state is
 * ActiveDB::DateTimeFormat, read at the moment a date is written, so a changed format affects
 * later literals only.
 */
#include "storage/SqliteDbComp.h"

#include <cmath>
#include <variant>
#include <vector>

#include "DateText.h"
#include "NumberText.h"
#include "Text.h"
#include "engine/Ascii.h"
#include "storage/ActiveDB.h"
#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

namespace {

constexpr std::string_view SQL_NULL = "NULL";
// DateTodb puts this through Quoted, so it ends up as the text 'null' and not as the bare SQL
// keyword.
constexpr std::string_view DATE_LITERAL_NULL = "null";
constexpr std::string_view NUL_CHARACTER = "char(0)";
constexpr std::string_view BATCH_SEPARATOR = "$$$";
// The largest double is about 1.8e308, so SQLite reads 9e999 as infinity.
constexpr std::string_view POSITIVE_INFINITY = "9e999";
constexpr std::string_view NEGATIVE_INFINITY = "-9e999";

// Each pass copies up to and including a quote and then adds a second one: it's is copied as it'
// plus ' plus s, giving 'it''s'.
std::string Quoted(std::string_view text) {
    std::string literal;
    literal.reserve(text.size() + 2);
    literal.push_back('\'');
    std::size_t start = 0;
    for (std::size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'', start)) {
        literal.append(text, start, quote + 1 - start).push_back('\''); // doubled
        start = quote + 1;
    }
    literal.append(text, start).push_back('\'');
    return literal;
}

// SQL has no literal for a NUL inside a string: such a text becomes ('a'||char(0)||'b'). Nor may a
// literal hold the batch separator "$$$", at which a statement holding it is split and run as a
// batch: 'a$$$b' becomes ('a$$'||'$b').
std::string TextLiteral(std::string_view text) {
    if (SqliteDbComp::IsQuotedAsIs(text)) {
        return Quoted(text);
    }
    std::vector<std::string> parts;
    // The start of the stretch not yet written to parts; both kinds of cut move it forward.
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\0') {
            // Skips an empty '' piece when the text begins with a NUL or has two in a row.
            if (at > start) {
                parts.push_back(Quoted(text.substr(start, at - start)));
            }
            parts.emplace_back(NUL_CHARACTER);
            start = at + 1;
        } else if (at >= start + 2 && text.substr(at - 2, BATCH_SEPARATOR.size()) == BATCH_SEPARATOR) {
            // The cut falls before the third dollar sign, so neither side holds three. Asking for
            // two characters since the last cut keeps dollars already parted from counting again:
            // $$$$ becomes ('$$'||'$$').
            parts.push_back(Quoted(text.substr(start, at - start)));
            start = at;
        }
    }
    if (start < text.size() || parts.empty()) {
        parts.push_back(Quoted(text.substr(start)));
    }
    if (parts.size() == 1 && text.find('\0') == std::string_view::npos) {
        return parts.front();
    }
    // The parentheses keep the concatenation a single operand wherever the literal is placed. A
    // text of one NUL gives (char(0)).
    std::string expression = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        expression += (i == 0 ? "" : "||") + parts[i];
    }
    return expression + ")";
}

// The general form with "." whatever the culture. Values the text would turn into infinities or
// NaN get forms SQLite reads back as such.
std::string FloatingLiteral(double value, int digits) {
    if (std::isnan(value)) {
        return std::string(SQL_NULL);
    }
    if (std::isinf(value)) {
        return std::string(value > 0 ? POSITIVE_INFINITY : NEGATIVE_INFINITY);
    }
    std::string text = NumberText::General(value, digits, ".");
    // Near the end of the double range 15 digits can round past the largest double.
    const auto parsed = NumberText::Parse(text, NumberText::Style::Float, ".", "");
    // For example 1.7976931348623157E+308 at 15 digits rounds up to 1.79769313486232E+308, which
    // reads back as infinity. With 17 digits a double reads back exactly.
    if (parsed && std::isinf(NumberText::ToDouble(*parsed))) {
        text = NumberText::General(value, 17, ".");
    }
    return text;
}

template <typename T>
std::string OptionalLiteral(const std::optional<T>& value, const SqliteDbComp& comp) {
    return value ? comp.NumToDb(*value) : std::string(SQL_NULL);
}

// High half of the byte first: 0x0A 0xFF gives X'0AFF'. No bytes give X'', an empty blob and not
// NULL.
std::string HexBlob(const Bytes& bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string literal = "X'";
    for (std::uint8_t byte : bytes) {
        literal.push_back(DIGITS[byte >> 4]);
        literal.push_back(DIGITS[byte & 0x0F]);
    }
    return literal + "'";
}

// Joins several lambdas into one visitor. Overload resolution then picks the lambda that names the
// held type before a generic auto one.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string SqliteDbComp::BoolToDb(bool value) const {
    return value ? "1" : "0";
}

// Case is ignored but blanks are not trimmed, so a padded word throws like any other text.
std::string SqliteDbComp::BoolToDb(const std::string& text) const {
    if (Engine::Ascii::EqualsNoCase(text, "true")) {
        return "1";
    }
    if (Engine::Ascii::EqualsNoCase(text, "false")) {
        return "0";
    }
    throw ArgumentError("Value " + text + " can't be cast as boolean.");
}

// The number is written as it is, not reduced to 0 or 1: 5 gives 5.
std::string SqliteDbComp::BoolToDb(std::optional<std::int32_t> value) const {
    return value ? std::to_string(*value) : std::string(SQL_NULL);
}

std::string SqliteDbComp::BoolToDb(int value) const {
    return std::to_string(value);
}

// Single quotes don't matter here, since Quoted doubles them. TextLiteral relies on this test to
// choose between one plain literal and a concatenation.
bool SqliteDbComp::IsQuotedAsIs(std::string_view text) {
    return text.find('\0') == std::string_view::npos && text.find(BATCH_SEPARATOR) == std::string_view::npos;
}

std::string SqliteDbComp::TextToDb(const std::optional<std::string>& text) const {
    return text ? TextLiteral(*text) : std::string(SQL_NULL);
}

// The unit is turned into UTF-8 first, so U+0000 becomes a NUL byte and is written as (char(0)).
std::string SqliteDbComp::TextToDb(char16_t character) const {
    return TextLiteral(Text::FromUtf16Unit(character));
}

// to_string widens the byte to an int, so 65 gives the digits 65 and not the letter A.
std::string SqliteDbComp::NumToDb(std::uint8_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::int16_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::uint16_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::optional<std::int16_t> value) const {
    return OptionalLiteral(value, *this);
}
std::string SqliteDbComp::NumToDb(std::int32_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::uint32_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::optional<std::int32_t> value) const {
    return OptionalLiteral(value, *this);
}
std::string SqliteDbComp::NumToDb(std::int64_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::uint64_t value) const {
    return std::to_string(value);
}
std::string SqliteDbComp::NumToDb(std::optional<std::int64_t> value) const {
    return OptionalLiteral(value, *this);
}
std::string SqliteDbComp::NumToDb(float value) const {
    // The float is widened to double on the way, where 0.1f is 0.100000001490116; the float digit
    // count is passed so that formatting is not done with the double's.
    return FloatingLiteral(value, NumberText::FLOAT_DIGITS);
}
std::string SqliteDbComp::NumToDb(std::optional<float> value) const {
    return OptionalLiteral(value, *this);
}
std::string SqliteDbComp::NumToDb(double value) const {
    return FloatingLiteral(value, NumberText::DOUBLE_DIGITS);
}
std::string SqliteDbComp::NumToDb(std::optional<double> value) const {
    return OptionalLiteral(value, *this);
}

// The point is fixed because a decimal comma would split the number into two items of an SQL list.
std::string SqliteDbComp::DecimalToDb(const Decimal& value) const {
    return value.ToString(".");
}

// Hands back the bytes themselves, not a literal; ObjToDb writes blobs as text through HexBlob.
std::optional<Bytes> SqliteDbComp::ByteToDb(const DbValue& value) const {
    if (value.IsMissing()) {
        return std::nullopt;
    }
    return value.Get<Bytes>();
}

// The last lambda takes the integer and floating types. bool and char16_t need their own, or they
// would land there and be treated as numbers.
std::string SqliteDbComp::ObjToDb(const DbValue& value) const {
    // Texts are quoted and booleans written as numbers, so an object column's literal is always
    // one SQL value.
    return std::visit(
        Overloaded{
            [](std::monostate) { return std::string(SQL_NULL); },
            [](NullMarker) { return std::string(SQL_NULL); },
            [this](bool flag) { return BoolToDb(flag); },
            [this](char16_t character) { return TextToDb(character); },
            [this](const Decimal& number) { return DecimalToDb(number); },
            [this](const Helpers::DateTime& date) {
                return TextToDb(DateText::ForStorage(date, ActiveDB::DateTimeFormat));
            },
            [this](const std::string& text) { return TextToDb(text); },
            [](const Bytes& bytes) { return HexBlob(bytes); },
            [this](auto number) { return NumToDb(number); },
        },
        value.Variant());
}

// The text is parsed with the configured format and written again in storage form, so what is
// stored does not depend on how the slashes were typed. An absent, empty or unreadable text keeps
// the null word set at the start.
std::string SqliteDbComp::DateTodb(const std::optional<std::string>& d, bool noTime) const {
    std::string text(DATE_LITERAL_NULL);
    if (d && !d->empty()) {
        const std::string& format = ActiveDB::DateTimeFormat;
        if (const auto date = DateText::ParseStored(DateText::WithPlainSlashes(*d), format)) {
            text = DateText::ForStorage(*date, format);
        }
    }
    if (noTime) {
        // Keeps what stands before the first blank: 2024-03-05 14:30:00 becomes 2024-03-05. This
        // counts on the date coming before the time; the null word has no blank and stays whole.
        const std::size_t blank = text.find(' ');
        if (blank != std::string::npos) {
            text = std::string(Engine::Ascii::Trim(std::string_view(text).substr(0, blank)));
        }
    }
    return Quoted(text);
}

} // namespace Corvane::Tabula::Data
