#include "storage/DB.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "Cipher.h"
#include "Sqlite.h"
#include "StatementShape.h"
#include "engine/Ascii.h"
#include "engine/Files.h"
#include "helpers/DateTime.h"
#include "storage/SqliteDbComp.h"

namespace Corvane::Tabula::Data {

namespace {

std::atomic<std::uint64_t> writes{0};

void NoteWrite() { writes.fetch_add(1, std::memory_order_release); }

// Counts a statement that may have changed rows once it has run (or failed).
struct WriteNote {
    ~WriteNote() { NoteWrite(); }
};

// WriteNote for a query text, which may be any statement: counts it when it writes or when it
// begins or ends a transaction.
class QueryWriteNote {
public:
    QueryWriteNote(sqlite3* handle, sqlite3_stmt* statement)
        : _handle(handle), _autocommit(sqlite3_get_autocommit(handle) != 0),
          _readOnly(sqlite3_stmt_readonly(statement) != 0) {}
    ~QueryWriteNote() {
        if (!_readOnly || _autocommit != (sqlite3_get_autocommit(_handle) != 0)) NoteWrite();
    }
    QueryWriteNote(const QueryWriteNote&) = delete;
    QueryWriteNote& operator=(const QueryWriteNote&) = delete;

private:
    sqlite3* _handle;
    bool _autocommit;
    bool _readOnly;
};

constexpr std::string_view BATCH_SEPARATOR = "$$$";
constexpr char SCRIPT_SEPARATOR = ';';
constexpr std::string_view RANDOM_SORT_COLUMN = "rndSortId";

const std::string BATCH_SYNCHRONOUS_OFF = "PRAGMA synchronous = OFF";
const std::string BATCH_JOURNAL_IN_MEMORY = "PRAGMA journal_mode = MEMORY";
const std::string BATCH_BEGIN = "BEGIN TRANSACTION";
const std::string BATCH_COMMIT = "COMMIT TRANSACTION";
const std::string BATCH_ROLLBACK = "ROLLBACK TRANSACTION";

const std::string QUERY_FAILURE = "Error with prepare query! error: ";
const std::string READ_CHECK = "SELECT count(*) FROM sqlite_master";
const std::string INTEGRITY_CHECK = "PRAGMA quick_check";
const std::string ATTACH_ENCRYPTED = "ATTACH DATABASE ?1 AS encrypted KEY ?2";
const std::string EXPORT_ENCRYPTED = "SELECT sqlcipher_export('encrypted')";
const std::string DETACH_ENCRYPTED = "DETACH DATABASE encrypted";
const std::string READ_USER_VERSION = "PRAGMA main.user_version";
const std::string WRITE_USER_VERSION = "PRAGMA encrypted.user_version = ";
constexpr std::string_view ENCRYPTING_SUFFIX = ".encrypting";

std::vector<std::string> Split(const std::string& text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// Runs a statement for its first row: SQLITE_OK with the row's first column as text (or nothing when
// there is no row), else the failing result code with SQLite's text in `error`.
int StepOnce(sqlite3* handle, const std::string& sql, std::string& firstColumn, std::string& error) {
    Sqlite::StatementHandle statement;
    int rc = Sqlite::Prepare(handle, sql, statement, error);
    if (rc != SQLITE_OK || !statement) {
        return rc;
    }
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement.get(), 0);
        firstColumn = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        return SQLITE_OK;
    }
    if (rc == SQLITE_DONE) {
        return SQLITE_OK;
    }
    sqlite3_reset(statement.get());
    error = Sqlite::ErrorText(handle);
    return rc;
}

// Prepared statements by their text; the two found last are found again without hashing the text.
// A statement handed out is in use until given back: it is not handed out again, and dropping the
// kept ones finalizes it only when it comes back, so a statement run while another is being stepped
// (from a row callback) never resets, rebinds or finalizes that one.
class KeptStatements {
public:
    struct Kept {
        Sqlite::StatementHandle statement;
        bool inUse = false;
    };
    // The statement kept for the text (perhaps in use), or null.
    Kept* Find(const std::string& text) {
        for (Entry* entry : _recent) {
            if (entry != nullptr && entry->first == text) return entry->second.get();
        }
        const auto found = _statements.find(text);
        if (found == _statements.end()) return nullptr;
        Remember(*found);
        return found->second.get();
    }
    // Keeps a statement for a text that has none.
    Kept* Keep(std::string text, Sqlite::StatementHandle statement) {
        auto kept = std::make_unique<Kept>();
        kept->statement = std::move(statement);
        Entry& entry = *_statements.emplace(std::move(text), std::move(kept)).first;
        Remember(entry);
        return entry.second.get();
    }
    // Takes back a statement handed out; finalizes it when it was dropped meanwhile.
    void GiveBack(Kept* kept) {
        kept->inUse = false;
        std::erase_if(_dropped, [&](const std::unique_ptr<Kept>& dropped) { return dropped.get() == kept; });
    }
    std::size_t Size() const { return _statements.size(); }
    // Drops every kept statement: finalized now, or when given back for one in use.
    void Clear() {
        _recent = {};
        for (auto& [text, kept] : _statements) {
            if (kept->inUse) _dropped.push_back(std::move(kept));
        }
        _statements.clear();
    }

private:
    using Entry = std::pair<const std::string, std::unique_ptr<Kept>>;

