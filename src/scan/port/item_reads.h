#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scan/port/port_side.h"

// The instructions that read calibration, and the address each reads: the
// same question asked of the source's code, to find the readers of an item,
// and of the target's corresponding instruction, to find the item there.
namespace ostrak::scan {

enum class ReadKind : std::uint8_t {
  LOOKUP,     // a call the calibration saw look the item up
  INDEXED,    // a read through a base register, or at an absolute address
  IMMEDIATE,  // a word operand that is the item's address (a lookup's pointer)
};

// An address an instruction reads or hands on.
struct DataReference {
  std::uint32_t instruction = 0;  // its address
  std::uint32_t address = 0;      // 20-bit
  ReadKind kind = ReadKind::INDEXED;
};

class DataReads {
 public:
  // Only base registers that no code but the start-up's load writes count:
  // one the code points elsewhere at times reads other data there.
  explicit DataReads(const PortSide& side);

  // Every reference of the traced code, ascending by instruction (a call
  // that looked up several items has one for each). Immediates count only
  // where they hold an address in the bank window.
  std::vector<DataReference> all() const;

  // The address the instruction reads in the way of `kind` (not LOOKUP), if
  // it reads one so.
  std::optional<std::uint32_t> reference_of(std::uint32_t instruction, ReadKind kind) const;

  // The items a call looked up, ascending, and the one the listing names.
  std::vector<std::uint32_t> looked_up(std::uint32_t call) const;
  std::optional<std::uint32_t> listed_read(std::uint32_t call) const;

 private:
  // Of the traced instruction k.
  std::optional<DataReference> operand_reference(std::size_t k) const;

  const PortSide& side_;
  std::array<std::int32_t, 256> bases_;  // per register: its value, -1 when it is no base
};

// Where the target's call looks up what the source's corresponding call
// looks up at `address`. A call of each that looks up one item: that item. A
// call that looks up several (one of a list, or one table or another by a
// flag), as many in each: the item of the same rank where it is the one the
// listing names at both calls, or where it moved as far as an item beside it
// did (so that the order of the two lists is not a guess).
std::optional<std::uint32_t> corresponding_lookup(const DataReads& source, std::uint32_t call,
                                                  std::uint32_t address, const DataReads& target,
                                                  std::uint32_t target_call);

}  // namespace ostrak::scan
