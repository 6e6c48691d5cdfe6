/*
 * Turns a table definition into the text of a C++ class derived from BaseObject and, on request,
 * puts that text in a file. ShowClass runs Init, which stores the names, the output path and the
 * selected columns in members, and then WriteStructure, which reads those members and builds the
 * text region by region with the Text helper. Custom methods to keep are cut out of the existing
 * output file, so that file must stay untouched until the new text is complete. WriteClass keeps
 * to this order by calling ShowClass first and replacing the file last.
 */
#include "tooling/CodeGenerator.h"

#include <fstream>
#include <map>
#include <sstream>

#include "engine/Ascii.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "tooling/Identifier.h"
#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {

constexpr const char* INDENT = "    ";

// Has an entry for each of the 16 names in DbColumn::Types; a new property type needs its line
// here too, or CppType falls back to DbValue. ClearString has its own branches per type and must
// be kept in step.
const std::map<std::string, std::string, std::less<>> CPP_TYPES = {
    {"bool", "bool"},
    {"string", "std::string"},
    {"byte", "std::uint8_t"},
    {"short", "std::int16_t"},
    {"int", "std::int32_t"},
    {"long", "std::int64_t"},
    {"float", "float"},
    {"double", "double"},
    {"char", "char16_t"},
    {"decimal", "Decimal"},
    {"ushort", "std::uint16_t"},
    {"uint", "std::uint32_t"},
    {"ulong", "std::uint64_t"},
    {"object", "DbValue"},
    {"byte[]", "Bytes"},
    {"DateTime", "Corvane::Helpers::DateTime"},
};

// Placed unindented at the top of the generated text. The generated members rely on these
// includes, for example utility for the std::move in each setter and limits for the values
// ClearString gives to numbers.
const char* const HEADER = "#pragma once\n"
                           "\n"
                           "#include <cstdint>\n"
                           "#include <limits>\n"
                           "#include <memory>\n"
                           "#include <optional>\n"
                           "#include <string>\n"
                           "#include <utility>\n"
                           "#include <vector>\n"
                           "\n"
                           "#include \"storage/ActiveDB.h\"\n"
                           "#include \"storage/BaseObject.h\"\n"
                           "\n"
                           "using namespace Corvane::Tabula::Data;\n"
                           "using namespace Corvane::Tabula;\n"
                           "\n";

// Decides how the generated id constructor turns its key into text. The byte type belongs here
// because std::to_string promotes std::uint8_t to int, so a key of 7 gives "7" and not a
// character.
bool IsIntegerType(const std::string& type) {
    return type == "byte" || type == "short" || type == "int" || type == "long" || type == "ushort" || type == "uint" ||
           type == "ulong";
}