    void Remember(Entry& entry) {
        _recent[1] = _recent[0];
        _recent[0] = &entry;
    }

    std::unordered_map<std::string, std::unique_ptr<Kept>> _statements;
    std::vector<std::unique_ptr<Kept>> _dropped; // dropped while in use
    std::array<Entry*, 2> _recent{};
};

} // namespace

struct DB::Connection {
    Sqlite::ConnectionHandle handle;
    // Prepared statements by shape (StatementShape), kept while the connection is open and until
    // a statement of another kind (which may change the schema) runs. Declared after the handle,
    // so they are finalized before it closes.
    KeptStatements statements;
    // The statements being run now (more than one when a row callback runs another).
    int running = 0;
    // GetDataRowEndingWith's head of last time and its query's shape with the text's value last (none
    // when the head takes no value there), reused query after query.
    std::optional<std::string> endingHead;
    std::optional<StatementShape> endingShape;
};

// The statement that runs a query text: the connection's prepared statement of the text's shape with
// the values bound, or the text prepared as it stands. A kept statement is reset when this goes.
// When the kept statement of the shape is being run already (this one runs
// from inside its row callback) the shape is prepared for this run alone.
class DB::Statement {
public:
    Statement(Connection& connection, const std::string& query, const std::string& failure)
        : _connection(connection) {
        ++_connection.running;
        _shape = ShapeOf(query);
        if (!_shape) {
            connection.statements.Clear();
        } else if (UseShape(*_shape, failure)) {
            return;
        }
        // A shape SQLite does not take is prepared as written, so an error is the text's own.
        std::string error;
        if (Sqlite::Prepare(connection.handle.get(), query, _own, error) != SQLITE_OK) {
            --_connection.running;
            throw DbError(failure + error);
        }
    }
    // The connection's prepared statement of the shape with its values bound, which stay where they
    // are until this goes; Get() is null when SQLite does not take the shape.
    Statement(Connection& connection, const StatementShape& shape, const std::string& failure)
        : _connection(connection) {
        ++_connection.running;
        try {
            UseShape(shape, failure);
        } catch (...) {
            --_connection.running;
            throw;
        }
    }
    ~Statement() {
        Release();
        --_connection.running;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Null for a text without a statement (blanks or comments).
    sqlite3_stmt* Get() const { return _kept ? _kept->statement.get() : _own.get(); }

    // Resets the statement; false when its last step failed.
    bool Reset() {
        _reset = true;
        return sqlite3_reset(Get()) == SQLITE_OK;
    }
    // Finalizes a statement prepared for this run alone; false when that fails.
    bool Finalize() {
        if (_kept || !_own) return true;
        return sqlite3_finalize(_own.release()) == SQLITE_OK;
    }

private:
    static constexpr std::size_t MAX_KEPT_STATEMENTS = 64;

    // Takes the kept statement of the shape (prepared and kept when new; prepared for this run
    // alone when the kept one is in use) and binds the shape's values in place; false when SQLite
    // does not take the shape.
    bool UseShape(const StatementShape& shape, const std::string& failure) {
        sqlite3* handle = _connection.handle.get();
        KeptStatements& statements = _connection.statements;
        KeptStatements::Kept* kept = statements.Find(shape.text);
        if (!kept || kept->inUse) {
            Sqlite::StatementHandle prepared;
            std::string error;
            if (Sqlite::Prepare(handle, shape.text, prepared, error) != SQLITE_OK || !prepared) return false;
            if (kept) {
                _own = std::move(prepared);
            } else {
                if (statements.Size() >= MAX_KEPT_STATEMENTS) statements.Clear();
                kept = statements.Keep(shape.text, std::move(prepared));
            }
        }
        if (!_own) {
            kept->inUse = true;
            _kept = kept;
        }
        sqlite3_stmt* const statement = Get();
        // Bound in place: the values stay where they are while the statement runs.
        const std::vector<ShapeValue>& values = shape.values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            const int rc = std::visit(
                [&](const auto& value) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::int64_t>) {
                        return sqlite3_bind_int64(statement, index, value);
                    } else {
                        return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_STATIC,
                                                   SQLITE_UTF8);
                    }
                },
                values[i]);
            if (rc != SQLITE_OK) {
                Release();
                throw DbError(failure + Sqlite::ErrorText(handle));
            }
        }
        return true;
    }

    void Release() {
        if (_kept) {
            sqlite3_stmt* const statement = _kept->statement.get();
            if (!_reset) sqlite3_reset(statement);
            // Its bindings stay as they are: every use binds each of its parameters before it steps
            // (a shape's text has a "?" for each of its values alone), and SQLite reads a bound text
            // only when stepping.
            _connection.statements.GiveBack(std::exchange(_kept, nullptr));
        }
        _own.reset();
    }

    Connection& _connection;
    KeptStatements::Kept* _kept = nullptr;
    bool _reset = false; // after its steps
    std::optional<StatementShape> _shape; // the shape of a query text, whose values are bound
    Sqlite::StatementHandle _own;
};

