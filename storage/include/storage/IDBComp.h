#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/Decimal.h"
#include "storage/DbValue.h"

namespace Corvane::Tabula::Data {

// The SQL literal forms of values, for statements built as text. Every result is a literal ready to
// paste into SQL, except ByteToDb, whose bytes travel as a bound BLOB parameter.
class IDBComp {
public:
    virtual ~IDBComp() = default;

    virtual std::string BoolToDb(bool value) const = 0;
    // "true"/"false" in any letter case; other text throws ArgumentError
    // "Value " + text + " can't be cast as boolean."
    virtual std::string BoolToDb(const std::string& text) const = 0;
    // "NULL" without a value, else the integer's digits (not reduced to 0 or 1).
    virtual std::string BoolToDb(std::optional<std::int32_t> value) const = 0;
    // "NULL" for an absent text, else the text in apostrophes with every apostrophe doubled.
    virtual std::string TextToDb(const std::optional<std::string>& text) const = 0;
    virtual std::string NumToDb(std::uint8_t value) const = 0;
    virtual std::string NumToDb(std::int16_t value) const = 0;
    virtual std::string NumToDb(std::uint16_t value) const = 0;
    virtual std::string NumToDb(std::optional<std::int16_t> value) const = 0;
    virtual std::string NumToDb(std::int32_t value) const = 0;
    virtual std::string NumToDb(std::uint32_t value) const = 0;
    virtual std::string NumToDb(std::optional<std::int32_t> value) const = 0;
    virtual std::string NumToDb(std::int64_t value) const = 0;
    virtual std::string NumToDb(std::uint64_t value) const = 0;
    virtual std::string NumToDb(std::optional<std::int64_t> value) const = 0;
    // Floating values in their general form with "." as the separator, whatever the culture.
    virtual std::string NumToDb(float value) const = 0;
    virtual std::string NumToDb(std::optional<float> value) const = 0;
    virtual std::string NumToDb(double value) const = 0;
    virtual std::string NumToDb(std::optional<double> value) const = 0;
    // Digits with "." and every place of the scale kept: 2.50.
    virtual std::string DecimalToDb(const Decimal& value) const = 0;
    // Absent for an absent value (bound as NULL), the bytes of a byte array; any other kind throws
    // InvalidCastError.
    virtual std::optional<Bytes> ByteToDb(const DbValue& value) const = 0;
    // "NULL" for an absent value or the null marker, else the value's literal.
    virtual std::string ObjToDb(const DbValue& value) const = 0;
    // A quoted date literal: d parsed exactly in ActiveDB::DateTimeFormat and written again in
    // that format; 'null' (the letters, quoted) when d is absent, empty or does not match. With
    // noTime the text is cut at its first blank.
    virtual std::string DateTodb(const std::optional<std::string>& d, bool noTime) const = 0;

    // Keep literal text and plain ints away from the bool overload.
    std::string BoolToDb(const char* text) const { return BoolToDb(std::string(text)); }
    std::string BoolToDb(int value) const { return BoolToDb(std::optional<std::int32_t>(value)); }
};

} // namespace Corvane::Tabula::Data
