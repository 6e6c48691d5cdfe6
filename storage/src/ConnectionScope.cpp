/*
 * Keeps a DB open for a block of code and closes it afterwards only if this scope opened it, so
 * nested scopes share one connection.
 */
#include "storage/ConnectionScope.h"

#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

ConnectionScope::ConnectionScope(const std::shared_ptr<DB>& db) : _db(db.get()) {
    if (_db == nullptr) {
        throw NullReferenceError("Database not available");
    }
    // Asked before Open, which would change the answer.
    _opened = !_db->IsConnectionOpen();
    _db->Open();
}

ConnectionScope::ConnectionScope(DB& db) : _db(&db), _opened(!db.IsConnectionOpen()) { _db->Open(); }

ConnectionScope::~ConnectionScope() {
    if (_opened) {
        try {
            _db->Close();
        } catch (...) {
            // Already leaving through another error; that one reaches the caller.
        }
    }
}

void ConnectionScope::Close() {
    if (_opened) {
        // Cleared first, so the destructor does not close again.
        _opened = false;
        _db->Close();
    }
}

} // namespace Corvane::Tabula::Data
