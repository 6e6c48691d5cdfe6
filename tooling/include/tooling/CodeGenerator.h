#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tooling/DbTable.h"
#include "tooling/Field.h"

namespace Corvane::Tabula {

// Writes the C++ record class of one table: a header holding a class derived from BaseObject
// with one property per selected column, the static names, three constructors, the BaseObject
// overrides, the static table utilities, the kept custom methods and the disposal, in eight
// regions. Hand-written methods survive regeneration when they start with the line CUSTOM_METHOD_MARK.
class CodeGenerator {
public:
    // The mark of a kept custom method: a comment line right before the method.
    static constexpr const char* CUSTOM_METHOD_MARK = "// [CustomMethod]";
    static constexpr const char* FILE_EXTENSION = ".h";

    // Takes the class name, the table's name and key, the output path classPath/className.h and
    // one field per column whose UseInClass is set.
    void Init(const std::string& className, const DbTable& dbTable, const std::filesystem::path& classPath);

    // Builds the class and writes it to the output path (the old file read for its custom methods
    // first). Throws ToolingError when the table cannot be laid out (CheckPrimaryKey false) or a
    // kept method's braces never balance, before the old file is touched; file errors likewise.
    void WriteClass(const std::string& className, const DbTable& dbTable, bool keepCustomMethods,
                    const std::filesystem::path& classPath);
    // Builds the class text without writing any file.
    std::string ShowClass(const std::string& className, const DbTable& dbTable, bool keepCustomMethods,
                          const std::filesystem::path& classPath);

    // True when no column has UseInClass set (nothing to generate).
    static bool CheckSelectedField(const DbTable& dbTable);
    // True when some column has both UseInClass and PrimaryKey set.
    static bool CheckPrimaryKey(const DbTable& dbTable);

    // The C++ type of a property type ("long" -> "std::int64_t"); DbValue for "object" and unknown ones.
    static std::string CppType(const std::string& type);
    // The value Clear() gives a field: its default (quoted for "string" and "char"), else the
    // missing value of its type.
    static std::string ClearString(const Field& field);
    // The method text from the mark at the start of `text` through its balancing "}" and the
    // character after it. Throws ToolingError when the braces never balance before the end.
    static std::string GetMethodBody(const std::string& text);

    const std::string& ClassName() const { return _className; }
    const std::string& TableName() const { return _tableName; }
    const std::string& TablePrimaryKey() const { return _tablePrimaryKey; }
    const std::vector<Field>& Fields() const { return _fields; }
    const std::filesystem::path& OutputPath() const { return _outputPath; }

private:
    std::string WriteStructure(bool keepCustomMethods) const;
    // The marked methods of the file at the output path, each as four spaces, the method text and
    // two line feeds.
    std::string GetCustomMethods() const;

    std::string _className;
    std::string _tableName;
    std::string _tablePrimaryKey;
    std::vector<Field> _fields;
    std::filesystem::path _outputPath;
};

} // namespace Corvane::Tabula
