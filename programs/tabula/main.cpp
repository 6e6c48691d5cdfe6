// tabula: the schema tool of the storage engine on the command line. It works on the configured
// database of an installation folder ("dbConfing.config" and the database beside it) and on the
// table files of a data folder (Resources/Config/<database>/<table>.xml); both are the current
// folder unless given. Usage errors exit with 2, refused requests with 1.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "storage/ConnectionScope.h"
#include "storage/DbManager.h"
#include "tooling/CodeGenerator.h"
#include "tooling/ConfigManager.h"
#include "tooling/ConfigurationTools.h"
#include "tooling/DbFileWriter.h"
#include "tooling/SchemaManager.h"
#include "tooling/TableChanges.h"
#include "tooling/ToolingError.h"

using namespace Corvane::Tabula;

namespace {

constexpr int USAGE_ERROR = 2;

// Runs one schema, row, class or configuration command per call. The options of the chosen
// subcommand fill one shared Request, and its callback does the work while main is still inside
// the parse call, so a refusal thrown there reaches main's catch clauses. All commands but
// blank-db first build a Workspace, which selects the installation folder and gives access to its
// configuration and schema. Commands on an existing table check its name before they read or
// change it, and report success only after the work has returned.
const char* const DEFINITION_HELP =
    "Definition file: a table file (the form tabula keeps under Resources/Config/<database>/<table>.xml):\n"
    "  <Tabula>\n"
    "    <Configuration><ClassName>C</ClassName><Table>NEW_NAME</Table><PrimaryKey>ID</PrimaryKey></Configuration>\n"
    "    <Field><FieldName>ID</FieldName><DataType>long</DataType><PrimaryKey>True</PrimaryKey>\n"
    "      <NotNull>True</NotNull><AutoIncrement>True</AutoIncrement><Unique>True</Unique>\n"
    "      <DefaultValue/><UseInClass>True</UseInClass></Field>\n"
    "    ... one Field per column, in table order ...\n"
    "  </Tabula>\n"
    "The children of a Field are read by position. DataType is one of bool, string, byte, short, int, long,\n"
    "float, double, char, decimal, ushort, uint, ulong, object, byte[], DateTime. Table gives the table's\n"
    "new name (the same name rebuilds it in place). Columns the table lacks are added with their defaults;\n"
    "columns left out are dropped with their values. Copy the table's own file as a start.";

// What the command line asked for.
struct Request {
    std::string install;
    bool installGiven = false;
    std::string dataFolder;
    std::string table;
    std::string className;
    std::string definition;
    std::string path;
    std::string out;
    std::string key;
    std::vector<std::string> sets;
    std::vector<std::string> keys;
    bool keepCustomMethods = false;
    bool preview = false;
    bool force = false;
    // Shared by config update and config detach. It is signed, so a negative number can be parsed
    // and has to be refused before it is used as a list position.
    int index = 0;
    std::string name;
    bool encrypted = false;
    bool plain = false;
    // Holds the argument as typed, which may be "-"; KeyArgument turns it into the key.
    std::string password;
    std::string oldPassword;
    std::string dateFormat;
    std::string classPath;
    // The 0 does not mean "not given": ConfigUpdate asks the parser whether the option was there.
    int pageSize = 0;
};

// The configuration and the tooling's database of the installation folder.
class Workspace {
public:
    explicit Workspace(const Request& request) {
        const std::filesystem::path install = request.install;
        if (!std::filesystem::is_directory(install)) {
            throw ToolingError("No installation folder " + install.string());
        }
        Engine::Folders::SetInstallation(install);
        if (!std::filesystem::exists(DbManager::ConfigPath())) {
            throw ToolingError("No configuration file " + DbManager::ConfigPath().string() +
                               (request.installGiven ? "" : ": run tabula in an installation folder or pass --install DIR"));
        }
        _manager = std::make_unique<DbManager>();
        _dataFolder = request.dataFolder;
    }

    // The reference is good only as long as this Workspace, which means for the length of one
    // callback.
    DbManager& Manager() { return *_manager; }

