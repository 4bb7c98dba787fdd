/*
 * Puts the outcome of a port into words: a summary of two lines and, for each item left out, a
 * line of its own. Counts are gathered in arrays indexed by the enum values, and the phrases for
 * the reasons come from left_out_text(), so both outputs word them alike.
 */
#include "scan/port/port_report.h"

#include <array>

#include "definition/text.h"
#include "scan/model/hex_text.h"
#include "scan/model/plural.h"

namespace ostrak::scan {

// Returns the routine match first and the item counts second, although the counts are put together
// first.
std::vector<std::string> port_report_lines(const PortResult& result, std::string_view source_name) {
  using definition::ItemKind;
  std::array<std::size_t, definition::ITEM_KIND_COUNT> kinds{};
  // Every kind's value must lie below ITEM_KIND_COUNT, as it serves as the index.
  for (const definition::Item& item : result.items) ++kinds[static_cast<std::size_t>(item.kind)];
  const auto of = [&kinds](ItemKind kind) { return kinds[static_cast<std::size_t>(kind)]; };
  std::string ported = "ported " + std::to_string(result.items.size()) + " of " +
                       count_of(result.total, "item", "items") + " (" +
                       count_of(of(ItemKind::TABLE), "table", "tables") + ", " +
                       count_of(of(ItemKind::FUNCTION), "function", "functions") + ", " +
                       count_of(of(ItemKind::CONSTANT), "constant", "constants");
  if (of(ItemKind::FLAG) > 0) ported += ", " + count_of(of(ItemKind::FLAG), "flag", "flags");
  ported += ")";
  if (result.kept_in_place > 0) {
    ported += ", " + std::to_string(result.kept_in_place) +
              " of them read by no matched code and kept where they were: the definition fits "
              "this image unchanged";
  }
  std::array<std::size_t, LEFT_OUT_REASONS> reasons{};
  for (const LeftOutItem& item : result.left_out) ++reasons[static_cast<std::size_t>(item.reason)];
  std::string left;
  // Reasons appear in enum order and zero counts are passed over: 12 NO_READER and 3 NOT_MATCHED
  // give "12 read by no code found, 3 code not matched".
  for (std::size_t k = 0; k < reasons.size(); ++k) {
    if (reasons[k] == 0) continue;
    left += (left.empty() ? "" : ", ") + std::to_string(reasons[k]) + " " +
            std::string(left_out_text(static_cast<LeftOutReason>(k)));
  }
  if (!left.empty()) ported += "; left out: " + left;
  if (result.links_dropped > 0) {
    ported += "; " + count_of(result.links_dropped, "axis link", "axis links") +
              " to items left out dropped";
  }
  const RoutineCounts& routines = result.routines;
  // The three counts can be added, as a matched pair is counted under only one of them.
  std::string matched =
      "from " + std::string(source_name) + ": " +
      std::to_string(routines.identical + routines.by_context + routines.changed) + " of its " +
      count_of(routines.source, "routine", "routines") + " matched in this image's " +
      std::to_string(routines.target) + " (" + std::to_string(routines.identical) +
      " by their code, " + std::to_string(routines.by_context) + " by the routines around them, " +
      std::to_string(routines.changed) + " changed)";
  return {matched, ported};
}

std::vector<std::string> left_out_lines(const PortResult& result,
                                        const std::vector<definition::Item>& items) {
  std::vector<std::string> lines;
  for (const LeftOutItem& left : result.left_out) {
    // The index refers to the definition's full list, so the caller must pass the same items the
    // port was given.
    std::string title = definition::plain_text(items[left.item].title);
    if (title.empty()) title = "(untitled)";
    std::string line = "left out (" + std::string(left_out_text(left.reason)) + "): " + title;
    // An item with no place in the source has address 0, and the bracket is omitted.
    if (left.from != 0) {
      line += " (";
      append_hex(line, left.from, 5);
      line += ")";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace ostrak::scan