// The raw-key form of the DB's key text for the file's salt, derived once per passphrase and salt.
struct DB::KeyCache {
    std::string passphrase;
    std::optional<Cipher::Salt> salt;
    std::string rawKey;

    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache() {
        Cipher::Wipe(passphrase);
        Cipher::Wipe(rawKey);
    }

    // The text to present for the file at path: the raw key under the file's salt; for a missing or
    // empty file the raw key under a fresh salt (kept until the file has one); for a file too short
    // to hold a salt the passphrase itself, which SQLCipher then rejects.
    const std::string& KeyFor(const std::string& path, const std::string& key) {
        std::optional<Cipher::Salt> fileSalt = Cipher::ReadHeader(path);
        if (!fileSalt) {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            if (!error && size > 0) {
                return key;
            }
            fileSalt = (salt && passphrase == key) ? *salt : Cipher::RandomSalt();
        }
        if (!(salt && *salt == *fileSalt && passphrase == key)) {
            Cipher::Wipe(rawKey);
            rawKey = Cipher::RawKey(key, *fileSalt);
            Cipher::Wipe(passphrase);
            passphrase = key;
            salt = fileSalt;
        }
        return rawKey;
    }
};

DB::DB(std::string path, std::optional<std::string> password)
    : _path(std::move(path)), _password(std::move(password)),
      connection(std::make_unique<Connection>()), _keyCache(std::make_unique<KeyCache>()) {}

