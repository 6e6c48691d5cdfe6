#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "helpers/DateTime.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"
#include "storage/DbValue.h"
#include "storage/Decimal.h"
#include "storage/MDDataRow.h"
#include "storage/SqliteDbComp.h"

namespace Corvane::Tabula::Data {

class BaseObject;
struct StatementShape;

// The declared type of a record property; the statement builders choose each column's SQL literal
// from it.
enum class PropertyType {
    Bool,
    Text,
    Byte,
    Short,
    UShort,
    Int,
    UInt,
    Long,
    ULong,
    Float,
    Double,
    Char,
    Decimal,
    Object,
    DateTime,
    Bytes,
};

// A column's value as a statement takes it straight from its record field, unboxed: a text the
// field holds (valid while the field is unchanged), a whole number of 0 or more (a bool as 0 or 1),
// or Other for any other value, which goes through its SQL literal.
struct FieldValue {
    enum class Kind { Text, Number, Other };
    Kind kind = Kind::Other;
    std::string_view text;
    std::int64_t number = 0;
};

// One readable property of a record class: its name (the column's, letter case included), its
// declared type, whether it is optional (a nullable type, written as NULL without a value), its
// getter, its field's value for binding, and the setter that reads a row value into the field as
// FromRecToObject does (DB::GetDbValue; null for a field type that has no such conversion).
struct PropertyInfo {
    std::string Name;
    PropertyType Type;
    bool Nullable;
    std::function<DbValue(const BaseObject&)> Get;
    std::function<FieldValue(const BaseObject&)> Bind;
    std::function<void(BaseObject&, const DbValue&)> Set;
};

// A record class's properties in the class's order.
using PropertyTable = std::vector<PropertyInfo>;

namespace Detail {

template <typename T>
struct PropertyKind {
    static constexpr bool Nullable = false;
    using Value = T;
};
template <typename T>
struct PropertyKind<std::optional<T>> {
    static constexpr bool Nullable = true;
    using Value = T;
};

template <typename T>
constexpr PropertyType PropertyTypeOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return PropertyType::Bool;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return PropertyType::Text;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return PropertyType::Byte;
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return PropertyType::Short;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return PropertyType::UShort;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return PropertyType::Int;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return PropertyType::UInt;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return PropertyType::Long;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return PropertyType::ULong;
    } else if constexpr (std::is_same_v<T, float>) {
        return PropertyType::Float;
    } else if constexpr (std::is_same_v<T, double>) {
        return PropertyType::Double;
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return PropertyType::Char;
    } else if constexpr (std::is_same_v<T, Data::Decimal>) {
        return PropertyType::Decimal;
    } else if constexpr (std::is_same_v<T, DbValue>) {
        return PropertyType::Object;
    } else if constexpr (std::is_same_v<T, Helpers::DateTime>) {
        return PropertyType::DateTime;
    } else if constexpr (std::is_same_v<T, Data::Bytes>) {
        return PropertyType::Bytes;
    } else {
        static_assert(!sizeof(T), "a record property has one of the column value types");
    }
}

template <typename T>
FieldValue FieldValueOf(const T& field) {
    if constexpr (std::is_same_v<T, std::string>) {
        return {FieldValue::Kind::Text, field};
    } else if constexpr (std::is_same_v<T, bool>) {
        return {FieldValue::Kind::Number, {}, field ? 1 : 0};
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char16_t>) {
        if constexpr (std::is_signed_v<T>) {
            if (field < 0) return {}; // its literal starts with a minus sign
        } else if (static_cast<std::uint64_t>(field) >
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return {};
        }
        return {FieldValue::Kind::Number, {}, static_cast<std::int64_t>(field)};
    } else {
        return {};
    }
}

} // namespace Detail

// The property table entry of the column `name`, read from the record field `field`; the declared
// type follows from the field's type. A record class lists one per column:
//     Property("ID", &Keepcard::_iD)
template <typename Record, typename T>
PropertyInfo Property(std::string name, T Record::*field) {
    using Kind = Detail::PropertyKind<T>;
    std::function<void(BaseObject&, const DbValue&)> set;
    if constexpr (requires(T& destination, const DbValue& value) { DB::GetDbValue(value, destination); }) {
        set = [field](BaseObject& record, const DbValue& value) {
            DB::GetDbValue(value, static_cast<Record&>(record).*field);
        };
    }
    return PropertyInfo{std::move(name), Detail::PropertyTypeOf<typename Kind::Value>(), Kind::Nullable,
                        [field](const BaseObject& record) { return DbValue(static_cast<const Record&>(record).*field); },
                        [field](const BaseObject& record) {
                            return Detail::FieldValueOf(static_cast<const Record&>(record).*field);
                        },
                        std::move(set)};
}

