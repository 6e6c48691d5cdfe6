#include "storage/BaseObject.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <typeinfo>

#include "StatementShape.h"
#include "engine/Ascii.h"
#include "engine/Log.h"
#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

namespace {

// The general conversion of a row value to a field type, an absent value giving the type's zero.
template <typename T>
T Converted(const DbValue& value) {
    T result{};
    if (!value.IsMissing()) {
        DB::GetDbValue(value, result);
    }
    return result;
}

std::string TextOf(const DbValue& value) {
    return value.IsMissing() ? std::string() : value.ToText();
}

template <typename T>
std::optional<std::int64_t> WholeOf(const DbValue& value) {
    // Asks for exactly this stored type, without conversion. An int32 of 42 gives 42, while -5 and
    // an unsigned 9223372036854775808 give nothing and go through their written literal.
    const T* held = value.GetIf<T>();
    if (held == nullptr) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        if (*held < 0) return std::nullopt; // the literal starts with a minus sign
    } else if (static_cast<std::uint64_t>(*held) > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*held);
}

// The number the statement scanner takes out of the SQLite literal of a row value that holds its
// property's own integer type or a bool, when that literal is a plain run of digits (a number of 0
// or more within 64 bits); nothing for any other value, whose literal is written and read instead.
std::optional<std::int64_t> PlainNumber(const PropertyInfo& property, const DbValue& value) {
    switch (property.Type) {
    case PropertyType::Bool:
        if (const bool* held = value.GetIf<bool>()) return *held ? 1 : 0;
        return std::nullopt;
    case PropertyType::Byte: return WholeOf<std::uint8_t>(value);
    case PropertyType::Short: return WholeOf<std::int16_t>(value);
    case PropertyType::UShort: return WholeOf<std::uint16_t>(value);
    case PropertyType::Int: return WholeOf<std::int32_t>(value);
    case PropertyType::UInt: return WholeOf<std::uint32_t>(value);
    case PropertyType::Long: return WholeOf<std::int64_t>(value);
    case PropertyType::ULong: return WholeOf<std::uint64_t>(value);
    default: return std::nullopt;
    }
}

// The text forms of the cleared key values: a key equal to one of them is not yet stored.
const std::vector<std::string>& ClearedKeyTexts() {
    // Built once, on first use. Keys are compared as text, so each numeric type needs its own
    // minimum in the list. The last entry is a text of one NUL character, which is not the same as
    // an empty text.
    static const std::vector<std::string> texts = {
        DbValue(std::int32_t{0}).ToText(),
        DbValue(std::numeric_limits<std::int16_t>::min()).ToText(),
        DbValue(std::numeric_limits<std::int32_t>::min()).ToText(),
        DbValue(std::numeric_limits<std::int64_t>::min()).ToText(),
        DbValue(std::numeric_limits<float>::lowest()).ToText(),
        DbValue(std::numeric_limits<double>::lowest()).ToText(),
        DbValue(Decimal::MinValue()).ToText(),
        std::string(1, '\0'),
    };
    return texts;
}

bool IsNewKey(const std::optional<std::string>& key) {
    if (!key) {
        return true;
    }
    const auto& cleared = ClearedKeyTexts();
    return std::find(cleared.begin(), cleared.end(), *key) != cleared.end();
}

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The limit of 0 returns no rows, so the query serves only to learn the table's columns.
std::string ShapeQuery(const std::string& tablename) {
    return "select * from " + tablename + " limit 0";
}

} // namespace

BaseObject::BaseObject(std::shared_ptr<DB> db) : pInstanceID(NewInstanceID()), pDb(std::move(db)) {}

BaseObject::~BaseObject() = default;
BaseObject::BaseObject(BaseObject&&) noexcept = default;
BaseObject& BaseObject::operator=(BaseObject&&) noexcept = default;

int BaseObject::NewInstanceID() {
    return ++_instanceCounter;
}

