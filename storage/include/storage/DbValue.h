#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "helpers/DateTime.h"
#include "storage/Decimal.h"

namespace Corvane::Tabula::Data {

using Bytes = std::vector<std::uint8_t>;

// The null marker: asks for SQL NULL when a record is written. Distinct from an absent value.
struct NullMarker {
    bool operator==(const NullMarker&) const = default;
};
inline constexpr NullMarker DB_NULL{};

// One value of a row (MDDataRow). A query delivers absent (SQL NULL), Int64, Double, Text or Bytes;
// a record's own fields put any of the other kinds there (SetDbValue), and the null marker.
// Char is one UTF-16 code unit; Text is UTF-8 and may hold NUL characters.
class DbValue {
public:
    enum class Kind {
        Absent,
        Null, // the null marker
        Bool,
        Byte,
        Int16,
        UInt16,
        Int32,
        UInt32,
        Int64,
        UInt64,
        Float,
        Double,
        Char,
        Decimal,
        DateTime,
        Text,
        Bytes,
    };

    using Storage = std::variant<std::monostate, NullMarker, bool, std::uint8_t, std::int16_t,
                                 std::uint16_t, std::int32_t, std::uint32_t, std::int64_t,
                                 std::uint64_t, float, double, char16_t, Data::Decimal,
                                 Helpers::DateTime, std::string, Data::Bytes>;

    DbValue() = default; // absent
    DbValue(std::nullopt_t) {}
    DbValue(NullMarker marker) : _value(marker) {}
    DbValue(bool value) : _value(value) {}
    DbValue(std::uint8_t value) : _value(value) {}
    DbValue(std::int16_t value) : _value(value) {}
    DbValue(std::uint16_t value) : _value(value) {}
    DbValue(std::int32_t value) : _value(value) {}
    DbValue(std::uint32_t value) : _value(value) {}
    DbValue(std::int64_t value) : _value(value) {}
    DbValue(std::uint64_t value) : _value(value) {}
    DbValue(long long value) : _value(static_cast<std::int64_t>(value)) {}
    DbValue(unsigned long long value) : _value(static_cast<std::uint64_t>(value)) {}
    DbValue(float value) : _value(value) {}
    DbValue(double value) : _value(value) {}
    DbValue(char16_t value) : _value(value) {}
    DbValue(Data::Decimal value) : _value(value) {}
    DbValue(Helpers::DateTime value) : _value(value) {}
    DbValue(std::string value) : _value(std::move(value)) {}
    DbValue(const char* value) : _value(std::string(value)) {}
    DbValue(Data::Bytes value) : _value(std::move(value)) {}
    // An optional field: absent without a value, else the value itself.
    template <typename T>
    DbValue(const std::optional<T>& value) {
        if (value) {
            *this = DbValue(*value);
        }
    }

    Kind GetKind() const { return static_cast<Kind>(_value.index()); }
    bool IsAbsent() const { return GetKind() == Kind::Absent; }
    bool IsNullMarker() const { return GetKind() == Kind::Null; }
    // Absent or the null marker.
    bool IsMissing() const { return IsAbsent() || IsNullMarker(); }

    template <typename T>
    bool Is() const {
        return std::holds_alternative<T>(_value);
    }
    // The value of kind T; throws InvalidCastError when it holds another kind.
    template <typename T>
    const T& Get() const {
        if (const T* held = std::get_if<T>(&_value)) {
            return *held;
        }
        ThrowWrongKind(TypeName<T>());
    }
    template <typename T>
    const T* GetIf() const {
        return std::get_if<T>(&_value);
    }
    const Storage& Variant() const { return _value; }

    // The value's text form in the current culture: "" for absent and the null marker, "True" or
    // "False", integer digits, the general floating form, a decimal with its scale, the date-time's
    // general form, the character, the text itself. Throws InvalidCastError for Bytes.
    std::string ToText() const;

    // "Int32", "String", "Byte[]", ... for messages.
    std::string KindName() const;
    static std::string KindName(Kind kind);

    bool operator==(const DbValue& other) const = default;

private:
    template <typename T, typename V>
    struct IndexIn;
    template <typename T, typename... Ts>
    struct IndexIn<T, std::variant<Ts...>> {
        static constexpr std::size_t value = [] {
            std::size_t index = 0;
            ((std::is_same_v<T, Ts> ? false : (++index, true)) && ...);
            return index;
        }();
    };
    template <typename T>
    static constexpr Kind TypeName() {
        return static_cast<Kind>(IndexIn<T, Storage>::value);
    }
    [[noreturn]] void ThrowWrongKind(Kind wanted) const;

    Storage _value;
};

} // namespace Corvane::Tabula::Data
