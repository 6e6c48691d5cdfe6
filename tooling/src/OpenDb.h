#pragma once

#include "storage/DB.h"

namespace Corvane::Tabula {

// Opens a database for one unit of work and closes it at the end of the scope, also when an
// error leaves it. A failing close is not reported (destructors never throw).
class OpenDb {
public:
    explicit OpenDb(Data::DB& db) : _db(db) { _db.Open(); }
    ~OpenDb() {
        try {
            _db.Close();
        } catch (...) {
        }
    }
    OpenDb(const OpenDb&) = delete;
    OpenDb& operator=(const OpenDb&) = delete;

    Data::DB* operator->() const { return &_db; }

private:
    Data::DB& _db;
};

} // namespace Corvane::Tabula