DB& BaseObject::RequireDb() const {
    if (!pDb) {
        throw NullReferenceError("Object " + ObjectName() + " has no database");
    }
    return *pDb;
}

const MDDataRowPtr& BaseObject::MakeRow() {
    // Dispose sets this flag and drops the row, so a later call fails here instead of quietly
    // fetching a fresh one.
    if (pDisposing) {
        throw NullReferenceError("Object " + ObjectName() + " is disposed");
    }
    ConnectionScope connection(RequireDb());
    pdr = connection->GetEmptyDataRow(ShapeQuery(Tablename()));
    connection.Close();
    // The reference is to pdr itself, so it follows whatever row a later load puts there.
    return pdr;
}

std::string BaseObject::WhereCondition() const {
    // Turns the key's text into the condition that picks this object's row. The key must read as a
    // 64-bit integer, or be absent; anything else throws before a statement is built.
    const std::optional<std::string> key = Key();
    std::int64_t number = 0;
    if (key) {
        const std::string_view text = Engine::Ascii::Trim(*key);
        const char* first = text.data();
        const char* last = text.data() + text.size();
        // std::from_chars does not accept a leading plus sign, so it is stepped over by hand: "
        // +42 " is read as 42.
        if (first != last && *first == '+') {
            ++first;
        }
        auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc::result_out_of_range) {
            throw OverflowError("The key " + *key + " of " + ObjectName() +
                                " is outside the 64-bit integer range");
        }
        // Parsing stops at the first character that is not a digit, so "12a" parses as 12 with end
        // short of last and is refused here. An empty or blank key is refused too.
        if (error != std::errc() || end != last || first == last) {
            throw FormatError("The key " + *key + " of " + ObjectName() + " is not an integer");
        }
    }
    // A positive key is written from the parsed number, so "007" becomes 7 without quotes. Zero
    // and negative keys keep their original text in apostrophes. An absent key gives "=NULL",
    // which is true for no row in SQL.
    if (number >= 1) {
        return Tablekey() + "=" + SqliteFormat().NumToDb(number);
    }
    return Tablekey() + "=" + SqliteFormat().TextToDb(key);
}

