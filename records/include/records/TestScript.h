#pragma once

#include "records/Test.h"
#include "storage/ActiveDB.h"
#include "storage/Errors.h"

namespace TavoLark {

// The save step of the TestScript component, which runs it once ActiveDB::DbAvailable is true:
// stores one Test row stamped with the current local date and time and returns the saved record.
// Throws Corvane::Tabula::Data::NullReferenceError "Database not available" when activation failed.
inline ::Test SaveTestRecord() {
    if (!Corvane::Tabula::Data::ActiveDB::DbAvailable) {
        throw Corvane::Tabula::Data::NullReferenceError("Database not available");
    }
    ::Test test(Corvane::Tabula::Data::ActiveDB::Db);
    test.DateTest(Corvane::Helpers::DateTime::Now());
    test.Save();
    return test;
}

} // namespace TavoLark
