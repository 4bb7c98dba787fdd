/*
 * Builds the text of a directive file from an import and an image layout. The comment head and the
 * bank lines come first, in span order; labels, comments, regions and open ends are then gathered
 * into one list, sorted by address and appended. No state is kept between calls.
 */
#include "definition/standalone.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "definition/text.h"

namespace ostrak::definition {

std::vector<std::uint32_t> open_ends(const Import& import) {
  std::set<std::uint32_t> starts;
  for (const Region& region : import.regions) starts.insert(region.start);
  std::vector<std::uint32_t> ends;
  for (const Region& region : import.regions) {
    const std::uint32_t next = region.end + 1;
    // A region that ends at 0x1FFFF gives 0x20000, already the next bank, so it needs no line;
    // where another region starts, that region's own command takes over.
    if ((next & 0xFFFFu) == 0 || starts.count(next) != 0) continue;
    ends.push_back(next);
  }
  return ends;
}

std::string standalone_directives(const Import& import, const ImageLayout& layout) {
  std::string text = "; directives imported from definition files\n";
  for (const BankSpan& span : layout.spans) {
    // A bank line gives the file offset of the bank's address 0x2000.
    const std::int64_t offset =
        std::int64_t{span.file_offset} + LOADED_FIRST - std::int64_t{span.first_address};
    if (span.bank < 0 || span.bank > 15 || offset < 0 || offset > 0xFFFFF) {
      text += "; bank " + std::to_string(span.bank) + " cannot be given by a bank line\n";
      continue;
    }
    text += bank_line(span.bank, static_cast<std::uint32_t>(offset)) + "\n";
  }
  // Labels first at an address, then comments, then the region and the end markers.
  std::vector<std::tuple<std::uint32_t, int, std::string>> lines;
  const std::vector<Label> labels = labels_within(import.labels, LABEL_CAPACITY);
  if (labels.size() < import.labels.size()) {
    text += "; " + std::to_string(import.labels.size() - labels.size()) +
            " labels left out: a directive file holds at most " + std::to_string(LABEL_CAPACITY) +
            "\n";
  }
  for (const Label& label : labels) lines.emplace_back(label.address, 0, label.line);
  for (const Comment& comment : import.comments)
    lines.emplace_back(comment.address, 1, comment.line);
  for (const Region& region : import.regions) lines.emplace_back(region.start, 2, region.line);
  for (std::uint32_t end : open_ends(import)) lines.emplace_back(end, 3, region_line(CMD_HEX, end));
  // Lines equal in address and kind keep the import's order, since the text itself is not
  // compared.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (const auto& line : lines) text += std::get<2>(line) + "\n";
  return text;
}

}  // namespace ostrak::definition