std::string BaseObject::TostringDebug() const {
    // typeid on the dereferenced object gives the most derived class. The demangled name is
    // allocated with malloc, hence std::free as the deleter; if demangling fails, the raw name is
    // returned.
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

void BaseObject::Dispose() {
    // Only this object's share of the row is released; another holder of the same row keeps it.
    pDisposing = true;
    pdr.reset();
}

// ---- loading ----

bool BaseObject::LoadFirstRow(const std::string& query) {
    // Keeps the first row of the result and reports whether there was one. Without a match the row
    // already held stays in place, and an empty row is fetched only when there is none and the
    // object is not disposed. Callers can therefore run FromRecToObject after a miss.
    DB& db = RequireDb();
    ConnectionScope connection(pDb);
    MDDataTable table = db.ExecuteQuery(query);
    const bool found = !table.Rows().empty();
    if (found) {
        pdr = table.Rows().front();
    } else if (!pdr && !pDisposing) {
        pdr = db.GetEmptyDataRow(ShapeQuery(Tablename()));
    }
    connection.Close();
    return found;
}

void BaseObject::Load(MDDataRowPtr row) {
    // The row is shared, not copied, so values this object later writes into it are seen by its
    // other holders.
    pdr = std::move(row);
    FromRecToObject();
}

void BaseObject::Load(const std::string& filter) {
    // A filter whose first six letters are "select", in any case, runs as a whole query. Any other
    // text becomes the condition, so "Age=3" gives "select * from T where Age=3" for a table T.
    const bool wholeQuery = filter.size() > 5 && Engine::Ascii::ToLower(filter.substr(0, 6)) == "select";
    const std::string query =
        wholeQuery ? filter : "select * from " + Tablename() + " where " + filter;
    // Finding nothing is not an error: it is logged, and the fields are then filled from the row
    // that LoadFirstRow left.
    if (!LoadFirstRow(query)) {
        Engine::Log::Info("Impossibile trovare il " + ObjectName() + " con " + filter);
    }
    FromRecToObject();
}

void BaseObject::Load() {
    // Built before the query runs, so a key that is not an integer throws while the current row is
    // still untouched.
    const std::string where = WhereCondition();
    if (!LoadFirstRow("SELECT * FROM " + Tablename() + " WHERE " + where + " ")) {
        Engine::Log::Info("Can't found object: " + ObjectName() + " where " + where);
    }
    FromRecToObject();
}

// ---- saving ----

void BaseObject::Save() {
    SaveObject();
}

void BaseObject::ResetParameters() {
    // Numbering restarts at 1, because SQLite numbers a statement's named parameters from 1 in
    // order of first appearance.
    _paramIndex = 1;
    _paramsIndex.clear();
    _paramsValue.clear();
}

bool BaseObject::WriteRow(bool insert) {
    if (!Validate()) {
        Engine::Log::Info("Can't save " + ObjectName() +
                          ". The object did not pass validation checks.");
        return false;
    }
    ResetParameters();
    DB& db = RequireDb();
    try {
        ConnectionScope connection(pDb);
        if (!_fieldsShape) {
            _fieldsShape = std::make_unique<StatementShape>();
        }
        if (insert && FieldsShape(*_fieldsShape)) {
            db.ExecuteNonQuery(*_fieldsShape, [this] {
                FromObjectToRec();
                return BuildUpdateQuery(true);
            });
            ResetParameters();
            if (isPkIdentity()) {
                StoreKey(db.LastInsertRowId());
            }
            connection.Close();
            return true;
        }
        FromObjectToRec();
        bool isNew = insert || IsNewKey(Key());
        if (!isNew) {
            const MDDataRowPtr row = MoRow();
            const std::string firstColumn = row->Count() > 0 ? row->begin()->first : Tablekey();
            isNew = db.GetDataRow("select " + firstColumn + " from " + Tablename() + " where " +
                                  WhereCondition()) == nullptr;
        }
        StatementShape shape;
        if (isNew && InsertShape(shape)) {
            db.ExecuteNonQuery(shape, [this] { return BuildUpdateQuery(true); });
        } else if (const std::string statement = BuildUpdateQuery(isNew); !statement.empty()) {
            db.ExecuteNonQuery(statement, _paramsIndex, _paramsValue);
        }
        ResetParameters();
        if (isNew && isPkIdentity()) {
            MoRow()->Set(Tablekey(), db.LastInsertRowId());
            FromRecToObject();
        }
        connection.Close();
    } catch (...) {
        ResetParameters();
        throw;
    }
    return true;
}

void BaseObject::SaveObject() {
    // After a successful write the row is read again, so the object shows what the database
    // stored. Only a failure of that reload is logged here; an error from the write itself passes
    // through unlogged.
    if (!WriteRow(false)) {
        return;
    }
    const std::optional<std::string> key = Key();
    if (key && !key->empty()) {
        try {
            Load();
        } catch (const std::exception& error) {
            Engine::Log::Error(error.what());
            throw;
        }
    }
}

void BaseObject::Insert() {
    // No look-up and no reload. An object that fails validation is logged by WriteRow, and the
    // caller gets no other sign of it.
    WriteRow(true);
}

void BaseObject::StoreKey(std::int64_t key) {
    const PropertyInfo* property = FindProperty(Tablekey());
    if (property != nullptr && property->Set) {
        property->Set(*this, DbValue(key));
        return;
    }
    FromObjectToRec();
    MoRow()->Set(Tablekey(), key);
    FromRecToObject();
}

void BaseObject::Delete() {
    try {
        ResetParameters();
        DB& db = RequireDb();
        ConnectionScope connection(pDb);
        // Only the table row is removed: pdr and the fields keep their values. With an absent key
        // the condition matches nothing, so the statement deletes no row.
        db.ExecuteNonQuery("delete from " + Tablename() + " where " + WhereCondition(),
                           _paramsIndex, _paramsValue);
        connection.Close();
        ResetParameters();
    } catch (const std::exception& error) {
        ResetParameters();
        Engine::Log::Error(error.what());
        throw;
    }
}

void BaseObject::UpdateField(const std::string& FieldName) {
    // Tests the row's columns with exact letter case; StringUpdateField then tests the properties
    // separately. A name must pass both.
    if (!MoRow()->ContainsKey(FieldName)) {
        throw NullReferenceError("Table " + Tablename() + " of object " + ObjectName() +
                                 " doesn't contains field: " + FieldName);
    }
    ResetParameters();
    try {
        // Refreshes every column of the row, although only the named one is written to the
        // database.
        FromObjectToRec();
        std::string fragment = StringUpdateField(FieldName);
        // StringUpdateField ends its text with a comma so that it can be joined into a list. Here
        // " Age=3," becomes "Age=3"; only that last comma is cut, not one inside a value. The new
        // string is complete before it replaces fragment, which trimmed still points into.
        const std::string_view trimmed = Engine::Ascii::Trim(fragment);
        if (!trimmed.empty() && trimmed.back() == ',') {
            fragment = std::string(trimmed.substr(0, trimmed.size() - 1));
        }
        DB& db = RequireDb();
        ConnectionScope connection(pDb);
        db.ExecuteNonQuery("Update " + Tablename() + " set " + fragment + " where " +
                               WhereCondition(),
                           _paramsIndex, _paramsValue);
        connection.Close();
    } catch (...) {
        ResetParameters();
        throw;
    }
    ResetParameters();
}

// ---- statement builders ----

const PropertyInfo* BaseObject::FindProperty(std::string_view name) const {
    for (const PropertyInfo& property : Properties()) {
        if (property.Name == name) {
            return &property;
        }
    }
    return nullptr;
}

const PropertyInfo& BaseObject::FindInsertProperty(
    const std::string& column, std::initializer_list<std::string_view> prefixes) const {
    // The prefix loop is the outer one, so an earlier prefix wins over an earlier property: with
    // "" before "mn", column Age takes Age even if mnAge is declared first. The length test makes
    // prefix and column fill the whole name, so mnOldAge is not taken for Age.
    for (std::string_view prefix : prefixes) {
        for (const PropertyInfo& property : Properties()) {
            const std::string_view name = property.Name;
            if (name.size() == prefix.size() + column.size() && name.starts_with(prefix) && name.ends_with(column)) {
                return property;
            }
        }
    }
    throw NullReferenceError("Object " + ObjectName() + " has no property for column " + column);
}

const IDBComp& BaseObject::SqliteFormat() {
    static const SqliteDbComp format;
    return format;
}

std::string BaseObject::Literal(const IDBComp& format, const PropertyInfo& property,
                                const DbValue& value, bool forUpdate) const {
    // A missing value is NULL only for a nullable property. Otherwise numbers become 0 and texts
    // become empty, while a missing bool passes an empty text that BoolToDb refuses with
    // ArgumentError.
    if (property.Nullable && value.IsMissing()) {
        return "NULL";
    }
    switch (property.Type) {
    case PropertyType::Bool:
        return format.BoolToDb(value.IsMissing() ? std::string() : value.ToText());
    case PropertyType::Text:
    case PropertyType::Char:
        return format.TextToDb(TextOf(value));
    case PropertyType::Byte:
        return format.NumToDb(Converted<std::uint8_t>(value));
    case PropertyType::Short:
        return format.NumToDb(Converted<std::int16_t>(value));
    case PropertyType::UShort:
        return format.NumToDb(Converted<std::uint16_t>(value));
    case PropertyType::Int:
        return format.NumToDb(Converted<std::int32_t>(value));
    case PropertyType::UInt:
        return format.NumToDb(Converted<std::uint32_t>(value));
    case PropertyType::Long:
        return format.NumToDb(Converted<std::int64_t>(value));
    case PropertyType::ULong:
        return format.NumToDb(Converted<std::uint64_t>(value));
    case PropertyType::Float:
        // The UPDATE form writes a single through the double literal.
        return forUpdate ? format.NumToDb(Converted<double>(value))
                         : format.NumToDb(Converted<float>(value));
    case PropertyType::Double:
        return format.NumToDb(Converted<double>(value));
    case PropertyType::Decimal:
        return format.DecimalToDb(Converted<Decimal>(value));
    case PropertyType::Object:
        return format.ObjToDb(value);
    case PropertyType::DateTime:
        // A missing date that gets this far is an empty text, for which DateTodb writes the quoted
        // word 'null', not the SQL NULL of a nullable property.
        return format.DateTodb(TextOf(value), false);
    case PropertyType::Bytes:
        // Callers turn byte arrays into parameters before asking for a literal, and a missing
        // nullable one has already returned NULL above.
        break;
    }
    throw InvalidCastError("A byte array has no SQL literal");
}

void BaseObject::CollectBlob(const IDBComp& format, const DbValue& value) {
    // The two lists run in step, entry by entry. The counter moves on last, so a caller that puts
    // the number into a parameter name must do so before this call.
    _paramsIndex.push_back(_paramIndex);
    _paramsValue.push_back(format.ByteToDb(value));
    ++_paramIndex;
}

std::string BaseObject::StringUpdateField(const std::string& Fieldname) {
    const PropertyInfo* property = FindProperty(Fieldname);
    if (property == nullptr) {
        throw NullReferenceError("Object " + ObjectName() + " has no property " + Fieldname);
    }
    const IDBComp& format = RequireDb().DBFormat();
    const DbValue& value = MoRow()->Item(Fieldname);
    // A byte array is bound as a parameter, and its name here comes from the field. Its number
    // follows the order of the calls, so fields must appear in the statement in the order they are
    // collected. A missing nullable one is written as NULL instead.
    if (property->Type == PropertyType::Bytes && !(property->Nullable && value.IsMissing())) {
        CollectBlob(format, value);
        return " " + Fieldname + "= @BLOB_" + Fieldname + ",";
    }
    return " " + Fieldname + "=" + Literal(format, *property, value, true) + ",";
}

std::string BaseObject::InsertStatement(const std::string& columns,
                                        const std::string& values) const {
    // Both lists arrive with a trailing comma, cut below: "A,B," and " 1, 2," give "(A,B) VALUES (
    // 1, 2)". Values must be non-empty whenever columns is.
    if (columns.empty()) {
        // Every column is assigned by the database.
        return "INSERT INTO " + Tablename() + " DEFAULT VALUES";
    }
    const std::string tablename = Tablename();
    std::string statement;
    // The fixed words take 25 characters and two commas fall away, so 24 extra are enough to avoid
    // a second allocation.
    statement.reserve(tablename.size() + columns.size() + values.size() + 24);
    statement.append("INSERT INTO ").append(tablename).append(" (");
    statement.append(columns, 0, columns.size() - 1).append(") VALUES (");
    statement.append(values, 0, values.size() - 1).append(")");
    return statement;
}

template <typename OnColumn>
void BaseObject::ForEachInsertColumn(OnColumn&& onColumn) {
    const MDDataRowPtr& row = MoRow();
    const bool identity = isPkIdentity();
    const std::string key = identity ? Tablekey() : std::string();
    const std::uint64_t keys = row->KeysVersion();
    if (keys == _insertKeysVersion && key == _insertKey) {
        // The same columns as last time: no look-up.
        for (const InsertColumn& found : _insertProperties) {
            const auto& [column, value] = *(row->begin() + static_cast<std::ptrdiff_t>(found.entry));
            if (!onColumn(column, value, *found.property)) {
                return;
            }
        }
        return;
    }
    _insertKeysVersion = 0;
    std::size_t place = 0;
    std::size_t entry = 0;
    for (auto it = row->begin(); it != row->end(); ++it, ++entry) {
        const auto& [column, value] = *it;
        if (identity && Engine::Ascii::EqualsNoCase(column, key)) {
            continue;
        }
        if (place == _insertProperties.size()) {
            _insertProperties.emplace_back();
        }
        InsertColumn& found = _insertProperties[place++];
        if (found.property == nullptr || found.column != column) {
            _insertHead.clear();
            _insertValuesShape.clear();
            found.property = nullptr; // stays so when the look-up throws
            found.property = &FindInsertProperty(column, {"", "mn", "mb", "md"});
            found.column = column;
        }
        found.entry = entry;
        if (!onColumn(column, value, *found.property)) {
            return;
        }
    }
    if (place < _insertProperties.size()) {
        _insertProperties.resize(place);
        _insertHead.clear();
        _insertValuesShape.clear();
    }
    _insertKeysVersion = keys;
    _insertKey = key;
}

bool BaseObject::InsertShape(StatementShape& shape) {
    const IDBComp& format = RequireDb().DBFormat();
    // Each column's value as the scanner takes it out of its literal: a text whose literal (the DB's
    // format is SQLite's) is the text in apostrophes, or a plain run of digits; else the literal.
    // A text the row holds is borrowed from it: the row stays as it is while the shape runs.
    struct Piece {
        enum class Kind { Text, Number, Literal } kind;
        std::string owned;
        const std::string* held = nullptr; // the row's text
        std::int64_t number = 0;

        std::string_view Text() const { return held ? std::string_view(*held) : std::string_view(owned); }
    };
    std::vector<Piece> pieces;
    pieces.reserve(MoRow()->Count());
    bool blob = false;
    bool allValues = true;
    ForEachInsertColumn([&](const std::string&, const DbValue& value, const PropertyInfo& property) {
        const bool null = property.Nullable && value.IsMissing();
        if (property.Type == PropertyType::Bytes && !null) {
            blob = true; // a parameter of the text's own
            return false;
        }
        if ((property.Type == PropertyType::Text || property.Type == PropertyType::Char) && !null) {
            const std::string* held = value.GetIf<std::string>();
            Piece piece{Piece::Kind::Text, held ? std::string() : TextOf(value), held};
            if (SqliteDbComp::IsQuotedAsIs(piece.Text())) {
                pieces.push_back(std::move(piece));
                return true;
            }
        }
        if (const std::optional<std::int64_t> number = PlainNumber(property, value)) {
            pieces.push_back({Piece::Kind::Number, std::string(), nullptr, *number});
            return true;
        }
        Piece piece{Piece::Kind::Literal, Literal(format, property, value, false)};
        if (IsDigits(piece.owned) &&
            std::from_chars(piece.owned.data(), piece.owned.data() + piece.owned.size(), piece.number).ec ==
                std::errc()) {
            piece.kind = Piece::Kind::Number;
        }
        allValues = allValues && piece.kind == Piece::Kind::Number;
        pieces.push_back(std::move(piece));
        return true;
    });
    if (blob) {
        return false;
    }
    const auto batch = [](std::string_view text) { return text.find("$$$") != std::string_view::npos; };
    if (pieces.empty()) {
        const std::string statement = InsertStatement({}, {});
        std::optional<StatementShape> built = batch(statement) ? std::nullopt : ShapeOf(statement);
        if (built) {
            shape = std::move(*built);
        }
        return built.has_value();
    }
    if (!MakeInsertHead()) {
        return false;
    }
    // A text piece's own text moves into the shape; one borrowed from the row stays there.
    const auto textOf = [](Piece& piece) -> ShapeValue {
        if (piece.held) return std::string_view(*piece.held);
        return std::move(piece.owned);
    };
    // Values only, as the last statement after this head that had only values: the same text.
    if (allValues && !_insertValuesShape.empty()) {
        shape.text = _insertValuesShape;
        shape.values.clear();
        shape.values.reserve(pieces.size());
        for (Piece& piece : pieces) {
            shape.values.push_back(piece.kind == Piece::Kind::Text ? textOf(piece) : ShapeValue(piece.number));
        }
        return true;
    }
    ShapeScanner scanner = ShapeScanner::After(_insertHead, pieces.size());
    // " v1, v2, ... vn)": a literal ends at a token's end whatever follows it, so it is scanned alone.
    bool scannedValues = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        scanner.Punctuation(i == 0 ? " " : ", ");
        if (scanner.TakesValues() && piece.kind == Piece::Kind::Text) {
            if (piece.held) {
                scanner.Borrowed(*piece.held);
            } else {
                scanner.Value(std::move(piece.owned));
            }
        } else if (scanner.TakesValues() && piece.kind == Piece::Kind::Number) {
            scanner.Value(piece.number);
        } else {
            scannedValues = false;
            // A number read from the row without its literal has that literal's digits.
            const std::string literal = piece.kind == Piece::Kind::Text ? format.TextToDb(std::string(piece.Text()))
                                        : piece.owned.empty()           ? std::to_string(piece.number)
                                                                        : std::move(piece.owned);
            if (batch(literal)) {
                return false;
            }
            scanner.Scan(literal);
        }
    }
    scanner.Punctuation(")");
    std::optional<StatementShape> built = scanner.Finish();
    if (!built) {
        return false;
    }
    if (scannedValues) {
        _insertValuesShape = built->text;
    }
    shape = std::move(*built);
    return true;
}

