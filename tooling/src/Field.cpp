#include "tooling/Field.h"

#include <cctype>

#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

Field::Field(const DbColumn& dbColumn)
    : Name(dbColumn.Name),
      Type(dbColumn.Type),
      NotNull(dbColumn.NotNull),
      PrimaryKey(dbColumn.PrimaryKey),
      AutoIncrement(dbColumn.AutoIncrement),
      DefaultValue(dbColumn.DefaultValue),
      UseInClass(dbColumn.UseInClass) {
    if (Name.empty()) {
        throw ToolingError("A column without a name can't become a field");
    }
    PrivateFieldName = "_" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(Name[0])))) +
                       Name.substr(1);
}

} // namespace Corvane::Tabula
