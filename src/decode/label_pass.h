#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <vector>

#include "decode/decoder.h"
#include "image/command_table.h"
#include "image/memory.h"

namespace ostrak {

// One bit per address of the memory; address & 7 == 0 is the highest bit.
class LabelMap {
 public:
  static constexpr std::size_t BYTES = 0x20000;
  LabelMap() : bits_(BYTES, 0) {}
  void clear();
  void mark_label(std::uint32_t address);
  bool is_label(std::uint32_t address) const;

 private:
  std::vector<std::uint8_t> bits_;
};

struct JumpCallRef {
  std::uint32_t target_and_type = 0;  // target in bits 0-23, ref_type in 24-31
  std::uint32_t source = 0;

  std::uint32_t target() const { return target_and_type & 0xFFFFFF; }
  RefType ref_type() const { return static_cast<RefType>(target_and_type >> 24); }
};

inline constexpr std::size_t JUMP_CALL_CAPACITY = 50000;

// Target ascending, then source ascending; the type takes no part.
int compare_jump_call_refs(const JumpCallRef& a, const JumpCallRef& b);

class JumpCallTable {
 public:
  // 0, or -1 when the table is full ("**** Jump/Call buffer full; continuing" once).
  int add_jump_call_ref(std::uint32_t target, std::uint32_t source, RefType type,
                        std::ostream& err);
  void sort();
  const std::vector<JumpCallRef>& refs() const { return refs_; }

 private:
  std::vector<JumpCallRef> refs_;
  bool buffer_full_reported_ = false;
};

// Walks every code range, marks each jump, branch and call target and records
// the references, then sorts them.
void build_labels(const CommandTable& commands, const DisasmMemory& memory, LabelMap& labels,
                  JumpCallTable& refs, std::ostream& err);

// What build_labels would record of the ordered commands: the references a
// table of `capacity` keeps, and the address of the first instruction whose
// reference it would refuse (none when all fit).
struct ReferenceCount {
  std::size_t kept = 0;
  std::optional<std::uint32_t> first_refused;
};
ReferenceCount count_references(const CommandTable& commands, const DisasmMemory& memory,
                                std::size_t capacity = JUMP_CALL_CAPACITY);

}  // namespace ostrak
