#include "storage/ConnectionScope.h"

#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

ConnectionScope::ConnectionScope(const std::shared_ptr<DB>& db) : _db(db.get()) {
    if (_db == nullptr) {
        throw NullReferenceError("Database not available");
    }
    _db->Open();
}

ConnectionScope::ConnectionScope(DB& db) : _db(&db) { _db->Open(); }

ConnectionScope::~ConnectionScope() {
    if (_db != nullptr) {
        try {
            _db->Close();
        } catch (...) {
            // Already leaving through another error; that one reaches the caller.
        }
    }
}

void ConnectionScope::Close() {
    DB* db = _db;
    _db = nullptr;
    db->Close();
}

} // namespace Corvane::Tabula::Data
