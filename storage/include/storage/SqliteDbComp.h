#pragma once

#include <string_view>

#include "storage/IDBComp.h"

namespace Corvane::Tabula::Data {

// The SQLite literal forms. Stateless: every object is interchangeable.
class SqliteDbComp final : public IDBComp {
public:
    using IDBComp::BoolToDb;
    using IDBComp::TextToDb;

    std::string BoolToDb(bool value) const override;
    std::string BoolToDb(const std::string& text) const override;
    std::string BoolToDb(std::optional<std::int32_t> value) const override;
    // The integer's digits.
    std::string BoolToDb(int value) const;
    // A text holding a NUL or the batch separator "$$$" is written as a concatenation that holds
    // neither: ('a'||char(0)||'b'), ('a$$'||'$b').
    std::string TextToDb(const std::optional<std::string>& text) const override;
    // True when TextToDb writes the text as one literal in apostrophes (an apostrophe doubled),
    // which SQL reads back as the text itself: it holds neither a NUL nor "$$$".
    static bool IsQuotedAsIs(std::string_view text);
    // One character in apostrophes (an apostrophe doubled).
    std::string TextToDb(char16_t character) const;
    std::string NumToDb(std::uint8_t value) const override;
    std::string NumToDb(std::int16_t value) const override;
    std::string NumToDb(std::uint16_t value) const override;
    std::string NumToDb(std::optional<std::int16_t> value) const override;
    std::string NumToDb(std::int32_t value) const override;
    std::string NumToDb(std::uint32_t value) const override;
    std::string NumToDb(std::optional<std::int32_t> value) const override;
    std::string NumToDb(std::int64_t value) const override;
    std::string NumToDb(std::uint64_t value) const override;
    std::string NumToDb(std::optional<std::int64_t> value) const override;
    std::string NumToDb(float value) const override;
    std::string NumToDb(std::optional<float> value) const override;
    std::string NumToDb(double value) const override;
    std::string NumToDb(std::optional<double> value) const override;
    std::string DecimalToDb(const Decimal& value) const override;
    std::optional<Bytes> ByteToDb(const DbValue& value) const override;
    std::string ObjToDb(const DbValue& value) const override;
    std::string DateTodb(const std::optional<std::string>& d, bool noTime) const override;
};

} // namespace Corvane::Tabula::Data
