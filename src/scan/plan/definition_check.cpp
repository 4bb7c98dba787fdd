/*
 * Judges whether a definition fits the loaded image by counting its items that landed in
 * implausible places. Each region is tested against the trace and the memory bytes, and the
 * import's own tally of items outside the image is added. The sum is then weighed against the item
 * total, and a warning text is built from the non-zero counts.
 */
#include "scan/plan/definition_check.h"

#include "scan/model/fill.h"
#include "scan/model/plural.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// Below this many misplaced items a definition is taken as it is: a few
// items of a good one may lie anywhere.
constexpr std::size_t MISPLACED_MIN = 3;

// One traced byte is enough; `end` is inclusive.
bool in_code(const definition::Region& region, const TraceResult& trace) {
  for (std::uint32_t address = region.start; address <= region.end; ++address) {
    if (trace.is_code(address)) return true;
  }
  return false;
}

bool on_fill(const definition::Region& region, const DisasmMemory& memory) {
  if (region.end == region.start) return false;  // one byte of 0xFF is a value
  for (std::uint32_t address = region.start; address <= region.end; ++address) {
    if (*memory.at(address) != ERASED) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> definition_mismatch(const definition::Import& import,
                                               const DisasmMemory& memory,
                                               const TraceResult& trace) {
  std::size_t tables = 0;
  std::size_t tables_in_code = 0;
  std::size_t filled = 0;
  for (const definition::Region& region : import.regions) {
    const bool table = region.kind == CMD_TABLE || region.kind == CMD_FUNCTION;
    // Constants may well be operands of instructions; tables never are.
    if (table) {
      ++tables;
      if (in_code(region, trace)) ++tables_in_code;
    }
    // Constants are tested here too: a word holding FF FF counts as filled, a single FF byte does
    // not.
    if (on_fill(region, memory)) ++filled;
  }
  const auto outside = static_cast<std::size_t>(
      import.counts.skipped[static_cast<std::size_t>(definition::Reason::OUTSIDE_IMAGE)] +
      import.counts.as_bytes[static_cast<std::size_t>(definition::Reason::OUTSIDE_IMAGE)]);
  const std::size_t items = import.regions.size() + outside;
  const std::size_t misplaced = tables_in_code + filled + outside;
  // Warns from a quarter of the items up: 3 misplaced of 12 warn (12 < 12 fails), 3 of 13 stay
  // silent.
  if (misplaced < MISPLACED_MIN || misplaced * 4 < items) return std::nullopt;
  std::string parts;
  const auto add = [&parts](const std::string& part) {
    parts += (parts.empty() ? "" : ", ") + part;
  };
  if (tables_in_code > 0) {
    add(cformat("%zu of %s lie in traced code", tables_in_code,
                count_of(tables, "table and function", "tables and functions").c_str()));
  }
  if (filled > 0) {
    add(cformat("%zu of %s lie on erased fill", filled,
                count_of(import.regions.size(), "item", "items").c_str()));
  }
  if (outside > 0) add(count_of(outside, "item lies", "items lie") + " outside the image");
  // `parts` is not empty here, since at least three misplaced items make one of the counts
  // non-zero.
  return parts + ": is this the image's definition?";
}

}  // namespace ostrak::scan
