/*
 * Hands out shared rows by position, with null for a position out of range, and builds new rows by
 * matching values to columns in order.
 */
#include "storage/MDDataTable.h"

#include "storage/Errors.h"

namespace Corvane::Tabula::Data {

MDDataRowPtr MDDataTable::Item(long long row) const {
    if (row < 0 || static_cast<unsigned long long>(row) >= _rows.size()) {
        return nullptr;
    }
    return _rows[static_cast<std::size_t>(row)];
}

void MDDataTable::AddRow(const std::vector<DbValue>& values) { AddRow(std::vector<DbValue>(values)); }

void MDDataTable::AddRow(std::vector<DbValue>&& values) {
    // Checked before a row is built, so a mismatch leaves the table unchanged.
    if (values.size() != _columns.size()) {
        throw IndexOutOfRangeError("The number of values in the row must match the number of column");
    }
    auto row = std::make_shared<MDDataRow>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // If two columns share a name, the later value replaces the earlier.
        row->Set(_columns[i], std::move(values[i]));
    }
    _rows.push_back(std::move(row));
}

} // namespace Corvane::Tabula::Data