DB::DB(std::string path, std::span<const std::optional<std::string>> passwords)
    : _path(std::move(path)), connection(std::make_unique<Connection>()),
      _keyCache(std::make_unique<KeyCache>()) {
    if (passwords.size() < 2) {
        throw ArgumentError("The key-changing DB constructor needs two passwords, the new and the old.");
    }
    const std::optional<std::string>& newKey = passwords[0];
    const std::optional<std::string>& oldKey = passwords[1];
    _password = oldKey;
    // A file encrypted under the old key gets the new one; a plain file is left to EncryptDatabase,
    // and a file the old key does not open (already re-keyed, or foreign) stays as it is.
    const std::optional<Cipher::Salt> header = Cipher::ReadHeader(_path);
    if (newKey && !newKey->empty() && oldKey && !oldKey->empty() && *newKey != *oldKey && header &&
        !Cipher::IsPlainHeader(*header)) {
        Open(false);
        std::string ignored;
        std::string error;
        if (StepOnce(connection->handle.get(), READ_CHECK, ignored, error) == SQLITE_OK) {
            const int rc = sqlite3_rekey(connection->handle.get(), newKey->data(),
                                         static_cast<int>(newKey->size()));
            if (rc != SQLITE_OK) {
                error = Sqlite::ErrorText(connection->handle.get());
                Close();
                throw DbError("Error with changing the key of database " + _path + " ! error: " + error);
            }
        }
        Close();
    }
    _password = newKey;
    EncryptDatabase();
}

std::shared_ptr<DB> DB::Twin() const {
    auto twin = std::make_shared<DB>(_path, _password);
    twin->_keyCache->passphrase = _keyCache->passphrase;
    twin->_keyCache->salt = _keyCache->salt;
    twin->_keyCache->rawKey = _keyCache->rawKey;
    return twin;
}

DB::~DB() {
    if (_password) {
        Cipher::Wipe(*_password);
    }
}

void DB::Open(bool /*nonEncrypted*/) {
    if (_isConnectionOpen) {
        return;
    }
    if (connection->handle) {
        throw DbError("Error database already open!");
    }
    std::string error;
    Sqlite::ConnectionHandle handle = Sqlite::OpenFile(_path, true, error);
    if (!handle) {
        throw DbError("Error with opening database " + _path + " !");
    }
    if (_password && !_password->empty()) {
        Cipher::RequireCipher();
        Cipher::PresentKey(handle.get(), _keyCache->KeyFor(_path, *_password));
    }
    connection->handle = std::move(handle);
    _isConnectionOpen = true;
}

void DB::Open(const std::string& path) {
    _path = path;
    Open(false);
}

void DB::Close() {
    if (!_isConnectionOpen) {
        return;
    }
    if (connection->running > 0) {
        throw DbError("Error closing database " + _path + " while a query reads its rows!");
    }
    connection->statements.Clear();
    sqlite3* handle = connection->handle.get();
    while (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr)) {
        sqlite3_finalize(statement);
    }
    Sqlite::Check(handle, sqlite3_close(handle), "Error with closing database " + _path + " ! error: ");
    static_cast<void>(connection->handle.release());
    _isConnectionOpen = false;
}

