#include "scan/calibration/table_arrays.h"

#include "scan/calibration/function_runs.h"

#include <algorithm>

namespace ostrak::scan {

namespace {

// The bytes of a row of the table, or 0 when it is no table.
std::uint32_t row_bytes(const CalibrationItem& item) {
  if (item.kind != CalibrationKind::TABLE) return 0;
  const auto& shape = std::get<TableParams>(item.params);
  return static_cast<std::uint32_t>(shape.cols * shape.entry_bytes);
}

// The distance from `first` to `second` when both are tables of one shape in
// one bank, else 0.
std::uint32_t same_shape_distance(const CalibrationItem& first, const CalibrationItem& second) {
  const std::uint32_t row = row_bytes(first);
  if (row == 0 || row_bytes(second) != row || bank_of(first.address) != bank_of(second.address))
    return 0;
  const auto& a = std::get<TableParams>(first.params);
  const auto& b = std::get<TableParams>(second.params);
  if (a.cols != b.cols || a.entry_bytes != b.entry_bytes) return 0;
  return second.address - first.address;
}

}  // namespace

std::size_t add_table_arrays(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items,
                             const std::vector<std::uint32_t>& constants) {
  std::vector<CalibrationItem> added;
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    CalibrationItem& table = items[k];
    const std::uint32_t distance = same_shape_distance(table, items[k + 1]);
    const std::uint32_t row = row_bytes(table);
    if (distance == 0 || distance % row != 0 || !bytes.data_at(table.address, distance)) continue;
    std::uint32_t stride = 0;
    for (const std::uint32_t near :
         {k > 0 ? same_shape_distance(items[k - 1], table) : 0u,
          k + 2 < items.size() ? same_shape_distance(items[k + 1], items[k + 2]) : 0u}) {
      if (near >= 2 * row && near % row == 0 && distance > near && distance % near == 0) {
        stride = near;
        break;
      }
    }
    if (stride == 0) continue;
    auto& shape = std::get<TableParams>(table.params);
    shape.rows = static_cast<std::int32_t>(stride / row);
    table.size = stride;
    for (std::uint32_t at = table.address + stride; at < table.address + distance; at += stride) {
      CalibrationItem more;
      more.kind = CalibrationKind::TABLE;
      more.address = at;
      more.size = stride;
      more.params = shape;
      more.is_signed = table.is_signed;
      added.push_back(std::move(more));
    }
  }
  std::size_t count = added.size();
  merge_by_address(items, added);
  added.clear();

  // The last table of an array (the table before it of its shape and size,
  // right against it, two rows or more) before free data up to the next
  // item: where that data is a whole number of such tables and the code
  // reads no constant in it, they are more of the array.
  for (std::size_t k = 1; k + 1 < items.size(); ++k) {
    const CalibrationItem& table = items[k];
    const CalibrationItem& before = items[k - 1];
    if (same_shape_distance(before, table) != before.size || before.size != table.size ||
        table.size < 2 * row_bytes(table))
      continue;
    const std::uint32_t end = table.address + table.size;
    const std::uint32_t next = items[k + 1].address;
    if (next <= end || (next - end) % table.size != 0 || !bytes.data_at(end, next - end)) continue;
    const auto constant = std::lower_bound(constants.begin(), constants.end(), end);
    if (constant != constants.end() && *constant < next) continue;
    for (std::uint32_t at = end; at < next; at += table.size) {
      CalibrationItem more;
      more.kind = CalibrationKind::TABLE;
      more.address = at;
      more.size = table.size;
      more.params = table.params;
      more.is_signed = table.is_signed;
      added.push_back(std::move(more));
    }
  }
  count += added.size();
  merge_by_address(items, added);
  return count;
}

}  // namespace ostrak::scan
