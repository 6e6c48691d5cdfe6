/*
 * Names the kind of a stored value and renders the value as text. ToText visits the variant and
 * picks one formatter per alternative; decimal separators and the date form come from the culture
 * current at the call, so the same value can read differently after a culture change. A byte array
 * has no text form and ends in ThrowWrongKind, which builds its message from the kind names.
 */
#include "storage/DbValue.h"

#include <array>

#include "NumberText.h"
#include "Text.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

namespace {

// Indexed by the numeric value of Kind, so the order must follow the enumerators; a name put in
// the middle shifts all later ones.
constexpr std::array<const char*, 17> KIND_NAMES = {
    "Null",   "DBNull", "Boolean", "Byte",   "Int16",   "UInt16",   "Int32",  "UInt32", "Int64",
    "UInt64", "Single", "Double",  "Char",   "Decimal", "DateTime", "String", "Byte[]",
};

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string DbValue::KindName(Kind kind) {
    return KIND_NAMES[static_cast<std::size_t>(kind)];
}

std::string DbValue::KindName() const {
    return KindName(GetKind());
}

void DbValue::ThrowWrongKind(Kind wanted) const {
    throw InvalidCastError("Invalid cast from '" + KindName() + "' to '" + KindName(wanted) + "'.");
}

std::string DbValue::ToText() const {
    // Overload resolution prefers the exact lambdas over the generic one, which therefore gets
    // just the alternatives not named here, the integers.
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return ""; },
            [](NullMarker) -> std::string { return ""; },
            [](bool value) -> std::string { return value ? "True" : "False"; },
            [](float value) {
                return NumberText::General(value, NumberText::FLOAT_DIGITS,
                                           Helpers::Culture::Current().DecimalSeparator());
            },
            [](double value) {
                return NumberText::General(value, NumberText::DOUBLE_DIGITS,
                                           Helpers::Culture::Current().DecimalSeparator());
            },
            [](char16_t value) { return Text::FromUtf16Unit(value); },
            [](const Data::Decimal& value) {
                return value.ToString(Helpers::Culture::Current().DecimalSeparator());
            },
            [](const Helpers::DateTime& value) {
                return Helpers::DateFormat::Format(value, "G", Helpers::Culture::Current());
            },
            [](const std::string& value) { return value; },
            [this](const Data::Bytes&) -> std::string { ThrowWrongKind(Kind::Text); },
            [](auto integer) { return std::to_string(integer); },
        },
        _value);
}

} // namespace Corvane::Tabula::Data
