#include "scan/plan/directive_plan.h"

#include <algorithm>
#include <numeric>

#include "decode/decoder.h"
#include "scan/layout/vectors.h"
#include "scan/model/plural.h"
#include "scan/plan/fit_limits.h"
#include "scan/plan/range_limits.h"
#include "scan/plan/range_plan.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// The data structures in one list: vector tables, then tables of code
// addresses, then argument bytes; the first index of each kind is kept.
struct Structures {
  std::vector<DataStructure> all;
  std::size_t first_table = 0;
  std::size_t first_arguments = 0;
};

Structures gather_structures(const std::vector<VectorTable>& vectors, const TraceResult& trace) {
  Structures structures;
  for (const VectorTable& table : vectors) {
    structures.all.push_back({table.start, std::vector<std::uint8_t>(table.words, 2),
                              structures.all.size(), Priority::HIGH});
  }
  structures.first_table = structures.all.size();
  for (const PointerTable& table : trace.tables) {
    structures.all.push_back(
        {table.start, std::vector<std::uint8_t>(table.count, 2), structures.all.size()});
  }
  structures.first_arguments = structures.all.size();
  for (const InlineArguments& site : trace.arguments) {
    std::vector<std::uint8_t> widths = site.widths;
    const unsigned sum = std::accumulate(widths.begin(), widths.end(), 0u);
    const bool sound =
        std::all_of(widths.begin(), widths.end(), [](std::uint8_t w) { return w == 1 || w == 2; });
    if (sum != site.count || !sound) widths.assign(site.count, 1);
    structures.all.push_back({site.first, std::move(widths), structures.all.size()});
  }
  return structures;
}

// The labels and comments of the definitions with their priorities: the
// names of tables and functions before the scan's own, constants in turns
// with the scan's subroutine names.
struct Imported {
  std::vector<PlannedLabel> labels;
  std::vector<PlannedComment> comments;
};

Imported imported_names(const definition::Import* import) {
  Imported imported;
  if (import == nullptr) return imported;
  std::uint32_t constants = 0;
  std::uint32_t items = 0;
  for (const definition::Label& label : import->labels) {
    if (label.rank == 0) {
      imported.labels.push_back(
          {label.address, label.name, Priority::HIGHEST, items++, "definition table or function"});
    } else {
      imported.labels.push_back(
          {label.address, label.name, Priority::SHARED, constants++, "definition constant"});
    }
  }
  std::uint32_t order = 0;
  for (const definition::Comment& comment : import->comments) {
    imported.comments.push_back({comment.address, CommentPlace::LINE, comment.text,
                                 Priority::SHARED, order++, "definition comment"});
  }
  return imported;
}

// Whether a comment of the definitions still stands before a line: in a range
// of theirs, or where a range that a limit turned into hex starts a line.
bool comment_shows(const std::vector<PlannedRange>& ranges, const LineStarts& line_start,
                   std::uint32_t address) {
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), address,
                       [](std::uint32_t a, const PlannedRange& range) { return a < range.start; });
  if (after != ranges.begin() && (after - 1)->imported()) return true;
  return line_start(address);
}

// Sorts stably by `before`, moving each item about once: a comment carries
// its text, which a merge sort of the items themselves would move many
// times. The items move in place, along the cycles of the order, so that no
// second list of them is made.
template <typename Item, typename Before>
void sort_moving_once(std::vector<Item>& items, Before before) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(items[a], items[b]); });
  // order[k] is the item that belongs at k; a place done points at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Item held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

