#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decode/label_pass.h"
#include "directives/comment_store.h"
#include "directives/symbol_table.h"
#include "image/command_table.h"
#include "scan/layout/vectors.h"
#include "scan/plan/directive_kinds.h"
#include "scan/plan/range_plan.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

// What the disassembler's tables hold.
struct DirectiveLimits {
  std::size_t labels = LABEL_ROOM;              // the symbols less the register names
  std::size_t ranges = COMMAND_CAPACITY;        // region commands
  std::size_t comments = COMMENT_CAPACITY;      // comment and commentl lines together
  std::size_t references = JUMP_CALL_CAPACITY;  // jump and call references its label pass keeps
};

struct NameInput {
  Cpu cpu = Cpu::I8065;
  const DisasmMemory* memory = nullptr;
  const std::vector<Entry>* entries = nullptr;
  const TraceResult* trace = nullptr;
  const std::vector<VectorTable>* vector_tables = nullptr;  // those listed as words
  const std::vector<bool>* arguments_listed = nullptr;      // per trace argument site
  const std::vector<bool>* tables_listed = nullptr;         // per trace pointer table
  const LineStarts* line_starts = nullptr;
  // The one bank loaded, when it is not bank 0: the words of its tables hold
  // its addresses, so its labels may name them. -1 otherwise.
  int word_bank = -1;
};

struct Names {
  std::vector<PlannedLabel> labels;  // ascending address
  // Labels again at the 16-bit addresses that words of tables hold: the
  // disassembler names a word by the label of the address equal to its value.
  std::vector<PlannedLabel> word_names;  // ascending address, below 0x10000
  std::vector<PlannedComment> comments;
  std::vector<std::string> warnings;
};

// The scan's labels and comments, each with its priority for when a limit is
// reached (the plan enforces the limits): interrupt names (on the vector's
// target, and on the handler when the target is a stub that jumps on), then
// subroutines by their number of callers, then the routines that tables of
// code addresses run. Only addresses where the listing starts a line get
// any, since the disassembler shows names and comments nowhere else. Labels
// come in ascending address order; word_names stays empty.
Names choose_names(const NameInput& input);

// ostrak names a word by the label at the address equal to its 16-bit value,
// which is an address of bank 0: the words of another bank's tables would
// show bank 0's names for their own bank's code. Where a listed table word of
// bank B (not 0) holds V and bank 0 has a label at V that is not the label of
// B's address V, the bank 0 label is renamed to the names of all joined by
// '_' ("I0_HSO_6_I8_HSO_0") when that fits a label, else left out, its name
// kept in a comment line. `labels` are in ascending address order. Returns
// how many were left out.
std::size_t fit_bank0_names_to_words(const NameInput& input, std::vector<PlannedLabel>& labels,
                                     std::vector<PlannedComment>& comments);

// With one bank loaded that is not bank 0: the words of the listed vector
// tables and tables of code addresses that hold an address named by one of
// `labels`, named by that label (at the 16-bit address, in table order).
std::vector<PlannedLabel> table_word_names(const NameInput& input,
                                           const std::vector<PlannedLabel>& labels);

}  // namespace ostrak::scan
