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
  DirectiveLimits limits;  // the room left for the scan's own names
  // Labels of definition files that come first; limits.labels is what they
  // leave (for the message when the scan's names do not all fit).
  std::size_t labels_taken = 0;
};

struct Names {
  std::vector<PlannedLabel> labels;  // ascending address
  // Labels again at the 16-bit addresses that words of tables hold: the
  // disassembler names a word by the label of the address equal to its value.
  std::vector<PlannedLabel> word_names;  // ascending address, below 0x10000
  std::vector<PlannedComment> comments;  // ascending address, lines before trailing
  std::vector<std::string> dropped;      // what a limit left out
  std::vector<std::string> warnings;
  std::size_t vector_labels = 0;  // interrupt names, on targets and handlers
};

// The labels and comments of the directive file, most useful first when a
// limit is reached: interrupt names (on the vector's target, and on the
// handler when the target is a stub that jumps on), then subroutines by their
// number of callers, then the routines that tables of code addresses run,
// then the names of table words. Only addresses where the
// listing starts a line get any, since the disassembler shows names and comments nowhere else.
Names choose_names(const NameInput& input);

// "Sub_82032": the label of a called address.
std::string subroutine_label(std::uint32_t address);
// "Task_82500": the label of a routine a table of code addresses holds.
std::string task_label(std::uint32_t address);

}  // namespace ostrak::scan
