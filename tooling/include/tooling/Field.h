#pragma once

#include <string>

#include "tooling/DbColumn.h"

namespace Corvane::Tabula {

// One column as the class generator sees it.
struct Field {
    std::string Name; // the column name, also the property name
    std::string PrivateFieldName; // "_" + Name with its first character in lower case
    std::string Type;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    std::string DefaultValue;
    bool UseInClass = false;

    // Copies the column; throws ToolingError for a column without a name.
    explicit Field(const DbColumn& dbColumn);
};

} // namespace Corvane::Tabula
