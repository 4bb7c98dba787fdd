#include "scan/plan/calibration_plan.h"

#include "scan/calibration/lookup_axes.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "directives/directive_line.h"
#include "directives/symbol_table.h"
#include "scan/model/hex_text.h"
#include "scan/model/plural.h"

namespace ostrak::scan {

namespace {

std::string item_line(const CalibrationItem& item) {
  switch (item.kind) {
    case CalibrationKind::FUNCTION:
      return function_line(item.address, std::get<FunctionParams>(item.params));
    case CalibrationKind::TABLE:
      return table_line(item.address, std::get<TableParams>(item.params));
    case CalibrationKind::WORD:
      return region_line(CMD_WORD, item.address);
    case CalibrationKind::BYTE:
      break;
  }
  return region_line(CMD_BYTE, item.address);
}

CommandKind command_kind(CalibrationKind kind) {
  switch (kind) {
    case CalibrationKind::FUNCTION:
      return CMD_FUNCTION;
    case CalibrationKind::TABLE:
      return CMD_TABLE;
    case CalibrationKind::WORD:
      return CMD_WORD;
    case CalibrationKind::BYTE:
      break;
  }
  return CMD_BYTE;
}

// The three shape fields of a `table` or `function` line: columns, rows and
// entry size, or rows and the sizes of x and y.
std::string_view shape_of(const std::string& line) {
  constexpr std::size_t WIDTH = 3 * (PARAM_WIDTH + 1) - 1;
  return line.size() >= ARGUMENT_COLUMN + WIDTH
             ? std::string_view(line).substr(ARGUMENT_COLUMN, WIDTH)
             : std::string_view();
}

bool same_shape(const definition::Region& region, const CalibrationItem& item) {
  if (region.kind != command_kind(item.kind)) return false;
  if (item.kind == CalibrationKind::BYTE || item.kind == CalibrationKind::WORD) return true;
  return shape_of(region.line) == shape_of(item_line(item));
}

bool is_lookup(const CalibrationItem& item) {
  return item.kind == CalibrationKind::FUNCTION || item.kind == CalibrationKind::TABLE;
}

// The registers the lookup routines take their arguments in: no input's home.
constexpr std::uint32_t SCRATCH_END = 0x40;

// The RAM words the lookups read and write, named where the listing shows
// them (below every other name, and never over a register's own name): a
// function's result put away "Out_8A6C0", an input "In_00B4".
void add_input_names(const Calibration& calibration, std::vector<PlannedLabel>& labels) {
  std::vector<std::pair<std::uint32_t, std::string>> names;
  auto add = [&](std::uint32_t address, std::string name) {
    for (const PredefinedSymbol& symbol : predefined_symbols) {
      if (symbol.address == address) return;
    }
    names.emplace_back(address, std::move(name));
  };
  // A word that takes the results of several functions is a scratch word.
  std::map<std::uint32_t, std::uint32_t> output_of;
  for (const FunctionInputs& inputs : calibration.function_inputs) {
    if (!inputs.has_output) continue;
    auto [at, added] = output_of.try_emplace(inputs.output, inputs.function);
    if (!added && at->second != inputs.function) at->second = 0;
  }
  for (const auto& [address, function] : output_of) {
    if (function == 0) continue;
    std::string name = "Out_";
    append_hex(name, function, 5);
    add(address, std::move(name));
  }
  auto add_input = [&](const LookupInput& input) {
    if (input.kind != InputKind::RAM || input.address < SCRATCH_END ||
        output_of.count(input.address) != 0)
      return;
    std::string name = "In_";
    append_hex(name, input.address, input.address > 0xFFFF ? 5 : 4);
    add(input.address, std::move(name));
  };
  for (const FunctionInputs& inputs : calibration.function_inputs) add_input(inputs.input);
  for (const TableInputs& inputs : calibration.table_inputs) {
    add_input(inputs.rows);
    add_input(inputs.columns);
  }
  // One name an address: the first given.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0 && names[k].first == names[k - 1].first) continue;
    PlannedLabel label{names[k].first, std::move(names[k].second)};
    label.priority = Priority::LOWEST;
    label.rank = rank++;
    label.what = "RAM input and output names";
    labels.push_back(std::move(label));
  }
}

}  // namespace

std::vector<definition::Region> merge_calibration_regions(const Calibration& calibration,
                                                          const definition::Import* import,
                                                          CalibrationCounts& counts) {
  std::vector<definition::Region> regions;
  if (import != nullptr) regions = import->regions;
  const std::vector<definition::Region> given = regions;
  counts.found = calibration.items.size();
  counts.fates.clear();
  for (const CalibrationItem& item : calibration.items) {
    const std::uint32_t end = item.address + item.size - 1;
    const auto after =
        std::upper_bound(given.begin(), given.end(), end,
                         [](std::uint32_t a, const definition::Region& r) { return a < r.start; });
    const definition::Region* touched = nullptr;
    if (after != given.begin() && (after - 1)->end >= item.address) touched = &*(after - 1);
    if (touched != nullptr) {
      const bool agrees = touched->start == item.address && same_shape(*touched, item);
      counts.fates.push_back(agrees ? FindFate::AGREES : FindFate::LEFT);
      if (agrees) ++counts.agreeing;
      continue;
    }
    counts.fates.push_back(FindFate::WRITTEN);
    regions.push_back({item.address, end, command_kind(item.kind), item_line(item)});
    ++counts.added;
  }
  std::sort(
      regions.begin(), regions.end(),
      [](const definition::Region& a, const definition::Region& b) { return a.start < b.start; });
  return regions;
}

