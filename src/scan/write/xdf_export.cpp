/*
 * Turns the scan's calibration findings into the contents of a definition file, and words a
 * one-line summary of the result. Each find that is not left to the imported definitions becomes
 * an item with a file offset, a shape and an equation. Tables are then linked to the functions
 * that index them, items are filed under the tasks that read them, and checksum steps are added
 * unless the import brings its own. The later passes match items to their addresses and tasks by
 * position, so the lists that add fills must grow together.
 */
#include "scan/write/xdf_export.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <variant>

#include "scan/calibration/lookup_axes.h"
#include "scan/model/labels.h"
#include "scan/model/plural.h"
#include "scan/plan/names.h"
#include "scan/write/xdf_checksum.h"

namespace ostrak::scan {

namespace {

using definition::DataBlock;
using definition::Item;
using definition::ItemKind;

// The equation of a power-of-two scale as the import reads it back.
std::string scale_equation(int scale) {
  if (scale == 0) return "X";
  // Scale 3 gives "X/8" and scale -2 gives "X*4". The 1 is widened to 64 bits before the shift so
  // that a large exponent does not overflow an int.
  const std::string factor = std::to_string(std::uint64_t{1} << (scale > 0 ? scale : -scale));
  return (scale > 0 ? "X/" : "X*") + factor;
}

DataBlock block_at(std::uint32_t offset, int bytes, bool is_signed) {
  DataBlock block;
  block.has_address = true;
  block.offset = offset;
  block.element_bits = 8 * bytes;
  block.is_signed = is_signed;
  block.lsb_first = true;
  return block;
}

// A task's category: its routine's label after this.
constexpr const char* TASK_PREFIX = "Task ";
// Tasks that get a category of their own; the items of the others share one.
constexpr std::size_t TASK_CATEGORY_LIMIT = 40;
constexpr const char* OTHER_TASKS = "Other tasks";

// Kinds other than functions and tables, words among them, count as constants. file_under_tasks
// compares these strings with its own list, so a name changed here must change there too.
const char* category_of(CalibrationKind kind) {
  switch (kind) {
    case CalibrationKind::FUNCTION:
      return "Functions";
    case CalibrationKind::TABLE:
      return "Tables";
    default:
      return "Constants";
  }
}

// Good for a single run, since run moves the result out. It keeps a reference to the input, which
// must outlive it, and reads input.layout without a null check; the other pointers may be null.
class Exporter {
 public:
  explicit Exporter(const ExportInput& input) : input_(input) {}

  DefinitionExport run() {
    out_.file.title = input_.image_name;
    out_.file.description = "Written by ostrak-scan from " + input_.image_name +
                            ": the calibration its code reads. Scales and units the code does "
                            "not show are left as raw values (X).";
    out_.file.image_size = input_.layout->image_size;
    if (input_.import != nullptr) {
      // Only a pointer to the sources is kept, so the import must outlive the returned export.
      out_.file.imported = &input_.import->sources;
      out_.counts.imported = input_.import->items.size();
      for (const Item& item : input_.import->items)
        out_.counts.imported_kinds[static_cast<std::size_t>(item.kind)]++;
      for (const definition::SourceDocument& source : input_.import->sources) {
        if (source.has("XDFCHECKSUM")) out_.counts.imported_checksum = true;
      }
    }
    if (input_.calibration != nullptr) {
      const std::vector<CalibrationItem>& items = input_.calibration->items;
      for (std::size_t k = 0; k < items.size(); ++k) {
        // The fates run parallel to the calibration items. Without a list, or past its end, a find
        // is written.
        const bool left = input_.fates != nullptr && k < input_.fates->size() &&
                          (*input_.fates)[k] != FindFate::WRITTEN;
        if (left) {
          out_.counts.overlapped++;
          continue;
        }
        add(items[k]);
      }
      // Links are made only once every item is in place, because a table may use a function that
      // comes after it.
      link_axes();
    }
    file_under_tasks();
    if (out_.counts.imported_checksum) {
      out_.counts.no_checksum = "the definitions' own checksum items are kept";
    } else if (input_.checksum == nullptr) {
      out_.counts.no_checksum = "no checksum known";
    } else {
      ChecksumSteps steps = checksum_steps(*input_.checksum, *input_.layout);
      out_.file.checksum = std::move(steps.steps);
      out_.counts.no_checksum = std::move(steps.none);
    }
    return std::move(out_);
  }

 private:
  std::string name_of(std::uint32_t routine) const {
    if (input_.labels != nullptr) {
      const auto& labels = *input_.labels;
      // The binary search needs the labels sorted by address. A routine without a planned label
      // falls back to the generated one.
      const auto at = std::lower_bound(
          labels.begin(), labels.end(), routine,
          [](const PlannedLabel& label, std::uint32_t address) { return label.address < address; });
      if (at != labels.end() && at->address == routine) return at->name;
    }
    return subroutine_label(routine);
  }

