#pragma once

#include <cstdint>
#include <vector>

#include "scan/trace/dispatch/register_constants.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// Where arrays of records begin that the code walks with a pointer: each
// constant loaded into a register that a return goes through at an offset
// (a record's field, not the next word of a list), as an address of the
// data bank. A table of code addresses that runs into them runs into data.
class RecordStarts {
 public:
  RecordStarts(const TraceState& trace, const RegisterConstants& constants)
      : trace_(trace), constants_(constants) {}

  // Every record start known so far, ascending.
  std::vector<std::uint32_t> all() const;
  // The first one above `address` in its bank; 0 when there is none.
  std::uint32_t first_above(std::uint32_t address) const;

 private:
  template <typename Each>
  void for_each(Each each) const;

  const TraceState& trace_;
  const RegisterConstants& constants_;
};

}  // namespace ostrak::scan