void DB::EncryptDatabase() {
    if (!_password || _password->empty()) {
        return;
    }
    const std::optional<Cipher::Salt> header = Cipher::ReadHeader(_path);
    if (!header || !Cipher::IsPlainHeader(*header)) {
        return; // missing, empty, or not readable without a key: left as it is
    }
    Cipher::RequireCipher();
    const std::string failure = "Error with encrypting database " + _path + " ! error: ";
    // Replacing the file under an open connection would send its later writes to the old file.
    if (_isConnectionOpen) {
        throw DbError(failure + "the database is open");
    }
    std::string error;
    // Created files are allowed so the attached target can be made; the source exists.
    Sqlite::ConnectionHandle source = Sqlite::OpenFile(_path, true, error);
    if (!source) {
        throw DbError(failure + error);
    }
    std::string check;
    if (StepOnce(source.get(), INTEGRITY_CHECK, check, error) != SQLITE_OK) {
        throw DbError(failure + error);
    }
    if (check != "ok") {
        throw DbError(failure + check);
    }
    std::string userVersion;
    if (StepOnce(source.get(), READ_USER_VERSION, userVersion, error) != SQLITE_OK) {
        throw DbError(failure + error);
    }

    const std::filesystem::path target = _path + std::string(ENCRYPTING_SUFFIX);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    std::filesystem::remove(target.string() + "-journal", ignored);
    auto dropTarget = [&] {
        std::filesystem::remove(target, ignored);
        std::filesystem::remove(target.string() + "-journal", ignored);
    };

    // The new file gets a fresh salt; remember its raw key so the next Open is cheap.
    const Cipher::Salt salt = Cipher::RandomSalt();
    std::string rawKey = Cipher::RawKey(*_password, salt);
    int rc = SQLITE_OK;
    {
        Sqlite::StatementHandle attach;
        rc = Sqlite::Prepare(source.get(), ATTACH_ENCRYPTED, attach, error);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(attach.get(), 1, target.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(attach.get(), 2, rawKey.data(), static_cast<int>(rawKey.size()),
                              SQLITE_STATIC);
            rc = sqlite3_step(attach.get()) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
            if (rc != SQLITE_OK) {
                error = Sqlite::ErrorText(source.get());
            }
        }
    }
    if (rc != SQLITE_OK) {
        Cipher::Wipe(rawKey);
        dropTarget();
        throw DbError(failure + error);
    }
    std::string ignoredRow;
    if (StepOnce(source.get(), EXPORT_ENCRYPTED, ignoredRow, error) != SQLITE_OK ||
        StepOnce(source.get(), WRITE_USER_VERSION + std::to_string(std::stoll(userVersion)),
                 ignoredRow, error) != SQLITE_OK) {
        Sqlite::Exec(source.get(), DETACH_ENCRYPTED);
        source.reset();
        Cipher::Wipe(rawKey);
        dropTarget();
        throw DbError(failure + error);
    }
    rc = Sqlite::Exec(source.get(), DETACH_ENCRYPTED);
    if (rc != SQLITE_OK) {
        error = Sqlite::ErrorText(source.get());
    }
    source.reset();
    if (rc != SQLITE_OK) {
        Cipher::Wipe(rawKey);
        dropTarget();
        throw DbError(failure + error);
    }

    // SQLite creates the new file with its default mode; it takes the place of the old one, so it
    // takes its permissions too (an owner-only working copy stays owner-only).
    std::error_code modeError;
    const std::filesystem::perms mode = std::filesystem::status(_path, modeError).permissions();
    if (!modeError) {
        std::filesystem::permissions(target, mode, std::filesystem::perm_options::replace, modeError);
    }
    if (modeError) {
        Cipher::Wipe(rawKey);
        dropTarget();
        throw DbError(failure + modeError.message());
    }
    std::error_code renameError;
    std::filesystem::rename(target, _path, renameError);
    if (renameError) {
        Cipher::Wipe(rawKey);
        dropTarget();
        throw DbError(failure + renameError.message());
    }
    Engine::SyncFolder(std::filesystem::path(_path).parent_path());

    Cipher::Wipe(_keyCache->rawKey);
    Cipher::Wipe(_keyCache->passphrase);
    _keyCache->rawKey = std::move(rawKey);
    _keyCache->passphrase = *_password;
    _keyCache->salt = salt;
}

void DB::RequireOpen() const {
    if (!_isConnectionOpen) {
        throw DbError("Error database not open!");
    }
}

