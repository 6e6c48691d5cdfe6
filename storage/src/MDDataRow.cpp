#include "storage/MDDataRow.h"

#include <atomic>

namespace Corvane::Tabula::Data {

namespace {
const DbValue ABSENT;
// Up to this many keys a row is searched in order, which costs less than keeping a hash index.
constexpr std::size_t INDEXED_FROM = 16;
} // namespace

std::size_t MDDataRow::Find(std::string_view column) const {
    if (_index.empty()) {
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            if (_entries[i].first == column) {
                return i;
            }
        }
        return NONE;
    }
    const auto found = _index.find(column);
    return found == _index.end() ? NONE : found->second;
}

const DbValue& MDDataRow::Item(std::string_view column) const {
    const std::size_t found = Find(column);
    // A missing column yields a shared default value instead of an error; ContainsKey tells the
    // two cases apart.
    return found == NONE ? ABSENT : _entries[found].second;
}

void MDDataRow::Set(std::string_view column, DbValue value) {
    // A record writes its fields in column order, so the key after the last one set comes first.
    const bool next = _nextSet < _entries.size() && _entries[_nextSet].first == column;
    if (const std::size_t found = next ? _nextSet : Find(column); found != NONE) {
        _entries[found].second = std::move(value);
        _nextSet = found + 1;
        return;
    }
    _entries.emplace_back(std::string(column), std::move(value));
    _keysVersion = 0;
    _nextSet = _entries.size();
    if (!_index.empty()) {
        _index.emplace(_entries.back().first, _entries.size() - 1);
    } else if (_entries.size() > INDEXED_FROM) {
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            _index.emplace(_entries[i].first, i);
        }
    }
}

bool MDDataRow::ContainsKey(std::string_view column) const { return Find(column) != NONE; }

bool MDDataRow::Remove(std::string_view column) {
    const std::size_t position = Find(column);
    if (position == NONE) {
        return false;
    }
    _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(position));
    _keysVersion = 0;
    if (!_index.empty()) {
        _index.erase(_index.find(column));
        for (auto& [name, index] : _index) {
            if (index > position) {
                --index;
            }
        }
    }
    return true;
}

std::vector<std::string> MDDataRow::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(_entries.size());
    for (const Entry& entry : _entries) {
        keys.push_back(entry.first);
    }
    return keys;
}

void MDDataRow::Clear() {
    _entries.clear();
    _index.clear();
    _keysVersion = 0;
}

std::uint64_t MDDataRow::KeysVersion() const {
    // Rows of several threads' connections draw from one count.
    static std::atomic<std::uint64_t> given{0};
    if (_keysVersion == 0) {
        _keysVersion = given.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return _keysVersion;
}

} // namespace Corvane::Tabula::Data
