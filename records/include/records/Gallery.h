/*
 * Maps one row of the Gallery table to an object and back, and adds static helpers that query the
 * table through ActiveDB::Db. A constructor sets the fields with Clear and then, given an ID or a
 * row, calls Load. FromRecToObject and FromObjectToRec carry the values between the fields and the
 * row held in MoRow(). The column names are written out in Properties and in both copy methods, so
 * a new column must be added in each of them and in Clear. Lookups by code go through GetIdByCode,
 * on which GetByCode and AddImage build.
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

class Gallery : public BaseObject
{
    // #region Property
private:
    std::int64_t _iD;
public:
    std::int64_t ID() const { return _iD; }
    void ID(std::int64_t value) { _iD = std::move(value); }
private:
    std::int32_t _remoteId;
public:
    std::int32_t RemoteId() const { return _remoteId; }
    void RemoteId(std::int32_t value) { _remoteId = std::move(value); }
private:
    std::string _code;
public:
    std::string Code() const { return _code; }
    // The text is taken by value and moved into the field, which spares a second copy. The getter
    // returns a copy, so changing its result leaves the record as it was.
    void Code(std::string value) { _code = std::move(value); }
private:
    std::string _creation;
public:
    std::string Creation() const { return _creation; }
    void Creation(std::string value) { _creation = std::move(value); }
private:
    // A 32-bit integer, unlike the bool _deleted, so it can hold values other than 0 and 1.
    std::int32_t _expired;
public:
    std::int32_t Expired() const { return _expired; }
    void Expired(std::int32_t value) { _expired = std::move(value); }
private:
    std::string _attraction;
public:
    std::string Attraction() const { return _attraction; }
    void Attraction(std::string value) { _attraction = std::move(value); }
private:
    std::string _park;
public:
    std::string Park() const { return _park; }
    void Park(std::string value) { _park = std::move(value); }
private:
    std::string _imagePath;
public:
    std::string ImagePath() const { return _imagePath; }
    void ImagePath(std::string value) { _imagePath = std::move(value); }
private:
    bool _deleted;
public:
    bool Deleted() const { return _deleted; }
    void Deleted(bool value) { _deleted = std::move(value); }
    // #endregion

    // #region Static Fields
    static std::string GetObjectKey() { return "ID"; }
    // Static twin of Tablekey() for callers without an object; the two must be changed together.
    static std::string GetTablekey() { return "ID"; }
    static std::string GetObjectName() { return "Gallery"; }
    static std::string GetTablename() { return "Gallery"; }
    // #endregion

    // #region Constructors
    explicit Gallery(std::shared_ptr<DB> db) : BaseObject(db)
    {
        // The number and bool fields have no initialisers, so without this call they would start
        // with indeterminate values.
        Clear();
    }

    Gallery(std::int64_t id, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        // The condition is built from the number, so id 42 gives ID=42; an integer needs no
        // quoting.
        Load("ID=" + std::to_string(id));
    }

    Gallery(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        Load(row);
    }
    // #endregion

    // #region BaseObject Property
    std::optional<std::string> Key() const override { return DbValue(ID()).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "Gallery"; }
    std::string Tablename() const override { return "Gallery"; }
    const PropertyTable& Properties() const override
    {
        // Built on the first call and shared by all Gallery objects, which works because the
        // entries name members, not the values of one object.
        static const PropertyTable properties = {
            Property("ID", &Gallery::_iD),
            Property("RemoteId", &Gallery::_remoteId),
            Property("Code", &Gallery::_code),
            Property("Creation", &Gallery::_creation),
            Property("Expired", &Gallery::_expired),
            Property("Attraction", &Gallery::_attraction),
            Property("Park", &Gallery::_park),
            Property("ImagePath", &Gallery::_imagePath),
            Property("Deleted", &Gallery::_deleted),
        };
        return properties;
    }
    // #endregion

    // #region BaseObject Override
    void FromRecToObject() override
    {
        // The values go straight into the fields, so logic added to a setter would not run here.
        DB::GetDbValue(MoRow()->Item("ID"), _iD);
        DB::GetDbValue(MoRow()->Item("RemoteId"), _remoteId);
        DB::GetDbValue(MoRow()->Item("Code"), _code);
        DB::GetDbValue(MoRow()->Item("Creation"), _creation);
        DB::GetDbValue(MoRow()->Item("Expired"), _expired);
        DB::GetDbValue(MoRow()->Item("Attraction"), _attraction);
        DB::GetDbValue(MoRow()->Item("Park"), _park);
        DB::GetDbValue(MoRow()->Item("ImagePath"), _imagePath);
        DB::GetDbValue(MoRow()->Item("Deleted"), _deleted);
    }

    void FromObjectToRec() override
    {
        MoRow()->Set("ID", DB::SetDbValue(ID(), false));
        MoRow()->Set("RemoteId", DB::SetDbValue(RemoteId(), false));
        MoRow()->Set("Code", DB::SetDbValue(Code(), false));
        MoRow()->Set("Creation", DB::SetDbValue(Creation(), false));
        MoRow()->Set("Expired", DB::SetDbValue(Expired(), false));
        MoRow()->Set("Attraction", DB::SetDbValue(Attraction(), false));
        MoRow()->Set("Park", DB::SetDbValue(Park(), false));
        MoRow()->Set("ImagePath", DB::SetDbValue(ImagePath(), false));
        MoRow()->Set("Deleted", DB::SetDbValue(Deleted(), false));
    }

    void Clear() override
    {
        // Code that looks for an unset ID must compare with this smallest 64-bit value, not with
        // 0.
        ID(std::numeric_limits<std::int64_t>::min());
        RemoteId(0);
        Code(std::string());
        Creation(std::string());
        Expired(0);
        Attraction(std::string());
        Park(std::string());
        ImagePath(std::string());
        Deleted(false);
    }

    bool Validate() override
    {
        return true;
    }
    // #endregion

    // #region Utils
    static std::vector<Gallery> ListFromDataTable(const MDDataTable* dt)
    {
        std::vector<Gallery> list;
        if (dt != nullptr && !dt->Rows().empty())
        {
            for (const MDDataRowPtr& row : dt->Rows())
            {
                // Null rows and rows without columns are skipped, so the list can be shorter than
                // the table: three rows, one of them null, give two objects.
                if (row != nullptr && row->Count() > 0)
                {
                    // The objects are tied to ActiveDB::Db, whichever database the table was read
                    // from.
                    list.emplace_back(row, ActiveDB::Db);
                }
            }
        }
        return list;
    }

    // The query has no condition, so rows with Deleted set are returned too.
    static MDDataTable GetFullDataTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        MDDataTable dt = ActiveDB::Db->GetDataTable("SELECT * FROM Gallery");
        connection.Close();
        return dt;
    }

    static void EmptyTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM Gallery");
        connection.Close();
    }

    static std::int32_t GetRecordsNumber()
    {
        ConnectionScope connection(ActiveDB::Db);
        // An aggregate without GROUP BY gives one row even for an empty table, so the row is used
        // below without a null test. Rows with Deleted set are counted.
        MDDataRowPtr row = ActiveDB::Db->GetDataRow("SELECT COUNT (ID) AS Total FROM Gallery");
        connection.Close();
        std::int32_t total = 0;
        DB::GetDbValue(DbValue(row->Item("Total").ToText()), total);
        return total;
    }
    // #endregion

    // #region Custom Methods
    // Add your custom methods
    // [CustomMethod]
    static std::unique_ptr<Gallery> GetByCode(const std::string& code)
    {
        // The ID is looked up first and the record loaded by it second, so an unknown code ends in
        // nullptr before an object is built.
        const std::optional<std::int64_t> id = GetIdByCode(code);
        if (!id)
        {
            return nullptr;
        }
        return std::make_unique<Gallery>(*id, ActiveDB::Db);
    }


    // [CustomMethod]
    // The ID of the first row with that code, without loading the row; none when no row has it.
    static std::optional<std::int64_t> GetIdByCode(const std::string& code)
    {
        return GetIdByCode(ActiveDB::Db, code);
    }


    // [CustomMethod]
    // GetIdByCode on the given database (a connection of another thread).
    static std::optional<std::int64_t> GetIdByCode(const std::shared_ptr<DB>& db, const std::string& code)
    {
        ConnectionScope connection(db);
        // The SQL text stops at the equals sign because the code is handed over as a separate
        // argument; a further condition could not simply be added after it.
        MDDataRowPtr row = db->GetDataRowEndingWith("SELECT ID FROM Gallery WHERE Code=", code);
        connection.Close();
        if (row == nullptr)
        {
            // An empty optional tells a missing row apart from any ID value, 0 included.
            return std::nullopt;
        }
        std::int64_t id = 0;
        DB::GetDbValue(row->Item("ID"), id);
        return id;
    }


    // [CustomMethod]
    static void AddImage(const Gallery& image)
    {
        // A code that is already in the table ends the call silently. The existing row keeps its
        // values even if the image carries others, and a row with Deleted set counts as existing.
        if (GetByCode(image.Code()) != nullptr)
        {
            return;
        }
        // A new object is saved instead of the one passed in, so the caller's image does not learn
        // the new row's ID. RemoteId, Expired and Deleted are not copied and keep the 0, 0 and
        // false from Clear.
        Gallery added(ActiveDB::Db);
        added.Code(image.Code());
        added.Attraction(image.Attraction());
        added.Creation(image.Creation());
        added.ImagePath(image.ImagePath());
        added.Park(image.Park());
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
