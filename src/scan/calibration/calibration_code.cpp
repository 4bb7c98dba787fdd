#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "scan/calibration/calibration_analysis.h"
#include "scan/model/cpu_model.h"

namespace ostrak::scan {

namespace {

constexpr int STARTUP_STEPS = 50000;
constexpr int STARTUP_FLIP = 16;  // an unknown test seen this often goes the other way
constexpr int BASE_USES = 1;      // reads outside the start-up a base register indexes at least

// The marks and flags are read eight at a time where a word's bytes lie in
// memory order.
constexpr bool LITTLE = std::endian::native == std::endian::little;
constexpr std::uint64_t ONES = 0x0101010101010101;

void note_write(std::array<int, 256>& written, std::uint32_t reg, int bytes) {
  // A word at an odd register is no use of the aligned word beside it (such
  // instructions are mostly bytes traced as code).
  if (bytes >= 2 && (reg & 1) != 0) return;
  for (int k = 0; k < bytes; ++k) {
    if (reg + static_cast<std::uint32_t>(k) < written.size())
      ++written[reg + static_cast<std::uint32_t>(k)];
  }
}

}  // namespace

// The registers an instruction writes, as bytes, and those it uses as an
// index or a pointer (an auto-increment pointer is written too).
void note_writes(const DecodedInstruction& in, std::array<int, 256>& written,
                 std::array<int, 256>& indexes) {
  for (std::size_t k = 0; k < in.operand_count; ++k) {
    const Operand& op = in.operands[k];
    if (op.kind == OPERAND_INDIRECT || op.kind == OPERAND_INDEXED) {
      ++indexes[op.reg];
      if (op.auto_increment) note_write(written, op.reg, 2);
    } else if (op.kind == OPERAND_REGISTER && in.row->uses[k].writes()) {
      note_write(written, op.reg, in.row->uses[k].write_width);
    }
  }
}

void CalibrationAnalysis::index_code() {
  const auto busy = [&](std::uint32_t first, std::uint32_t length) {
    for (std::uint32_t at = first; at < first + length && at < MEMORY_SIZE; ++at) {
      flags_[at] = static_cast<std::uint8_t>((flags_[at] | BUSY) & ~DATA);
    }
  };
  // The register writes and index uses are counted for all code; find_bases
  // takes the start-up's back out.
  bool other_window = false;
  std::array<int, 256> ignored{};
  for (std::size_t k = 0; k < code_.size(); ++k) {
    const DecodedInstruction in = code_[k];
    const std::uint32_t at = in.address;
    if (in.has_target() && in.ref_type != REF_CALL && in.target < MEMORY_SIZE)
      flags_[in.target] |= TARGET;
    if (in.ref_type == REF_CALL) calls_.emplace_back(at, in.target);
    if (in.row->window != NO_WINDOW) other_window = in.row->window != 0;
    if (other_window) flags_[at] |= OTHER_WINDOW;
    note_writes(in, other_window ? ignored : written_, indexes_);
    // A routine that selects another window selects its own again before it leaves.
    if (in.row->flow == FLOW_JUMP || in.row->flow == FLOW_RETURN) other_window = false;
    note_indexed_read(in);
  }
  // One pass over the marks, eight at a time. A flag set at a target ahead
  // stays: the pass changes only the busy and data bits.
  const std::uint8_t* marks = trace_.marks.data();
  std::uint8_t* flags = flags_.data();
  static_assert(TraceResult::START == 1 && TraceResult::CODE == 2 && BUSY == 1 && DATA == 8);
  for (const LoadedRange& range : *input_.loaded) {
    std::uint32_t at = range.first;
    for (; LITTLE && at + 8 <= range.last + 1; at += 8) {
      std::uint64_t mark = 0, flag = 0;
      std::memcpy(&mark, marks + at, 8);
      std::memcpy(&flag, flags + at, 8);
      const std::uint64_t code = (mark >> 1) & ONES;
      flag = ((flag | code) & ~(code << 3)) | ((code ^ ONES) << 3);
      std::memcpy(flags + at, &flag, 8);
    }
    for (; at <= range.last; ++at) {
      const std::uint8_t mark = marks[at];
      if ((mark & TraceResult::CODE) != 0) {
        flags_[at] = static_cast<std::uint8_t>((flags_[at] | BUSY) & ~DATA);
      } else {
        flags_[at] |= DATA;
      }
    }
  }
  for (const InlineArguments& site : trace_.arguments) busy(site.first, site.count);
  for (const PointerTable& table : trace_.tables) busy(table.start, table.count * 2);
  for (const LoadedRange& range : input_.reserved) busy(range.first, range.last - range.first + 1);

  // Data lies only in loaded ranges; from the highest down, so that a run
  // goes on into the range just above.
  std::vector<LoadedRange> down(input_.loaded->begin(), input_.loaded->end());
  std::sort(down.begin(), down.end(),
            [](const LoadedRange& a, const LoadedRange& b) { return a.first > b.first; });
  const auto run_above = [&](std::uint32_t at) {
    return at + 1 < MEMORY_SIZE && free_data(at + 1) ? data_run_[at + 1] : 0;
  };
  for (const LoadedRange& range : down) {
    std::uint32_t at = range.last + 1;  // the bytes below it are still to do
    while (at > range.first) {
      if (LITTLE && at - range.first >= 8) {
        std::uint64_t flag = 0;
        std::memcpy(&flag, flags + at - 8, 8);
        const std::uint64_t free = (flag >> 3) & ~flag & ONES;
        if (free == 0) {
          at -= 8;
          continue;
        }
        if (free == ONES) {
          const int after = run_above(at - 1);
          for (int k = 1; k <= 8; ++k)
            data_run_[at - static_cast<std::uint32_t>(k)] =
                static_cast<std::uint16_t>(std::min(after + k, 0xFFFF));
          at -= 8;
          continue;
        }
      }
      --at;
      if (!free_data(at)) continue;
      data_run_[at] = static_cast<std::uint16_t>(std::min(run_above(at) + 1, 0xFFFF));
    }
  }

  for (const Subroutine& sub : trace_.subroutines) routines_.push_back(sub.address);
  for (const Entry& entry : *input_.entries) routines_.push_back(entry.address);
  std::sort(routines_.begin(), routines_.end());
}

void CalibrationAnalysis::note_indexed_read(const DecodedInstruction& in) {
  if (in.operand_count == 0) return;
  const std::size_t last = in.operand_count - 1u;
  const Operand& op = in.operands[last];
  const OperandUse& use = in.row->uses[last];
  if (op.kind != OPERAND_INDEXED || !use.reads()) return;
  if (use.read_width != 1 && use.read_width != 2) return;
  indexed_reads_.push_back(
      {in.address, op.value, op.reg, op.size, use.read_width, use.signed_read});
}

std::uint8_t CalibrationAnalysis::word_target(const DecodedInstruction& in) {
  const bool word = in.operand_count != 0 && in.operands[0].kind == OPERAND_REGISTER &&
                    in.row->uses[0].writes() && in.row->uses[0].write_width >= 2;
  return word ? in.operands[0].reg : 0;
}

void CalibrationAnalysis::seed(Machine& machine) const {
  machine.reset();
  for (const BaseRegister& base : bases_) machine.write(base.reg, 2, {base.value, 0xFFFF});
}

// The start-up runs with every input unknown; an unknown test goes the way
// that leaves a loop, and the other way once it has come back often, so that
// waits on hardware end.
void CalibrationAnalysis::run_start_up() {
  const auto reset = std::find_if(input_.entries->begin(), input_.entries->end(),
                                  [](const Entry& e) { return e.kind == EntryKind::RESET; });
  if (reset == input_.entries->end()) return;
  // The machine the calls run on later: what it decodes here stays decoded.
  Machine& machine = *machine_;
  machine.reset();
  std::unordered_map<std::uint32_t, int> visits;
  std::uint32_t pc = reset->address;
  for (int step = 0; step < STARTUP_STEPS; ++step) {
    if (pc >= MEMORY_SIZE || !trace_.starts_at(pc)) break;
    flags_[pc] |= EXECUTED;
    Machine::Outcome outcome = machine.step(pc);
    if (!outcome.ok) break;
    if (outcome.unknown_branch && ++visits[pc] % STARTUP_FLIP == 0) outcome.next = outcome.other;
    pc = outcome.next;
  }
  for (std::size_t k = 0; k < startup_registers_.size(); ++k) {
    startup_registers_[k] = machine.read(static_cast<std::uint16_t>(k * 2), 2, 0);
  }
}

void CalibrationAnalysis::find_bases() {
  // The start-up's own writes and uses do not count: its pointers are no
  // base registers. The counts of all code less those of the start-up.
  std::array<int, 256> written{};
  std::array<int, 256> indexes{};
  std::array<int, 256> ignored{};
  for (std::size_t k = 0; k < code_.size(); ++k) {
    const std::uint8_t flags = flags_[code_.address(k)];
    if ((flags & EXECUTED) == 0) continue;
    note_writes(code_[k], (flags & OTHER_WINDOW) != 0 ? ignored : written, indexes);
  }
  for (std::size_t reg = 0; reg < written.size(); ++reg) {
    written_[reg] -= written[reg];
    indexes_[reg] -= indexes[reg];
  }
  const std::uint32_t bank =
      trace_.data_bank >= 0 ? bank_base(trace_.data_bank) : bank_base(RESET_BANK);
  for (std::uint32_t reg = cpu_model(input_.cpu).first_general_register();
       reg < CpuModel::REGISTER_FILE_SIZE; reg += 2) {
    const Bits value = startup_registers_[reg / 2];
    if (!value.full(2) || value.value < BANK_WINDOW_START || indexes_[reg] < BASE_USES) continue;
    // One stray write (data traced as code, a test of the memory) is allowed.
    if (written_[reg] + written_[reg + 1] > 2) continue;
    if ((flags_[bank | value.value] & (DATA | BUSY)) == 0) continue;
    bases_.push_back({static_cast<std::uint8_t>(reg), value.value});
  }
}

// Bytes and words read through a base register or at an absolute address.
void CalibrationAnalysis::collect_constants() {
  std::array<int, 256> base{};
  base.fill(-1);
  for (const BaseRegister& b : bases_) base[b.reg] = b.value;
  const std::uint32_t data_bank = trace_.data_bank >= 0 ? bank_base(trace_.data_bank) : 0;
  for (const IndexedRead& read : indexed_reads_) {
    std::uint32_t address = 0;
    if (read.reg == 0 && read.size == 2) {
      address = read.offset;
    } else if (base[read.reg] >= 0) {
      const std::uint32_t offset =
          read.size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(read.offset))
                         : read.offset;
      address = (static_cast<std::uint32_t>(base[read.reg]) + offset) & 0xFFFF;
    } else {
      continue;
    }
    if (address < BANK_WINDOW_START) continue;
    address |= data_bank != 0 ? data_bank : (read.instruction & BANK_BITS);
    if (!data_at(address, read.width)) continue;
    constants_.push_back({read.instruction, address, read.width, read.is_signed});
  }
}

// Traced code, and the skips around it: an entry may lie inside a traced
// instruction (a skip over a one-byte instruction that only the entry runs),
// and a skip that the tracer left out may end where traced code starts.
bool CalibrationAnalysis::runnable(std::uint32_t pc, bool entry) const {
  if (trace_.starts_at(pc) || (entry && trace_.is_code(pc))) return true;
  if (!data_at(pc, 1)) return false;
  const DecodedInstruction in = decode_instruction(input_.memory->at(pc), pc, -1);
  return in.row != nullptr && in.row->flow == FLOW_NEXT && in.next() < MEMORY_SIZE &&
         trace_.starts_at(in.next());
}

std::uint32_t CalibrationAnalysis::routine_of(std::uint32_t instruction) const {
  const auto after = std::upper_bound(routines_.begin(), routines_.end(), instruction);
  if (after == routines_.begin()) return instruction;
  const std::uint32_t start = *(after - 1);
  return bank_of(start) == bank_of(instruction) ? start : instruction;
}

}  // namespace ostrak::scan
