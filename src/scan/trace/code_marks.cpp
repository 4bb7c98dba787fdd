/*
 * Records one decoded instruction in the trace state: its bytes are marked as code in the map,
 * then the counters, the oddities and the lists of word loads and byte tables in the findings
 * grow. The two predicates above the entry point pick out the instruction forms worth noting. An
 * immediate load of the bank select register also changes the state's selected bank, so calls have
 * to come in the order the code is traced.
 */
#include "scan/trace/code_marks.h"

#include "scan/trace/trace_oddity.h"

namespace ostrak::scan {

namespace {

bool loads_immediate(const DecodedInstruction& instruction, int width) {
  const OpcodeEntry& row = *instruction.row;
  return row.operation == OP_LOAD && row.width == width && instruction.operand_count == 2 &&
         instruction.operands[1].kind == OPERAND_IMMEDIATE;
}

// A byte read at a long offset plus an index register: the offset is where a
// table of bytes starts.
bool reads_byte_table(const DecodedInstruction& instruction) {
  const OpcodeEntry& row = *instruction.row;
  if (row.width != 1 || row.operation == OP_STORE || instruction.operand_count == 0) return false;
  const Operand& shaped = instruction.operands[instruction.operand_count - 1u];
  // Register 0 is left out, and so are offsets below the bank window.
  return shaped.kind == OPERAND_INDEXED && shaped.size == 2 && shaped.reg != 0 &&
         shaped.value >= BANK_WINDOW_START;
}

}  // namespace

void mark_instruction(TraceState& state, const DecodedInstruction& instruction,
                      std::uint32_t shared) {
  TraceMap& map = state.map();
  TraceFindings& findings = state.findings();
  const std::uint32_t address = instruction.address;
  map.set_code(address, instruction.length);
  findings.instructions.add(1);
  // Bytes shared with an instruction already marked were counted then: length 3 with 1 shared adds
  // 2.
  findings.code_bytes.add(instruction.length - shared);
  const CpuModel& cpu = state.cpu();
  findings.oddities.add(static_cast<std::uint32_t>(oddities(instruction, cpu)));
  if (loads_immediate(instruction, 2)) {
    findings.loads.push_back({instruction.operands[0].reg,
                              static_cast<std::uint16_t>(instruction.operands[1].value),
                              address & BANK_BITS});
  }
  // The address gets the bank bits of the code that reads it, not those of the data bank; the
  // dispatcher translates them when it trims its tables.
  if (reads_byte_table(instruction)) {
    findings.byte_tables.push_back((address & BANK_BITS) |
                                   instruction.operands[instruction.operand_count - 1u].value);
  }
  if (cpu.banked && loads_immediate(instruction, 1) &&
      instruction.operands[0].reg == cpu.bank_select) {
    // Just the low four bits count, so loading 0x12 selects bank 2.
    state.select_bank(static_cast<std::uint8_t>(instruction.operands[1].value & 0x0F));
  }
}

}  // namespace ostrak::scan