void DB::ExecuteNonQuery(const std::string& query, const std::vector<int>& paramsIndex,
                         const std::vector<BlobParam>& paramsValue) {
    if (query.empty()) {
        return;
    }
    RequireOpen();
    if (query.find(BATCH_SEPARATOR) != std::string::npos) {
        try {
            ExecuteBatch(query);
        } catch (const std::exception& error) {
            throw DbError(std::string("Error with sqlite3 exec!") + error.what());
        }
        return;
    }
    try {
        ExecuteSingle(query, paramsIndex, paramsValue);
    } catch (const std::exception& error) {
        throw DbError(std::string("Error with sqlite3 step!") + error.what());
    }
}

void DB::ExecuteBatch(const std::string& query) {
    const WriteNote written;
    connection->statements.Clear(); // its pieces may change the schema
    sqlite3* handle = connection->handle.get();
    Sqlite::Exec(handle, BATCH_SYNCHRONOUS_OFF);
    Sqlite::Exec(handle, BATCH_JOURNAL_IN_MEMORY);
    // Inside a caller's transaction the pieces become part of it: committing here would end it.
    const bool ownTransaction = sqlite3_get_autocommit(handle) != 0;
    if (ownTransaction) {
        Sqlite::Exec(handle, BATCH_BEGIN);
    }
    for (const std::string& piece : Split(query, BATCH_SEPARATOR)) {
        if (!piece.empty()) {
            Sqlite::Exec(handle, piece); // a failing piece is skipped
        }
    }
    if (!ownTransaction) {
        return;
    }
    // A commit that fails would leave the whole batch pending and lost at Close: say so.
    if (Sqlite::Exec(handle, BATCH_COMMIT) != SQLITE_OK && !sqlite3_get_autocommit(handle)) {
        const std::string error = Sqlite::ErrorText(handle);
        Sqlite::Exec(handle, BATCH_ROLLBACK);
        throw DbError(error);
    }
}

void DB::ExecuteNonQuery(const StatementShape& shape, const std::function<std::string()>& text) {
    RequireOpen();
    try {
        Statement prepared(*connection, shape, "Error with prepare query! error:");
        if (prepared.Get()) {
            Run(prepared, {}, {});
            return;
        }
    } catch (const std::exception& error) {
        throw DbError(std::string("Error with sqlite3 step!") + error.what());
    }
    ExecuteNonQuery(text());
}

void DB::ExecuteSingle(const std::string& query, const std::vector<int>& paramsIndex,
                       const std::vector<BlobParam>& paramsValue) {
    Statement prepared(*connection, query, "Error with prepare query! error:");
    Run(prepared, paramsIndex, paramsValue);
}

void DB::Run(Statement& prepared, const std::vector<int>& paramsIndex, const std::vector<BlobParam>& paramsValue) {
    sqlite3* handle = connection->handle.get();
    sqlite3_stmt* const statement = prepared.Get();
    if (!statement) {
        return; // blanks or comments only: nothing to run
    }
    for (std::size_t i = 0; i < paramsIndex.size(); ++i) {
        if (i >= paramsValue.size()) {
            throw DbError("SQLite fail to bind blob with error: no value for parameter " +
                          std::to_string(paramsIndex[i]));
        }
        const BlobParam& blob = paramsValue[i];
        int rc = SQLITE_OK;
        if (!blob) {
            rc = sqlite3_bind_null(statement, paramsIndex[i]);
        } else if (blob->empty()) {
            rc = sqlite3_bind_zeroblob(statement, paramsIndex[i], 0);
        } else {
            // The 64-bit length: SQLite refuses a BLOB beyond its limit instead of reading a
            // negative int length.
            rc = sqlite3_bind_blob64(statement, paramsIndex[i], blob->data(),
                                     static_cast<sqlite3_uint64>(blob->size()), SQLITE_STATIC);
        }
        Sqlite::Check(handle, rc, "SQLite fail to bind blob with error: ");
    }
    const int rc = [&] {
        const WriteNote written;
        return sqlite3_step(statement);
    }();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw DbError("SQLite step fail! error: " + Sqlite::ErrorText(handle));
    }
    if (!prepared.Reset()) {
        throw DbError("Error with sqlite3_reset!");
    }
    if (!prepared.Finalize()) {
        throw DbError("Error with sqlite3_finalize!");
    }
}

