/*
 * Ties a database transaction to an object's lifetime: construction begins it, Commit ends it, and
 * destruction rolls back whatever was not committed.
 */
#include "storage/Transaction.h"

namespace Corvane::Tabula::Data {

namespace {

const std::string BEGIN_TRANSACTION = "BEGIN TRANSACTION";
const std::string COMMIT_TRANSACTION = "COMMIT TRANSACTION";
const std::string ROLLBACK_TRANSACTION = "ROLLBACK TRANSACTION";

} // namespace

Transaction::Transaction(const std::shared_ptr<DB>& db) : _connection(db) { Begin(); }

Transaction::Transaction(DB& db) : _connection(db) { Begin(); }

void Transaction::Begin() {
    _connection->ExecuteNonQuery(BEGIN_TRANSACTION);
    _pending = true;
}

Transaction::~Transaction() {
    // An exception leaving a destructor would end the program, so it is caught here.
    if (_pending) {
        try {
            _connection->ExecuteNonQuery(ROLLBACK_TRANSACTION);
        } catch (...) {
            // Closing the connection ends the transaction uncommitted all the same.
        }
    }
}

void Transaction::Commit() {
    _connection->ExecuteNonQuery(COMMIT_TRANSACTION);
    // Reached only if COMMIT did not throw; after a failure the destructor still rolls back.
    _pending = false;
}

} // namespace Corvane::Tabula::Data
