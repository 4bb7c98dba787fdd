#include "scan/trace/code_marks.h"

#include "scan/trace/trace_oddity.h"

namespace ostrak::scan {

namespace {

bool loads_immediate(const DecodedInstruction& instruction, int width) {
  const OpcodeEntry& row = *instruction.row;
  return row.operation == OP_LOAD && row.width == width && instruction.operand_count == 2 &&
         instruction.operands[1].kind == OPERAND_IMMEDIATE;
}

}  // namespace

void mark_instruction(TraceState& state, const DecodedInstruction& instruction) {
  TraceMap& map = state.map();
  TraceFindings& findings = state.findings();
  const std::uint32_t address = instruction.address;
  map.set_code(address, instruction.length);
  findings.instructions.add(1);
  findings.code_bytes.add(instruction.length);
  const CpuModel& cpu = state.cpu();
  findings.oddities.add(static_cast<std::uint32_t>(oddities(instruction, cpu.stack_register)));
  if (loads_immediate(instruction, 2)) {
    findings.loads.push_back({instruction.operands[0].reg,
                              static_cast<std::uint16_t>(instruction.operands[1].value),
                              address & BANK_BITS});
  }
  if (cpu.banked && loads_immediate(instruction, 1) &&
      instruction.operands[0].reg == cpu.bank_select) {
    state.select_bank(static_cast<std::uint8_t>(instruction.operands[1].value & 0x0F));
  }
}

}  // namespace ostrak::scan