// The ranges: each layout is cut to the references the disassembler keeps
// before its ranges are counted (a cut may add a range), and made coarser
// until the ranges fit.
RangeLayout plan_ranges(const PlanInput& input, const RangeInput& range_input, DirectivePlan& plan,
                        bool& structures_dropped) {
  ReferenceCut cut;
  const auto lay_out = [&](Coarseness coarseness) {
    RangeLayout made = lay_out_ranges(range_input, coarseness);
    cut = limit_references(made.ranges, *input.memory, input.limits.references);
    return made;
  };
  RangeLayout ranges = lay_out(Coarseness::FULL);
  if (ranges.ranges.size() > input.limits.ranges) {
    ranges = lay_out(Coarseness::PLAIN_GAPS);
    plan.dropped.push_back("ranges: fill and text inside the gaps between code listed as hex");
  }
  if (ranges.ranges.size() > input.limits.ranges) {
    ranges = lay_out(Coarseness::NO_STRUCTURES);
    structures_dropped = true;
    plan.dropped.push_back("ranges: tables and call arguments listed as hex");
  }
  // Whatever the sources made, the lowest priority ranges give way; a new
  // cut of the references adds at most one range each round.
  for (std::size_t round = 0; ranges.ranges.size() > input.limits.ranges; ++round) {
    const std::size_t before = ranges.ranges.size();
    const std::string fitted =
        fit_ranges(ranges.ranges, round == 0 ? input.limits.ranges : input.limits.ranges - 1);
    if (round == 0) plan.dropped.push_back(fitted);
    cut = limit_references(ranges.ranges, *input.memory, input.limits.references);
    if (ranges.ranges.size() >= before) break;  // only ranges that must stay are left
  }
  if (cut.cut_at != 0) {
    plan.dropped.push_back(
        cformat("jumps and calls: the disassembler keeps %zu references; the code from %05X on is "
                "listed as hex",
                input.limits.references, cut.cut_at));
  }
  plan.references = cut.references;
  if (ranges.imported_in_code > 0) {
    plan.warnings.push_back(
        count_of(ranges.imported_in_code, "item of the definitions lies",
                 "items of the definitions lie") +
        cformat(" in traced instructions (the first at %05X), such as values in their operands: "
                "listed as the definitions say, the rest of those instructions as hex",
                ranges.first_imported_in_code));
  }
  if (ranges.untiled_code > 0) {
    plan.warnings.push_back(
        cformat("%zu traced code runs end in an instruction that does not "
                "fit them; their rest is listed as data",
                ranges.untiled_code));
  }
  plan.ranges = std::move(ranges.ranges);
  for (const PlannedRange& range : plan.ranges) {
    if (range.imported()) {
      ++plan.imported_ranges;
    } else {
      ++plan.range_counts[static_cast<std::size_t>(range.kind)];
    }
  }
  return ranges;
}

// Which vector tables, tables of code addresses and calls' arguments got
// ranges of their own.
struct Listed {
  std::vector<VectorTable> vectors;
  std::vector<bool> tables;
  std::vector<bool> arguments;
};

Listed listed_structures(const std::vector<VectorTable>& vectors, const Structures& structures,
                         const std::vector<bool>& listed, bool structures_dropped,
                         DirectivePlan& plan) {
  Listed result;
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    if (listed[k]) result.vectors.push_back(vectors[k]);
  }
  result.tables.assign(listed.begin() + static_cast<std::ptrdiff_t>(structures.first_table),
                       listed.begin() + static_cast<std::ptrdiff_t>(structures.first_arguments));
  result.arguments.assign(listed.begin() + static_cast<std::ptrdiff_t>(structures.first_arguments),
                          listed.end());
  plan.pointer_tables =
      static_cast<std::size_t>(std::count(result.tables.begin(), result.tables.end(), true));
  plan.argument_sites =
      static_cast<std::size_t>(std::count(result.arguments.begin(), result.arguments.end(), true));
  if (!structures_dropped && (plan.pointer_tables < result.tables.size() ||
                              plan.argument_sites < result.arguments.size())) {
    plan.warnings.push_back(
        count_of(result.tables.size() - plan.pointer_tables, "table", "tables") + " and " +
        count_of(result.arguments.size() - plan.argument_sites, "call's arguments",
                 "calls' arguments") +
        " overlap code or other data: listed with the bytes around them");
  }
  return result;
}

