#include "scan/write/directive_writer.h"

#include <ostream>

#include "directives/directive_line.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// The disassembler reads lines of up to 199 characters and takes the rest of
// a longer one as a line of its own; a head line stays well inside that.
constexpr std::size_t COMMENT_TEXT_MAX = 150;

}  // namespace

std::vector<std::string> comment_lines(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::vector<std::string> lines;
  while (clean.size() > COMMENT_TEXT_MAX) {
    std::size_t cut = clean.rfind(' ', COMMENT_TEXT_MAX);
    if (cut == std::string::npos || cut <= 2) cut = COMMENT_TEXT_MAX;
    lines.push_back(clean.substr(0, cut));
    clean.erase(0, cut);
    clean.insert(0, "  ");  // a continuation reads as one
  }
  lines.push_back(clean);
  return lines;
}

void write_directives(std::ostream& out, const std::vector<std::string>& head, const Layout& layout,
                      const DirectivePlan& plan) {
  for (const std::string& line : head) {
    for (const std::string& piece : comment_lines(line)) out << "; " << piece << '\n';
  }
  out << '\n';
  for (const BankPlacement& bank : layout.banks) {
    out << bank_line(bank.bank, bank.file_offset) << '\n';
  }
  const std::vector<PlannedLabel>& labels = plan.names.labels;
  const std::vector<PlannedComment>& comments = plan.names.comments;
  std::size_t label = 0;
  std::size_t comment = 0;
  std::size_t range = 0;
  std::uint32_t bank = BANK_BITS + 1;  // none yet
  // Merges the three address-ordered lists into one walk of the addresses.
  for (;;) {
    std::uint32_t address = 0xFFFFFFFF;
    if (range < plan.ranges.size()) address = plan.ranges[range].start;
    if (label < labels.size()) address = std::min(address, labels[label].address);
    if (comment < comments.size()) address = std::min(address, comments[comment].address);
    if (address == 0xFFFFFFFF) break;
    if ((address & BANK_BITS) != bank) {
      bank = address & BANK_BITS;
      out << cformat("\n; bank %X\n", bank >> 16);
    }
    for (; comment < comments.size() && comments[comment].address == address &&
           comments[comment].place == CommentPlace::LINE;
         ++comment) {
      out << comment_line(COMMENT_LINE, address, comments[comment].text) << '\n';
    }
    for (; label < labels.size() && labels[label].address == address; ++label) {
      out << label_line(address, labels[label].name) << '\n';
    }
    for (; range < plan.ranges.size() && plan.ranges[range].start == address; ++range) {
      const PlannedRange& planned = plan.ranges[range];
      out << (planned.imported() ? planned.line : region_line(planned.kind, address)) << '\n';
    }
    for (; comment < comments.size() && comments[comment].address == address; ++comment) {
      out << comment_line(COMMENT_TRAILING, address, ";" + comments[comment].text) << '\n';
    }
  }
  if (!plan.names.word_names.empty()) {
    out << "\n; Words name the label of the 16-bit address they hold: these let the words of\n"
           "; the tables above show the names of the code they point at.\n";
    for (const PlannedLabel& name : plan.names.word_names) {
      out << label_line(name.address, name.name) << '\n';
    }
  }
}

}  // namespace ostrak::scan