// The base of a mapped record: one object stands for one row of one table. It owns the row that
// mirrors the fields, loads it by key or by filter, saves (INSERT or UPDATE built as SQL text, BLOBs
// bound as parameters), deletes, and updates single fields. Each operation opens the record's DB,
// runs its statements and closes it again, also when one of them fails.
//
// A subclass supplies the table's name and key, the copy between fields and row
// (FromRecToObject/FromObjectToRec with DB::GetDbValue/DB::SetDbValue), its cleared values, and
// Properties(): one entry per column, named exactly like the column. Base constructors cannot call
// the subclass: its constructors call Clear() and then Load(filter) or Load(row) themselves.
// Main thread only.
class BaseObject {
public:
    virtual ~BaseObject();
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;
    BaseObject(BaseObject&&) noexcept;
    BaseObject& operator=(BaseObject&&) noexcept;

    // Adds one to the run's instance counter (starting at 0) and returns it: the first object is 1.
    static int NewInstanceID();

    int InstanceID() const { return pInstanceID; }
    const std::shared_ptr<DB>& Db() const { return pDb; }
    void Db(std::shared_ptr<DB> db) { pDb = std::move(db); }

    // The record's row. Made on first use with the table's columns, all absent ("select * from
    // {Tablename} limit 0", the DB opened and closed around it when it is closed). Throws
    // NullReferenceError once the object is disposed.
    const MDDataRowPtr& MoRow() { return pdr ? pdr : MakeRow(); }
    void MoRow(MDDataRowPtr row) { pdr = std::move(row); }

    virtual std::string Tablename() const = 0;
    // The key field's value as text; absent when the key is.
    virtual std::optional<std::string> Key() const = 0;
    // The condition selecting this record's row: Tablekey=<digits> for a key of 1 or more, else
    // Tablekey=<the key as a text literal> (ID='0', ID=NULL). Throws FormatError when the key is
    // not an integer (the empty text included).
    virtual std::string WhereCondition() const;
    virtual std::string Tablekey() const = 0;
    // True when the database assigns the key on insert.
    virtual bool isPkIdentity() const = 0;
    virtual std::string ObjectName() const = 0;
    // The record class's properties, one per column, in the class's order.
    virtual const PropertyTable& Properties() const = 0;

    // Takes the row as the record's row and reads the fields from it.
    void Load(MDDataRowPtr row);
    // Loads the first row of `filter` when it is a whole query (starts with "select", any case),
    // else of "select * from {Tablename} where {filter}". No row: logs "Impossibile trovare il
    // {ObjectName} con {filter}" and keeps the row it had (the table's shape when it had none).
    // Reads the fields either way.
    void Load(const std::string& filter);
    // Reloads this record's row by its key; no row: logs "Can't found object: {ObjectName} where
    // {WhereCondition}" and keeps the row. Reads the fields either way.
    void Load();
    // Inserts the record when it is new (key missing, at a cleared value, or not in the table),
    // else updates it; reads a database-assigned key back, then reloads. Logs and does nothing
    // when Validate() is false. Statement errors reach the caller.
    void Save();
    // Inserts the record as a new row whatever its key and reads a database-assigned key back into
    // the key field, without the existence query and the reload of Save: the other fields keep what
    // they were set to, not what the database made of them (defaults, triggers). For adding many
    // rows in one transaction. The statement and the row are those of Save's INSERT; its values are
    // bound straight from the fields (Properties()) when each is a text or a whole number of 0 or
    // more, and the record's row is then not written (FromObjectToRec brings it up to date); else
    // they go through the row as in Save. Logs and does nothing when Validate() is false. Statement
    // errors reach the caller.
    void Insert();
    // Deletes this record's row; the object keeps its fields and row. Errors are logged and raised.
    void Delete();

    virtual void FromRecToObject() = 0;
    virtual void FromObjectToRec() = 0;
    // Sets every field to its missing value, the key included.
    virtual void Clear() = 0;
    virtual bool Validate() = 0;
    // The object's general text form: its class name.
    virtual std::string TostringDebug() const;
    // Drops the row; it is never made again.
    virtual void Dispose();

