#pragma once

#include <memory>

#include "storage/ConnectionScope.h"

namespace Corvane::Tabula::Data {

// One transaction on a DB, opened for it through a ConnectionScope: begun by the constructor,
// ended by Commit; a transaction not committed is rolled back when the object goes (a failing
// rollback is not reported). Transactions do not nest: beginning one inside another throws DbError.
class Transaction {
public:
    // Throws NullReferenceError "Database not available" for a null DB, DbError when the
    // connection cannot be opened or the transaction cannot begin.
    explicit Transaction(const std::shared_ptr<DB>& db);
    explicit Transaction(DB& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    DB* operator->() const { return _connection.operator->(); }

    // Throws DbError when the commit fails; the transaction is then rolled back when the object goes.
    void Commit();

private:
    void Begin();

    ConnectionScope _connection;
    bool _pending = false;
};

} // namespace Corvane::Tabula::Data
