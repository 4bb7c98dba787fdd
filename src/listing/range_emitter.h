#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "decode/instruction_formatter.h"
#include "decode/label_pass.h"
#include "directives/comment_store.h"
#include "directives/symbol_table.h"
#include "image/command_table.h"
#include "image/memory.h"
#include "text/listing_lines.h"

namespace ostrak {

// What the listing of every range reads: owned by the driver for the run.
struct ListingContext {
  const DisasmMemory& memory;
  const LabelMap& labels;
  const CommentStore& comments;
  SymbolTable& symbols;  // its cursor moves forward as lines are written
  bool show_hex;
  std::ostream& listing;
  std::ostream& err;
};

// Lists ranges through the formatter of their kind, placing comment lines,
// symbol lines, labels and inline comments around every delivered line.
class RangeEmitter {
 public:
  explicit RangeEmitter(const ListingContext& context);

  // Returns the bytes consumed (the length, or more when the last piece ran
  // past the end), or 0 for a length below 1. An unknown kind or a formatter
  // error ends the run (FatalError).
  int emit_range(CommandKind kind, std::uint32_t start, std::int32_t length,
                 const CommandParams& params);

 private:
  // Writes pool line k with its comment lines, symbol lines, label and inline
  // comment; next_comment walks the sorted comments forward across the range.
  void emit_line(std::size_t k, std::uint32_t call_address, std::size_t& next_comment);

  ListingContext context_;
  LinePool pool_;
  InstructionFormatter code_;
  Line output_;
};

}  // namespace ostrak