  void add(const CalibrationItem& found) {
    // A find of size 0 is treated as one byte; otherwise the last address below would fall before
    // the first.
    const std::uint32_t size = std::max<std::uint32_t>(found.size, 1);
    const auto offset = definition::file_offset_of(*input_.layout, found.address);
    const auto last = definition::file_offset_of(*input_.layout, found.address + size - 1);
    // Both ends must map into the file at the same distance as in memory: 4 bytes at offset 0x100
    // must end at 0x103. A find that fails is counted and dropped before any of the parallel lists
    // grow.
    if (!offset || !last || *last != *offset + size - 1) {
      out_.counts.unplaced++;
      return;
    }
    Item item;
    item.title = found.label.empty() ? subroutine_label(found.address) : found.label;
    item.categories.emplace_back(category_of(found.kind));
    std::string readers;
    // A set, because several readers may belong to the same task and the item should be filed
    // there once.
    std::set<std::uint32_t> tasks;
    for (const std::uint32_t routine : found.readers) {
      readers += (readers.empty() ? "" : ", ") + name_of(routine);
      if (input_.tasks == nullptr) continue;
      for (const std::uint32_t task : input_.tasks->tasks_of(routine)) tasks.insert(task);
    }
    // Pushed even when no task is known, so that index k here stays the index of the item in
    // out_.file.items.
    item_tasks_.push_back(std::move(tasks));
    item.description = readers.empty() ? "found by ostrak-scan" : "read by " + readers;
    if (found.erased) item.description += std::string("; ") + ERASED_NOTE;
    // The calibration pointer is not null here, as add is called only while run walks its items.
    if (const std::string inputs = inputs_text(*input_.calibration, found); !inputs.empty())
      item.description += "\n" + inputs;
    if (const auto* table = std::get_if<TableParams>(&found.params)) {
      item.kind = ItemKind::TABLE;
      item.data = block_at(*offset, table->entry_bytes, table->sign != 0);
      item.data.rows = table->rows;
      item.data.cols = table->cols;
      item.data.equation = scale_equation(table->scale);
    } else if (const auto* function = std::get_if<FunctionParams>(&found.params)) {
      item.kind = ItemKind::FUNCTION;
      // x and y alternate row by row; the stride of each is the row's bits,
      // stated negative as the editors write it for such pairs.
      const std::int64_t row_bits = 8 * std::int64_t{function->x_bytes + function->y_bytes};
      // With x of 2 bytes and y of 1, a row is 24 bits: x starts at the offset, y starts 2 bytes
      // later, and both get a stride of -24.
      item.data = block_at(*offset, function->x_bytes, function->x_sign != 0);
      item.y = block_at(*offset + static_cast<std::uint32_t>(function->x_bytes), function->y_bytes,
                        function->y_sign != 0);
      for (DataBlock* axis : {&item.data, &item.y}) {
        // The points of a function are laid out as columns, so its row count becomes the column
        // count and the block's own row count is left at its default.
        axis->cols = function->rows;
        axis->major_stride_bits = -row_bits;
      }
      item.data.equation = scale_equation(function->x_scale);
      item.y.equation = scale_equation(function->y_scale);
    } else {
      item.kind = ItemKind::CONSTANT;
      const int bytes = found.kind == CalibrationKind::WORD ? 2 : 1;
      item.data = block_at(*offset, bytes, found.is_signed);
      item.data.equation = "X";
    }
    out_.file.items.push_back(std::move(item));
    written_.push_back(found.address);
    out_.counts.found++;
  }

  // A table's axes show the functions whose results pick its columns (x)
  // and rows (y), where the scan found them and writes them too.
  void link_axes() {
    // Gives the position of a function among the written items, or nothing when the input is no
    // function or its find was skipped or unplaced. The search relies on the finds arriving in
    // ascending address order.
    auto index_of = [&](const LookupInput& input) -> std::optional<std::size_t> {
      if (input.kind != InputKind::FUNCTION) return std::nullopt;
      const auto at = std::lower_bound(written_.begin(), written_.end(), input.address);
      if (at == written_.end() || *at != input.address) return std::nullopt;
      return static_cast<std::size_t>(at - written_.begin());
    };
    for (std::size_t k = 0; k < out_.file.items.size(); ++k) {
      Item& item = out_.file.items[k];
      if (item.kind != ItemKind::TABLE) continue;
      // written_[k] is the address of item k, which is how the table is found again among the
      // calibration findings.
      const TableAxes axes = table_axes(*input_.calibration, written_[k]);
      item.x_axis_function = index_of(axes.columns);
      item.y_axis_function = index_of(axes.rows);
      if (item.x_axis_function || item.y_axis_function) out_.counts.linked_tables++;
    }
  }

