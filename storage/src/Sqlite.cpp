#include "Sqlite.h"

#include "CheckedVfs.h"

namespace Corvane::Tabula::Data::Sqlite {

void ConnectionCloser::operator()(sqlite3* handle) const noexcept {
    // Each finalize takes the statement off the connection's list, so asking for the first one
    // again walks them all. A StatementHandle must be gone before its connection, or its statement
    // would be finalized twice.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr)) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(handle);
}

std::string ErrorText(sqlite3* handle) {
    const char* text = handle != nullptr ? sqlite3_errmsg(handle) : nullptr;
    // SQLite leaves the handle null when it cannot allocate one.
    return text != nullptr ? text : "out of memory";
}

void Check(sqlite3* handle, int rc, std::string_view message) {
    if (rc != SQLITE_OK) {
        throw DbError(std::string(message) + ErrorText(handle));
    }
}

ConnectionHandle OpenFile(const std::string& path, bool createMissing, std::string& error) {
    if (path.find('\0') != std::string::npos) {
        error = "the path holds a NUL character";
        return nullptr;
    }
    sqlite3* raw = nullptr;
    // A connection is used by one thread at a time (see DB), so SQLite need not lock around each call.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (createMissing ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, CheckedVfs::Name());
    ConnectionHandle handle(raw);
    if (rc != SQLITE_OK) {
        error = raw != nullptr ? ErrorText(raw) : sqlite3_errstr(rc);
        return nullptr;
    }
    // Connections of other threads (DB::Twin) may hold the file's lock for a while.
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    return handle;
}

int Prepare(sqlite3* handle, std::string_view query, StatementHandle& statement, std::string& error) {
    statement.reset();
    // SQLite stops reading at a NUL, which could silently cut a statement short.
    if (query.find('\0') != std::string_view::npos) {
        error = "the statement text holds a NUL character";
        return SQLITE_ERROR;
    }
    sqlite3_stmt* raw = nullptr;
    // The length is passed because a string_view need not end in a NUL.
    const int rc = sqlite3_prepare_v2(handle, query.data(), static_cast<int>(query.size()), &raw,
                                      nullptr);
    statement.reset(raw);
    if (rc != SQLITE_OK) {
        error = ErrorText(handle);
    }
    return rc;
}

int Exec(sqlite3* handle, const std::string& sql) {
    // The C string would end at the NUL, and only the first part would run.
    if (sql.find('\0') != std::string::npos) {
        return SQLITE_ERROR;
    }
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

} // namespace Corvane::Tabula::Data::Sqlite