bool BaseObject::MakeInsertHead() {
    // The statement up to its values, kept while the table and the columns stay.
    if (std::string tablename = Tablename(); _insertHead.empty() || tablename != _insertTablename) {
        _insertHead = "INSERT INTO " + tablename + " (";
        for (const InsertColumn& found : _insertProperties) {
            _insertHead.append(found.column).push_back(',');
        }
        _insertHead.back() = ')';
        _insertHead.append(" VALUES (");
        _insertTablename = std::move(tablename);
        _insertValuesShape.clear();
        _insertHeadIsBatch = _insertHead.find("$$$") != std::string::npos;
    }
    return !_insertHeadIsBatch;
}

bool BaseObject::FieldsShape(StatementShape& shape) {
    shape.values.clear();
    bool plain = true;
    ForEachInsertColumn([&](const std::string&, const DbValue&, const PropertyInfo& property) {
        const FieldValue value = property.Bind ? property.Bind(*this) : FieldValue{};
        if (value.kind == FieldValue::Kind::Text && SqliteDbComp::IsQuotedAsIs(value.text)) {
            shape.values.emplace_back(value.text);
        } else if (value.kind == FieldValue::Kind::Number) {
            shape.values.emplace_back(value.number);
        } else {
            plain = false;
        }
        return plain;
    });
    if (!plain || shape.values.empty() || !MakeInsertHead()) {
        return false;
    }
    if (_insertValuesShape.empty()) {
        // " ?, ?, ... ?)" after the head, scanned once for these columns.
        ShapeScanner scanner = ShapeScanner::After(_insertHead, shape.values.size());
        for (std::size_t i = 0; i < shape.values.size(); ++i) {
            scanner.Punctuation(i == 0 ? " " : ", ");
            if (!scanner.TakesValues()) {
                return false;
            }
            scanner.Value(std::int64_t{0});
        }
        scanner.Punctuation(")");
        std::optional<StatementShape> built = scanner.Finish();
        if (!built) {
            return false;
        }
        _insertValuesShape = std::move(built->text);
    }
    shape.text = _insertValuesShape;
    return true;
}