    // The rows of a table of the configured database.
    long long RowCount(const std::string& table) const {
        std::string quoted;
        for (const char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        Data::ConnectionScope open(_manager->Db());
        return std::stoll(open->GetDataRow("SELECT count(*) AS n FROM \"" + quoted + "\"")->Item("n").ToText());
    }

    // The schema operations on the configured database; it must be in the installation folder.
    SchemaManager Schema() const {
        // A null Db means the configured database was not found. The config commands use Manager
        // alone and never come here, so they can still show or switch the configuration in that
        // state.
        if (!_manager->Db()) {
            throw ToolingError("No database " + (Engine::Folders::Installation() / _manager->DbName()).string() +
                               ": the configured database is not in the installation folder");
        }
        return SchemaManager(_manager->Db(), _manager->DbName(), _dataFolder);
    }

private:
    // A pointer, because the manager can be built only after the constructor body has set and
    // checked the installation.
    std::unique_ptr<DbManager> _manager;
    std::filesystem::path _dataFolder;
};

// Compares names exactly, so "Users" does not match a table "USERS". Callers run it first, so that
// a mistyped name is refused before any change.
void RequireTable(const SchemaManager& schema, const std::string& table) {
    const auto names = schema.GetTableNames();
    if (std::find(names.begin(), names.end(), table) == names.end()) {
        throw ToolingError("No table " + table + " in database " + schema.DbName());
    }
}

// Joins the flags that hold with single blanks in a fixed order. A key column that is also NOT
// NULL and has the default 0 gives "PRIMARY KEY NOT NULL DEFAULT 0"; a column without flags gives
// an empty string, which Info leaves out.
std::string Flags(const DbColumn& column) {
    std::string flags;
    const auto add = [&](bool holds, const std::string& flag) {
        if (holds) {
            flags += (flags.empty() ? "" : " ") + flag;
        }
    };
    add(column.PrimaryKey, "PRIMARY KEY");
    add(column.NotNull, "NOT NULL");
    add(column.AutoIncrement, "AUTOINCREMENT");
    add(column.Unique, "UNIQUE");
    add(!column.DefaultValue.empty(), "DEFAULT " + column.DefaultValue);
    return flags;
}

// Prints bare names without a heading, so a database without tables prints nothing.
void Tables(const SchemaManager& schema) {
    for (const auto& name : schema.GetTableNames()) {
        std::cout << name << "\n";
    }
}

// Joins what the schema reports about the table with the state of its table file. A missing or
// damaged file is shown as such and does not stop the listing.
void Info(const SchemaManager& schema, const std::string& tableName) {
    RequireTable(schema, tableName);
    const auto table = schema.LoadTable(tableName);
    const auto file = schema.TableFile(tableName);
    std::cout << "Table: " << table.Name << "\n";
    std::cout << "Database: " << schema.DbName() << "\n";
    // A damaged file (LoadTable warned of it) names no class; a rebuild writes it again.
    std::string className = "none";
    std::string state = std::filesystem::exists(file) ? "" : " (missing)";
    // An empty state means the file exists. Only then is the class name read; for a missing file
    // it stays "none".
    if (state.empty()) {
        try {
            className = ConfigManager::GetClassName(file);
        } catch (const ToolingError&) {
            // Only a ToolingError counts as damage; other exceptions leave Info and end the
            // command.
            state = " (damaged)";
        }
    }
    std::cout << "Class: " << className << "\n";
    std::cout << "Table file: " << file.string() << state << "\n";
    std::cout << "Primary key: " << (table.PrimaryKey.empty() ? "none" : table.PrimaryKey) << "\n";
    std::cout << "Columns:\n";
    // The widths start at 4 and grow to the longest entry. With the columns ID and USERNAME the
    // name width is 8, so ID is followed by six blanks of padding.
    std::size_t nameWidth = 4;
    std::size_t typeWidth = 4;
    for (const auto& column : table.Columns) {
        nameWidth = std::max(nameWidth, column.Name.size());
        typeWidth = std::max(typeWidth, column.Type.size());
    }
    for (const auto& column : table.Columns) {
        // setw holds for the next output only and is therefore repeated for each padded value.
        std::cout << "  " << std::left << std::setw(static_cast<int>(nameWidth)) << column.Name << "  "
                  << std::setw(static_cast<int>(typeWidth)) << column.Type << "  "
                  << (column.UseInClass ? "in class" : "not in class");
        if (const auto flags = Flags(column); !flags.empty()) {
            // The padding lines up the flags: "in class" has 8 characters and gets 6 blanks, "not
            // in class" has 12 and gets 2, so both end at 14.
            std::cout << (column.UseInClass ? "      " : "  ") << flags;
        }
        std::cout << "\n";
    }
    std::cout << "Class generation: ";
    // The two checks answer in opposite senses: CheckSelectedField is true when no column is
    // selected, CheckPrimaryKey is true when a key column is in the class. Generate refuses on the
    // same two conditions.
    if (CodeGenerator::CheckSelectedField(table)) {
        std::cout << "not possible, no column is in the class\n";
    } else if (!CodeGenerator::CheckPrimaryKey(table)) {
        std::cout << "not possible, no key column is in the class\n";
    } else {
        std::cout << "possible\n";
    }
}

// Reads the definition, works out which columns are new, and passes both to the rebuild. The table
// is looked up under its old name; the new name comes from the definition and may be the same.
void Modify(const SchemaManager& schema, const Request& request) {
    RequireTable(schema, request.table);
    const auto definition = ReadDefinition(request.definition, request.table);
    // Must be worked out before the rebuild, while the table still has its old columns. Afterwards
    // the new ones would be present and could not be told apart.
    const auto added = AddedColumns(schema.LoadTable(request.table), definition.Table);
    schema.ModifyDbTable(definition.Table, request.table, definition.NewName, added, schema.DbName(),
                         definition.ClassName);
    // A rename with one new column reads "Table USERS rebuilt as PEOPLE, columns added: AGE"; with
    // the same name and no new column it is just "Table USERS rebuilt".
    std::cout << "Table " << request.table << " rebuilt"
              << (definition.NewName == request.table ? "" : " as " + definition.NewName);
    if (!added.empty()) {
        std::cout << ", columns added:";
        for (const auto& name : added) {
            std::cout << " " << name;
        }
    }
    std::cout << "\n";
}

// Reads the whole row, changes the columns named by --set and writes the row back, so the other
// columns return with the values just read.
void UpdateRow(const SchemaManager& schema, const Request& request) {
    RequireTable(schema, request.table);
    const auto table = schema.LoadTable(request.table);
    auto row = schema.GetRecord(table, request.key);
    // No row is an error here, since there would be nothing to change.
    if (!row) {
        throw ToolingError("No row of " + table.Name + " has " + table.PrimaryKey + " = " + request.key);
    }
    // Works on the row in memory. If an assignment is refused here, the database has not been
    // touched yet.
    SetValues(table, request.sets, *row);
    schema.UpdateRecord({row}, table.PrimaryKey, table);
    std::cout << "Row " << table.PrimaryKey << " = " << request.key << " of " << table.Name << " updated\n";
}

void RemoveRows(const Workspace& workspace, const Request& request) {
    const auto schema = workspace.Schema();
    RequireTable(schema, request.table);
    const auto table = schema.LoadTable(request.table);
    schema.GetRecord(table, request.keys.front()); // refuses tables without one key column
    const long long before = workspace.RowCount(table.Name);
    schema.RemoveRecord(table.PrimaryKey, request.keys, table.Name);
    const long long removed = before - workspace.RowCount(table.Name);
    std::cout << removed << (removed == 1 ? " row" : " rows") << " of " << table.Name << " with "
              << table.PrimaryKey << " in (";
    for (std::size_t i = 0; i < request.keys.size(); ++i) {
        std::cout << (i == 0 ? "" : ", ") << request.keys[i];
    }
    std::cout << ") removed\n";
}

void CreateTable(const SchemaManager& schema, const Request& request) {
    const auto names = schema.GetTableNames();
    if (std::find(names.begin(), names.end(), request.table) != names.end()) {
        throw ToolingError("Table " + request.table + " already exists");
    }
    schema.CreateNewTable(request.table, 0, request.className);
}

void BlankDb(const Request& request) {
    if (!request.force && std::filesystem::exists(request.path)) {
        throw ToolingError("The file " + request.path + " exists: pass --force to replace it");
    }
    DbFileWriter(request.path).CreateFile();
    std::cout << "Blank database written to " << request.path << "\n";
}

// Makes all its checks before the generator runs: the table exists, a column and a key column are
// in the class, and a class folder is known where one is needed.
void Generate(Workspace& workspace, const Request& request) {
    const auto schema = workspace.Schema();
    RequireTable(schema, request.table);
    const auto table = schema.LoadTable(request.table);
    if (CodeGenerator::CheckSelectedField(table)) {
        throw ToolingError("No column of " + table.Name + " is in the class (UseInClass in " +
                           schema.TableFile(table.Name).string() + ")");
    }
    if (!CodeGenerator::CheckPrimaryKey(table)) {
        throw ToolingError("No key column of " + table.Name + " is in the class");
    }
    // An --out value wins over the configured class path; an empty one counts as not given.
    const std::string classPath = request.out.empty() ? workspace.Manager().ClassPath() : request.out;
    // Writing always needs the folder. A preview needs it only with --keep-custom-methods, because
    // the methods to keep come from the old class file; a plain preview runs without any folder.
    if (classPath.empty() && (!request.preview || request.keepCustomMethods)) {
        throw ToolingError("No class folder: pass --out or set one with config update --class-path");
    }
    CodeGenerator generator;
    // Returns before the folder check and WriteClass, so a preview writes no file. It prints the
    // class text with nothing around it, which lets the output be redirected into a file.
    if (request.preview) {
        std::cout << generator.ShowClass(request.className, table, request.keepCustomMethods, classPath);
        return;
    }
    if (!std::filesystem::is_directory(classPath)) {
        throw ToolingError("No class folder " + classPath);
    }
    // The path in the message is asked of the same generator after it has written.
    generator.WriteClass(request.className, table, request.keepCustomMethods, classPath);
    std::cout << "Class " << request.className << " written to " << generator.OutputPath().string() << "\n";
}

// Prints the settings and the numbered database list. The numbers, counted from 0, are the INDEX
// that config update and config detach expect. Of the keys it shows only whether a database is
// encrypted.
void ConfigShow(DbManager& manager) {
    std::cout << "Configuration: " << DbManager::ConfigPath().string() << "\n";
    std::cout << "DbName: " << manager.DbName() << "\n";
    std::cout << "DateTimeFormat: " << manager.DateTimeFormat() << "\n";
    std::cout << "ClassPath: " << manager.ClassPath() << "\n";
    std::cout << "PaginationSize: " << manager.PaginationSize() << "\n";
    std::cout << "Databases:\n";
    const auto& names = manager.DbList();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The flags are matched to the names by position, but their list may be shorter. With
        // three names and two flags, position 2 fails the size test and shows as "not encrypted"
        // instead of reading past the end.
        const bool encrypted = i < manager.EncryptedDbList().size() && manager.EncryptedDbList()[i];
        std::cout << "  " << i << "  " << names[i] << "  " << (encrypted ? "encrypted" : "not encrypted")
                  << (names[i] == manager.DbName() ? "  (configured)" : "") << "\n";
    }
}

// "-" reads the key from the first line of standard input, which keeps it off the process list.
std::string KeyArgument(const std::string& value) {
    // Only a lone "-" is special; a key that merely begins with one is taken as it stands.
    if (value != "-") {
        return value;
    }
    std::string line;
    // Each call takes the next line without its line break. At the end of the input the result is
    // an empty string.
    std::getline(std::cin, line);
    return line;
}

void ConfigUpdate(DbManager& manager, const Request& request, const CLI::App& update) {
    ConfigurationChange change;
    change.Encrypt = request.encrypted;
    change.Plain = request.plain;
    if (request.encrypted) {
        change.NewKey = KeyArgument(request.password);
        if (update.count("--old-password") > 0) {
            change.OldKey = KeyArgument(request.oldPassword);
        }
    }
    if (update.count("--page-size") > 0) {
        change.PageSize = request.pageSize;
    }
    if (update.count("--class-path") > 0) {
        change.ClassPath = request.classPath;
    }
    if (update.count("--date-format") > 0) {
        change.DateFormat = request.dateFormat;
    }
    UpdateConfiguration(manager, request.index, change);
    std::cout << "Configuration of " << manager.DbList()[static_cast<std::size_t>(request.index)] << " saved";
    if (request.encrypted) std::cout << "; the database file is encrypted when the application next opens it";
    std::cout << "\n";
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"tabula: the tables, table files, schema changes and record classes of the configured database"};
    app.require_subcommand(1);
    Request request;
    request.install = ".";
    request.dataFolder = ".";
    auto* install = app.add_option("--install", request.install,
                                   "Installation folder (dbConfing.config and the database); default: the current folder");
    app.add_option("--data-folder", request.dataFolder,
                   "Data folder of the table files (Resources/Config/...); default: the current folder");

