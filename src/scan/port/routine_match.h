#pragma once

#include <cstdint>
#include <vector>

#include "scan/port/code_index.h"

// Which routine of one image is which of a sibling's, and which of their
// instructions correspond. Only unique matches count: a routine that matches
// more than one routine of the other image is no match.
namespace ostrak::scan {

inline constexpr std::uint32_t NO_INSTRUCTION = 0xFFFFFFFF;

struct RoutineMatch {
  std::vector<std::uint32_t> partner;  // per routine of the source: the target's, or NO_ROUTINE
  // Per instruction of the source: the target's that does the same in the
  // matched routine, or NO_INSTRUCTION.
  std::vector<std::uint32_t> instruction;
  std::uint32_t identical = 0;   // routines matched by their code alone
  std::uint32_t by_context = 0;  // identical code, told apart by the routines around them
  std::uint32_t changed = 0;     // changed code, matched through the routines that call them
};

// Matches the routines: first those whose code (the tokens) only one routine
// of each image has; then, among routines of the same code, those that the
// routines they call and that call them tell apart; then, from every matched
// pair, the routines their corresponding calls lead to, where these are alike
// enough and no other pair claims either. Repeated until nothing changes.
RoutineMatch match_routines(const CodeIndex& source, const CodeIndex& target);

}  // namespace ostrak::scan
