/*
 * Packs every marked instruction into a small record and hands it back as a full
 * DecodedInstruction. The constructor walks the loaded ranges, decodes with the pending bank
 * carried along, and then builds a bitmap of starts with running counts, which index_of and
 * lower_bound turn into positions. Reading a position undoes the packing and takes the operand
 * bytes from the memory again, so that memory must outlive this object.
 */
#include "scan/model/decoded_code.h"

#include <algorithm>
#include <bit>

namespace ostrak::scan {

namespace {

constexpr std::uint8_t PREFIXED = 0x01;
constexpr std::uint8_t LONG_OFFSET = 0x02;
// The reference type takes the top four bits, so unpacking it needs a shift and no mask.
constexpr int REF_SHIFT = 4;

constexpr std::uint8_t KIND_BITS = 0x07;
constexpr int SIZE_SHIFT = 3;  // two bits
constexpr std::uint8_t WRITE = 0x20;
constexpr std::uint8_t AUTO_INCREMENT = 0x40;

}  // namespace

DecodedCode::Packed DecodedCode::pack(const DecodedInstruction& in, int latched) {
  Packed packed;
  packed.address = in.address;
  packed.target = in.target;
  packed.opcode = in.opcode;
  packed.length = in.length;
  packed.bits =
      static_cast<std::uint8_t>((in.prefixed ? PREFIXED : 0) | (in.long_offset ? LONG_OFFSET : 0) |
                                (in.ref_type << REF_SHIFT));
  packed.bank = static_cast<std::int8_t>(in.bank);
  packed.latched = static_cast<std::int8_t>(latched);
  packed.operand_count = in.operand_count;
  for (std::size_t k = 0; k < in.operand_count; ++k) {
    const Operand& op = in.operands[k];
    PackedOperand& out = packed.operands[k];
    // A 20-bit target is cut here, 0x82032 to 0x2032; operator[] takes the whole one from the
    // instruction's target.
    out.value = static_cast<std::uint16_t>(op.value);
    out.reg = op.reg;
    out.bits =
        static_cast<std::uint8_t>(op.kind | (op.size << SIZE_SHIFT) | (op.write ? WRITE : 0) |
                                  (op.auto_increment ? AUTO_INCREMENT : 0));
  }
  return packed;
}

DecodedCode::DecodedCode(const DisasmMemory& memory, const std::uint8_t* marks, std::uint8_t start,
                         const std::vector<LoadedRange>& loaded, std::size_t expected)
    : memory_(&memory) {
  code_.reserve(expected);
  for (const LoadedRange& range : loaded) {
    // A ROMBNK gives its bank to the instruction right after it only.
    PendingBank bank;
    std::uint32_t after_last = 0;
    for (std::uint32_t at = range.first; at <= range.last; ++at) {
      if ((marks[at] & start) == 0) continue;
      // After a gap the last decoded instruction does not run into this one, so its bank must not
      // carry over.
      if (at != after_last) bank.clear();
      const int latched = bank.peek();
      const DecodedInstruction in = bank.decode(memory.at(at), at);
      code_.push_back(pack(in, latched));
      after_last = in.next();
    }
  }
  // One bit per address: 0x82032 sets bit 50 of word 0x2080.
  starts_.assign(MEMORY_SIZE / WORD_BITS, 0);
  for (const Packed& in : code_)
    starts_[in.address / WORD_BITS] |= std::uint64_t{1} << (in.address % WORD_BITS);
  counted_.resize(starts_.size());
  std::uint32_t before = 0;
  for (std::size_t k = 0; k < starts_.size(); ++k) {
    // Stored before the word's own starts are added, since lower_bound counts those below the
    // address itself. The sum is a position in code_ only because the ranges ascend.
    counted_[k] = before;
    before += static_cast<std::uint32_t>(std::popcount(starts_[k]));
  }
}

DecodedInstruction DecodedCode::operator[](std::size_t k) const {
  const Packed& packed = code_[k];
  DecodedInstruction in;
  in.row = &opcode_entry(packed.opcode);
  in.address = packed.address;
  in.opcode = packed.opcode;
  in.length = packed.length;
  in.prefixed = (packed.bits & PREFIXED) != 0;
  in.long_offset = (packed.bits & LONG_OFFSET) != 0;
  in.ref_type = static_cast<RefType>(packed.bits >> REF_SHIFT);
  in.target = packed.target;
  in.bank = packed.bank;
  // The operands follow the opcode, one byte later when a prefix precedes it.
  in.operand_bytes = memory_->at(packed.address + (in.prefixed ? 2u : 1u));
  in.operand_count = packed.operand_count;
  for (std::size_t n = 0; n < packed.operand_count; ++n) {
    const PackedOperand& op = packed.operands[n];
    Operand& out = in.operands[n];
    out.kind = static_cast<OperandKind>(op.bits & KIND_BITS);
    out.reg = op.reg;
    out.size = static_cast<std::uint8_t>((op.bits >> SIZE_SHIFT) & 3u);
    out.write = (op.bits & WRITE) != 0;
    out.auto_increment = (op.bits & AUTO_INCREMENT) != 0;
    out.value = out.kind == OPERAND_TARGET ? packed.target : op.value;
  }
  return in;
}

}  // namespace ostrak::scan
