#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/model/trace_types.h"
#include "scan/trace/state/guess_journal.h"

namespace ostrak::scan {

// A place where the code goes to an address it computed: a return into a
// constant it pushed, into a word it read from a table at `base` plus an
// index or through a pointer register it got elsewhere, into a register it
// got elsewhere, or (TASK_LIST) on the alternate stack, pointed at a list of
// tasks at `base`.
struct DispatchSite {
  enum class Kind : std::uint8_t { PUSHED, TABLE, POINTER, REGISTER, TASK_LIST };
  static constexpr std::size_t KINDS = 5;
  Kind kind = Kind::TABLE;
  std::uint32_t user = 0;   // the return (or jump) that runs it
  std::uint32_t base = 0;   // 20-bit code address (PUSHED), table address (TABLE, TASK_LIST)
  std::uint8_t reg = 0;     // pointer register (POINTER), the register pushed (REGISTER)
  std::uint16_t field = 0;  // offset of the code word from the pointer (POINTER)
  std::uint16_t limit = 0;  // most entries a bound check allows; 0 when none was seen
  std::int16_t stride = 0;  // bytes the pointer moves from one entry to the next (POINTER)
};

// A word constant loaded into a register, for pointer dispatch.
struct RegisterLoad {
  std::uint8_t reg = 0;
  std::uint16_t value = 0;
  std::uint32_t bank = 0;
};

struct CallSite {
  std::uint32_t site = 0;
  std::uint32_t target = 0;
};

// What tracing found besides the marks. Every member enlists in the journal
// it is made with, so a failed guess takes all of them back.
struct TraceFindings {
  explicit TraceFindings(GuessJournal& journal)
      : calls(journal),
        arguments(journal),
        pushed(journal),
        dispatches(journal),
        loads(journal),
        byte_tables(journal),
        unresolved(journal),
        warnings(journal),
        instructions(journal),
        code_bytes(journal),
        oddities(journal) {}

  GuessList<CallSite> calls;
  GuessList<InlineArguments> arguments;
  GuessList<DispatchSite> pushed;      // returns into pushed constants, tried first
  GuessList<DispatchSite> dispatches;  // the other dispatch sites
  GuessList<RegisterLoad> loads;
  // Where the code reads bytes at a base plus an index: the base, in the bank
  // of the instruction that reads it.
  GuessList<std::uint32_t> byte_tables;
  GuessList<std::uint32_t> unresolved;
  GuessList<std::string> warnings;
  GuessCount instructions;
  GuessCount code_bytes;
  GuessCount oddities;  // of the instructions marked (see trace_oddity.h)
};

}  // namespace ostrak::scan
