/*
 * Settles conditional jumps from flags of which only some may be known, and turns a condition into
 * its negation. A jump is decided in two steps: read_by() names the flags the condition depends
 * on, and flag_branch() tests their values only when all of them are known. A condition that reads
 * no flag comes out as UNKNOWN, or as COND_NONE when negated.
 */
#include "scan/semantics/flags.h"

namespace ostrak::scan {

namespace {

// The flags a condition reads.
std::uint8_t read_by(Condition condition) {
  switch (condition) {
    case COND_CARRY:
    case COND_NO_CARRY:
      return Flags::C;
    case COND_EQUAL:
    case COND_NOT_EQUAL:
      return Flags::Z;
    case COND_GREATER:
    case COND_LESS_EQUAL:
      // V is not needed for a signed comparison, because N keeps the true sign even when the
      // result overflowed.
      return Flags::N | Flags::Z;
    case COND_GREATER_EQUAL:
    case COND_LESS:
      return Flags::N;
    case COND_GREATER_UNSIGNED:
    case COND_LESS_EQUAL_UNSIGNED:
      return Flags::C | Flags::Z;
    case COND_OVERFLOW:
    case COND_NO_OVERFLOW:
      return Flags::V;
    case COND_OVERFLOW_TRAP:
    case COND_NO_OVERFLOW_TRAP:
      return Flags::VT;
    case COND_STICKY:
    case COND_NO_STICKY:
      return Flags::ST;
    default:
      return 0;
  }
}

}  // namespace

Branch flag_branch(Condition condition, const Flags& flags) {
  const std::uint8_t read = read_by(condition);
  // All the flags read must be known, even where one would settle it: COND_LESS_EQUAL with N known
  // set and Z unknown stays UNKNOWN.
  if (read == 0 || !flags.knows(read)) return Branch::UNKNOWN;
  const bool z = flags.test(Flags::Z);
  const bool n = flags.test(Flags::N);
  const bool c = flags.test(Flags::C);
  switch (condition) {
    case COND_CARRY:
      return branch_if(c);
    case COND_NO_CARRY:
      return branch_if(!c);
    case COND_EQUAL:
      return branch_if(z);
    case COND_NOT_EQUAL:
      return branch_if(!z);
    case COND_GREATER:
      return branch_if(!n && !z);
    case COND_LESS_EQUAL:
      return branch_if(n || z);
    case COND_GREATER_EQUAL:
      return branch_if(!n);
    case COND_LESS:
      return branch_if(n);
    // Comparing 5 with 3 borrows nothing, so C is set and Z clear and the jump is taken; 3 with 3
    // sets both, and it is not.
    case COND_GREATER_UNSIGNED:
      return branch_if(c && !z);
    case COND_LESS_EQUAL_UNSIGNED:
      return branch_if(!c || z);
    case COND_OVERFLOW:
      return branch_if(flags.test(Flags::V));
    case COND_NO_OVERFLOW:
      return branch_if(!flags.test(Flags::V));
    case COND_OVERFLOW_TRAP:
      return branch_if(flags.test(Flags::VT));
    case COND_NO_OVERFLOW_TRAP:
      return branch_if(!flags.test(Flags::VT));
    case COND_STICKY:
      return branch_if(flags.test(Flags::ST));
    case COND_NO_STICKY:
      return branch_if(!flags.test(Flags::ST));
    default:
      return Branch::UNKNOWN;
  }
}

Condition opposite(Condition condition) {
  // The flag conditions come in pairs, each next to its opposite.
  switch (condition) {
    case COND_CARRY:
    case COND_EQUAL:
    case COND_GREATER:
    case COND_GREATER_EQUAL:
    case COND_GREATER_UNSIGNED:
    case COND_OVERFLOW:
    case COND_OVERFLOW_TRAP:
    case COND_STICKY:
      // Both casts lean on the numbering of Condition: a value inserted inside a pair would still
      // compile, but give the wrong condition.
      return static_cast<Condition>(condition + 1);
    case COND_NO_CARRY:
    case COND_NOT_EQUAL:
    case COND_LESS_EQUAL:
    case COND_LESS:
    case COND_LESS_EQUAL_UNSIGNED:
    case COND_NO_OVERFLOW:
    case COND_NO_OVERFLOW_TRAP:
    case COND_NO_STICKY:
      return static_cast<Condition>(condition - 1);
    default:
      return COND_NONE;
  }
}

}  // namespace ostrak::scan