std::string BaseObject::BuildUpdateQuery(bool isnew) {
    const IDBComp& format = RequireDb().DBFormat();
    // Holds a share of the row, which keeps it alive while the loops below walk it.
    const MDDataRowPtr row = MoRow();
    if (isnew) {
        std::string columns;
        std::string values;
        ForEachInsertColumn([&](const std::string& column, const DbValue& value, const PropertyInfo& property) {
            columns.append(column).push_back(',');
            if (property.Type == PropertyType::Bytes && !(property.Nullable && value.IsMissing())) {
                // The number is read before CollectBlob raises it, so the name and the collected
                // value agree: the second byte array of a statement is @BLOBParam2.
                values.append(" @BLOBParam").append(std::to_string(_paramIndex)).push_back(',');
                CollectBlob(format, value);
            } else {
                values.append(" ").append(Literal(format, property, value, false)).push_back(',');
            }
            return true;
        });
        return InsertStatement(columns, values);
    }
    std::string statement = "UPDATE " + Tablename() + " SET ";
    int counted = 0;
    for (const auto& [column, value] : *row) {
        // The key is not set, only used in the condition. Every other column is written, whether
        // its value changed or not.
        if (Engine::Ascii::EqualsNoCase(column, Tablekey())) {
            continue;
        }
        statement += StringUpdateField(column);
        ++counted;
    }
    // An empty text tells WriteRow that there is nothing to execute.
    if (counted == 0) {
        return "";
    }
    // Drops the comma that StringUpdateField put after the last assignment, before the condition
    // is added.
    statement.pop_back();
    return statement + " where " + WhereCondition() + " ";
}

