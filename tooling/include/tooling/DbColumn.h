#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Corvane::Tabula::Data {
class MDDataRow;
}

namespace Corvane::Tabula {

// One column of a table as the schema tooling sees it: the property type a record class uses
// for it, its flags, and whether it takes part in the record class.
class DbColumn {
public:
    // The selectable property types, in this order.
    static constexpr std::array<std::string_view, 16> Types = {
        "bool", "string", "byte",   "short",  "int",    "long",   "float",  "double",
        "char", "decimal", "ushort", "uint", "ulong", "object", "byte[]", "DateTime"};

    bool UseInClass = false;
    std::string Name;
    std::string Type;
    int TypeIndex = 0;
    bool PrimaryKey = false;
    bool NotNull = false;
    bool AutoIncrement = false;
    bool Unique = false;
    std::string DefaultValue; // as declared; empty when there is none

    DbColumn() = default;

    // A column from one row of "PRAGMA table_info" (cid, name, type, notnull, dflt_value, pk).
    // UseInClass, AutoIncrement and Unique start false.
    explicit DbColumn(const Data::MDDataRow& dr);

    // The property type for an SQLite declared type (exact, case-sensitive): "INTEGER" gives
    // "long" for a column named ID in any case and "int" otherwise, "TEXT" "string", "REAL"
    // "float", "NUMERIC" "decimal", "BLOB" "byte[]", anything else "object".
    std::string ReturnType(std::string_view sqliteType) const;

    void SetAutoIncrementAndUnique(bool autoIncrement, bool unique);

    // Position of a property type in Types, -1 when it is not one of them.
    static int TypeIndexOf(std::string_view type);
};

} // namespace Corvane::Tabula