void add_calibration_names(const Calibration& calibration, const std::vector<FindFate>& fates,
                           const LineStarts& starts, const std::vector<PlannedLabel>& named,
                           std::vector<PlannedLabel>& labels,
                           std::vector<PlannedComment>& comments) {
  // Only the items written as the scan's own regions get names.
  std::vector<const CalibrationItem*> written;
  for (std::size_t k = 0; k < calibration.items.size(); ++k) {
    if (k >= fates.size() || fates[k] == FindFate::WRITTEN)
      written.push_back(&calibration.items[k]);
  }
  // The first reader of each item is named by the least of the names at its
  // address: only those addresses are looked for among all the names.
  std::vector<std::uint32_t> wanted;
  for (const CalibrationItem* item : written) {
    if (!item->readers.empty()) wanted.push_back(item->readers.front());
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // Indices, not pointers: `named` may be the vector the labels go to.
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> least(wanted.size(), NONE);
  for (std::size_t k = 0; k < named.size(); ++k) {
    const auto at = std::lower_bound(wanted.begin(), wanted.end(), named[k].address);
    if (at == wanted.end() || *at != named[k].address) continue;
    std::size_t& name = least[static_cast<std::size_t>(at - wanted.begin())];
    if (name == NONE || named[k].name < named[name].name) name = k;
  }
  const auto label_at = [&](std::uint32_t address) -> std::string {
    const auto at = std::lower_bound(wanted.begin(), wanted.end(), address);
    const std::size_t name = least[static_cast<std::size_t>(at - wanted.begin())];
    if (name != NONE) return named[name].name;
    std::string text;
    append_hex(text, address, 5);
    return text;
  };
  std::vector<std::uint32_t> trailing;
  for (const PlannedComment& comment : comments) {
    if (comment.place == CommentPlace::TRAILING) trailing.push_back(comment.address);
  }
  std::sort(trailing.begin(), trailing.end());

  // A definition's name at an item stands alone: the item gets no second
  // label. Where it is the very name the scan gives the item (a definition
  // the scan wrote), it is the scan's own and keeps the scan's priority, so
  // that importing a written definition gives back the same labels.
  std::vector<std::pair<std::uint32_t, std::size_t>> given;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (labels[k].what.starts_with("definition")) given.emplace_back(labels[k].address, k);
  }
  std::sort(given.begin(), given.end());
  labels.reserve(labels.size() + written.size());
  comments.reserve(comments.size() + written.size() + calibration.reads.size());
  std::uint32_t rank = 0;
  for (const CalibrationItem* item : written) {
    const bool lookup = is_lookup(*item);
    const auto named_at = std::lower_bound(given.begin(), given.end(),
                                           std::pair<std::uint32_t, std::size_t>{item->address, 0});
    PlannedLabel* label = nullptr;
    if (named_at == given.end() || named_at->first != item->address) {
      label = &labels.emplace_back(PlannedLabel{item->address, item->label});
    } else if (labels[named_at->second].name == item->label) {
      label = &labels[named_at->second];
    }
    if (label != nullptr) {
      label->priority = lookup ? Priority::SHARED : Priority::LOW;
      label->rank = rank;
      label->what = lookup ? "calibration function and table names" : "calibration constant names";
    }
    if (!item->readers.empty() || item->erased) {
      std::string text;
      if (!item->readers.empty()) {
        text = "read by " + label_at(item->readers.front());
        if (item->readers.size() > 1)
          text += " and " + count_of(item->readers.size() - 1, "more", "more");
      }
      // So that nobody takes 255 for a setting.
      if (item->erased) text += text.empty() ? ERASED_NOTE : std::string("; ") + ERASED_NOTE;
      PlannedComment comment{item->address, CommentPlace::LINE, std::move(text)};
      comment.priority = lookup ? Priority::SHARED : Priority::LOW;
      comment.rank = rank;
      comment.what = "calibration item comments";
      comments.push_back(std::move(comment));
    }
    if (std::string inputs = inputs_text(calibration, *item); !inputs.empty()) {
      PlannedComment comment{item->address, CommentPlace::LINE, std::move(inputs)};
      comment.priority = lookup ? Priority::SHARED : Priority::LOW;
      comment.rank = rank;
      comment.what = "calibration input comments";
      comments.push_back(std::move(comment));
    }
    ++rank;
  }
  // The definition's own names take their turns as they would without the
  // scan's names among them.
  for (const Priority kind : {Priority::SHARED, Priority::HIGHEST}) {
    std::vector<PlannedLabel*> own;
    for (const auto& [address, k] : given) {
      if (labels[k].what.starts_with("definition") && labels[k].priority == kind)
        own.push_back(&labels[k]);
    }
    std::sort(own.begin(), own.end(),
              [](const PlannedLabel* a, const PlannedLabel* b) { return a->rank < b->rank; });
    std::uint32_t turn = 0;
    for (PlannedLabel* label : own) label->rank = turn++;
  }
  add_input_names(calibration, labels);
  // Inline comments where the listing starts a line and has none of its own.
  for (const CalibrationRead& read : calibration.reads) {
    const auto item =
        std::lower_bound(written.begin(), written.end(), read.item,
                         [](const CalibrationItem* i, std::uint32_t a) { return i->address < a; });
    if (item == written.end() || (*item)->address != read.item || !starts(read.instruction))
      continue;
    if (std::binary_search(trailing.begin(), trailing.end(), read.instruction)) continue;
    std::string text;
    text.reserve((*item)->label.size() + 8);
    text += (*item)->label;
    text += " (";
    append_hex(text, read.item, 5);
    text.push_back(')');
    PlannedComment comment{read.instruction, CommentPlace::TRAILING, std::move(text)};
    comment.priority = Priority::LOWEST;
    comment.rank = rank++;
    comment.what = "calibration read comments";
    comments.push_back(std::move(comment));
  }
}

}  // namespace ostrak::scan
