#include "scan/write/scan_report.h"

#include <algorithm>
#include <ostream>

#include "directives/directive_line.h"
#include "scan/layout/checksum.h"
#include "scan/model/plural.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::size_t WARNINGS_SHOWN = 20;
constexpr std::size_t VECTORS_NAMED = 8;
constexpr const char* PROGRAM = "ostrak-scan 1.02";

std::string traced_text(const TraceResult& trace, std::size_t entries) {
  return cformat("%s, %s of code, from %s",
                 count_of(trace.instructions, "instruction", "instructions").c_str(),
                 count_of(trace.code_bytes, "byte", "bytes").c_str(),
                 count_of(entries, "entry", "entries").c_str());
}

std::string found_text(const TraceResult& trace, const DirectivePlan& plan) {
  return cformat(
      "%s, %s (%zu listed as data), %s (%zu listed), %s unresolved",
      count_of(trace.subroutines.size(), "subroutine", "subroutines").c_str(),
      count_of(trace.arguments.size(), "call with inline arguments", "calls with inline arguments")
          .c_str(),
      plan.argument_sites,
      count_of(trace.tables.size(), "table of code addresses", "tables of code addresses").c_str(),
      plan.pointer_tables,
      count_of(trace.unresolved.size(), "indirect jump", "indirect jumps").c_str());
}

std::string written_text(const DirectivePlan& plan) {
  static constexpr CommandKind KINDS[] = {CMD_CODE,  CMD_BYTE, CMD_WORD,
                                          CMD_ASCII, CMD_HEX,  CMD_IGNORE};
  std::string parts;
  // Ranges with their own lines come from the definitions or from the
  // calibration the code reads.
  const std::size_t found = std::min(plan.calibration.added, plan.imported_ranges);
  if (plan.imported_ranges > found) parts = cformat("%zu imported", plan.imported_ranges - found);
  if (found > 0) parts += cformat("%s%zu calibration", parts.empty() ? "" : ", ", found);
  for (const CommandKind kind : KINDS) {
    const std::size_t count = plan.range_counts[static_cast<std::size_t>(kind)];
    if (count == 0) continue;
    parts += cformat("%s%zu %s", parts.empty() ? "" : ", ", count,
                     std::string(region_keyword(kind)).c_str());
  }
  std::string labels = count_of(plan.names.labels.size(), "label", "labels");
  if (plan.imported_labels > 0) labels += cformat(" (%zu imported)", plan.imported_labels);
  if (!plan.names.word_names.empty()) {
    labels +=
        " (and " +
        count_of(plan.names.word_names.size(), "name of a table word", "names of table words") +
        ")";
  }
  std::string comments = cformat("%zu comments", plan.names.comments.size());
  if (plan.imported_comments > 0) comments += cformat(" (%zu imported)", plan.imported_comments);
  return cformat("%zu ranges (%s), %s, %s", plan.ranges.size(), parts.c_str(), labels.c_str(),
                 comments.c_str());
}

std::vector<std::string> all_warnings(const ScanFacts& facts) {
  // The tracer's own warnings can be many; the few about the whole image come first.
  std::vector<std::string> warnings = facts.layout->warnings;
  if (!facts.definition_doubt.empty()) warnings.push_back(facts.definition_doubt);
  if (facts.import != nullptr) {
    warnings.insert(warnings.end(), facts.import->warnings.begin(), facts.import->warnings.end());
  }
  if (facts.skipped_vectors != nullptr && !facts.skipped_vectors->empty()) {
    const std::vector<std::string>& skipped = *facts.skipped_vectors;
    std::string names;
    for (std::size_t k = 0; k < skipped.size() && k < VECTORS_NAMED; ++k) {
      names += (k == 0 ? "" : ", ") + skipped[k];
    }
    if (skipped.size() > VECTORS_NAMED) {
      names += cformat(" and %zu more", skipped.size() - VECTORS_NAMED);
    }
    warnings.push_back(count_of(skipped.size(), "vector", "vectors") +
                       " not traced, pointing outside the image, into a vector table or at "
                       "erased fill: " +
                       names);
  }
  warnings.insert(warnings.end(), facts.plan->warnings.begin(), facts.plan->warnings.end());
  warnings.insert(warnings.end(), facts.trace->warnings.begin(), facts.trace->warnings.end());
  return warnings;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The import's counts, one line each ("definitions: tables: 12 found, ...").
std::vector<std::string> import_lines(const ScanFacts& facts) {
  if (facts.import == nullptr) return {};
  std::vector<std::string> lines{"definitions from " + joined(facts.definition_files)};
  const std::vector<std::string> counts = definition::report_lines(facts.import->counts);
  if (counts.empty()) lines.push_back("definitions: no items");
  lines.insert(lines.end(), counts.begin(), counts.end());
  return lines;
}

// What the scan found of the calibration, one line each.
std::vector<std::string> calibration_lines(const ScanFacts& facts) {
  if (facts.calibration == nullptr) return {};
  const Calibration& calibration = facts.calibration->calibration;
  if (calibration.items.empty() && calibration.routines.empty()) return {};
  std::size_t kinds[4] = {};
  for (const CalibrationItem& item : calibration.items)
    ++kinds[static_cast<std::size_t>(item.kind)];
  std::size_t entries = 0;
  for (const LookupRoutine& routine : calibration.routines) entries += routine.entries.size();
  std::vector<std::string> lines;
  lines.push_back(cformat(
      "%s (%s), %s, %s, %s, %s unresolved",
      count_of(calibration.routines.size(), "lookup routine", "lookup routines").c_str(),
      count_of(entries, "entry", "entries").c_str(),
      count_of(kinds[static_cast<std::size_t>(CalibrationKind::FUNCTION)], "function", "functions")
          .c_str(),
      count_of(kinds[static_cast<std::size_t>(CalibrationKind::TABLE)], "table", "tables").c_str(),
      count_of(kinds[static_cast<std::size_t>(CalibrationKind::BYTE)] +
                   kinds[static_cast<std::size_t>(CalibrationKind::WORD)],
               "constant", "constants")
          .c_str(),
      count_of(calibration.unresolved_calls, "lookup call", "lookup calls").c_str()));
  std::string bases;
  for (const BaseRegister& base : facts.calibration->bases)
    bases += cformat("%sR%02X=%04X", bases.empty() ? "" : " ", base.reg, base.value);
  if (!bases.empty()) lines.push_back("base registers " + bases);
  // Functions in runs and tables in arrays that no call names.
  std::size_t beside[2] = {};
  for (const CalibrationItem& item : calibration.items) {
    if (item.readers.empty() && item.kind == CalibrationKind::FUNCTION) ++beside[0];
    if (item.readers.empty() && item.kind == CalibrationKind::TABLE) ++beside[1];
  }
  if (beside[0] + beside[1] > 0) {
    lines.push_back(cformat("next to found ones: %s, %s",
                            count_of(beside[0], "function", "functions").c_str(),
                            count_of(beside[1], "table", "tables").c_str()));
  }
  if (calibration.overlaps > 0) {
    lines.push_back(count_of(calibration.overlaps, "overlapping find", "overlapping finds") +
                    " left out");
  }
  const CalibrationCounts& counts = facts.plan->calibration;
  if (facts.import != nullptr) {
    lines.push_back(cformat("%zu found: %zu agree with the definitions, %zu new (written)",
                            counts.found, counts.agreeing, counts.added));
  }
  return lines;
}

std::string checksum_line(const ScanFacts& facts) {
  if (facts.checksum != nullptr) return rom_checksum_text(*facts.checksum);
  return checksum_text(facts.layout->checksum);
}

}  // namespace

