#include "scan/port/item_shape.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ostrak::scan {

namespace {

// The most rows a function may have: past them a column is no function.
constexpr std::uint32_t MAX_FUNCTION_ROWS = 256;

// How a function's x column reads: its width, the bytes from one row to
// the next and its sign.
struct Column {
  std::uint32_t bytes = 1;
  std::uint32_t step = 1;
  bool is_signed = false;
  std::uint32_t top() const { return bytes == 1 ? 0xFFu : 0xFFFFu; }
  // Signed values compare as unsigned once their sign bit is flipped: the
  // bottom is then 0 and the top the type's top.
  std::uint32_t ordered(const DisasmMemory& memory, std::uint32_t at, std::uint32_t row) const {
    const std::uint8_t* value = memory.at(at + row * step);
    const std::uint32_t raw = bytes == 1 ? value[0] : little_endian_word(value);
    return raw ^ (is_signed ? top() / 2 + 1 : 0);
  }
};

Column column_of(const definition::Item& item) {
  const definition::DataBlock& x = item.data;
  Column column;
  column.bytes = x.element_bits == 16 ? 2 : 1;
  column.step = x.major_stride_bits != 0 ? static_cast<std::uint32_t>(std::max<std::int64_t>(
                                               1, std::llabs(x.major_stride_bits) / 8))
                                         : column.bytes;
  column.is_signed = x.is_signed;
  return column;
}

// The rows of the function at the address: its x column falls from the
// type's top to its bottom, and rows that stay at the bottom pad it. Nothing
// when the bytes are no such column within the bank's loaded bytes.
std::optional<std::uint32_t> function_extent(const Column& column, const PortSide& side,
                                             std::uint32_t at) {
  const auto loaded = [&](std::uint32_t row) {
    const std::uint32_t first = at + row * column.step;
    const std::uint32_t last = first + column.bytes - 1;
    return std::any_of(side.loaded->begin(), side.loaded->end(), [&](const LoadedRange& range) {
      return first >= range.first && last <= range.last;
    });
  };
  if (!loaded(0) || column.ordered(*side.memory, at, 0) != column.top()) return std::nullopt;
  std::uint32_t previous = column.top();
  for (std::uint32_t row = 1; row < MAX_FUNCTION_ROWS && loaded(row); ++row) {
    const std::uint32_t x = column.ordered(*side.memory, at, row);
    if (x > previous) return std::nullopt;
    if (x == 0) {
      std::uint32_t rows = row + 1;
      while (rows < MAX_FUNCTION_ROWS && loaded(rows) &&
             column.ordered(*side.memory, at, rows) == 0)
        ++rows;
      return rows;
    }
    previous = x;
  }
  return std::nullopt;
}

// The function's rows from its top to its bottom (and the rows that pad it)
// are as many in the target as in the source; where the source's bytes at
// the item form no such column over the definition's rows (a definition that
// takes fewer rows, or words for bytes), the target's x column must not rise
// over the definition's rows where the source's does not.
bool function_holds(const definition::Item& item, const PortSide& source, ItemPlace from,
                    const PortSide& target, ItemPlace to) {
  if (item.data.element_bits != 8 && item.data.element_bits != 16) return true;
  const Column column = column_of(item);
  // Rows further apart than the item is long say nothing of its bytes.
  if (column.step > from.size) return true;
  const std::int64_t rows = std::int64_t{item.data.rows} * item.data.cols;
  const auto extent = function_extent(column, source, from.address);
  if (extent && *extent >= rows) return function_extent(column, target, to.address) == extent;
  // Only the rows whose x lies in the item (both places are that long).
  const std::int64_t within =
      from.size < column.bytes ? 0 : (from.size - column.bytes) / column.step + 1;
  const auto falls = [&](const PortSide& side, std::uint32_t at) {
    for (std::int64_t row = 1; row < std::min(rows, within); ++row) {
      const auto r = static_cast<std::uint32_t>(row);
      if (column.ordered(*side.memory, at, r) > column.ordered(*side.memory, at, r - 1))
        return false;
    }
    return true;
  };
  return !falls(source, from.address) || falls(target, to.address);
}

// Offsets inside the place that hold code, call arguments, tables of code
// addresses or the start of a constant the code reads directly.
std::vector<std::uint32_t> taken_offsets(const PortSide& side, ItemPlace place) {
  std::vector<std::uint32_t> taken;
  const TraceResult& trace = *side.trace;
  for (std::uint32_t k = 0; k < place.size; ++k) {
    if (trace.is_code(place.address + k)) taken.push_back(k);
  }
  const std::uint32_t end = place.address + place.size;
  const auto inside = [&](std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t at = std::max(first, place.address); at < first + count && at < end; ++at)
      taken.push_back(at - place.address);
  };
  // Call arguments follow their calls, tables of code addresses and items
  // each other: the first that may reach the place is a few before it.
  auto site = std::lower_bound(
      trace.arguments.begin(), trace.arguments.end(), place.address,
      [](const InlineArguments& s, std::uint32_t address) { return s.call < address; });
  site -= std::min<std::ptrdiff_t>(site - trace.arguments.begin(), 1);
  for (; site != trace.arguments.end() && site->first < end; ++site)
    inside(site->first, site->count);
  auto table = std::lower_bound(
      trace.tables.begin(), trace.tables.end(), place.address,
      [](const PointerTable& t, std::uint32_t address) { return t.start < address; });
  table -= std::min<std::ptrdiff_t>(table - trace.tables.begin(), 1);
  for (; table != trace.tables.end() && table->start < end; ++table)
    inside(table->start, 2 * table->count);
  const auto& items = side.calibration->calibration.items;
  auto item = std::upper_bound(
      items.begin(), items.end(), place.address,
      [](std::uint32_t address, const CalibrationItem& i) { return address < i.address; });
  for (; item != items.end() && item->address < end; ++item) {
    const bool constant =
        item->kind == CalibrationKind::BYTE || item->kind == CalibrationKind::WORD;
    if (constant && !item->readers.empty()) taken.push_back(item->address - place.address);
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  return taken;
}

}  // namespace

bool shape_holds(const definition::Item& item, const PortSide& source, ItemPlace from,
                 const PortSide& target, ItemPlace to) {
  const std::vector<std::uint32_t> was = taken_offsets(source, from);
  const std::vector<std::uint32_t> is = taken_offsets(target, to);
  if (!std::includes(was.begin(), was.end(), is.begin(), is.end())) return false;
  if (item.kind == definition::ItemKind::FUNCTION)
    return function_holds(item, source, from, target, to);
  return true;
}

}  // namespace ostrak::scan