    auto* tables = app.add_subcommand("tables", "List the tables of the configured database");
    auto* info = app.add_subcommand("info", "Show a table's columns, types, flags and class choices");
    info->add_option("TABLE", request.table)->required();
    auto* create = app.add_subcommand("create", "Create a table holding the key column ID and its table file");
    create->add_option("TABLE", request.table)->required();
    create->add_option("--class", request.className, "Record class name")->required();
    auto* modify = app.add_subcommand("modify", "Rebuild a table to a definition file");
    modify->add_option("TABLE", request.table)->required();
    modify->add_option("--definition", request.definition, "Definition file (see below)")->required();
    modify->footer(DEFINITION_HELP);
    auto* drop = app.add_subcommand("drop", "Drop a table");
    drop->add_option("TABLE", request.table)->required();
    auto* addRecord = app.add_subcommand("add-record", "Insert one row of default values");
    addRecord->add_option("TABLE", request.table)->required();
    auto* updateRecord = app.add_subcommand("update-record", "Change values of the row with a key");
    updateRecord->add_option("TABLE", request.table)->required();
    updateRecord->add_option("--key", request.key, "Value of the key column")->required();
    updateRecord->add_option("--set", request.sets, "COLUMN=VALUE (repeatable)")->required();
    auto* removeRecord = app.add_subcommand("remove-record", "Delete the rows with these keys");
    removeRecord->add_option("TABLE", request.table)->required();
    removeRecord->add_option("KEY", request.keys)->required();
    auto* generate = app.add_subcommand("generate", "Write (or preview) the record class of a table");
    generate->add_option("TABLE", request.table)->required();
    generate->add_option("--class", request.className, "Record class name")->required();
    generate->add_flag("--keep-custom-methods", request.keepCustomMethods, "Keep the marked methods of the old file");
    generate->add_option("--out", request.out, "Class folder (default: the configuration's class path)");
    generate->add_flag("--preview", request.preview, "Print the class instead of writing it");
    auto* blankDb = app.add_subcommand("blank-db", "Write an empty database file (4096 bytes, no tables)");
    blankDb->add_option("PATH", request.path, "File to write")->required();
    blankDb->add_flag("--force", request.force, "Replace an existing file");

