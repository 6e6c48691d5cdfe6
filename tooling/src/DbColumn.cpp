/*
 * Describes a column from a row of SQLite's table_info, translating the declared type into a C#
 * style type name.
 */
#include "tooling/DbColumn.h"

#include <algorithm>

#include "engine/Ascii.h"
#include "storage/MDDataRow.h"

namespace Corvane::Tabula {

DbColumn::DbColumn(const Data::MDDataRow& dr) {
    // Name must be set first, because ReturnType looks at it for INTEGER columns.
    Name = dr.Item("name").ToText();
    Type = ReturnType(dr.Item("type").ToText());
    TypeIndex = TypeIndexOf(Type);
    // "pk" is the column's place in the key, so 2 in a composite key also counts as true.
    const auto nonZero = [&](const char* key) {
        const auto& value = dr.Item(key);
        return value.Is<std::int64_t>() ? value.Get<std::int64_t>() != 0 : !value.IsMissing();
    };
    NotNull = nonZero("notnull");
    PrimaryKey = nonZero("pk");
    DefaultValue = dr.Item("dflt_value").ToText();
}

std::string DbColumn::ReturnType(std::string_view sqliteType) const {
    if (sqliteType == "INTEGER") {
        return Engine::Ascii::EqualsNoCase(Name, "ID") ? "long" : "int";
    }
    if (sqliteType == "TEXT") {
        return "string";
    }
    if (sqliteType == "REAL") {
        return "float";
    }
    if (sqliteType == "NUMERIC") {
        return "decimal";
    }
    if (sqliteType == "BLOB") {
        return "byte[]";
    }
    // Declared types are matched exactly; "VARCHAR(20)", for example, ends here.
    return "object";
}

void DbColumn::SetAutoIncrementAndUnique(bool autoIncrement, bool unique) {
    AutoIncrement = autoIncrement;
    Unique = unique;
}

int DbColumn::TypeIndexOf(std::string_view type) {
    const auto found = std::find(Types.begin(), Types.end(), type);
    // -1 marks a type outside the list.
    return found == Types.end() ? -1 : static_cast<int>(found - Types.begin());
}

} // namespace Corvane::Tabula
