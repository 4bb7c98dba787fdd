#include "scan/plan/directive_plan.h"

#include <algorithm>
#include <numeric>

#include "decode/decoder.h"
#include "scan/layout/vectors.h"
#include "scan/model/plural.h"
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
    structures.all.push_back(
        {table.start, std::vector<std::uint8_t>(table.words, 2), structures.all.size()});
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

// The labels and comments of the definitions that fit the disassembler's
// tables; what does not fit is said in `dropped`.
struct Imported {
  std::vector<PlannedLabel> labels;
  std::vector<PlannedComment> comments;
};

Imported imported_names(const PlanInput& input, std::vector<std::string>& dropped) {
  Imported imported;
  if (input.import == nullptr) return imported;
  const definition::Import& import = *input.import;
  for (const definition::Label& label :
       definition::labels_within(import.labels, input.limits.labels)) {
    imported.labels.push_back({label.address, label.name});
  }
  if (imported.labels.size() < import.labels.size()) {
    dropped.push_back(
        cformat("labels: %zu of the definitions' %zu kept (the disassembler holds %zu; constants "
                "give way first)",
                imported.labels.size(), import.labels.size(), input.limits.labels));
  }
  for (const definition::Comment& comment : import.comments) {
    if (imported.comments.size() == input.limits.comments) break;
    imported.comments.push_back({comment.address, CommentPlace::LINE, comment.text});
  }
  if (imported.comments.size() < import.comments.size()) {
    dropped.push_back(
        cformat("comments: %zu of the definitions' %zu kept (the disassembler holds "
                "%zu)",
                imported.comments.size(), import.comments.size(), input.limits.comments));
  }
  return imported;
}

// The definitions' labels and comments among the scan's, in address order.
// The scan gives no name or comment inside an imported range, so none shares
// an address with them.
void merge_imported(const Imported& imported, Names& names) {
  names.labels.insert(names.labels.end(), imported.labels.begin(), imported.labels.end());
  std::stable_sort(
      names.labels.begin(), names.labels.end(),
      [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
  names.comments.insert(names.comments.end(), imported.comments.begin(), imported.comments.end());
  std::stable_sort(names.comments.begin(), names.comments.end(),
                   [](const PlannedComment& a, const PlannedComment& b) {
                     if (a.address != b.address) return a.address < b.address;
                     return a.place == CommentPlace::LINE && b.place != CommentPlace::LINE;
                   });
}

}  // namespace

DirectivePlan plan_directives(const PlanInput& input) {
  DirectivePlan plan;
  const Layout& layout = *input.layout;
  const TraceResult& trace = *input.trace;
  const std::vector<VectorTable> vectors = vector_tables(layout.cpu, layout.banks);
  const Structures structures = gather_structures(vectors, trace);
  const RangeInput range_input{input.memory, &layout.banks, &trace, &structures.all,
                               input.import != nullptr ? &input.import->regions : nullptr};

  // Each layout is cut to the references the disassembler keeps before its
  // ranges are counted: a cut may add a range.
  ReferenceCut cut;
  const auto lay_out = [&](Coarseness coarseness) {
    RangeLayout made = lay_out_ranges(range_input, coarseness);
    cut = limit_references(made.ranges, *input.memory, input.limits.references);
    return made;
  };
  RangeLayout ranges = lay_out(Coarseness::FULL);
  bool structures_dropped = false;
  if (ranges.ranges.size() > input.limits.ranges) {
    ranges = lay_out(Coarseness::PLAIN_GAPS);
    plan.dropped.push_back("ranges: fill and text inside the gaps between code listed as hex");
  }
  if (ranges.ranges.size() > input.limits.ranges) {
    ranges = lay_out(Coarseness::NO_STRUCTURES);
    structures_dropped = true;
    plan.dropped.push_back("ranges: tables and call arguments listed as hex");
  }
  if (ranges.ranges.size() > input.limits.ranges) {
    const std::size_t dropped = drop_short_code(ranges.ranges, layout.banks, input.limits.ranges);
    plan.dropped.push_back(cformat("ranges: the %zu shortest code ranges listed as hex", dropped));
    cut = limit_references(ranges.ranges, *input.memory, input.limits.references);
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

  std::vector<VectorTable> listed_vectors;
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    if (ranges.listed[k]) listed_vectors.push_back(vectors[k]);
  }
  const std::vector<bool> tables_listed(
      ranges.listed.begin() + static_cast<std::ptrdiff_t>(structures.first_table),
      ranges.listed.begin() + static_cast<std::ptrdiff_t>(structures.first_arguments));
  const std::vector<bool> arguments_listed(
      ranges.listed.begin() + static_cast<std::ptrdiff_t>(structures.first_arguments),
      ranges.listed.end());
  plan.pointer_tables =
      static_cast<std::size_t>(std::count(tables_listed.begin(), tables_listed.end(), true));
  plan.argument_sites =
      static_cast<std::size_t>(std::count(arguments_listed.begin(), arguments_listed.end(), true));
  if (!structures_dropped && (plan.pointer_tables < tables_listed.size() ||
                              plan.argument_sites < arguments_listed.size())) {
    plan.warnings.push_back(
        count_of(tables_listed.size() - plan.pointer_tables, "table", "tables") + " and " +
        count_of(arguments_listed.size() - plan.argument_sites, "call's arguments",
                 "calls' arguments") +
        " overlap code or other data: listed with the bytes around them");
  }

  const LineStarts line_starts(plan.ranges, trace);
  NameInput names;
  names.cpu = layout.cpu;
  names.memory = input.memory;
  names.entries = input.entries;
  names.trace = &trace;
  names.vector_tables = &listed_vectors;
  names.arguments_listed = &arguments_listed;
  names.tables_listed = &tables_listed;
  names.line_starts = &line_starts;
  if (layout.banks.size() == 1 && layout.banks.front().bank != 0) {
    names.word_bank = layout.banks.front().bank;
  }
  names.limits = input.limits;
  const Imported imported = imported_names(input, plan.dropped);
  names.labels_taken = imported.labels.size();
  names.limits.labels -= imported.labels.size();
  names.limits.comments -= imported.comments.size();
  plan.names = choose_names(names);
  plan.dropped.insert(plan.dropped.end(), plan.names.dropped.begin(), plan.names.dropped.end());
  plan.warnings.insert(plan.warnings.end(), plan.names.warnings.begin(), plan.names.warnings.end());
  plan.imported_labels = imported.labels.size();
  plan.imported_comments = imported.comments.size();
  merge_imported(imported, plan.names);

  return plan;
}

}  // namespace ostrak::scan