    auto* config = app.add_subcommand("config", "Show or change the storage configuration");
    config->require_subcommand(1);
    auto* configShow = config->add_subcommand("show", "Show the configuration (never the keys)");
    auto* configUpdate = config->add_subcommand("update", "Change the configuration of database INDEX and save it");
    configUpdate->add_option("INDEX", request.index)->required();
    auto* encrypted = configUpdate->add_flag("--encrypted", request.encrypted, "Encrypt the database");
    auto* password = configUpdate->add_option("--password", request.password, "New key; - reads it from standard input")
                         ->needs(encrypted);
    encrypted->needs(password);
    configUpdate->add_flag("--plain", request.plain, "Mark the database as not encrypted (its key pair is cleared)")
        ->excludes(encrypted);
    configUpdate
        ->add_option("--old-password", request.oldPassword,
                     "Key the database has now (default: the configured one); - reads it from standard input")
        ->needs(password);
    configUpdate->add_option("--date-format", request.dateFormat, "Date format of SQL literals, e.g. dd/MM/yyyy");
    configUpdate->add_option("--class-path", request.classPath, "Folder of the record classes");
    configUpdate->add_option("--page-size", request.pageSize, "Records per page")->check(CLI::PositiveNumber);
    auto* configSwitch = config->add_subcommand("switch", "Make another listed database the configured one");
    configSwitch->add_option("NAME", request.name)->required();
    auto* configDetach = config->add_subcommand("detach", "Remove database INDEX from the configuration");
    configDetach->add_option("INDEX", request.index)->required();

