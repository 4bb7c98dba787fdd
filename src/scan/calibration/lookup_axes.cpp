/*
 * Reduces the lookup calls recorded in a Calibration to one input for each side of a table and one
 * feed for a function, then words the result as a line of text or counts what is known. Records
 * are found by binary search, so table_inputs must be sorted by table, function_inputs and scalers
 * by function, and items by address. axis_scalers turns the table sides that name a function into
 * records ordered as function_feed needs calibration.scalers to be. Nothing is cached: each answer
 * is worked out afresh from the Calibration.
 */
#include "scan/calibration/lookup_axes.h"

#include <algorithm>

#include "scan/model/hex_text.h"

namespace ostrak::scan {

namespace {

// The one input the calls name, ignoring those that name none; none where
// two calls differ.
void agree(LookupInput& agreed, bool& differ, const LookupInput& input) {
  // A difference is final. Since agreed is cleared when two calls differ, without this flag a
  // third call would be taken as the first and its input reported as agreed.
  if (input.kind == InputKind::NONE || differ) return;
  if (agreed.kind == InputKind::NONE) {
    agreed = input;
  } else if (!(agreed == input)) {
    differ = true;
    agreed = {};
  }
}

// Finds the run of records for one item with two binary searches: the first skips smaller keys,
// the second starts there and ends at the first other key. The result is an empty range when the
// item has no records, and its iterators point into `all`, which must outlive them unchanged.
template <class T, class Key>
std::pair<typename std::vector<T>::const_iterator, typename std::vector<T>::const_iterator>
calls_of(const std::vector<T>& all, std::uint32_t item, Key key) {
  auto first =
      std::partition_point(all.begin(), all.end(), [&](const T& t) { return key(t) < item; });
  auto last = std::partition_point(first, all.end(), [&](const T& t) { return key(t) == item; });
  return {first, last};
}

}  // namespace

TableAxes table_axes(const Calibration& calibration, std::uint32_t table) {
  TableAxes out;
  const auto [first, last] =
      calls_of(calibration.table_inputs, table, [](const TableInputs& t) { return t.table; });
  bool rows_differ = false;
  bool columns_differ = false;
  for (auto it = first; it != last; ++it) {
    agree(out.rows, rows_differ, it->rows);
    agree(out.columns, columns_differ, it->columns);
  }
  // One differing side is enough to keep all the table's calls, including those that name no
  // input. A side that does agree still keeps its value in out.
  if (rows_differ || columns_differ) out.differing.assign(first, last);
  return out;
}

FunctionFeed function_feed(const Calibration& calibration, std::uint32_t function) {
  FunctionFeed out;
  const auto [first, last] = calls_of(calibration.function_inputs, function,
                                      [](const FunctionInputs& f) { return f.function; });
  for (auto it = first; it != last; ++it) {
    agree(out.input, out.inputs_differ, it->input);
    // Outputs are not compared as inputs are: the first call with an output decides.
    if (!out.has_output && it->has_output) {
      out.has_output = true;
      out.output = it->output;
    }
  }
  const auto [from, to] =
      calls_of(calibration.scalers, function, [](const AxisScaler& s) { return s.function; });
  // A table scaled by this function on both sides has two records and lands in both lists. Each
  // list ascends because the scalers of one function are ordered by table.
  for (auto it = from; it != to; ++it)
    (it->rows ? out.rows_of : out.columns_of).push_back(it->table);
  return out;
}

// Works from table_inputs alone, without reading calibration.scalers. A side on which calls differ
// has no agreed input, so it yields no scaler.
std::vector<AxisScaler> axis_scalers(const Calibration& calibration) {
  std::vector<AxisScaler> out;
  std::uint32_t last_table = 0;
  for (const TableInputs& inputs : calibration.table_inputs) {
    // Records of one table are adjacent, so comparing with the last table handles each once. The
    // starting value 0 means a table at address 0 is passed over.
    if (inputs.table == last_table) continue;
    last_table = inputs.table;
    const TableAxes axes = table_axes(calibration, inputs.table);
    if (axes.rows.kind == InputKind::FUNCTION)
      out.push_back({axes.rows.address, inputs.table, true});
    if (axes.columns.kind == InputKind::FUNCTION)
      out.push_back({axes.columns.address, inputs.table, false});
  }
  // Function comes first for the binary search in function_feed, table second for its ascending
  // lists. The rows and columns records of one pair may come in either order, as they go to
  // separate lists there.
  std::sort(out.begin(), out.end(), [](const AxisScaler& a, const AxisScaler& b) {
    return std::pair{a.function, a.table} < std::pair{b.function, b.table};
  });
  return out;
}

namespace {

constexpr std::size_t TABLES_NAMED = 2;  // tables a function's line names before "and N more"
constexpr std::size_t CALLS_NAMED = 3;   // calls a table's line names where they differ

// The pointer refers into calibration.items and is good only while that vector is unchanged; null
// when no item starts exactly at the address.
const CalibrationItem* item_at(const Calibration& calibration, std::uint32_t address) {
  const auto at = std::lower_bound(
      calibration.items.begin(), calibration.items.end(), address,
      [](const CalibrationItem& item, std::uint32_t a) { return item.address < a; });
  return at != calibration.items.end() && at->address == address ? &*at : nullptr;
}

std::string ram_text(std::uint32_t address) {
  std::string text = "[";
  // 0xBE gives [00BE]; an address past 0xFFFF needs the fifth digit.
  append_hex(text, address, address > 0xFFFF ? 5 : 4);
  text += "]";
  return text;
}

// An input by name; a function's own input after "of".
std::string input_text(const Calibration& calibration, const LookupInput& input, bool deep) {
  switch (input.kind) {
    case InputKind::RAM:
      return ram_text(input.address);
    case InputKind::FUNCTION:
    case InputKind::CONSTANT: {
      const CalibrationItem* item = item_at(calibration, input.address);
      std::string text = item != nullptr ? item->label : std::string{};
      if (text.empty()) append_hex(text, input.address, 5);
      if (deep && input.kind == InputKind::FUNCTION) {
        const LookupInput fed = function_feed(calibration, input.address).input;
        // The nested call passes deep as false, so the text goes one function deep at most. A
        // function fed by another function is named without its input.
        if (fed.kind != InputKind::NONE && fed.kind != InputKind::FUNCTION)
          text += " of " + input_text(calibration, fed, false);
      }
      return text;
    }
    default:
      return "?";
  }
}

std::string sides_text(const Calibration& calibration, const LookupInput& rows,
                       const LookupInput& columns) {
  std::string text;
  if (rows.kind != InputKind::NONE) text = "rows: " + input_text(calibration, rows, true);
  if (columns.kind != InputKind::NONE) {
    if (!text.empty()) text += "; ";
    text += "columns: " + input_text(calibration, columns, true);
  }
  return text;
}

std::string tables_text(const Calibration& calibration, const char* side,
                        const std::vector<std::uint32_t>& tables) {
  if (tables.empty()) return {};
  std::string text = std::string(", ") + side + " of ";
  for (std::size_t k = 0; k < tables.size() && k < TABLES_NAMED; ++k) {
    if (k > 0) text += ", ";
    // The FUNCTION kind is used here only to get the item's label or, failing that, its address;
    // with deep false no feed is looked up for the table.
    text += input_text(calibration, {InputKind::FUNCTION, tables[k]}, false);
  }
  if (tables.size() > TABLES_NAMED)
    text += " and " + std::to_string(tables.size() - TABLES_NAMED) + " more";
  return text;
}

}  // namespace

std::string inputs_text(const Calibration& calibration, const CalibrationItem& item) {
  if (item.kind == CalibrationKind::TABLE) {
    const TableAxes axes = table_axes(calibration, item.address);
    if (axes.differing.empty()) {
      std::string text = sides_text(calibration, axes.rows, axes.columns);
      const auto [first, last] = calls_of(calibration.table_inputs, item.address,
                                          [](const TableInputs& t) { return t.table; });
      // True when no call with a nonzero site names an input, so whatever text there is came from
      // records with site 0. It also holds for a table with no records, hence the check for empty
      // text below.
      const bool beside = std::all_of(first, last, [](const TableInputs& t) {
        return t.site == 0 || (t.rows.kind == InputKind::NONE && t.columns.kind == InputKind::NONE);
      });
      if (!text.empty() && beside) text += " (as the tables beside it)";
      return text;
    }
    std::string text = "calls differ:";
    for (std::size_t k = 0; k < axes.differing.size() && k < CALLS_NAMED; ++k) {
      const TableInputs& call = axes.differing[k];
      text += k == 0 ? " at " : " / at ";
      append_hex(text, call.site, 5);
      const std::string sides = sides_text(calibration, call.rows, call.columns);
      text += " " + (sides.empty() ? std::string("?") : sides);
    }
    // With five calls, three are written out and the line ends in "and 2 more".
    if (axes.differing.size() > CALLS_NAMED)
      text += " and " + std::to_string(axes.differing.size() - CALLS_NAMED) + " more";
    return text;
  }
  if (item.kind != CalibrationKind::FUNCTION) return {};
  const FunctionFeed feed = function_feed(calibration, item.address);
  std::string text;
  if (feed.input.kind != InputKind::NONE)
    text = "input " + input_text(calibration, feed.input, false);
  if (feed.has_output)
    text += (text.empty() ? "output to " : "; output to ") + ram_text(feed.output);
  const std::string scaled = tables_text(calibration, "rows", feed.rows_of) +
                             tables_text(calibration, "columns", feed.columns_of);
  // Each part from tables_text opens with ", " to follow an input or output. With neither before
  // it, the first two characters are dropped: ", rows of A, columns of B" becomes "rows of A,
  // columns of B".
  if (!scaled.empty()) text += text.empty() ? scaled.substr(2) : scaled;
  return text;
}

InputCounts input_counts(const Calibration& calibration) {
  InputCounts counts;
  for (const CalibrationItem& item : calibration.items) {
    if (item.kind == CalibrationKind::TABLE) {
      // A side on which calls differ counts as unknown, so a table with agreed rows and differing
      // columns is counted under one.
      const TableAxes axes = table_axes(calibration, item.address);
      const int known =
          (axes.rows.kind != InputKind::NONE) + (axes.columns.kind != InputKind::NONE);
      (known == 2 ? counts.both : known == 1 ? counts.one : counts.none)++;
    } else if (item.kind == CalibrationKind::FUNCTION) {
      ++counts.functions;
      if (function_feed(calibration, item.address).input.kind != InputKind::NONE)
        ++counts.functions_with_input;
    }
  }
  return counts;
}

}  // namespace ostrak::scan