// Labels: the scan's and the definitions' within one limit, then the names
// of table words in the room left. Names that must give way to others may
// stay as comments.
void plan_labels(const PlanInput& input, const NameInput& names, Names& chosen, Imported& imported,
                 std::vector<PlannedComment>& comments, DirectivePlan& plan) {
  std::vector<PlannedLabel> labels = std::move(chosen.labels);
  labels.insert(labels.end(), std::make_move_iterator(imported.labels.begin()),
                std::make_move_iterator(imported.labels.end()));
  if (input.calibration != nullptr) {
    add_calibration_names(*input.calibration, plan.calibration.fates, *names.line_starts, labels,
                          labels, comments);
  }
  std::string fitted = fit_labels(labels, input.limits.labels, "labels");
  if (!fitted.empty()) plan.dropped.push_back(fitted);
  sort_moving_once(
      labels, [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
  plan.imported_labels = static_cast<std::size_t>(std::count_if(
      labels.begin(), labels.end(),
      [](const PlannedLabel& label) { return label.what.starts_with("definition"); }));
  const std::size_t bank0_left_out = fit_bank0_names_to_words(names, labels, comments);
  if (bank0_left_out > 0) {
    plan.dropped.push_back(
        "labels: " + count_of(bank0_left_out, "bank 0 name", "bank 0 names") +
        " left out (kept as comments), since ostrak would show them on other banks' table words");
  }
  std::vector<PlannedLabel> words = table_word_names(names, labels);
  fitted = fit_labels(words, input.limits.labels - labels.size(), "names of table words");
  if (!fitted.empty()) plan.dropped.push_back(fitted);
  std::sort(words.begin(), words.end(),
            [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
  plan.names.labels = std::move(labels);
  plan.names.word_names = std::move(words);
}

// Comments: the definitions' that still stand before a line, and the scan's.
void plan_comments(const PlanInput& input, std::vector<PlannedComment> comments, Imported& imported,
                   const LineStarts& line_starts, DirectivePlan& plan) {
  for (PlannedComment& comment : imported.comments) {
    if (comment_shows(plan.ranges, line_starts, comment.address)) {
      comments.push_back(std::move(comment));
    }
  }
  const std::string fitted = fit_comments(comments, input.limits.comments);
  if (!fitted.empty()) plan.dropped.push_back(fitted);
  plan.imported_comments = static_cast<std::size_t>(std::count_if(
      comments.begin(), comments.end(),
      [](const PlannedComment& comment) { return comment.what.starts_with("definition"); }));
  sort_moving_once(comments, [](const PlannedComment& a, const PlannedComment& b) {
    if (a.address != b.address) return a.address < b.address;
    return a.place == CommentPlace::LINE && b.place != CommentPlace::LINE;
  });
  plan.calibration.labels = static_cast<std::size_t>(
      std::count_if(plan.names.labels.begin(), plan.names.labels.end(),
                    [](const PlannedLabel& l) { return l.what.starts_with("calibration"); }));
  plan.calibration.comments = static_cast<std::size_t>(
      std::count_if(comments.begin(), comments.end(),
                    [](const PlannedComment& c) { return c.what.starts_with("calibration"); }));
  plan.names.comments = std::move(comments);
}

}  // namespace

DirectivePlan plan_directives(const PlanInput& input) {
  DirectivePlan plan;
  const Layout& layout = *input.layout;
  const TraceResult& trace = *input.trace;
  const std::vector<VectorTable>& vectors = *input.vectors;
  const Structures structures = gather_structures(vectors, trace);
  std::vector<definition::Region> regions;
  if (input.calibration != nullptr) {
    regions = merge_calibration_regions(*input.calibration, input.import, plan.calibration);
  } else if (input.import != nullptr) {
    regions = input.import->regions;
  }
  const RangeInput range_input{input.memory, &layout.banks, &trace, &structures.all,
                               regions.empty() ? nullptr : &regions};
  bool structures_dropped = false;
  const RangeLayout ranges = plan_ranges(input, range_input, plan, structures_dropped);
  const Listed listed =
      listed_structures(vectors, structures, ranges.listed, structures_dropped, plan);

  const LineStarts line_starts(plan.ranges, trace);
  NameInput names;
  names.cpu = layout.cpu;
  names.memory = input.memory;
  names.entries = input.entries;
  names.trace = &trace;
  names.vector_tables = &listed.vectors;
  names.arguments_listed = &listed.arguments;
  names.tables_listed = &listed.tables;
  names.line_starts = &line_starts;
  if (layout.banks.size() == 1 && layout.banks.front().bank != 0) {
    names.word_bank = layout.banks.front().bank;
  }
  Names chosen = choose_names(names);
  plan.warnings.insert(plan.warnings.end(), chosen.warnings.begin(), chosen.warnings.end());
  Imported imported = imported_names(input.import);
  std::vector<PlannedComment> comments = std::move(chosen.comments);
  plan_labels(input, names, chosen, imported, comments, plan);
  plan_comments(input, std::move(comments), imported, line_starts, plan);
  plan.names.warnings = std::move(chosen.warnings);
  return plan;
}

}  // namespace ostrak::scan
