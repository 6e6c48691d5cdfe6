#pragma once

// Internal: small RAII holders and the result-code check over the SQLite C API.

#include <memory>
#include <string>
#include <string_view>

#include <sqlcipher/sqlite3.h>

#include "storage/Errors.h"

namespace Corvane::Tabula::Data::Sqlite {

// Finalizes every statement still registered on the connection, then closes it. Never throws.
struct ConnectionCloser {
    void operator()(sqlite3* handle) const noexcept;
};
using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite's text for the connection's last error.
std::string ErrorText(sqlite3* handle);

// Throws DbError(message + SQLite's error text) when rc is not SQLITE_OK.
void Check(sqlite3* handle, int rc, std::string_view message);

// Opens the file read-write for use by one thread at a time; createMissing adds SQLITE_OPEN_CREATE. On failure returns null and
// sets `error` to SQLite's text.
// How long a statement waits for a lock held by another connection before it fails.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

ConnectionHandle OpenFile(const std::string& path, bool createMissing, std::string& error);

// Prepares the first statement of the text. The statement is null for a text without one.
// Returns the result code; text holding a NUL character is refused with SQLITE_ERROR.
int Prepare(sqlite3* handle, std::string_view query, StatementHandle& statement, std::string& error);

// Runs a statement text, ignoring its rows; returns SQLite's result code.
int Exec(sqlite3* handle, const std::string& sql);

} // namespace Corvane::Tabula::Data::Sqlite
