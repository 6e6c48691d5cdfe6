/*
 * Keeps one SyncStatus row in memory: which customer and code it belongs to, when it was last
 * synced, three numbers and the text of errors. It records results that other code computes and
 * runs no synchronisation itself. As in the sibling records, constructors clear the object before
 * loading it, and two copy methods move the values between fields and row. The static helpers work
 * on the whole table through ActiveDB::Db; none of them selects by customer or code, so finding
 * one pair means going through the list.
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

class SyncStatus : public BaseObject
{
    // #region Property
private:
    std::int64_t _iD;
public:
    std::int64_t ID() const { return _iD; }
    void ID(std::int64_t value) { _iD = std::move(value); }
private:
    // The lower-case accessor has the same spelling as the column name in Properties and in the
    // copy methods; renaming the column means changing all of those strings.
    std::string _customer;
public:
    std::string customer() const { return _customer; }
    void customer(std::string value) { _customer = std::move(value); }
private:
    // Nothing here keeps the pair of customer and code unique, so two objects may carry the same
    // pair with different IDs.
    std::string _code;
public:
    std::string code() const { return _code; }
    void code(std::string value) { _code = std::move(value); }
private:
    std::string _lastSync;
public:
    std::string LastSync() const { return _lastSync; }
    void LastSync(std::string value) { _lastSync = std::move(value); }
private:
    // Listed, Here and Failed are set separately and no rule ties them together. With Listed at 10
    // and Here at 7, Failed stays at whatever was last set, not at 3.
    std::int32_t _listed;
public:
    std::int32_t Listed() const { return _listed; }
    void Listed(std::int32_t value) { _listed = std::move(value); }
private:
    std::int32_t _here;
public:
    std::int32_t Here() const { return _here; }
    void Here(std::int32_t value) { _here = std::move(value); }
private:
    std::int32_t _failed;
public:
    std::int32_t Failed() const { return _failed; }
    void Failed(std::int32_t value) { _failed = std::move(value); }
private:
    // Setting Failed back to 0 does not empty this text; a caller that wants a clean state has to
    // reset LastError and FailedCodes as well.
    std::string _lastError;
public:
    std::string LastError() const { return _lastError; }
    void LastError(std::string value) { _lastError = std::move(value); }
private:
    // One string for all the codes. It is neither split nor joined here, so writer and reader must
    // agree on the separator.
    std::string _failedCodes;
public:
    std::string FailedCodes() const { return _failedCodes; }
    void FailedCodes(std::string value) { _failedCodes = std::move(value); }
    // #endregion

    // #region Static Fields
    static std::string GetObjectKey() { return "ID"; }
    static std::string GetTablekey() { return "ID"; }
    static std::string GetObjectName() { return "SyncStatus"; }
    static std::string GetTablename() { return "SyncStatus"; }
    // #endregion

    // #region Constructors
    explicit SyncStatus(std::shared_ptr<DB> db) : BaseObject(db)
    {
        // Gives a new record zero numbers and empty texts, so a caller need only set what differs.
        Clear();
    }

    SyncStatus(std::int64_t id, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        // The inherited Load takes a condition as text, here on the key column alone; for id 7 it
        // is ID=7.
        Load("ID=" + std::to_string(id));
    }

    SyncStatus(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        Load(row);
    }
    // #endregion

    // #region BaseObject Property
    std::optional<std::string> Key() const override { return DbValue(ID()).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "SyncStatus"; }
    std::string Tablename() const override { return "SyncStatus"; }
    const PropertyTable& Properties() const override
    {
        // The entries point to private members, which is allowed because the table is built inside
        // the class. The reference returned stays valid after the object it was asked from is
        // gone.
        static const PropertyTable properties = {
            Property("ID", &SyncStatus::_iD),
            Property("customer", &SyncStatus::_customer),
            Property("code", &SyncStatus::_code),
            Property("LastSync", &SyncStatus::_lastSync),
            Property("Listed", &SyncStatus::_listed),
            Property("Here", &SyncStatus::_here),
            Property("Failed", &SyncStatus::_failed),
            Property("LastError", &SyncStatus::_lastError),
            Property("FailedCodes", &SyncStatus::_failedCodes),
        };
        return properties;
    }
    // #endregion

    // #region BaseObject Override
    void FromRecToObject() override
    {
        // Each column is converted to the type of the field passed in, so changing a field's type
        // also changes the conversion chosen here.
        DB::GetDbValue(MoRow()->Item("ID"), _iD);
        DB::GetDbValue(MoRow()->Item("customer"), _customer);
        DB::GetDbValue(MoRow()->Item("code"), _code);
        DB::GetDbValue(MoRow()->Item("LastSync"), _lastSync);
        DB::GetDbValue(MoRow()->Item("Listed"), _listed);
        DB::GetDbValue(MoRow()->Item("Here"), _here);
        DB::GetDbValue(MoRow()->Item("Failed"), _failed);
        DB::GetDbValue(MoRow()->Item("LastError"), _lastError);
        DB::GetDbValue(MoRow()->Item("FailedCodes"), _failedCodes);
    }

    void FromObjectToRec() override
    {
        // The ID is written to the row with the other columns, so on a cleared object the smallest
        // 64-bit value is what gets passed on.
        MoRow()->Set("ID", DB::SetDbValue(ID(), false));
        MoRow()->Set("customer", DB::SetDbValue(customer(), false));
        MoRow()->Set("code", DB::SetDbValue(code(), false));
        MoRow()->Set("LastSync", DB::SetDbValue(LastSync(), false));
        MoRow()->Set("Listed", DB::SetDbValue(Listed(), false));
        MoRow()->Set("Here", DB::SetDbValue(Here(), false));
        MoRow()->Set("Failed", DB::SetDbValue(Failed(), false));
        MoRow()->Set("LastError", DB::SetDbValue(LastError(), false));
        MoRow()->Set("FailedCodes", DB::SetDbValue(FailedCodes(), false));
    }

    // Also drops the customer and code, so to start a new count for the same pair, reset the
    // single fields instead.
    void Clear() override
    {
        ID(std::numeric_limits<std::int64_t>::min());
        customer(std::string());
        code(std::string());
        LastSync(std::string());
        Listed(0);
        Here(0);
        Failed(0);
        LastError(std::string());
        FailedCodes(std::string());
    }

    bool Validate() override
    {
        // Nothing is compared, so a record with an empty customer or with Here above Listed
        // passes.
        return true;
    }
    // #endregion

    // #region Utils
    static std::vector<SyncStatus> ListFromDataTable(const MDDataTable* dt)
    {
        std::vector<SyncStatus> list;
        if (dt != nullptr && !dt->Rows().empty())
        {
            for (const MDDataRowPtr& row : dt->Rows())
            {
                if (row != nullptr && row->Count() > 0)
                {
                    // The row constructor is called in place, so each element is cleared and
                    // loaded as it is added, in the order of the table's rows.
                    list.emplace_back(row, ActiveDB::Db);
                }
            }
        }
        return list;
    }

    // The SELECT has no ORDER BY, so callers must not rely on the order of the rows.
    static MDDataTable GetFullDataTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        MDDataTable dt = ActiveDB::Db->GetDataTable("SELECT * FROM SyncStatus");
        connection.Close();
        return dt;
    }

    static void EmptyTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        // Removes the status of all customers at once; there is no variant for a single one.
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM SyncStatus");
        connection.Close();
    }

    static std::int32_t GetRecordsNumber()
    {
        ConnectionScope connection(ActiveDB::Db);
        MDDataRowPtr row = ActiveDB::Db->GetDataRow("SELECT COUNT (ID) AS Total FROM SyncStatus");
        connection.Close();
        // Starts at 0 so that the variable has a defined value before the conversion writes to it.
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
        // Adds nothing to the base version, since the strings and numbers of this class release
        // themselves; a field that owns an outside resource would be let go here.
        BaseObject::Dispose();
    }
    // #endregion
};
