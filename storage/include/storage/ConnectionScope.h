#pragma once

#include <memory>

#include "storage/DB.h"

namespace Corvane::Tabula::Data {

// Opens a DB for one unit of work and closes it when the scope ends, also when an error leaves it
// early (a failing close is then not reported: the first error reaches the caller). Scopes nest: a
// scope over a DB that is already open leaves it open, so only the outermost scope closes it.
class ConnectionScope {
public:
    // Throws NullReferenceError "Database not available" for a null DB (activation failed).
    explicit ConnectionScope(const std::shared_ptr<DB>& db);
    explicit ConnectionScope(DB& db);
    ~ConnectionScope();
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

    DB* operator->() const { return _db; }

    // Closes now when this scope opened the connection, reporting a failed close; an outer
    // scope's connection stays open.
    void Close();

private:
    DB* _db;
    bool _opened = false;
};

} // namespace Corvane::Tabula::Data