    // Each request runs as its subcommand's callback, at the end of parsing.
    const auto onWorkspace = [&request, install](auto run) {
        return [&request, install, run] {
            request.installGiven = install->count() > 0;
            Workspace workspace(request);
            run(workspace);
        };
    };
    blankDb->callback([&request] { BlankDb(request); });
    tables->callback(onWorkspace([](Workspace& workspace) { Tables(workspace.Schema()); }));
    info->callback(onWorkspace([&request](Workspace& workspace) { Info(workspace.Schema(), request.table); }));
    create->callback(onWorkspace([&request](Workspace& workspace) { CreateTable(workspace.Schema(), request); }));
    modify->callback(onWorkspace([&request](Workspace& workspace) { Modify(workspace.Schema(), request); }));
    drop->callback(onWorkspace([&request](Workspace& workspace) {
        const auto schema = workspace.Schema();
        RequireTable(schema, request.table);
        schema.DropTable(request.table);
        std::cout << "Table " << request.table << " dropped from " << schema.DbName() << "\n";
    }));
    addRecord->callback(onWorkspace([&request](Workspace& workspace) {
        const auto schema = workspace.Schema();
        RequireTable(schema, request.table);
        schema.AddRecord(schema.LoadTable(request.table));
        std::cout << "Row added to " << request.table << "\n";
    }));
    updateRecord->callback(onWorkspace([&request](Workspace& workspace) { UpdateRow(workspace.Schema(), request); }));
    removeRecord->callback(onWorkspace([&request](Workspace& workspace) { RemoveRows(workspace, request); }));
    generate->callback(onWorkspace([&request](Workspace& workspace) { Generate(workspace, request); }));
    configShow->callback(onWorkspace([](Workspace& workspace) { ConfigShow(workspace.Manager()); }));
    configUpdate->callback(onWorkspace([&request, configUpdate](Workspace& workspace) {
        ConfigUpdate(workspace.Manager(), request, *configUpdate);
    }));
    configSwitch->callback(onWorkspace([&request](Workspace& workspace) {
        const auto name = SetConfiguredDatabase(workspace.Manager(), request.name);
        workspace.Manager().Save();
        std::cout << "Configured database: " << name << "\n";
    }));
    configDetach->callback(onWorkspace([&request](Workspace& workspace) {
        RequireDatabaseIndex(workspace.Manager(), request.index);
        const auto name = workspace.Manager().DbList()[static_cast<std::size_t>(request.index)];
        DetachDatabase(workspace.Manager(), request.index);
        workspace.Manager().Save();
        std::cout << "Database " << name << " detached\n";
    }));

    // Log lines: information on standard output (on standard error under --preview, where standard
    // output holds the class alone), warnings and errors on standard error. A refused request
    // throws; its message ends the program with exit status 1, a usage error with 2.
    Engine::Log::SetSink([&request](Engine::LogLevel level, std::string_view message) {
        if (level == Engine::LogLevel::Info && !request.preview) {
            std::cout << message << "\n";
            return;
        }
        std::cerr << "tabula: " << Engine::LogLevelName(level) << ": " << message << "\n";
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // A word where the subcommand belongs is left over, not named, by the parser.
        const std::vector<std::string> left = app.remaining();
        const bool unknownSubcommand = !left.empty() && app.get_subcommands().empty() && left.front().rfind('-', 0) != 0;
        std::cerr << "tabula: " << (unknownSubcommand ? "unknown subcommand " + left.front() : std::string(error.what()))
                  << " (run with --help for more information)\n";
        return USAGE_ERROR;
    } catch (const std::exception& error) {
        std::cerr << "tabula: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