// A C++ string literal of a text.
std::string CppStringLiteral(const std::string& text) {
    // Quotes and backslashes get a backslash in front and a line feed becomes the two characters
    // \n, since a raw one would break the literal across source lines. The text a"b comes out as
    // "a\"b".
    std::string literal = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (c == '\n') {
            literal += "\\n";
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

// Takes the name by value and changes only its first character, so "orderLine" gives "OrderLine".
// The empty check guards the access to name[0].
std::string Capitalised(std::string name) {
    if (!name.empty()) {
        name[0] = Engine::Ascii::ToUpper(name[0]);
    }
    return name;
}

// Collects the generated source in one string. The adding methods return the object itself so that
// calls can be chained.
class Text {
public:
    // One line at the indentation level, ended by a line feed.
    Text& Line(int level, const std::string& line) {
        // Each level adds four spaces, so level 0 is for the class head and access labels, 1 for
        // members and 2 for the lines of a member's body.
        for (int i = 0; i < level; ++i) {
            _text += INDENT;
        }
        _text += line + "\n";
        return *this;
    }
    Text& Empty() {
        _text += "\n";
        return *this;
    }
    Text& Raw(const std::string& text) {
        // Adds neither indentation nor a line feed, so the caller supplies both within the text.
        _text += text;
        return *this;
    }
    Text& RegionStart(const std::string& title) { return Line(1, "// #region " + title); }
    Text& RegionEnd() { return Line(1, "// #endregion"); }
    // A member whose body is the given lines, braces on lines of their own.
    Text& Member(const std::string& head, const std::vector<std::string>& body) {
        Line(1, head);
        Line(1, "{");
        for (const auto& line : body) {
            Line(2, line);
        }
        return Line(1, "}");
    }
    // Moves the text out and leaves the builder's content unspecified, so this must be the last
    // call on it.
    std::string Take() { return std::move(_text); }

private:
    std::string _text;
};

std::size_t LineOf(const std::string& text, std::size_t position) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < position && i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

} // namespace

std::string CodeGenerator::CppType(const std::string& type) {
    const auto found = CPP_TYPES.find(type);
    return found == CPP_TYPES.end() ? "DbValue" : found->second;
}

// Gives the argument that the generated Clear passes to the property's setter. A declared default
// wins over the type's own blank value.
std::string CodeGenerator::ClearString(const Field& field) {
    if (!field.DefaultValue.empty()) {
        // A one-character default becomes a char16_t literal, with a backslash before a quote or a
        // backslash: x gives u'x'. A longer default of a char column takes the string literal path
        // below.
        if (field.Type == "char" && field.DefaultValue.size() == 1) {
            const char c = field.DefaultValue[0];
            return std::string("u'") + (c == '\'' || c == '\\' ? "\\" : "") + c + "'";
        }
        // Defaults of types other than string and char are pasted in as source text, so a default
        // of 10 on an int column Qty yields Qty(10).
        return field.Type == "string" || field.Type == "char" ? CppStringLiteral(field.DefaultValue)
                                                              : field.DefaultValue;
    }
    const auto& type = field.Type;
    if (type == "string") {
        // Both forms leave the property holding an empty string.
        return field.NotNull ? "\"\"" : "std::string()";
    }
    if (type == "bool") {
        return "false";
    }
    if (type == "byte" || type == "ushort" || type == "uint" || type == "ulong") {
        return "0";
    }
    if (type == "short" || type == "int" || type == "long") {
        // Signed integers are blanked to their smallest value, which keeps a cleared property
        // distinct from a stored 0. The unsigned types above have 0 as their smallest. An int
        // column gives std::numeric_limits<std::int32_t>::min().
        return "std::numeric_limits<" + CppType(type) + ">::min()";
    }
    if (type == "float" || type == "double") {
        // Uses lowest() because min() of a floating-point type is its smallest positive normal
        // value, not its most negative one.
        return "std::numeric_limits<" + type + ">::lowest()";
    }
    if (type == "char") {
        return "u'\\0'";
    }
    if (type == "decimal") {
        return "Decimal::MinValue()";
    }
    if (type == "byte[]") {
        return "Bytes()";
    }
    if (type == "DateTime") {
        return "Corvane::Helpers::DateTime::MinValue()";
    }
    return "DbValue()";
}

// The result is true when no column is selected for the class, which includes a table without
// columns; one selected column makes it false.
bool CodeGenerator::CheckSelectedField(const DbTable& dbTable) {
    for (const auto& column : dbTable.Columns) {
        if (column.UseInClass) {
            return false;
        }
    }
    return true;
}

bool CodeGenerator::CheckPrimaryKey(const DbTable& dbTable) {
    for (const auto& column : dbTable.Columns) {
        // Both flags must hold on the same column. This is the condition under which
        // WriteStructure finds its key instead of throwing.
        if (column.UseInClass && column.PrimaryKey) {
            return true;
        }
    }
    return false;
}

void CodeGenerator::Init(const std::string& className, const DbTable& dbTable, const std::filesystem::path& classPath) {
    // Checked before any member changes. The name also becomes the file name, and a plain
    // identifier has no path separators, so the output stays directly in classPath.
    RequirePlainIdentifier(className, "class name");
    _className = className;
    _tableName = dbTable.Name;
    _tablePrimaryKey = dbTable.PrimaryKey;
    _outputPath = classPath / (className + FILE_EXTENSION);
    // The generator can be used for several tables in turn, so the fields of the previous one are
    // dropped first.
    _fields.clear();
    for (const auto& column : dbTable.Columns) {
        if (column.UseInClass) {
            // The column name becomes a method name in the generated class, hence the check.
            // Columns left out of the class are not checked.
            RequirePlainIdentifier(column.Name, "column name");
            _fields.emplace_back(column);
        }
    }
}

// Expects text that starts at a custom method mark. Returns everything from there through the
// brace that balances the first opening one, plus one more character, normally the line feed after
// it.
std::string CodeGenerator::GetMethodBody(const std::string& text) {
    int open = 0;
    int close = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        open += text[i] == '{' ? 1 : 0;
        close += text[i] == '}' ? 1 : 0;
        // Without open > 0 the counts would already match at 0 and 0 on the first character,
        // before the body has begun.
        if (open > 0 && open == close) {
            if (i + 1 >= text.size()) {
                break; // the character after the balancing brace is missing
            }
            // The length i + 2 covers the brace at i and the character after it: in "f() {}\n" the
            // brace is at 5, so 7 characters are returned.
            return text.substr(0, i + 2);
        }
    }
    throw ToolingError("unbalanced braces");
}

