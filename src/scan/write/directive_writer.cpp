#include "scan/write/directive_writer.h"

#include <ostream>

#include "directives/directive_line.h"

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

std::string directive_text(const std::vector<std::string>& head, const Layout& layout,
                           const DirectivePlan& plan) {
  // The lines are built in one text, with room for lines of a usual length:
  // a text that grows is copied each time, and copies cost more than room.
  constexpr std::size_t USUAL_LINE = 48;
  std::string text;
  text.reserve(USUAL_LINE * (head.size() + plan.ranges.size() + plan.names.labels.size() +
                             plan.names.word_names.size() + plan.names.comments.size()) +
               4 * DIRECTIVE_LINE_MAX);
  const auto end_line = [&] { text.push_back('\n'); };
  for (const std::string& line : head) {
    for (const std::string& piece : comment_lines(line)) {
      text += "; ";
      text += piece;
      end_line();
    }
  }
  end_line();
  for (const BankPlacement& bank : layout.banks) {
    text += bank_line(bank.bank, bank.file_offset);
    end_line();
  }
  const std::vector<PlannedLabel>& labels = plan.names.labels;
  const std::vector<PlannedComment>& comments = plan.names.comments;
  std::size_t label = 0;
  std::size_t comment = 0;
  std::size_t range = 0;
  std::uint32_t bank = BANK_BITS + 1;  // none yet
  std::string trailing;                // a trailing comment's text, after its ';'
  // Merges the three address-ordered lists into one walk of the addresses.
  for (;;) {
    std::uint32_t address = 0xFFFFFFFF;
    if (range < plan.ranges.size()) address = plan.ranges[range].start;
    if (label < labels.size()) address = std::min(address, labels[label].address);
    if (comment < comments.size()) address = std::min(address, comments[comment].address);
    if (address == 0xFFFFFFFF) break;
    if ((address & BANK_BITS) != bank) {
      bank = address & BANK_BITS;
      end_line();
      text += "; bank ";
      text.push_back("0123456789ABCDEF"[bank_of(bank) & 0xF]);
      end_line();
    }
    for (; comment < comments.size() && comments[comment].address == address &&
           comments[comment].place == CommentPlace::LINE;
         ++comment) {
      append_comment_line(text, COMMENT_LINE, address, comments[comment].text);
      end_line();
    }
    for (; label < labels.size() && labels[label].address == address; ++label) {
      append_label_line(text, address, labels[label].name);
      end_line();
    }
    for (; range < plan.ranges.size() && plan.ranges[range].start == address; ++range) {
      const PlannedRange& planned = plan.ranges[range];
      if (planned.imported()) {
        text += planned.line;
      } else {
        append_region_line(text, planned.kind, address);
      }
      end_line();
    }
    for (; comment < comments.size() && comments[comment].address == address; ++comment) {
      trailing.assign(1, ';');
      trailing += comments[comment].text;
      append_comment_line(text, COMMENT_TRAILING, address, trailing);
      end_line();
    }
  }
  if (!plan.names.word_names.empty()) {
    text +=
        "\n; Words name the label of the 16-bit address they hold: these let the words of\n"
        "; the tables above show the names of the code they point at.\n";
    for (const PlannedLabel& name : plan.names.word_names) {
      append_label_line(text, name.address, name.name);
      end_line();
    }
  }
  return text;
}

void write_directives(std::ostream& out, const std::vector<std::string>& head, const Layout& layout,
                      const DirectivePlan& plan) {
  const std::string text = directive_text(head, layout, plan);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace ostrak::scan
