#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/DateTime.h"
#include "storage/Decimal.h"
#include "storage/DbValue.h"
#include "storage/Errors.h"
#include "storage/IDBComp.h"
#include "storage/MDDataRow.h"
#include "storage/MDDataTable.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Corvane::Tabula::Data {

struct StatementShape;

// A BLOB parameter of ExecuteNonQuery; absent binds SQL NULL.
using BlobParam = std::optional<Bytes>;

// One row of a query as DB::ReadRows hands it over, read in place from the statement: valid only
// during the call that receives it.
class QueryRow {
public:
    int ColumnCount() const;
    // The value as ExecuteQuery puts it into its rows.
    DbValue Item(int column) const;
    // The value's text as Item(column).ToText() gives it, without a copy for TEXT and NULL
    // values; valid during the call. Throws InvalidCastError for a BLOB.
    std::string_view Text(int column) const;

private:
    friend class DB;
    explicit QueryRow(sqlite3_stmt* statement);

    sqlite3_stmt* _statement;
    int _columnCount;
    // The place of a value of another kind's text.
    std::string& Converted(int column) const;

    // The texts of values of other kinds, by column; made on first use.
    mutable std::vector<std::string> _converted;
};

// The handle on one SQLite (SQLCipher) database file. Created closed; Open, run statements and
// queries, Close, as often as needed. Statements and queries on a closed DB throw DbError
// "Error database not open!". Not thread-safe: one thread uses a DB object.
//
// Keys: a key text is presented on every Open. It is derived once per DB object (and file salt)
// and presented in SQLCipher's raw-key form, which is the same encryption as the passphrase, so the
// file opens in the sqlcipher tool with PRAGMA key='<key text>'. Keying fails closed: without cipher
// support in the linked SQLite, presenting a key throws DbError. A wrong key throws at the first
// statement or query ("file is encrypted or is not a database").
class DB {
public:
    // No key when password is absent or "". Does not touch the file.
    DB(std::string path, std::optional<std::string> password);
    // Key change: passwords[0] is the key the file is to have, passwords[1] the one it has now.
    // A file readable under passwords[1] is re-keyed to passwords[0]; a plain file is encrypted
    // under passwords[0]; any other file is left as it is. Every later Open presents passwords[0].
    // Throws ArgumentError when fewer than two entries are given.
    DB(std::string path, std::span<const std::optional<std::string>> passwords);
    ~DB();
    DB(const DB&) = delete;
    // A closed DB on the same file with the same key (and its derived form, so no new derivation):
    // the connection of another thread, which opens, uses and closes it on its own.
    std::shared_ptr<DB> Twin() const;
    DB& operator=(const DB&) = delete;

    // Opens the file (creating it when missing) and presents the key. Does nothing when already
    // open. Throws DbError "Error with opening database " + path + " !"; the DB stays closed.
    // The flag is accepted and not consulted.
    void Open(bool nonEncrypted = false);
    // Replaces the stored path, then Open(false).
    void Open(const std::string& path);
    void Open(const char* path) { Open(std::string(path)); }
    // Finalizes every statement left on the connection and closes it. Does nothing when closed.
    // Throws DbError "Error closing database PATH while a query reads its rows!" from inside a
    // ReadRows callback (the connection stays open).
    void Close();
    bool IsConnectionOpen() const { return _isConnectionOpen; }
    const std::string& Path() const { return _path; }

    // Rewrites a plain file encrypted under the stored key: exported into a new file that then
    // replaces the old one atomically. A file that cannot be read without a key, a missing file,
    // or no stored key: nothing changes. Throws DbError "Error with encrypting database " + path +
    // " ! error: " + reason (a damaged file, or this DB open while the file would be replaced), the
    // file left as it was.
    void EncryptDatabase();

    // One statement with optional BLOB parameters (paramsValue[i] bound at SQLite parameter number
    // paramsIndex[i], the first being 1), or a batch of statements separated by "$$$" run in one
    // transaction, failing pieces skipped silently and parameters ignored. "" does nothing.
    // Throws DbError "Error with sqlite3 step!..." (single) or "Error with sqlite3 exec!..." (batch).
    void ExecuteNonQuery(const std::string& query, const std::vector<int>& paramsIndex = {},
                         const std::vector<BlobParam>& paramsValue = {});
    // ExecuteNonQuery of a single statement without BLOB parameters given as its shape (the
    // storage engine's StatementShape: what the scanner takes out of the text), for the engine's
    // statement builders, which skip writing the text and reading it back. `text` gives the whole
    // text when SQLite does not take the shape, which then runs as ExecuteNonQuery(text()) does.
    // The shape's values are bound where they are: a statement builder reuses its shape row after row.
    void ExecuteNonQuery(const StatementShape& shape, const std::function<std::string()>& text);
    // Runs the first statement of the text and collects every row: INTEGER as Int64, FLOAT as
    // Double, TEXT as Text, BLOB as Bytes, NULL absent. Throws DbError "Error with prepare query!
    // error: ...", "Error with sqlite3_reset!" (also a failed step), "Error with sqlite3_finalize!".
    MDDataTable ExecuteQuery(const std::string& query);
    MDDataTable GetDataTable(const std::string& query) { return ExecuteQuery(query); }
    // Runs the first statement of the text like ExecuteQuery and hands each row to onRow in the
    // order SQLite delivers them, building no table: for reading many rows. Throws as
    // ExecuteQuery; an error thrown by onRow ends the query and passes on. onRow may run any
    // statement or query on this DB, ReadRows included: each runs on a statement of its own (the
    // one being stepped is never handed out again, reset or finalized); Close there is refused.
    void ReadRows(const std::string& query, const std::function<void(const QueryRow&)>& onRow);
    // The first row, or null when there is none; the query is not stepped beyond that row.
    MDDataRowPtr GetDataRow(const std::string& query);
    // GetDataRow(head + the SQL literal of text), for a query that ends in a text value
    // ("SELECT ID FROM Gallery WHERE Code=", code): the text bound to the prepared statement of the
    // query's shape without being written into the query and read back out of it.
    MDDataRowPtr GetDataRowEndingWith(std::string_view head, const std::string& text);
    // A row holding every column name of the query's result, each absent.
    MDDataRowPtr GetEmptyDataRow(const std::string& query);
    // Splits on every ";" and runs each piece whose trimmed text is not empty (untrimmed).
    void ExecuteScript(const std::string& script);
    // A new table with the same row objects in random order. Appends "rndSortId" to the input's
    // Columns (it stays there).
    static MDDataTable RandomizeDataTable(MDDataTable& table);
    std::int64_t LastInsertRowId() const;
    // How many statements that may have changed rows (a commit included) have run through any DB of
    // this process. Taken before a read and again later, an unchanged value means nothing was
    // written in between by this process. Any thread.
    static std::uint64_t WritesSoFar();
    // A new SQLite literal formatter, also kept as the DB's current one.
    const IDBComp& DBFormat();