// Returns the marked methods of the existing output file in their order, ready to go into the
// custom region. Text between one method and the next mark is not carried over.
std::string CodeGenerator::GetCustomMethods() const {
    if (!std::filesystem::exists(_outputPath)) {
        // A missing file is normal for a class generated for the first time, so generation goes on
        // with no custom methods.
        Engine::Log::Info("No class to overwrite in " + _outputPath.string() + ". Check the class path in settings");
        return "";
    }
    std::ifstream in(_outputPath, std::ios::binary);
    if (!in) {
        throw ToolingError("Can't read " + _outputPath.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string file = content.str();
    if (file.find(CUSTOM_METHOD_MARK) == std::string::npos) {
        // Only logged: the empty result lets generation continue, and the new class then has no
        // custom methods.
        Engine::Log::Error("Custom methods to keep not found");
        return "";
    }
    std::string methods;
    std::size_t at = file.find(CUSTOM_METHOD_MARK);
    while (at != std::string::npos) {
        std::string body;
        try {
            body = GetMethodBody(file.substr(at));
        } catch (const ToolingError&) {
            // Rethrown with the file and the line of the mark, which GetMethodBody can't know.
            // Stopping here keeps a method that can't be delimited from being lost in a rewrite.
            throw ToolingError("The custom method at line " + std::to_string(LineOf(file, at)) + " of " +
                               _outputPath.string() + " has unbalanced braces; nothing was written");
        }
        // The cut starts at the mark itself and so leaves the old indentation behind; it is added
        // again here, which keeps the first line at the same depth after each regeneration.
        methods += INDENT + body + "\n\n";
        // The search resumes after the copied body, so a mark inside that body does not produce a
        // second copy.
        at = file.find(CUSTOM_METHOD_MARK, at + body.size());
    }
    return methods;
}

// Builds the whole class text from the members set by Init, which must have run before. It changes
// no member and writes no file, but with keepCustomMethods it reads the old one.
std::string CodeGenerator::WriteStructure(bool keepCustomMethods) const {
    // The first selected primary-key column serves as the object's key; further columns of a
    // composite key are treated as ordinary fields. The pointer refers into _fields.
    const Field* key = nullptr;
    for (const auto& field : _fields) {
        if (field.PrimaryKey) {
            key = &field;
            break;
        }
    }
    if (key == nullptr) {
        throw ToolingError("Table " + _tableName + " has no key column among the columns of the class");
    }
    // The type name must be the class's own; the texts keep the class name as passed.
    const std::string type = Capitalised(_className);
    // With the class name "orders" the type is Orders, while GetObjectName returns "orders" and
    // the file name also keeps the lower-case form.
    const std::string objectName = CppStringLiteral(_className);
    const std::string tableName = CppStringLiteral(_tableName);
    const std::string tableKey = CppStringLiteral(_tablePrimaryKey);
    const std::string keyType = CppType(key->Type);

    Text text;
    text.Raw(HEADER);
    text.Line(0, "class " + type + " : public BaseObject");
    text.Line(0, "{");

    text.RegionStart("Property");
    for (const auto& field : _fields) {
        const auto fieldType = CppType(field.Type);
        // Each property is a private member with a public getter and setter of the same name, told
        // apart by their parameters. The loop ends on a public label, so the regions after it are
        // public without a label of their own.
        text.Line(0, "private:");
        text.Line(1, fieldType + " " + field.PrivateFieldName + ";");
        text.Line(0, "public:");
        text.Line(1, fieldType + " " + field.Name + "() const { return " + field.PrivateFieldName + "; }");
        text.Line(1, "void " + field.Name + "(" + fieldType + " value) { " + field.PrivateFieldName +
                         " = std::move(value); }");
    }
    text.RegionEnd().Empty();

    text.RegionStart("Static Fields");
    text.Line(1, "static std::string GetObjectKey() { return " + CppStringLiteral(key->Name) + "; }");
    text.Line(1, "static std::string GetTablekey() { return " + tableKey + "; }");
    text.Line(1, "static std::string GetObjectName() { return " + objectName + "; }");
    text.Line(1, "static std::string GetTablename() { return " + tableName + "; }");
    text.RegionEnd().Empty();

    text.RegionStart("Constructors");
    text.Member("explicit " + type + "(std::shared_ptr<DB> db) : BaseObject(db)", {"Clear();"}).Empty();
    const std::string idText = IsIntegerType(key->Type) ? "std::to_string(id)" : "DbValue(id).ToText()";
    text.Member(type + "(" + keyType + " id, std::shared_ptr<DB> db) : BaseObject(db)",
                {"Clear();", "Load(\"ID=\" + " + idText + ");"})
        .Empty();
    text.Member(type + "(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)", {"Clear();", "Load(row);"});
    text.RegionEnd().Empty();

    text.RegionStart("BaseObject Property");
    text.Line(1, "std::optional<std::string> Key() const override { return DbValue(" + key->Name + "()).ToText(); }");
    text.Line(1, "std::string Tablekey() const override { return " + tableKey + "; }");
    text.Line(1, std::string("bool isPkIdentity() const override { return ") + (key->AutoIncrement ? "true" : "false") +
                     "; }");
    text.Line(1, "std::string ObjectName() const override { return " + objectName + "; }");
    text.Line(1, "std::string Tablename() const override { return " + tableName + "; }");
    // The table is a local static of the generated method, so it is built on the first call and
    // shared by all objects of the class. Its entries are pointers to members, not values.
    std::vector<std::string> properties{"static const PropertyTable properties = {"};
    for (const auto& field : _fields) {
        properties.push_back(std::string(INDENT) + "Property(" + CppStringLiteral(field.Name) + ", &" + type +
                             "::" + field.PrivateFieldName + "),");
    }
    properties.emplace_back("};");
    properties.emplace_back("return properties;");
    text.Member("const PropertyTable& Properties() const override", properties);
    text.RegionEnd().Empty();

    text.RegionStart("BaseObject Override");
    std::vector<std::string> fromRec;
    std::vector<std::string> toRec;
    std::vector<std::string> clear;
    // One pass fills the three method bodies, so loading, storing and clearing cover the same
    // columns in the same order. Loading writes the private member directly, while storing and
    // clearing use the public accessors.
    for (const auto& field : _fields) {
        const auto column = CppStringLiteral(field.Name);
        fromRec.push_back("DB::GetDbValue(MoRow()->Item(" + column + "), " + field.PrivateFieldName + ");");
        toRec.push_back("MoRow()->Set(" + column + ", DB::SetDbValue(" + field.Name + "(), false));");
        clear.push_back(field.Name + "(" + ClearString(field) + ");");
    }
    text.Member("void FromRecToObject() override", fromRec).Empty();
    text.Member("void FromObjectToRec() override", toRec).Empty();
    text.Member("void Clear() override", clear).Empty();
    text.Member("bool Validate() override", {"return true;"});
    text.RegionEnd().Empty();

    text.RegionStart("Utils");
    // The generated function returns an empty list for a null table and skips null or empty rows.
    // Each object is made with the row constructor written above, so that signature and this call
    // must change together.
    text.Member("static std::vector<" + type + "> ListFromDataTable(const MDDataTable* dt)",
                {"std::vector<" + type + "> list;",
                 "if (dt != nullptr && !dt->Rows().empty())",
                 "{",
                 "    for (const MDDataRowPtr& row : dt->Rows())",
                 "    {",
                 "        if (row != nullptr && row->Count() > 0)",
                 "        {",
                 "            list.emplace_back(row, ActiveDB::Db);",
                 "        }",
                 "    }",
                 "}",
                 "return list;"})
        .Empty();
    // This function and the next two are static and have no object to take a database from, so
    // they work on ActiveDB::Db.
    text.Member("static MDDataTable GetFullDataTable()",
                {"ConnectionScope connection(ActiveDB::Db);",
                 "MDDataTable dt = ActiveDB::Db->GetDataTable(" + CppStringLiteral("SELECT * FROM " + _tableName) + ");",
                 "connection.Close();", "return dt;"})
        .Empty();
    text.Member("static void EmptyTable()",
                {"ConnectionScope connection(ActiveDB::Db);",
                 "ActiveDB::Db->ExecuteNonQuery(" + CppStringLiteral("DELETE FROM " + _tableName) + ");",
                 "connection.Close();"})
        .Empty();
    // For table Orders with key ID the statement is SELECT COUNT (ID) AS Total FROM Orders. The
    // alias must match the "Total" read from the row below.
    text.Member("static std::int32_t GetRecordsNumber()",
                {"ConnectionScope connection(ActiveDB::Db);",
                 "MDDataRowPtr row = ActiveDB::Db->GetDataRow(" +
                     CppStringLiteral("SELECT COUNT (" + _tablePrimaryKey + ") AS Total FROM " + _tableName) + ");",
                 "connection.Close();", "std::int32_t total = 0;",
                 "DB::GetDbValue(DbValue(row->Item(\"Total\").ToText()), total);", "return total;"});
    text.RegionEnd().Empty();

    text.RegionStart("Custom Methods");
    text.Line(1, "// Add your custom methods");
    if (keepCustomMethods) {
        // Added raw because GetCustomMethods has already put the indentation and line feeds in.
        text.Raw(GetCustomMethods());
    }
    text.RegionEnd().Empty();

    text.RegionStart("Object Dispose");
    text.Member("void Dispose() override", {"BaseObject::Dispose();"});
    text.RegionEnd();
    text.Raw("};");
    return text.Take();
}

std::string CodeGenerator::ShowClass(const std::string& className, const DbTable& dbTable, bool keepCustomMethods,
                                     const std::filesystem::path& classPath) {
    // Init must come first: WriteStructure takes the names, fields and output path from the
    // members it sets.
    Init(className, dbTable, classPath);
    return WriteStructure(keepCustomMethods);
}

void CodeGenerator::WriteClass(const std::string& className, const DbTable& dbTable, bool keepCustomMethods,
                               const std::filesystem::path& classPath) {
    // Done before the file is touched and outside the try, so a refused name, a missing key or
    // unbalanced custom methods raise their own ToolingError and leave the old file as it was.
    const std::string text = ShowClass(className, dbTable, keepCustomMethods, classPath);
    // Written beside the old file and moved over it, so the old class and its custom methods
    // survive a failed write.
    using std::filesystem::perms;
    try {
        Engine::RemoveStaleTemporaries(_outputPath); // of a tabula run killed while it wrote this file
        // The file is readable by everyone and writable by its owner only, which is mode 0644.
        Engine::WriteFileAtomically(_outputPath, text,
                                    perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    } catch (const std::filesystem::filesystem_error& failure) {
        // Turns the file system's error into a ToolingError, so callers get one error type along
        // with the path and the system's reason.
        throw ToolingError("Can't write " + _outputPath.string() + ": " + failure.code().message());
    }
}

} // namespace Corvane::Tabula
