#include "storage/MDDataRow.h"

namespace Corvane::Tabula::Data {

namespace {
const DbValue ABSENT;
}

const DbValue& MDDataRow::Item(std::string_view column) const {
    const auto found = _index.find(column);
    return found == _index.end() ? ABSENT : _entries[found->second].second;
}

void MDDataRow::Set(std::string_view column, DbValue value) {
    const auto found = _index.find(column);
    if (found != _index.end()) {
        _entries[found->second].second = std::move(value);
        return;
    }
    _index.emplace(std::string(column), _entries.size());
    _entries.emplace_back(std::string(column), std::move(value));
}

bool MDDataRow::ContainsKey(std::string_view column) const {
    return _index.find(column) != _index.end();
}

bool MDDataRow::Remove(std::string_view column) {
    const auto found = _index.find(column);
    if (found == _index.end()) {
        return false;
    }
    const std::size_t position = found->second;
    _index.erase(found);
    _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [name, index] : _index) {
        if (index > position) {
            --index;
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
}

} // namespace Corvane::Tabula::Data