std::string BaseObject::BuildInsertQuery(DB& db, const MDDataRow& row,
                                         const std::vector<std::string>& colToExclude,
                                         std::string& changeString) {
    // The inserted values come from this object's own row; the row argument only supplies the
    // texts added to changeString. Parameter numbers continue from the current _paramIndex, as
    // nothing is reset here.
    const IDBComp& format = db.DBFormat();
    std::string columns;
    std::string values;
    for (const auto& [column, value] : *MoRow()) {
        // Names are compared without regard to case. An identity key is not skipped by itself in
        // this method, so it has to be in the list to be left out.
        const bool excluded =
            std::any_of(colToExclude.begin(), colToExclude.end(),
                        [&column = column](const std::string& name) { return Engine::Ascii::EqualsNoCase(name, column); });
        if (excluded) {
            continue;
        }
        // Unlike the other insert path, a property named exactly like its column is not accepted:
        // one of these prefixes must come before the name.
        const PropertyInfo& property = FindInsertProperty(column, {"ms", "mn", "mb", "md"});
        columns += column + ",";
        if (property.Type == PropertyType::Bytes && !(property.Nullable && value.IsMissing())) {
            values += " @BLOBParam" + std::to_string(_paramIndex) + ",";
            CollectBlob(format, value);
        } else {
            values += " " + Literal(format, property, value, false) + ",";
        }
        const DbValue& shown = row.Item(column);
        // The null marker is shown as NULL, while a column the given row lacks is shown as an
        // empty text. Lines are added after whatever changeString already holds.
        changeString += column + " = " + (shown.IsNullMarker() ? "NULL" : TextOf(shown)) + "\n";
    }
    return InsertStatement(columns, values);
}

// ---- text forms ----

std::string BaseObject::Base_Object_ToString(const BaseObject& o) {
    std::string text = "Object: " + o.ObjectName() + "\n";
    for (const PropertyInfo& property : o.Properties()) {
        try {
            // The whole line is put together before it is appended, so a property that throws
            // leaves no half-written line behind.
            text += property.Name + " = " + TextOf(property.Get(o)) + "\n";
        } catch (const std::exception&) {
            // A property that cannot be read as text is left out.
        }
    }
    return text;
}

std::string BaseObject::IsNull(const DbValue& val) {
    // Makes a missing value visible as the word NULL, where TextOf would give an empty text. This
    // is for reading, not an SQL literal: other text is neither quoted nor escaped.
    return val.IsMissing() ? "NULL" : val.ToText();
}

} // namespace Corvane::Tabula::Data
