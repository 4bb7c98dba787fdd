#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scan/port/port_side.h"

// One image's traced code cut into routines for comparing it with a
// sibling's: each instruction gets a token that keeps what the code does and
// leaves out what moves between siblings (code addresses, immediates, indexed
// offsets), and each routine the hash of its tokens, the routines it calls
// and those that call it. A routine runs from its start (a called address,
// an entry, a task of a table of code addresses) to the next one's.
namespace ostrak::scan {

inline constexpr std::uint32_t NO_ROUTINE = 0xFFFFFFFF;

struct CodeInstruction {
  std::uint32_t address = 0;
  std::uint64_t token = 0;
  // The token without the registers it names directly: a sibling keeps its
  // variables at other registers of the RAM.
  std::uint64_t loose = 0;
  // The routine (index) a call, or a jump to another routine's start, goes to.
  std::uint32_t callee = NO_ROUTINE;
};

struct CodeRoutine {
  std::uint32_t start = 0;
  std::uint32_t first = 0;  // its instructions, [first, end) of the index's
  std::uint32_t end = 0;
  std::uint64_t hash = 0;              // of the tokens, in order
  std::vector<std::uint32_t> callees;  // per call (or jump) to a routine, in order
  std::vector<std::uint32_t> callers;  // routines that call it, ascending, once each
  std::uint32_t size() const { return end - first; }
};

class CodeIndex {
 public:
  explicit CodeIndex(const PortSide& side);

  const std::vector<CodeRoutine>& routines() const { return routines_; }
  const std::vector<CodeInstruction>& instructions() const { return instructions_; }
  // The index of the instruction that starts at the address.
  std::optional<std::uint32_t> instruction_at(std::uint32_t address) const;

 private:
  std::vector<std::uint32_t> routine_starts(const PortSide& side) const;

  std::vector<CodeInstruction> instructions_;  // ascending address
  std::vector<CodeRoutine> routines_;          // ascending start
};

}  // namespace ostrak::scan