    // Writes one field: "Update {Tablename} set {fragment} where {WhereCondition}". Throws
    // NullReferenceError "Table {0} of object {1} doesn't contains field: {2}" when the row has no
    // such column.
    void UpdateField(const std::string& FieldName);
    // " {column}={literal}," for the property named exactly `Fieldname`; a BLOB as
    // " {column}= @BLOB_{column}," with the value collected as a parameter.
    std::string StringUpdateField(const std::string& Fieldname);
    // The INSERT (isnew) or UPDATE statement over the row's columns in order; "" for an UPDATE
    // without any column besides the key. BLOB values are collected as parameters.
    std::string BuildUpdateQuery(bool isnew);
    // The shape of BuildUpdateQuery(true)'s statement (what the storage engine's statement scanner
    // takes out of that text), built without writing the text; Save and Insert run it. False, with
    // nothing built, when the scanner gives nothing for that text (a BLOB value among others) or it
    // is a batch. Throws what BuildUpdateQuery(true) throws.
    bool InsertShape(StatementShape& shape);
    // InsertShape's shape with the values read straight from the fields (Properties()' Bind), without
    // writing the row: what InsertShape gives after FromObjectToRec when every value is a text
    // SQLite's format quotes as it stands or a whole number of 0 or more; Insert runs it. False, with
    // no text built, for any other value. Throws what InsertShape throws for the row's columns.
    bool FieldsShape(StatementShape& shape);
    // The older INSERT builder: properties looked up under "ms", "mn", "mb" and "md" prefixed
    // names only, columns in colToExclude left out, the identity column kept; changeString gets
    // "column = value" lines with the values of `row`.
    std::string BuildInsertQuery(DB& db, const MDDataRow& row,
                                 const std::vector<std::string>& colToExclude,
                                 std::string& changeString);

    // "Object: " + ObjectName, then one "name = value" line per property.
    static std::string Base_Object_ToString(const BaseObject& o);
    // "NULL" for an absent value or the null marker, else the value's text form.
    static std::string IsNull(const DbValue& val);

protected:
    // No database, no instance number.
    BaseObject() = default;
    // Bound to the database, with a new instance number.
    explicit BaseObject(std::shared_ptr<DB> db);

    virtual void SaveObject();

private:
    // The SQLite literal forms, for the key condition of a record without a DB.
    static const IDBComp& SqliteFormat();

    DB& RequireDb() const;
    // MoRow when there is no row yet.
    const MDDataRowPtr& MakeRow();
    const PropertyInfo* FindProperty(std::string_view name) const;
    const PropertyInfo& FindInsertProperty(const std::string& column,
                                           std::initializer_list<std::string_view> prefixes) const;
    // The SQL literal of a row value for a property of that declared type (not a byte array).
    std::string Literal(const IDBComp& format, const PropertyInfo& property, const DbValue& value,
                        bool forUpdate) const;
    // Adds a BLOB parameter under the next parameter number.
    void CollectBlob(const IDBComp& format, const DbValue& value);
    std::string InsertStatement(const std::string& columns, const std::string& values) const;
    // Calls onColumn(column, value, property) for each column of the INSERT over the row, in order
    // (a database-assigned key left out), while it returns true.
    template <typename OnColumn>
    void ForEachInsertColumn(OnColumn&& onColumn);
    void ResetParameters();
    // Makes _insertHead the INSERT's text up to its values for the columns found last; false when
    // that text holds a batch separator.
    bool MakeInsertHead();
    // Sets the key field to the key the database assigned, through the row when the key's property
    // has no setter.
    void StoreKey(std::int64_t key);
    // Save and Insert up to the reload: validates, then writes the row (an INSERT when `insert` or
    // when the record is new) between an open and a close. False when Validate() refused.
    bool WriteRow(bool insert);
    // Runs `query`; when it yields no row and the record has none yet, takes the table's shape
    // while the connection is still open. True when a row was found.
    bool LoadFirstRow(const std::string& query);

    static inline int _instanceCounter = 0;

    int pInstanceID = 0;
    bool pDisposing = false;
    std::shared_ptr<DB> pDb;
    MDDataRowPtr pdr;
    int _paramIndex = 1;
    std::vector<int> _paramsIndex;
    std::vector<BlobParam> _paramsValue;
    // Each INSERT column found last: its name, its property and its entry in the row.
    struct InsertColumn {
        std::string column;
        const PropertyInfo* property = nullptr;
        std::size_t entry = 0;
    };
    std::vector<InsertColumn> _insertProperties;
    // The row's keys (MDDataRow::KeysVersion) and the key column skipped (none: "") for which
    // _insertProperties is complete; 0 when it is not.
    std::uint64_t _insertKeysVersion = 0;
    std::string _insertKey;
    // InsertShape's statement up to its values, for these columns of that table; empty when not known.
    std::string _insertHead;
    std::string _insertTablename;
    bool _insertHeadIsBatch = false;
    // The shape's text of an INSERT after that head whose values were all taken out; empty when not known.
    std::string _insertValuesShape;
    // FieldsShape's shape, kept so that its text and values are reused row after row.
    std::unique_ptr<StatementShape> _fieldsShape;
};

} // namespace Corvane::Tabula::Data