QueryRow::QueryRow(sqlite3_stmt* statement) : _statement(statement), _columnCount(sqlite3_column_count(statement)) {}

int QueryRow::ColumnCount() const { return _columnCount; }

DbValue QueryRow::Item(int column) const {
    switch (sqlite3_column_type(_statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(_statement, column);
    case SQLITE_TEXT:
        return std::string(Text(column));
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(_statement, column));
        const int size = sqlite3_column_bytes(_statement, column);
        return bytes != nullptr ? Bytes(bytes, bytes + size) : Bytes();
    }
    default:
        return DbValue();
    }
}

std::string_view QueryRow::Text(int column) const {
    switch (sqlite3_column_type(_statement, column)) {
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
        const int size = sqlite3_column_bytes(_statement, column);
        return text != nullptr ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
    }
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER: {
        // The digits ToText gives, without boxing the value.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(_statement, column)).ptr;
        return Converted(column).assign(digits, end);
    }
    default:
        return Converted(column) = Item(column).ToText();
    }
}

std::string& QueryRow::Converted(int column) const {
    _converted.resize(static_cast<std::size_t>(_columnCount));
    return _converted.at(static_cast<std::size_t>(column));
}

void DB::RunQuery(Statement& statement, const std::function<void(const QueryRow&)>& onColumns,
                  const std::function<void(const QueryRow&)>& onRow, std::size_t rowLimit) {
    sqlite3_stmt* const stmt = statement.Get();
    if (!stmt) {
        return;
    }
    const QueryWriteNote written(connection->handle.get(), stmt);
    // The columns are read after the first step, at which a kept statement meets the schema as it
    // is now (another connection may have changed it).
    int rc = sqlite3_step(stmt);
    const QueryRow row(stmt);
    onColumns(row);
    for (std::size_t rows = 0; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        onRow(row);
        if (++rows == rowLimit) {
            break;
        }
    }
    if (!statement.Reset()) {
        throw DbError("Error with sqlite3_reset!");
    }
    if (!statement.Finalize()) {
        throw DbError("Error with sqlite3_finalize!");
    }
}

MDDataTable DB::ExecuteQuery(const std::string& query) {
    RequireOpen();
    Statement statement(*connection, query, QUERY_FAILURE);
    return CollectRows(statement, std::numeric_limits<std::size_t>::max());
}

MDDataTable DB::CollectRows(Statement& statement, std::size_t rowLimit) {
    MDDataTable table;
    RunQuery(
        statement,
        [&](const QueryRow& columns) {
            for (int column = 0; column < columns.ColumnCount(); ++column) {
                const char* name = sqlite3_column_name(columns._statement, column);
                table.Columns().emplace_back(name != nullptr ? name : "");
            }
        },
        [&](const QueryRow& row) {
            std::vector<DbValue> values;
            values.reserve(static_cast<std::size_t>(row.ColumnCount()));
            for (int column = 0; column < row.ColumnCount(); ++column) {
                values.push_back(row.Item(column));
            }
            table.AddRow(std::move(values));
        },
        rowLimit);
    return table;
}

void DB::ReadRows(const std::string& query, const std::function<void(const QueryRow&)>& onRow) {
    RequireOpen();
    Statement statement(*connection, query, QUERY_FAILURE);
    RunQuery(statement, [](const QueryRow&) {}, onRow, std::numeric_limits<std::size_t>::max());
}

MDDataRowPtr DB::GetDataRow(const std::string& query) {
    RequireOpen();
    Statement statement(*connection, query, QUERY_FAILURE);
    return FirstRow(statement);
}

