#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/DbValue.h"

namespace Corvane::Tabula::Data {

// A map from column name to value. Keys are compared exactly (case-sensitive) and kept in the order
// they were first added, which is the order the statement builders walk; look-ups by name search a
// short row in order and hash a long one.
class MDDataRow {
public:
    using Entry = std::pair<std::string, DbValue>;

    MDDataRow() = default;

    // The value under that name; absent when the row has no such key (no error).
    const DbValue& Item(std::string_view column) const;
    // Replaces the value under that name, or appends the key when absent.
    void Set(std::string_view column, DbValue value);

    bool ContainsKey(std::string_view column) const;
    // Removes the key; false when the row did not hold it. Later keys keep their order.
    bool Remove(std::string_view column);
    // The keys in insertion order.
    std::vector<std::string> Keys() const;
    std::size_t Count() const { return _entries.size(); }
    void Clear();
    // A number standing for the row's keys in their order: it changes when a key is added or
    // removed, and no other row has it unless copied from this one with these keys. For callers
    // that walk the same row's keys again and again.
    std::uint64_t KeysVersion() const;

    // The entries in key order.
    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // The position of the key, or NONE.
    std::size_t Find(std::string_view column) const;

    std::vector<Entry> _entries;
    // Where Set looks first: the place after the key it set last.
    std::size_t _nextSet = 0;
    // Only for rows of many keys; empty otherwise.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> _index;
    // KeysVersion's number, given on first asking; 0 when none is given for the keys as they are.
    mutable std::uint64_t _keysVersion = 0;
};

// Rows are shared objects: a table, a record and a caller may hold the same row.
using MDDataRowPtr = std::shared_ptr<MDDataRow>;

} // namespace Corvane::Tabula::Data
