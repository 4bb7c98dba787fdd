#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/trace/trace.h"

namespace ostrak::scan {

// A return whose target is a word the code read from memory (from a table at
// `base` plus an index, or through a pointer register it got elsewhere), or a
// register it got elsewhere.
struct DispatchSite {
  enum class Kind : std::uint8_t { TABLE, POINTER, REGISTER };
  Kind kind = Kind::TABLE;
  std::uint32_t user = 0;   // the return (or push) that runs it
  std::uint32_t base = 0;   // 20-bit table address (TABLE)
  std::uint8_t reg = 0;     // pointer register (POINTER), the register pushed (REGISTER)
  std::uint16_t field = 0;  // offset of the code word from the pointer (POINTER)
  std::uint16_t limit = 0;  // most entries a bound check allows; 0 when none was seen
  std::int16_t stride = 0;  // bytes the pointer moves from one entry to the next (POINTER)
};

// An address the abstract values say is code (a pushed return address, a
// table entry), tried with every doubt fatal before it is kept.
struct CodeGuess {
  std::uint32_t address = 0;
  std::uint32_t from = 0;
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

// What tracing found besides the marks. The lists only grow, so a guess that
// fails is taken back by cutting them to the sizes they had before it.
struct TraceFindings {
  std::vector<CallSite> calls;
  std::vector<InlineArguments> arguments;
  std::vector<DispatchSite> dispatches;
  std::vector<CodeGuess> guesses;
  std::vector<RegisterLoad> loads;
  std::vector<std::uint32_t> unresolved;
  std::vector<std::string> warnings;
  std::vector<std::uint8_t> bank_selects;  // data banks the code selects
  std::uint32_t instructions = 0;
  std::uint32_t code_bytes = 0;

  struct Sizes {
    std::size_t calls, arguments, dispatches, guesses, loads, unresolved, warnings, bank_selects;
    std::uint32_t instructions, code_bytes;
  };
  Sizes sizes() const {
    return {calls.size(),      arguments.size(), dispatches.size(),   guesses.size(), loads.size(),
            unresolved.size(), warnings.size(),  bank_selects.size(), instructions,   code_bytes};
  }
  void cut(const Sizes& to) {
    calls.resize(to.calls);
    arguments.resize(to.arguments);
    dispatches.resize(to.dispatches);
    guesses.resize(to.guesses);
    loads.resize(to.loads);
    unresolved.resize(to.unresolved);
    warnings.resize(to.warnings);
    bank_selects.resize(to.bank_selects);
    instructions = to.instructions;
    code_bytes = to.code_bytes;
  }
};

}  // namespace ostrak::scan
