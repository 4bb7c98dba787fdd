#include "scan/trace/trace_oddity.h"

namespace ostrak::scan {

namespace {

// The register an instruction writes in its destination place, if any.
bool written_register(const DecodedInstruction& instruction, std::uint8_t& reg) {
  if (instruction.operand_count == 0) return false;
  const Operand& first = instruction.operands[0];
  if (first.kind != OPERAND_REGISTER || !instruction.row->uses[0].writes()) return false;
  reg = first.reg;
  return true;
}

bool reshapes(Operation operation) {
  switch (operation) {
    case OP_SHIFT_LEFT:
    case OP_SHIFT_RIGHT:
    case OP_SHIFT_ARITH:
    case OP_NORMALIZE:
    case OP_SIGN_EXTEND:
    case OP_NEGATE:
    case OP_COMPLEMENT:
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW:
      return true;
    default:
      return false;
  }
}

// A double word result: the long shifts, NORM, SEXW, and the word multiply and divide.
bool long_result(const DecodedInstruction& instruction) {
  return instruction.row->uses[0].write_width == 4;
}

}  // namespace

int oddities(const DecodedInstruction& instruction, const CpuModel& cpu) {
  const OpcodeEntry& row = *instruction.row;
  // A routine with a second entry skips the one-byte instruction that
  // entry starts with: saving the flags or setting the carry for it. A skip
  // over a NOP is two bytes that do nothing, a jump's landing place.
  if (row.operation == OP_SKIP) {
    const Operation skipped = opcode_entry(instruction.operands[0].reg).operation;
    return skipped == OP_PUSH_FLAGS || skipped == OP_CLEAR_CARRY || skipped == OP_SET_CARRY ||
                   skipped == OP_NO_OPERATION
               ? 0
               : 1;
  }
  const auto hardware = [&](std::uint8_t reg) { return cpu.hardware_register(reg); };
  int odd = 0;
  std::uint8_t dest = 0;
  if (written_register(instruction, dest)) {
    if (reshapes(row.operation) && hardware(dest)) ++odd;
    // Code targets the zero register only to set the flags (a three-operand
    // form, or adding, and-ing or or-ing into it), to delay (a right shift)
    // or to drop a value (a load or a pop).
    const bool three = instruction.operand_count == 3;
    const bool delay = row.shape == SHAPE_SHIFT && row.operation == OP_SHIFT_RIGHT;
    switch (row.operation) {
      case OP_ADD:
      case OP_AND:
      case OP_OR:
      case OP_LOAD:
      case OP_POP:
      case OP_CLEAR:
        break;
      default:
        if (dest < 2 && !three && !delay) ++odd;
        break;
    }
    if (long_result(instruction) && (dest & 1) != 0) ++odd;
  }
  if (row.shape == SHAPE_SHIFT && instruction.operands[1].kind == OPERAND_IMMEDIATE &&
      instruction.operands[1].value == 0) {
    ++odd;
  }
  for (int i = 0; i < instruction.operand_count; ++i) {
    const Operand& operand = instruction.operands[static_cast<std::size_t>(i)];
    if (operand.kind != OPERAND_INDIRECT && operand.kind != OPERAND_INDEXED) continue;
    if (hardware(operand.reg)) ++odd;
    // Words on the stack lie at even offsets.
    if (operand.kind == OPERAND_INDEXED && operand.reg == cpu.stack_register && row.width == 2 &&
        (operand.value & 1) != 0) {
      ++odd;
    }
  }
  return odd;
}

}  // namespace ostrak::scan
