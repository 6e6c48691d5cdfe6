/*
 * Holds one PhotoFile row as an object: a name, a checksum text and a size, with columns for the
 * state of the file. It touches only the database record and never opens or checks a file on disk.
 * Objects come from an ID, from a row, or in bulk by passing the result of GetFullDataTable to
 * ListFromDataTable. Setters change memory alone; the values reach the row object through
 * FromObjectToRec. There is no lookup by name or checksum here, so a caller needs the ID or has to
 * search the list.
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

class PhotoFile : public BaseObject
{
    // #region Property
private:
    std::int64_t _iD;
public:
    std::int64_t ID() const { return _iD; }
    void ID(std::int64_t value) { _iD = std::move(value); }
private:
    std::string _fileName;
public:
    std::string FileName() const { return _fileName; }
    void FileName(std::string value) { _fileName = std::move(value); }
private:
    std::string _keepcard;
public:
    std::string Keepcard() const { return _keepcard; }
    void Keepcard(std::string value) { _keepcard = std::move(value); }
private:
    // Stored as given, with no check of length or letter case; the same digest in upper and in
    // lower case would compare as two different texts.
    std::string _sha256;
public:
    std::string Sha256() const { return _sha256; }
    void Sha256(std::string value) { _sha256 = std::move(value); }
private:
    // 64 bits wide, so sizes above 2147483647 fit, which the 32-bit fields below could not hold.
    std::int64_t _size;
public:
    std::int64_t Size() const { return _size; }
    void Size(std::int64_t value) { _size = std::move(value); }
private:
    // Kept as text and never parsed here, so its format is up to the code that sets it. Clear
    // leaves it empty.
    std::string _trashedAt;
public:
    std::string TrashedAt() const { return _trashedAt; }
    void TrashedAt(std::string value) { _trashedAt = std::move(value); }
private:
    // Independent of _trashedAt: setting one does not change the other, so a caller that needs
    // both must set both.
    std::int32_t _purged;
public:
    std::int32_t Purged() const { return _purged; }
    void Purged(std::int32_t value) { _purged = std::move(value); }
private:
    std::int32_t _inAlbum;
public:
    std::int32_t InAlbum() const { return _inAlbum; }
    void InAlbum(std::int32_t value) { _inAlbum = std::move(value); }
    // #endregion

    // #region Static Fields
    static std::string GetObjectKey() { return "ID"; }
    static std::string GetTablekey() { return "ID"; }
    static std::string GetObjectName() { return "PhotoFile"; }
    static std::string GetTablename() { return "PhotoFile"; }
    // #endregion

    // #region Constructors
    explicit PhotoFile(std::shared_ptr<DB> db) : BaseObject(db)
    {
        // During construction this call runs the Clear of PhotoFile itself, even if a derived
        // class overrides it.
        Clear();
    }

    PhotoFile(std::int64_t id, std::shared_ptr<DB> db) : BaseObject(db)
    {
        Clear();
        Load("ID=" + std::to_string(id));
    }

    PhotoFile(MDDataRowPtr row, std::shared_ptr<DB> db) : BaseObject(db)
    {
        // Clearing comes first because the reverse order would wipe the values that Load has just
        // read.
        Clear();
        Load(row);
    }
    // #endregion

    // #region BaseObject Property
    std::optional<std::string> Key() const override { return DbValue(ID()).ToText(); }
    std::string Tablekey() const override { return "ID"; }
    bool isPkIdentity() const override { return true; }
    std::string ObjectName() const override { return "PhotoFile"; }
    std::string Tablename() const override { return "PhotoFile"; }
    const PropertyTable& Properties() const override
    {
        // The order and names follow the fields above. A static local is initialised once even
        // when several threads make the first call together.
        static const PropertyTable properties = {
            Property("ID", &PhotoFile::_iD),
            Property("FileName", &PhotoFile::_fileName),
            Property("Keepcard", &PhotoFile::_keepcard),
            Property("Sha256", &PhotoFile::_sha256),
            Property("Size", &PhotoFile::_size),
            Property("TrashedAt", &PhotoFile::_trashedAt),
            Property("Purged", &PhotoFile::_purged),
            Property("InAlbum", &PhotoFile::_inAlbum),
        };
        return properties;
    }
    // #endregion

    // #region BaseObject Override
    void FromRecToObject() override
    {
        DB::GetDbValue(MoRow()->Item("ID"), _iD);
        DB::GetDbValue(MoRow()->Item("FileName"), _fileName);
        DB::GetDbValue(MoRow()->Item("Keepcard"), _keepcard);
        DB::GetDbValue(MoRow()->Item("Sha256"), _sha256);
        DB::GetDbValue(MoRow()->Item("Size"), _size);
        DB::GetDbValue(MoRow()->Item("TrashedAt"), _trashedAt);
        DB::GetDbValue(MoRow()->Item("Purged"), _purged);
        DB::GetDbValue(MoRow()->Item("InAlbum"), _inAlbum);
    }

    // Counterpart of FromRecToObject over the same eight columns; a column left out here would not
    // be carried from the object to the row.
    void FromObjectToRec() override
    {
        MoRow()->Set("ID", DB::SetDbValue(ID(), false));
        MoRow()->Set("FileName", DB::SetDbValue(FileName(), false));
        MoRow()->Set("Keepcard", DB::SetDbValue(Keepcard(), false));
        MoRow()->Set("Sha256", DB::SetDbValue(Sha256(), false));
        MoRow()->Set("Size", DB::SetDbValue(Size(), false));
        MoRow()->Set("TrashedAt", DB::SetDbValue(TrashedAt(), false));
        MoRow()->Set("Purged", DB::SetDbValue(Purged(), false));
        MoRow()->Set("InAlbum", DB::SetDbValue(InAlbum(), false));
    }

    // Resets all eight fields, so an object can be used again without values of the former record
    // showing through.
    void Clear() override
    {
        ID(std::numeric_limits<std::int64_t>::min());
        FileName(std::string());
        Keepcard(std::string());
        Sha256(std::string());
        Size(0);
        TrashedAt(std::string());
        Purged(0);
        InAlbum(0);
    }

    // Accepts any content, including an empty FileName or a negative Size, so callers that need
    // such limits must check them first.
    bool Validate() override
    {
        return true;
    }
    // #endregion

    // #region Utils
    static std::vector<PhotoFile> ListFromDataTable(const MDDataTable* dt)
    {
        // A null or empty table gives an empty list, not an error, so callers can loop over the
        // result without a test.
        std::vector<PhotoFile> list;
        if (dt != nullptr && !dt->Rows().empty())
        {
            for (const MDDataRowPtr& row : dt->Rows())
            {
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
        MDDataTable dt = ActiveDB::Db->GetDataTable("SELECT * FROM PhotoFile");
        // The connection is closed before the return, and the table is handed back by value, so
        // the caller gets the rows and no open connection to look after.
        connection.Close();
        return dt;
    }

    static void EmptyTable()
    {
        ConnectionScope connection(ActiveDB::Db);
        // Without a WHERE clause this removes all records but leaves the table itself in place.
        ActiveDB::Db->ExecuteNonQuery("DELETE FROM PhotoFile");
        connection.Close();
    }

    static std::int32_t GetRecordsNumber()
    {
        ConnectionScope connection(ActiveDB::Db);
        MDDataRowPtr row = ActiveDB::Db->GetDataRow("SELECT COUNT (ID) AS Total FROM PhotoFile");
        connection.Close();
        std::int32_t total = 0;
        // The total is turned into text and wrapped again before it is converted to a 32-bit
        // number.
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
        BaseObject::Dispose();
    }
    // #endregion
};
