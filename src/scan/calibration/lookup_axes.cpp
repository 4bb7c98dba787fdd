#include "scan/calibration/lookup_axes.h"

#include <algorithm>

namespace ostrak::scan {

namespace {

// The one input the calls name, ignoring those that name none; none where
// two calls differ.
void agree(LookupInput& agreed, bool& differ, const LookupInput& input) {
  if (input.kind == InputKind::NONE || differ) return;
  if (agreed.kind == InputKind::NONE) {
    agreed = input;
  } else if (!(agreed == input)) {
    differ = true;
    agreed = {};
  }
}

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
  if (rows_differ || columns_differ) out.differing.assign(first, last);
  return out;
}

FunctionFeed function_feed(const Calibration& calibration, std::uint32_t function) {
  FunctionFeed out;
  const auto [first, last] = calls_of(calibration.function_inputs, function,
                                      [](const FunctionInputs& f) { return f.function; });
  for (auto it = first; it != last; ++it) {
    agree(out.input, out.inputs_differ, it->input);
    if (!out.has_output && it->has_output) {
      out.has_output = true;
      out.output = it->output;
    }
  }
  std::uint32_t last_table = 0;
  for (const TableInputs& inputs : calibration.table_inputs) {
    if (inputs.table == last_table) continue;
    const TableAxes axes = table_axes(calibration, inputs.table);
    last_table = inputs.table;
    const LookupInput scaled{InputKind::FUNCTION, function};
    if (axes.rows == scaled) out.rows_of.push_back(inputs.table);
    if (axes.columns == scaled) out.columns_of.push_back(inputs.table);
  }
  return out;
}

}  // namespace ostrak::scan
