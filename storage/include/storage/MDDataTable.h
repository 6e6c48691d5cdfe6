#pragma once

#include <string>
#include <vector>

#include "storage/DbValue.h"
#include "storage/MDDataRow.h"

namespace Corvane::Tabula::Data {

// A query result: the column names in result order and the rows in the order SQLite delivered them.
// Rows are independent objects; nothing ties a row back to its table.
class MDDataTable {
public:
    MDDataTable() = default;

    std::vector<std::string>& Columns() { return _columns; }
    const std::vector<std::string>& Columns() const { return _columns; }
    std::vector<MDDataRowPtr>& Rows() { return _rows; }
    const std::vector<MDDataRowPtr>& Rows() const { return _rows; }

    // The row at that position; null for any position outside the list (no error).
    MDDataRowPtr Item(long long row) const;

    // Appends a new row with row[Columns[i]] = values[i] in order (a repeated name keeps the later
    // value). Throws IndexOutOfRangeError "The number of values in the row must match the number of
    // column" when the widths differ, adding nothing.
    void AddRow(const std::vector<DbValue>& values);
    void AddRow(std::vector<DbValue>&& values);

private:
    std::vector<std::string> _columns;
    std::vector<MDDataRowPtr> _rows;
};

} // namespace Corvane::Tabula::Data
