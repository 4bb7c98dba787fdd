#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrak::definition {

enum class ItemKind { TABLE, FUNCTION, CONSTANT, FLAG };
inline constexpr std::size_t ITEM_KIND_COUNT = 4;

// One block of data an item describes: where it lies in the image file, its
// element size, counts, byte order, sign and strides, and its scaling.
struct DataBlock {
  bool has_address = false;
  std::int64_t offset = 0;  // in the image file, the base offset applied
  int element_bits = 8;
  int rows = 1;
  int cols = 1;
  bool is_signed = false;
  bool lsb_first = false;
  std::int64_t major_stride_bits = 0;  // 0: rows follow each other
  std::int64_t minor_stride_bits = 0;  // 0: elements follow each other
  std::string equation;                // as written; empty means X
  std::string units;                   // as written
};

// One table, function, constant or flag of a definition file, in file order.
struct Item {
  ItemKind kind = ItemKind::CONSTANT;
  std::string title;                    // as written
  std::string description;              // as written, line breaks kept
  std::vector<std::string> categories;  // names, in the order the item lists them
  DataBlock data;                       // a table's z values, a function's x, a constant, a flag
  DataBlock y;                          // a function's y
  std::uint32_t mask = 0;
  // Set when a count is one no image holds (negative, or more values than
  // the address space): which, in words. Such an item is not placed.
  std::string bad_counts;
  // A table's column (x) and row (y) axes that show the values of a function
  // instead of numbering the columns and rows: the function's index among the
  // items written with it. Links found by the scan go here.
  std::optional<std::size_t> x_axis_function;
  std::optional<std::size_t> y_axis_function;
};

}  // namespace ostrak::definition
