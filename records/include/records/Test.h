/*
 * Maps the Test table, which has a key and one date, to objects. The constructors clear the fields
 * and then, if given an ID or a row, load them through BaseObject; FromRecToObject and
 * FromObjectToRec copy the two values between the fields and its record. The static helpers read,
 * count or empty the table through ActiveDB::Db, which has to be set first.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/ActiveDB.h"
#include "storage/BaseObject.h"

using namespace Corvane::Tabula::Data;
using namespace Corvane::Tabula;

// Adds no lookups of its own, so a single object is reached by its ID or from a fetched row.
class Test : public BaseObject
{
    // #region Property
private:
    std::int64_t _iD;
public:
    std::int64_t ID() const { return _iD; }
    void ID(std::int64_t value) { _iD = std::move(value); }
private:
    Corvane::Helpers::DateTime _dateTest;
public:
    Corvane::Helpers::DateTime DateTest() const { return _dateTest; }
    // Takes the date by value and moves it into the field, so the caller's copy is unaffected.
    void DateTest(Corvane::Helpers::DateTime value) { _dateTest = std::move(value); }
    // #endregion

    // #region Static Fields
    static std::string GetObjectKey() { return "ID"; }
    static std::string GetTablekey() { return "ID"; }
    static std::string GetObjectName() { return "Test"; }
    static std::string GetTablename() { return "Test"; }
    // #endregion

    // #region Constructors
    explicit Test(std::shared_ptr<DB> db) : BaseObject(db)
    {
        // Leaves a new object with the lowest ID and the earliest date.
        Clear();
    }

    Test(std::int64_t id, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        // The number is turned into text for the condition, for example ID=3.
        Load("ID=" + std::to_string(id));
    }

    Test(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        // The fields are cleared before the row is loaded, so they have defined values from the
        // start.
        Load(row);
    }
    // #endregion

    // #region BaseObject Property
    std::optional<std::string> Key() const override { return DbValue(ID()).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "Test"; }
    std::string Tablename() const override { return "Test"; }
    const PropertyTable& Properties() const override
    {
        // A function-local static, so it is created once, at the first call, and the returned
        // reference stays valid for the rest of the program's normal run.
        static const PropertyTable properties = {
            Property("ID", &Test::_iD),
            Property("DateTest", &Test::_dateTest),
        };
        return properties;
    }
    // #endregion

    // #region BaseObject Override
    void FromRecToObject() override
    {
        // The record must be in place before this runs, since MoRow() is dereferenced without a
        // test.
        DB::GetDbValue(MoRow()->Item("ID"), _iD);
        DB::GetDbValue(MoRow()->Item("DateTest"), _dateTest);
    }

    void FromObjectToRec() override
    {
        MoRow()->Set("ID", DB::SetDbValue(ID(), false));
        // The date is written even when it is still MinValue, so an unset date is not left out
        // here.
        MoRow()->Set("DateTest", DB::SetDbValue(DateTest(), false));
    }

    void Clear() override
    {
        // Uses -9223372036854775808 and not 0, which could be taken for a real key.
        ID(std::numeric_limits<std::int64_t>::min());
        DateTest(Corvane::Helpers::DateTime::MinValue());
    }

    bool Validate() override
    {
        // Both fields may still be unset; that does not make the object invalid.
        return true;
    }
    // #endregion

    // #region Utils
    static std::vector<Test> ListFromDataTable(const MDDataTable* dt)
    {
        std::vector<Test> list;
        // Nothing to read gives an empty list, so callers need no null check on the result.
        if (dt != nullptr && !dt->Rows().empty())
        {
            for (const MDDataRowPtr& row : dt->Rows())
            {
                // With three rows of which one is null, the list gets two objects, in the order of
                // the table.
                if (row != nullptr && row->Count() > 0)
                {
                    list.emplace_back(row, ActiveDB::Db);
                }
            }
        }
        return list;
    }

    static MDDataTable GetFullDataTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        MDDataTable dt = ActiveDB::Db->GetDataTable("SELECT * FROM Test");
        // Closed before returning; the table is handed back by value, so the caller owns it.
        connection.Close();
        return dt;
    }

    static void EmptyTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        // Clears out all rows but keeps the table, so GetRecordsNumber gives 0 until something is
        // inserted.
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM Test");
        connection.Close();
    }

    static std::int32_t GetRecordsNumber()
    {
        ConnectionScope connection(ActiveDB::Db);
        // The alias Total is the name by which the value is read below; the two must stay the
        // same.
        MDDataRowPtr row = ActiveDB::Db->GetDataRow("SELECT COUNT (ID) AS Total FROM Test");
        connection.Close();
        std::int32_t total = 0;
        DB::GetDbValue(DbValue(row->Item("Total").ToText()), total);
        return total;
    }
    // #endregion

    // #region Custom Methods
    // Add your custom methods
    // #endregion

    // #region Object Dispose
    void Dispose() override
    {
        // Forwards to the base class, as this class adds nothing to release.
        BaseObject::Dispose();
    }
    // #endregion
};