    // The form in which a record field goes into its row: the null marker for absent or "" when
    // NullIfEmpty; a date-time as its text in ActiveDB::DateTimeFormat (invariant culture), or in
    // the current culture's general form when no format is set; anything else unchanged. Throws StorageError "SetDbValue Error: " + message.
    static DbValue SetDbValue(DbValue value, bool NullIfEmpty);

    // Copy a row value into a typed field. A missing value (absent or the null marker) stores the
    // type's missing value (the lowest value of signed types, 0 of unsigned ones, false, "", ...);
    // otherwise the general conversion runs, throwing FormatError, OverflowError or
    // InvalidCastError. Floating values go to integers rounded half to even.
    static void GetDbValue(const DbValue& value, bool& destination);
    static void GetDbValue(const DbValue& value, std::string& destination);
    static void GetDbValue(const DbValue& value, std::uint8_t& destination);
    static void GetDbValue(const DbValue& value, std::int16_t& destination);
    static void GetDbValue(const DbValue& value, std::uint16_t& destination);
    static void GetDbValue(const DbValue& value, std::int32_t& destination);
    static void GetDbValue(const DbValue& value, std::uint32_t& destination);
    static void GetDbValue(const DbValue& value, std::int64_t& destination);
    static void GetDbValue(const DbValue& value, std::uint64_t& destination);
    static void GetDbValue(const DbValue& value, float& destination);
    static void GetDbValue(const DbValue& value, double& destination);
    static void GetDbValue(const DbValue& value, char16_t& destination);
    static void GetDbValue(const DbValue& value, Decimal& destination);
    static void GetDbValue(const DbValue& value, DbValue& destination);
    // Stores the bytes unchanged.
    static void GetDbValue(const DbValue& value, Bytes& destination);
    // With ActiveDB::DateTimeFormat set: exact parse in it (invariant culture), the destination
    // unchanged when the text does not match. With it empty: the current culture's general date
    // rules, or the earliest date and a logged warning when unreadable.
    static void GetDbValue(const DbValue& value, Helpers::DateTime& destination);
    // Only the null marker is missing here (no value); an absent value converts to 0.
    static void GetDbValue(const DbValue& value, std::optional<std::int32_t>& destination);
    static void GetDbValue(const DbValue& value, std::optional<Decimal>& destination);
    static void GetDbValue(const DbValue& value, std::optional<double>& destination);
    static void GetDbValue(const DbValue& value, std::optional<std::int64_t>& destination);
    // The null marker and an absent value give false.
    static void GetDbValue(const DbValue& value, std::optional<bool>& destination);
    // Absent, the null marker and "" give no value; else the general conversion to a date.
    static void GetDbValue(const DbValue& value, std::optional<Helpers::DateTime>& destination);

private:
    struct Connection;
    struct KeyCache;
    class Statement;

    void RequireOpen() const;
    // The run of ExecuteQuery and ReadRows: onColumns once the statement has taken its first step
    // (not for a text without one), then onRow for every row up to rowLimit.
    void RunQuery(Statement& statement, const std::function<void(const QueryRow&)>& onColumns,
                  const std::function<void(const QueryRow&)>& onRow, std::size_t rowLimit);
    // ExecuteQuery stopping after rowLimit rows.
    MDDataTable CollectRows(Statement& statement, std::size_t rowLimit);
    // GetDataRow's row, built without a table.
    MDDataRowPtr FirstRow(Statement& statement);
    void ExecuteSingle(const std::string& query, const std::vector<int>& paramsIndex,
                       const std::vector<BlobParam>& paramsValue);
    // Binds the BLOB parameters, steps the statement once, resets and finalizes it.
    void Run(Statement& prepared, const std::vector<int>& paramsIndex, const std::vector<BlobParam>& paramsValue);
    void ExecuteBatch(const std::string& query);

    bool _isConnectionOpen = false;
    std::string _path;
    std::optional<std::string> _password;
    std::unique_ptr<IDBComp> pcomp;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<KeyCache> _keyCache;
};

} // namespace Corvane::Tabula::Data
