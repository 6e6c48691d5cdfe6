/*
 * Turns a column into a class field and derives the private member's name from it: "UserName"
 * becomes "_userName".
 */
#include "tooling/Field.h"


#include "engine/Ascii.h"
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
    // The first letter is read below, so the name must not be empty.
    if (Name.empty()) {
        throw ToolingError("A column without a name can't become a field");
    }
    PrivateFieldName = "_" + std::string(1, Engine::Ascii::ToLower(Name[0])) +
                       Name.substr(1);
}

} // namespace Corvane::Tabula
