/*
 * Maps a row of the Keepcard table to an object that ties a customer and a code to an expiration
 * and an amount of credits. Customer and code together identify a card: GetByCode looks up the
 * pair, and AddKeepcard uses that result to choose between changing the stored card and inserting
 * a new one. The record held by BaseObject sits between the fields and the database, and
 * FromRecToObject and FromObjectToRec copy in each direction. Static queries need ActiveDB::Db to
 * be set beforehand.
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

// Objects start out cleared, and the lowest or earliest value of a type stands for a field that
// has not been filled.
class Keepcard : public BaseObject
{
    // #region Property
private:
    // 32 bits wide, so the constructor, Clear and GetByCode all use std::int32_t for it; a wider
    // key would have to change in each of them.
    std::int32_t _iD;
public:
    std::int32_t ID() const { return _iD; }
    void ID(std::int32_t value) { _iD = std::move(value); }
private:
    std::string _customer;
public:
    // The lower-case accessors follow the spelling of the column names used in the record and the
    // SQL.
    std::string customer() const { return _customer; }
    void customer(std::string value) { _customer = std::move(value); }
private:
    std::string _code;
public:
    std::string code() const { return _code; }
    void code(std::string value) { _code = std::move(value); }
private:
    Corvane::Helpers::DateTime _expiration;
public:
    Corvane::Helpers::DateTime expiration() const { return _expiration; }
    void expiration(Corvane::Helpers::DateTime value) { _expiration = std::move(value); }
private:
    // A binary floating-point number, so fractions such as 0.1 are held approximately and exact
    // comparisons need care.
    double _credits;
public:
    double credits() const { return _credits; }
    void credits(double value) { _credits = std::move(value); }
    // #endregion

    // #region Static Fields
    static std::string GetObjectKey() { return "ID"; }
    static std::string GetTablekey() { return "ID"; }
    static std::string GetObjectName() { return "Keepcard"; }
    static std::string GetTablename() { return "Keepcard"; }
    // #endregion

    // #region Constructors
    explicit Keepcard(std::shared_ptr<DB> db) : BaseObject(db)
    {
        // Without this call the ID and the credits would be indeterminate until something assigned
        // them.
        Clear();
    }

    Keepcard(std::int32_t id, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        // An id of 7 loads with the condition ID=7.
        Load("ID=" + std::to_string(id));
    }

    Keepcard(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        Load(row);
    }
    // #endregion

    // #region BaseObject Property
    std::optional<std::string> Key() const override { return DbValue(ID()).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    // Matches the insert in AddKeepcard, where the ID is left as Clear set it.
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "Keepcard"; }
    std::string Tablename() const override { return "Keepcard"; }
    const PropertyTable& Properties() const override
    {
        // One table for the whole class, created when first asked for. The names here must match
        // the columns used in the two copy methods.
        static const PropertyTable properties = {
            Property("ID", &Keepcard::_iD),
            Property("customer", &Keepcard::_customer),
            Property("code", &Keepcard::_code),
            Property("expiration", &Keepcard::_expiration),
            Property("credits", &Keepcard::_credits),
        };
        return properties;
    }
    // #endregion

    // #region BaseObject Override
    void FromRecToObject() override
    {
        // Writes to the fields directly and not through the setters, so logic added to a setter
        // would not run on a load.
        DB::GetDbValue(MoRow()->Item("ID"), _iD);
        DB::GetDbValue(MoRow()->Item("customer"), _customer);
        DB::GetDbValue(MoRow()->Item("code"), _code);
        DB::GetDbValue(MoRow()->Item("expiration"), _expiration);
        DB::GetDbValue(MoRow()->Item("credits"), _credits);
    }

    void FromObjectToRec() override
    {
        // Reads through the getters, so the record receives the current values, including any that
        // Clear left in place.
        MoRow()->Set("ID", DB::SetDbValue(ID(), false));
        MoRow()->Set("customer", DB::SetDbValue(customer(), false));
        MoRow()->Set("code", DB::SetDbValue(code(), false));
        MoRow()->Set("expiration", DB::SetDbValue(expiration(), false));
        MoRow()->Set("credits", DB::SetDbValue(credits(), false));
    }

    void Clear() override
    {
        // Gives -2147483648, which stays apart from 0 and from positive keys.
        ID(std::numeric_limits<std::int32_t>::min());
        customer(std::string());
        code(std::string());
        expiration(Corvane::Helpers::DateTime::MinValue());
        // Uses lowest() because min() of a double is the smallest positive normal number, not the
        // most negative one. A card with 0 credits thus stays distinct from one whose credits were
        // never set.
        credits(std::numeric_limits<double>::lowest());
    }

    bool Validate() override
    {
        // No rule is enforced here: an expired card or negative credits are accepted.
        return true;
    }
    // #endregion

    // #region Utils
    static std::vector<Keepcard> ListFromDataTable(const MDDataTable* dt)
    {
        std::vector<Keepcard> list;
        // The null test must come first, since the second half dereferences the table.
        if (dt != nullptr && !dt->Rows().empty())
        {
            for (const MDDataRowPtr& row : dt->Rows())
            {
                // Keeps a null or empty row from reaching the constructor.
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
        // Reads the whole table into memory, expired cards included, and returns it after the
        // connection is closed.
        MDDataTable dt = ActiveDB::Db->GetDataTable("SELECT * FROM Keepcard");
        connection.Close();
        return dt;
    }

    static void EmptyTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        // Removes the cards of all customers, not those of a single one.
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM Keepcard");
        connection.Close();
    }

    static std::int32_t GetRecordsNumber()
    {
        ConnectionScope connection(ActiveDB::Db);
        // Counts the rows with a non-null ID; an empty table still returns a row, holding 0.
        MDDataRowPtr row = ActiveDB::Db->GetDataRow("SELECT COUNT (ID) AS Total FROM Keepcard");
        connection.Close();
        std::int32_t total = 0;
        DB::GetDbValue(DbValue(row->Item("Total").ToText()), total);
        return total;
    }
    // #endregion

    // #region Custom Methods
    // Add your custom methods
    // [CustomMethod]
    static std::unique_ptr<Keepcard> GetByCode(const std::string& customer, const std::string& code)
    {
        ConnectionScope connection(ActiveDB::Db);
        const IDBComp& format = ActiveDB::Db->DBFormat();
        // Both values pass through TextToDb, which turns them into SQL text for the database in
        // use. They are joined into the statement, so leaving out the call would put raw text into
        // the SQL.
        MDDataRowPtr row = ActiveDB::Db->GetDataRow("SELECT ID FROM Keepcard WHERE customer=" + format.TextToDb(customer) + " AND code=" + format.TextToDb(code));
        // Closed before the object is built, because its constructor does its own loading by ID.
        connection.Close();
        if (row == nullptr)
        {
            // A null result means that this customer has no card with this code; another customer
            // may still have one.
            return nullptr;
        }
        std::int32_t id = 0;
        DB::GetDbValue(row->Item("ID"), id);
        return std::make_unique<Keepcard>(id, ActiveDB::Db);
    }


    // [CustomMethod]
    static void AddKeepcard(const Keepcard& keepcard)
    {
        // The pair decides: the same code under a different customer counts as a new card.
        std::unique_ptr<Keepcard> stored = GetByCode(keepcard.customer(), keepcard.code());
        if (stored != nullptr)
        {
            stored->expiration(keepcard.expiration());
            // The credits are replaced, not added up: a stored 5 and a given 3 leave 3. The stored
            // object keeps its own ID, and that of the argument is ignored.
            stored->credits(keepcard.credits());
            stored->Save();
            return;
        }
        // Copies the four values but not the ID, so the new card does not take over the key of the
        // argument.
        Keepcard added(ActiveDB::Db);
        added.code(keepcard.code());
        added.customer(keepcard.customer());
        added.credits(keepcard.credits());
        added.expiration(keepcard.expiration());
        added.Save();
    }


    // #endregion

    // #region Object Dispose
    void Dispose() override
    {
        BaseObject::Dispose();
    }
    // #endregion
};
