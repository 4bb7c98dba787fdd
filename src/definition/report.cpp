/*
 * Words the outcome of an import as lines of text and picks which labels to keep when there is
 * room for only some. report_lines gives a line for each kind of item that was found, then one
 * line each for the reasons items were listed as bytes or skipped, using reason_text for the
 * phrases. labels_within stands apart from the report.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "definition/import.h"

namespace ostrak::definition {

namespace {

// Indexed by the same number as the kinds of ImportCounts, so the order must match theirs.
constexpr std::string_view KIND_PLURALS[ITEM_KIND_COUNT] = {"tables", "functions", "constants",
                                                            "flags"};

// Zero counts leave no trace, so "5 found" followed by 0 listed and 2 skipped reads "5 found, 2
// skipped".
void add_part(std::string& text, int count, std::string_view what) {
  if (count == 0) return;
  if (!text.empty()) text += ", ";
  text += std::to_string(count) + " " + std::string(what);
}

// Reasons appear in the order of their enum values, and the text is empty when no count is set.
std::string by_reason(const std::array<int, REASON_COUNT>& counts) {
  std::string text;
  for (std::size_t r = 0; r < REASON_COUNT; ++r) {
    add_part(text, counts[r], reason_text(static_cast<Reason>(r)));
  }
  return text;
}

}  // namespace

// Each phrase has to read well after a number, as in "3 without an address".
std::string_view reason_text(Reason reason) {
  switch (reason) {
    case Reason::TOO_LARGE:
      return "more than 99 rows or columns or 1000 entries";
    case Reason::MSB_FIRST:
      return "most significant byte first";
    case Reason::SCALE:
      return "scale outside -9..16";
    case Reason::ELEMENT_SIZE:
      return "elements of neither 8 nor 16 bits";
    case Reason::LAYOUT:
      return "not stored row after row";
    case Reason::OUTSIDE_IMAGE:
      return "outside the image's banks";
    case Reason::OVERLAP:
      return "overlapping another item";
    case Reason::NO_ADDRESS:
      return "without an address";
    case Reason::EMPTY:
      return "without rows or columns";
    case Reason::COUNTS:
      return "with counts no image holds";
  }
  return "unknown";
}

// Sorts by rank to choose, then by address for the result. With a limit of 2, rank 0 at 0x30, rank
// 1 at 0x10 and rank 0 at 0x20 leave 0x20 and 0x30.
std::vector<Label> labels_within(const std::vector<Label>& labels, std::size_t limit) {
  std::vector<Label> kept = labels;
  std::stable_sort(kept.begin(), kept.end(), [](const Label& a, const Label& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.address < b.address;
  });
  if (kept.size() > limit) kept.resize(limit);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Label& a, const Label& b) { return a.address < b.address; });
  return kept;
}

std::vector<std::string> report_lines(const ImportCounts& counts) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < ITEM_KIND_COUNT; ++k) {
    const KindCounts& kind = counts.kinds[k];
    if (kind.found == 0) continue;
    std::string parts = std::to_string(kind.found) + " found";
    add_part(parts, kind.listed, "listed");
    add_part(parts, kind.merged, "merged into identical ones");
    add_part(parts, kind.as_bytes, "listed as bytes");
    add_part(parts, kind.skipped, "skipped");
    lines.push_back("definitions: " + std::string(KIND_PLURALS[k]) + ": " + parts);
  }
  // An empty text means nothing was listed as bytes, and the line is left out.
  if (const std::string bytes = by_reason(counts.as_bytes); !bytes.empty()) {
    lines.push_back("definitions: listed as bytes: " + bytes);
  }
  if (const std::string skipped = by_reason(counts.skipped); !skipped.empty()) {
    lines.push_back("definitions: skipped: " + skipped);
  }
  return lines;
}

}  // namespace ostrak::definition
