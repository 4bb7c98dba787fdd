#include "scan/trace/return_sites.h"

namespace ostrak::scan {

namespace {

constexpr int MOST_TABLE_ENTRIES = 256;

// The most entries a bound check on the way to a table dispatch allows.
std::uint16_t table_limit(const BoundCheck& bound, std::uint16_t base) {
  if (!bound.valid) return 0;
  if (bound.compared.is(ValueKind::TABLE_INDEX) && bound.compared.value == base &&
      bound.limit >= base) {
    const int entries = (bound.limit - base) / 2 + 1;
    return entries <= MOST_TABLE_ENTRIES ? static_cast<std::uint16_t>(entries) : 0;
  }
  const bool raw_index =
      bound.compared.is(ValueKind::UNKNOWN) || bound.compared.is(ValueKind::INITIAL);
  if (!raw_index) return 0;
  // An index doubled after the compare counts entries; one used as it is
  // is a byte offset into the table, so only its even values are entries.
  const int entries = bound.doubled ? bound.limit + 1 : bound.limit / 2 + 1;
  return entries <= MOST_TABLE_ENTRIES ? static_cast<std::uint16_t>(entries) : 0;
}

void note_pushed_constant(TraceState& trace, std::uint32_t address, std::uint32_t site) {
  trace.findings().pushed.push_back({DispatchSite::Kind::PUSHED, site, address, 0, 0, 0, 0});
}

// A return on the alternate stack whose pointer the path set to an address
// in the image takes its words one return after the other: a task list,
// read in the data bank.
void note_alternate_return(TraceState& trace, const DecodedInstruction& instruction,
                           const FlowState& values) {
  const std::uint8_t pointer_register = trace.cpu().alternate_stack_register;
  if (pointer_register == 0) return;
  const Value pointer = values.word(pointer_register);
  if (!pointer.is(ValueKind::CONSTANT) || pointer.value < BANK_WINDOW_START) return;
  const std::uint32_t site = instruction.address;
  trace.findings().dispatches.push_back({DispatchSite::Kind::TASK_LIST, site,
                                         trace.data_bank_bits(site & BANK_BITS) | pointer.value, 0,
                                         0, 0, 0});
}

}  // namespace

void note_pushed(TraceState& trace, const FlowState& values, int from_offset, std::uint32_t site) {
  const std::uint32_t bank = site & BANK_BITS;
  for (int offset = from_offset; offset < 0; offset += 2) {
    const Value pushed = values.slot(offset);
    if (pushed.is(ValueKind::CONSTANT)) note_pushed_constant(trace, bank | pushed.value, site);
  }
}

void note_return(TraceState& trace, const DecodedInstruction& instruction,
                 const FlowState& values) {
  if (instruction.prefixed && (instruction.row->flags & OPF_ALT_STACK) != 0)
    note_alternate_return(trace, instruction, values);
  int offset = 0;
  if (!values.stack_offset(offset)) return;
  const std::uint32_t site = instruction.address;
  const std::uint32_t bank = site & BANK_BITS;
  const Value top = values.slot(offset);
  // Back to the caller; or, above where the path began, what the caller left
  // (unless the path stored something there).
  if (top.is(ValueKind::RETURN)) return;
  if (offset >= 0 && (top.is(ValueKind::UNKNOWN) || top.is(ValueKind::INITIAL))) return;
  GuessList<DispatchSite>& dispatches = trace.findings().dispatches;
  switch (top.kind) {
    case ValueKind::CONSTANT:
      note_pushed_constant(trace, bank | top.value, site);
      break;
    case ValueKind::TABLE_WORD:
      dispatches.push_back({DispatchSite::Kind::TABLE, site, trace.data_bank_bits(bank) | top.value,
                            0, 0, table_limit(values.bound(), top.value), 0});
      break;
    case ValueKind::POINTER_WORD: {
      // A pointer the path moved by a constant walks a list or records of that size.
      const Value pointer = values.word(top.reg);
      const auto stride = pointer.is(ValueKind::INITIAL) ? static_cast<std::int16_t>(pointer.value)
                                                         : std::int16_t{0};
      dispatches.push_back({DispatchSite::Kind::POINTER, site, 0, top.reg, top.value, 0, stride});
      break;
    }
    default:
      // A register set elsewhere: before the path began, or by a routine called.
      if ((top.is(ValueKind::UNKNOWN) && top.reg != 0) ||
          (top.is(ValueKind::INITIAL) && top.value == 0)) {
        dispatches.push_back({DispatchSite::Kind::REGISTER, site, 0, top.reg, 0, 0, 0});
      } else {
        trace.findings().unresolved.push_back(site);
      }
      break;
  }
  if (offset < 0) note_pushed(trace, values, offset + 2, site);
}

}  // namespace ostrak::scan