std::string bank_map_text(const Layout& layout) {
  std::string text;
  for (const BankPlacement& bank : layout.banks) {
    text += cformat("%s%d at 0x%05X", text.empty() ? "" : ", ", bank.bank, bank.file_offset);
  }
  return text.empty() ? "none" : text;
}

std::vector<std::string> directive_head(const ScanFacts& facts) {
  const Layout& layout = *facts.layout;
  std::vector<std::string> head;
  head.push_back(std::string(PROGRAM) + ": a starter directive file for ostrak");
  head.push_back(cformat("image %s: %zu bytes, md5 %s", facts.image_name.c_str(), facts.image_size,
                         facts.md5.c_str()));
  head.push_back(
      cformat("cpu %s (%s)", cpu_name(layout.cpu), certainty_name(layout.cpu_certainty)));
  head.push_back(
      cformat("banks %s (%s)", bank_map_text(layout).c_str(), certainty_name(layout.certainty)));
  for (const std::string& finding : layout.findings) head.push_back("  " + finding);
  head.push_back("checksum " + checksum_line(facts));
  head.push_back("traced " + traced_text(*facts.trace, facts.entries));
  if (facts.trace->data_bank >= 0) {
    head.push_back(cformat("data bank %d: the bank the code selects for its data reads",
                           facts.trace->data_bank));
  }
  head.push_back("found " + found_text(*facts.trace, *facts.plan));
  for (const std::string& line : import_lines(facts)) head.push_back(line);
  for (const std::string& line : calibration_lines(facts)) head.push_back("calibration " + line);
  return head;
}

void write_report(std::ostream& err, const ScanFacts& facts, const std::string& written_to) {
  const Layout& layout = *facts.layout;
  const DirectivePlan& plan = *facts.plan;
  err << cformat("ostrak-scan: %s: %zu bytes, md5 %s\n", facts.image_name.c_str(), facts.image_size,
                 facts.md5.c_str());
  err << cformat("  cpu      %s (%s)\n", cpu_name(layout.cpu),
                 certainty_name(layout.cpu_certainty));
  err << cformat("  banks    %s (%s)\n", bank_map_text(layout).c_str(),
                 certainty_name(layout.certainty));
  for (const std::string& finding : layout.findings) err << "           " << finding << '\n';
  err << "  checksum " << checksum_line(facts) << '\n';
  err << "  traced   " << traced_text(*facts.trace, facts.entries) << '\n';
  if (facts.trace->data_bank >= 0) {
    err << cformat("  data     bank %d, selected by the code for its data reads\n",
                   facts.trace->data_bank);
  }
  err << "  found    " << found_text(*facts.trace, plan) << '\n';
  for (const std::string& line : import_lines(facts)) err << "  import   " << line << '\n';
  for (const std::string& line : calibration_lines(facts)) err << "  calib    " << line << '\n';
  err << "  written  " << written_text(plan) << '\n';
  for (const std::string& dropped : plan.dropped) err << "  dropped  " << dropped << '\n';
  const std::vector<std::string> warnings = all_warnings(facts);
  for (std::size_t k = 0; k < warnings.size() && k < WARNINGS_SHOWN; ++k) {
    err << "  warning  " << warnings[k] << '\n';
  }
  if (warnings.size() > WARNINGS_SHOWN) {
    err << cformat("  warning  ... and %zu more\n", warnings.size() - WARNINGS_SHOWN);
  }
  err << "  wrote    " << written_to << '\n';
}

}  // namespace ostrak::scan
