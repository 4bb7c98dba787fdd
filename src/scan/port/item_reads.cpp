/*
 * Finds the data addresses that instructions refer to, from two sources: operands resolved through
 * known base register values, and the lookups and reads recorded by the calibration. The
 * constructor fixes the base values once, and operand_reference uses them for both all() and
 * reference_of(). The recorded lists are searched by binary search, so they must be ascending by
 * instruction. corresponding_lookup builds on those searches to carry an item from a source call
 * to a target call.
 */
#include "scan/port/item_reads.h"

#include <algorithm>

#include "decode/decoder.h"
#include "scan/calibration/calibration_code.h"

namespace ostrak::scan {

DataReads::DataReads(const PortSide& side) : side_(side) {
  bases_.fill(-1);
  std::array<int, 256> written{};
  std::array<int, 256> indexes{};
  // A register the start-up clears before it loads it is no less a base.
  const DecodedCode& code = side.trace->code;
  for (std::size_t k = 0; k < code.size(); ++k) {
    if (code.row(k).operation != OP_CLEAR) note_writes(code[k], written, indexes);
  }
  for (const BaseRegister& base : side.calibration->bases) {
    // A base is a word held in two register bytes, so the write counts of both are added. One
    // write to each, 1 + 1, still passes; a further write to either makes 3, and the register
    // keeps -1.
    if (written[base.reg] + written[base.reg + 1u] <= 2) bases_[base.reg] = base.value;
  }
}

// The data address an instruction's operand names: an offset from a base
// register or the zero register, or a word immediate in the bank window.
std::optional<DataReference> DataReads::operand_reference(std::size_t k) const {
  const DecodedInstruction in = side_.trace->code[k];
  const std::uint32_t address = in.address;
  // Only the last operand is examined, so a data address in an earlier operand yields no
  // reference.
  if (in.row->shape != SHAPE_GENERAL || in.operand_count == 0) return std::nullopt;
  const Operand& op = in.operands[static_cast<std::size_t>(in.operand_count - 1)];
  if (op.kind == OPERAND_INDEXED) {
    // A short offset is signed; a long one wraps within the 16 bits.
    const std::uint32_t offset =
        op.size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(op.value)) : op.value;
    std::uint32_t value = 0;
    if (bases_[op.reg] >= 0) {
      // The mask keeps the sum in 16 bits: base 0x9000 with long offset 0xF000 gives 0x18000, cut
      // to 0x8000. With short offset 0xFE, which is -2, it gives 0x8FFE.
      value = (static_cast<std::uint32_t>(bases_[op.reg]) + offset) & 0xFFFF;
    } else if (op.reg == 0 && op.size == 2) {
      value = offset & 0xFFFF;
    } else {
      return std::nullopt;
    }
    if (value < BANK_WINDOW_START) return std::nullopt;
    return DataReference{address, side_.data_address(address, value), ReadKind::INDEXED};
  }
  if (op.kind == OPERAND_IMMEDIATE && op.size == 2 && op.value >= BANK_WINDOW_START) {
    return DataReference{address, side_.data_address(address, op.value), ReadKind::IMMEDIATE};
  }
  return std::nullopt;
}

std::vector<DataReference> DataReads::all() const {
  std::vector<DataReference> references;
  for (std::size_t k = 0; k < side_.trace->code.size(); ++k) {
    if (const auto reference = operand_reference(k)) references.push_back(*reference);
  }
  for (const CalibrationRead& read : side_.calibration->calibration.lookups)
    references.push_back({read.instruction, read.item, ReadKind::LOOKUP});
  // The stable sort keeps an instruction's operand reference ahead of its lookups, which were
  // appended later, and keeps those lookups in their listed order.
  std::stable_sort(
      references.begin(), references.end(),
      [](const DataReference& a, const DataReference& b) { return a.instruction < b.instruction; });
  return references;
}

std::optional<std::uint32_t> DataReads::reference_of(std::uint32_t instruction,
                                                     ReadKind kind) const {
  const std::size_t k = side_.trace->code.index_of(instruction);
  if (k == DecodedCode::NONE) return std::nullopt;
  const auto reference = operand_reference(k);
  // Operands never yield LOOKUP, so asking for that kind returns nothing.
  if (!reference || reference->kind != kind) return std::nullopt;
  return reference->address;
}

std::vector<std::uint32_t> DataReads::looked_up(std::uint32_t call) const {
  const auto& lookups = side_.calibration->calibration.lookups;
  auto at = std::lower_bound(lookups.begin(), lookups.end(), call,
                             [](const CalibrationRead& read, std::uint32_t address) {
                               return read.instruction < address;
                             });
  std::vector<std::uint32_t> items;
  for (; at != lookups.end() && at->instruction == call; ++at) items.push_back(at->item);
  // Sorted, distinct items let corresponding_lookup compare list sizes and use a position as a
  // rank; an item seen twice would shift both.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

std::optional<std::uint32_t> DataReads::listed_read(std::uint32_t call) const {
  const auto& reads = side_.calibration->calibration.reads;
  const auto at = std::lower_bound(reads.begin(), reads.end(), call,
                                   [](const CalibrationRead& read, std::uint32_t address) {
                                     return read.instruction < address;
                                   });
  if (at == reads.end() || at->instruction != call) return std::nullopt;
  return at->item;
}

std::optional<std::uint32_t> corresponding_lookup(const DataReads& source, std::uint32_t call,
                                                  std::uint32_t address, const DataReads& target,
                                                  std::uint32_t target_call) {
  // A source call with no listed read never equals the address. Once the listed item does match,
  // the target's listing decides alone: if it has none, the ranks below are not tried.
  if (source.listed_read(call) == address) return target.listed_read(target_call);
  const std::vector<std::uint32_t> was = source.looked_up(call);
  const std::vector<std::uint32_t> is = target.looked_up(target_call);
  if (was.size() != is.size() || was.empty()) return std::nullopt;
  const auto rank =
      static_cast<std::size_t>(std::lower_bound(was.begin(), was.end(), address) - was.begin());
  if (rank == was.size() || was[rank] != address) return std::nullopt;
  if (was.size() == 1) return is.front();
  // Unsigned subtraction wraps, so items that moved down by the same distance still compare equal.
  const auto moved = [&](std::size_t k) { return is[k] - was[k]; };
  const bool with_previous = rank > 0 && moved(rank - 1) == moved(rank);
  const bool with_next = rank + 1 < was.size() && moved(rank + 1) == moved(rank);
  // With was {0x100, 0x120, 0x180} and is {0x110, 0x130, 0x1A0}, the moves are 0x10, 0x10 and
  // 0x20. Address 0x120 agrees with its neighbour and gives 0x130; 0x180 agrees with none and
  // gives nothing.
  if (!with_previous && !with_next) return std::nullopt;
  return is[rank];
}

}  // namespace ostrak::scan