  // The tasks that read the most items get a category each, the others one
  // category together: a person browses tens of categories, not hundreds.
  void file_under_tasks() {
    std::map<std::uint32_t, std::size_t> items_of;
    for (const std::set<std::uint32_t>& tasks : item_tasks_) {
      for (const std::uint32_t task : tasks) ++items_of[task];
    }
    std::vector<std::pair<std::size_t, std::uint32_t>> by_size;
    // The count goes first so that the sort can rank by it. The map yields tasks by ascending
    // address, and the stable sort keeps that order among equal counts, so the cut at the limit is
    // the same on each run.
    for (const auto& [task, count] : items_of) by_size.emplace_back(count, task);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Being a set, this puts the kept tasks back in address order, which is the order their
    // categories are listed in below.
    std::set<std::uint32_t> kept;
    for (std::size_t k = 0; k < by_size.size() && k < TASK_CATEGORY_LIMIT; ++k)
      kept.insert(by_size[k].second);
    std::set<std::string> names;
    for (const char* kind : {"Tables", "Functions", "Constants"}) {
      // add puts the kind's category first in every item, so index 0 is the kind; kinds without
      // items are not listed.
      const bool used =
          std::any_of(out_.file.items.begin(), out_.file.items.end(),
                      [kind](const Item& item) { return item.categories[0] == kind; });
      if (used) out_.file.categories.emplace_back(kind);
    }
    for (const std::uint32_t task : kept) {
      if (items_of.count(task) != 0) out_.file.categories.push_back(TASK_PREFIX + name_of(task));
    }
    if (kept.size() < items_of.size()) out_.file.categories.emplace_back(OTHER_TASKS);
    for (std::size_t k = 0; k < item_tasks_.size(); ++k) {
      Item& item = out_.file.items[k];
      bool other = false;
      for (const std::uint32_t task : item_tasks_[k]) {
        if (kept.count(task) == 0) {
          other = true;
          continue;
        }
        item.categories.push_back(TASK_PREFIX + name_of(task));
        names.insert(item.categories.back());
      }
      // A size of 1 means that only the kind's category is there. An item read by one kept task
      // and one other task is therefore filed under the kept one alone, and an item with no known
      // task gets no task category.
      if (other && item.categories.size() == 1) {
        item.categories.emplace_back(OTHER_TASKS);
        names.insert(OTHER_TASKS);
      }
    }
    // Counts the distinct category names in use, so two tasks with the same label count once.
    out_.counts.task_categories = names.size();
  }

  const ExportInput& input_;
  DefinitionExport out_;
  std::vector<std::set<std::uint32_t>> item_tasks_;  // of each found item written
  std::vector<std::uint32_t> written_;               // the address of each, ascending
};

}  // namespace

DefinitionExport export_definition(const ExportInput& input) {
  return Exporter(input).run();
}

std::string export_summary(const DefinitionExport& written) {
  // Starts from the imported counts, since file.items holds only the finds. Finds are tables,
  // functions or constants, so any flags come from the import.
  std::array<std::size_t, definition::ITEM_KIND_COUNT> kinds = written.counts.imported_kinds;
  for (const Item& item : written.file.items) kinds[static_cast<std::size_t>(item.kind)]++;
  const auto of = [&kinds](ItemKind kind) { return kinds[static_cast<std::size_t>(kind)]; };
  std::string text = count_of(of(ItemKind::TABLE), "table", "tables") + ", " +
                     count_of(of(ItemKind::FUNCTION), "function", "functions") + ", " +
                     count_of(of(ItemKind::CONSTANT), "constant", "constants");
  if (of(ItemKind::FLAG) > 0) text += ", " + count_of(of(ItemKind::FLAG), "flag", "flags");
  text += " (" + std::to_string(written.counts.imported) + " from the definitions, " +
          std::to_string(written.counts.found) + " found in the code";
  if (written.counts.overlapped > 0) {
    text +=
        ", " + count_of(written.counts.overlapped, "find", "finds") + " left to the definitions";
  }
  if (written.counts.unplaced > 0) {
    text += ", " + count_of(written.counts.unplaced, "find", "finds") + " outside the image";
  }
  text += ")";
  if (written.counts.task_categories > 0) {
    text += ", filed under " +
            count_of(written.counts.task_categories, "task category", "task categories");
  }
  const std::size_t steps = written.file.checksum.size();
  if (steps > 0) {
    text += "; " + count_of(steps, "checksum step keeps", "checksum steps keep") +
            " the ROM's sum at 0";
  } else if (!written.counts.no_checksum.empty()) {
    // The reason is worded by run or by checksum_steps; it shows only when there are no steps.
    text += "; no checksum steps: " + written.counts.no_checksum;
  }
  return text;
}

}  // namespace ostrak::scan
