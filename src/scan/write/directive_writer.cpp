#include "scan/write/directive_writer.h"

#include <ostream>

#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::size_t KEYWORD_WIDTH = 12;
// The disassembler reads lines of up to 199 characters and takes the rest of
// a longer one as a line of its own; a head line stays well inside that.
constexpr std::size_t COMMENT_TEXT_MAX = 150;

// The bank character of a bank line: '0'-'9', then ':' to '?' for 10-15.
char bank_character(int bank) {
  return static_cast<char>('0' + (bank & 0x0F));
}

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

std::string directive_line(std::string_view keyword, std::uint32_t address,
                           std::string_view argument) {
  std::string line(keyword);
  line.resize(KEYWORD_WIDTH, ' ');
  line += cformat("%05X", address & 0xFFFFF);
  if (!argument.empty()) {
    line.push_back(' ');
    line.append(argument);
  }
  return line;
}

void write_directives(std::ostream& out, const std::vector<std::string>& head, const Layout& layout,
                      const DirectivePlan& plan) {
  for (const std::string& line : head) {
    for (const std::string& piece : comment_lines(line)) out << "; " << piece << '\n';
  }
  out << '\n';
  for (const BankPlacement& bank : layout.banks) {
    out << directive_line(std::string("bank") + bank_character(bank.bank), bank.file_offset)
        << '\n';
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
      out << directive_line("commentl", address, comments[comment].text) << '\n';
    }
    for (; label < labels.size() && labels[label].address == address; ++label) {
      out << directive_line("label", address, labels[label].name) << '\n';
    }
    for (; range < plan.ranges.size() && plan.ranges[range].start == address; ++range) {
      const PlannedRange& planned = plan.ranges[range];
      out << (planned.kind == RangeKind::IMPORTED
                  ? planned.line
                  : directive_line(range_keyword(planned.kind), address))
          << '\n';
    }
    for (; comment < comments.size() && comments[comment].address == address; ++comment) {
      out << directive_line("comment", address, ";" + comments[comment].text) << '\n';
    }
  }
  if (!plan.names.word_names.empty()) {
    out << "\n; Words name the label of the 16-bit address they hold: these let the words of\n"
           "; the tables above show the names of the code they point at.\n";
    for (const PlannedLabel& name : plan.names.word_names) {
      out << directive_line("label", name.address, name.name) << '\n';
    }
  }
}

}  // namespace ostrak::scan
