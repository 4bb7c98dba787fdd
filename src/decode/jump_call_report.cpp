#include "decode/jump_call_report.h"

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "decode/instruction_formatter.h"
#include "text/listing_lines.h"

namespace ostrak {

namespace {

constexpr std::size_t REFS_PER_LINE = 6;
constexpr std::size_t REF_WIDTH = 12;

constexpr std::string_view REPORT_HEAD =
    "\n"
    "******** Jump/Call Report *********\n"
    "  Legend:    -CA  reference is a 'call'\n"
    "             -JU  reference is an unconditional jump\n"
    "             -JC  reference is a conditional jump\n"
    "\n";

std::string_view tag(RefType type) {
  switch (type) {
    case REF_CALL:
      return "-CA";
    case REF_JUMP:
      return "-JU";
    default:
      return "-JC";
  }
}

// Places a reference in slot n of the pending line: the low 16 bits of the
// source (the bank is not shown) and its tag.
void place_reference(Line& line, std::size_t n, const JumpCallRef& ref) {
  const std::uint8_t source[2] = {static_cast<std::uint8_t>((ref.source >> 8) & 0xFF),
                                  static_cast<std::uint8_t>(ref.source & 0xFF)};
  hex_bytes(line, 4 + REF_WIDTH * n, source, 2);
  put_text(line, 8 + REF_WIDTH * n, tag(ref.ref_type()));
}

// Each line ends one space after the tag of its last reference, at column 12n.
void end_line(std::streambuf& out, Line& line, std::size_t n) {
  const std::size_t width = REF_WIDTH * n;
  if (line.size() < width) line.resize(width, ' ');
  out.sputn(line.data(), static_cast<std::streamsize>(width));
  out.sputc('\n');
}

void write_text(std::streambuf& out, std::string_view text) {
  out.sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void write_jump_call_report(std::ostream& stream, const JumpCallTable& refs,
                            const SymbolTable& symbols) {
  // Written straight to the buffer, line by line: results of the writes are
  // not looked at, and the report may hold tens of thousands of lines.
  std::streambuf& out = *stream.rdbuf();
  write_text(out, REPORT_HEAD);
  Line line;
  Line header;
  std::size_t n = 0;
  bool first = true;
  std::uint32_t previous_target = 0;
  for (const JumpCallRef& ref : refs.refs()) {
    const std::uint32_t target = ref.target();
    if (!first && target == previous_target) {
      if (n >= REFS_PER_LINE) {
        // The line is not cleared: the next references overwrite its slots.
        end_line(out, line, n);
        n = 0;
      }
      place_reference(line, n, ref);
      ++n;
      continue;
    }
    end_line(out, line, n);
    header.assign("\n**** References to: ");
    code_address_name(header, header.size(), target, symbols);
    header.push_back('\n');
    write_text(out, header);
    blank_line(line);
    place_reference(line, 0, ref);
    n = 1;
    previous_target = target;
    first = false;
  }
  end_line(out, line, n);
}

}  // namespace ostrak
