/*
 * Stores a table's description as an XML file and reads it back. Both SaveFile overloads build a
 * whole document in memory, one Configuration element followed by Field elements, and pass it to
 * Save, which replaces the file. LoadFile turns the Field elements back into columns by the
 * position of their children, so the order in FieldItems is part of the file format. GetClassName
 * and GetTableName read the Configuration element alone.
 */
#include "tooling/ConfigManager.h"

#include <pugixml.hpp>

#include <sstream>

#include "engine/Ascii.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "tooling/ToolingError.h"

namespace Corvane::Tabula {

namespace {

// LoadFile spells this name out again in its XPath query, so the two must change together.
constexpr const char* ROOT = "Tabula";
constexpr unsigned int XML_FLAGS = pugi::format_indent;
constexpr const char* XML_INDENT = "  ";

// LoadFile compares with exactly "True"; any other spelling reads back as false.
std::string Bool(bool value) { return value ? "True" : "False"; }

// Loads a table file; ToolingError when it is not well-formed.
pugi::xml_document Parse(const std::filesystem::path& path) {
    pugi::xml_document document;
    // A file that can't be opened is reported through the same result as a syntax error, so it
    // ends in the throw below too.
    const auto result = document.load_file(path.c_str());
    if (!result) {
        throw ToolingError("Table file " + path.string() + " is not valid XML: " + result.description() +
                           " at offset " + std::to_string(result.offset));
    }
    return document;
}

using Items = std::vector<std::pair<std::string, std::string>>;

// A table file's document: the declaration and the empty root element.
pugi::xml_document XML_Create(const std::string& startElement) {
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    document.append_child(startElement.c_str());
    return document;
}

// Appends an element to the root: with its children (values trimmed) or else its attributes.
void XML_AppendItem(pugi::xml_document& document, const std::string& element, const std::string& text,
                    const Items& childs, const Items& attributes) {
    auto item = document.document_element().append_child(element.c_str());
    // Setting an empty text would still add a text node to the element.
    if (!text.empty()) {
        item.text().set(text.c_str());
    }
    // Children win: when both lists are filled, the attributes are ignored.
    if (!childs.empty()) {
        for (const auto& [name, value] : childs) {
            auto child = item.append_child(name.c_str());
            // The child element is appended even when its value is empty. A column without a
            // default still needs its DefaultValue element, or UseInClass would move from position
            // 7 to 6 when the file is loaded.
            if (const auto trimmed = std::string(Engine::Ascii::Trim(value)); !trimmed.empty()) {
                child.text().set(trimmed.c_str());
            }
        }
    } else {
        for (const auto& [name, value] : attributes) {
            item.append_attribute(name.c_str()) = value.c_str();
        }
    }
}

// Writes the whole document in place of the file.
void Save(const pugi::xml_document& document, const std::filesystem::path& path) {
    std::ostringstream text;
    document.save(text, XML_INDENT, XML_FLAGS, pugi::encoding_utf8);
    try {
        // The first table of a database may have no folder yet; existing folders are no error.
        std::filesystem::create_directories(path.parent_path());
        Engine::RemoveStaleTemporaries(path); // of a tabula run killed while it wrote this file
        Engine::WriteFileAtomically(path, text.str(),
                                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                        std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    } catch (const std::filesystem::filesystem_error& error) {
        Engine::Log::Error("Can't save table file " + path.string());
        Engine::Log::Error("XML_Create");
        // Turned into a ToolingError so that callers see the same type as for a file that doesn't
        // parse. Other exception types pass through unchanged.
        throw ToolingError("Can't save table file " + path.string() + ": " + error.code().message());
    }
}

// LoadFile reads these eight values by index and ignores their names: a new item may only go at
// the end, and a reordering breaks existing files. TypeIndex is not stored, as it follows from
// DataType.
Items FieldItems(const DbColumn& column) {
    return {{"FieldName", column.Name},
            {"DataType", column.Type},
            {"PrimaryKey", Bool(column.PrimaryKey)},
            {"NotNull", Bool(column.NotNull)},
            {"AutoIncrement", Bool(column.AutoIncrement)},
            {"Unique", Bool(column.Unique)},
            {"DefaultValue", column.DefaultValue},
            {"UseInClass", Bool(column.UseInClass)}};
}

} // namespace

// Checks everything before Save is called, so a refused table leaves an existing file as it was.
// The file records newName rather than table.Name, because the table may just have been renamed.
void ConfigManager::SaveFile(const std::filesystem::path& path, const std::string& className, const DbTable& table,
                             const std::string& newName) {
    if (className.empty() || newName.empty()) {
        throw ToolingError("A table file needs a class name and a table name");
    }
    // Configuration holds one key name, the first key column in table order. Further columns of a
    // composite key are marked only in their own Field elements.
    const DbColumn* key = nullptr;
    for (const auto& column : table.Columns) {
        if (column.PrimaryKey) {
            key = &column;
            break;
        }
    }
    if (key == nullptr) {
        throw ToolingError("Table " + newName + " has no primary key column");
    }
    pugi::xml_document document = XML_Create(ROOT);
    XML_AppendItem(document, "Configuration", "",
                   {{"ClassName", className}, {"Table", newName}, {"PrimaryKey", key->Name}}, {});
    for (const auto& column : table.Columns) {
        XML_AppendItem(document, "Field", "", FieldItems(column), {});
    }
    Save(document, path);
}

void ConfigManager::SaveFile(const std::filesystem::path& path, const std::string& className,
                             const std::string& tableName) {
    // Mirrors the single ID column that SchemaManager::CreateNewTable creates; "long" is also what
    // DbColumn::ReturnType gives an INTEGER column named ID.
    DbColumn key;
    key.Name = "ID";
    key.Type = "long";
    key.PrimaryKey = key.NotNull = key.AutoIncrement = key.Unique = key.UseInClass = true;
    pugi::xml_document document = XML_Create(ROOT);
    XML_AppendItem(document, "Configuration", "", {{"ClassName", className}, {"Table", tableName}, {"PrimaryKey", "ID"}},
                   {});
    XML_AppendItem(document, "Field", "", FieldItems(key), {});
    Save(document, path);
}

std::vector<DbColumn> ConfigManager::LoadFile(const std::filesystem::path& path) {
    std::vector<DbColumn> columns;
    // No file is a normal case and gives an empty list, just as a file without Field elements
    // does. A file that doesn't parse throws from Parse instead.
    if (!std::filesystem::exists(path)) {
        return columns;
    }
    const auto document = Parse(path);
    for (const auto& selected : document.select_nodes("/Tabula/Field")) {
        std::vector<std::string> values;
        for (const auto& child : selected.node().children()) {
            // Comments and stray text between the elements are skipped, so they don't shift the
            // positions used below.
            if (child.type() == pugi::node_element) {
                values.emplace_back(child.text().get());
            }
        }
        // An incomplete Field is left out without an error, while children after the eighth are
        // ignored.
        if (values.size() < 8) {
            continue;
        }
        DbColumn column;
        column.Name = values[0];
        column.Type = values[1];
        // A type name that is not in DbColumn::Types gets the index -1, and the name itself is
        // kept.
        column.TypeIndex = DbColumn::TypeIndexOf(column.Type);
        column.PrimaryKey = values[2] == "True";
        column.NotNull = values[3] == "True";
        column.AutoIncrement = values[4] == "True";
        column.Unique = values[5] == "True";
        column.DefaultValue = values[6];
        column.UseInClass = values[7] == "True";
        columns.push_back(std::move(column));
    }
    return columns;
}

namespace {

// The text of a child of the file's "Configuration": the named one, or the first when `child` is null.
std::string ConfigurationValue(const std::filesystem::path& path, const char* child) {
    if (!std::filesystem::exists(path)) {
        throw ToolingError("No table file at " + path.string());
    }
    const auto document = Parse(path);
    const auto configuration = document.document_element().child("Configuration");
    if (!configuration) {
        throw ToolingError("Table file " + path.string() + " has no Configuration");
    }
    // In pugixml a missing child is a null node whose text is empty, so a Configuration without
    // the wanted child yields an empty string rather than an error.
    return (child == nullptr ? configuration.first_child() : configuration.child(child)).text().get();
}

} // namespace

// Depends on ClassName being the first child that SaveFile writes into Configuration.
std::string ConfigManager::GetClassName(const std::filesystem::path& path) { return ConfigurationValue(path, nullptr); }

std::string ConfigManager::GetTableName(const std::filesystem::path& path) { return ConfigurationValue(path, "Table"); }

} // namespace Corvane::Tabula