MDDataRowPtr DB::FirstRow(Statement& statement) {
    MDDataRowPtr first;
    sqlite3_stmt* const stmt = statement.Get();
    if (!stmt) {
        return first;
    }
    // RunQuery for one row, without its callbacks: a look-up runs this once for each value sought.
    const QueryWriteNote written(connection->handle.get(), stmt);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const QueryRow row(stmt);
        first = std::make_shared<MDDataRow>();
        for (int column = 0; column < row.ColumnCount(); ++column) {
            const char* name = sqlite3_column_name(stmt, column);
            first->Set(name != nullptr ? name : "", row.Item(column));
        }
    }
    if (!statement.Reset()) {
        throw DbError("Error with sqlite3_reset!");
    }
    if (!statement.Finalize()) {
        throw DbError("Error with sqlite3_finalize!");
    }
    return first;
}

MDDataRowPtr DB::GetDataRowEndingWith(std::string_view head, const std::string& text) {
    RequireOpen();
    Connection& open = *connection;
    if (open.endingHead != head) {
        open.endingHead = std::string(head);
        ShapeScanner scanner = ShapeScanner::After(head, 1);
        open.endingShape.reset();
        if (scanner.TakesValues()) {
            scanner.Borrowed({});
            open.endingShape = scanner.Finish();
        }
    }
    if (open.endingShape && SqliteDbComp::IsQuotedAsIs(text)) {
        // No statement runs while this one is bound (FirstRow calls nothing back), so the shape is
        // not in use by another.
        open.endingShape->values.back() = std::string_view(text);
        Statement statement(open, *open.endingShape, QUERY_FAILURE);
        if (statement.Get()) {
            return FirstRow(statement);
        }
    }
    return GetDataRow(std::string(head) + DBFormat().TextToDb(text));
}

MDDataRowPtr DB::GetEmptyDataRow(const std::string& query) {
    auto row = std::make_shared<MDDataRow>();
    const MDDataTable table = ExecuteQuery(query);
    for (const std::string& column : table.Columns()) {
        row->Set(column, DbValue());
    }
    return row;
}

void DB::ExecuteScript(const std::string& script) {
    for (const std::string& piece : Split(script, std::string_view(&SCRIPT_SEPARATOR, 1))) {
        if (!Engine::Ascii::Trim(piece).empty()) {
            ExecuteNonQuery(piece);
        }
    }
}

MDDataTable DB::RandomizeDataTable(MDDataTable& table) {
    const std::size_t count = table.Rows().size();
    std::vector<std::int32_t> permutation(count);
    std::iota(permutation.begin(), permutation.end(), 0);
    std::mt19937 generator(static_cast<std::mt19937::result_type>(Helpers::DateTime::Now().Millisecond()));
    for (std::size_t i = count; i-- > 1;) {
        std::uniform_int_distribution<std::size_t> draw(0, i);
        std::swap(permutation[i], permutation[draw(generator)]);
    }
    const std::string sortColumn(RANDOM_SORT_COLUMN);
    table.Columns().push_back(sortColumn);
    for (std::size_t k = 0; k < count; ++k) {
        table.Rows()[k]->Set(sortColumn, permutation[k]);
    }
    std::vector<MDDataRowPtr> ordered = table.Rows();
    std::stable_sort(ordered.begin(), ordered.end(), [&](const MDDataRowPtr& a, const MDDataRowPtr& b) {
        return a->Item(sortColumn).Get<std::int32_t>() < b->Item(sortColumn).Get<std::int32_t>();
    });
    MDDataTable result;
    result.Columns().assign(table.Columns().begin(), table.Columns().end() - 1);
    for (const MDDataRowPtr& row : ordered) {
        row->Remove(sortColumn);
        result.Rows().push_back(row);
    }
    return result;
}

std::uint64_t DB::WritesSoFar() { return writes.load(std::memory_order_acquire); }

std::int64_t DB::LastInsertRowId() const {
    RequireOpen();
    return sqlite3_last_insert_rowid(connection->handle.get());
}

const IDBComp& DB::DBFormat() {
    // The formatter is stateless, so one object serves every reading and references stay valid.
    if (!pcomp) {
        pcomp = std::make_unique<SqliteDbComp>();
    }
    return *pcomp;
}

} // namespace Corvane::Tabula::Data
