#include "scan/calibration/calibration_code.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ostrak::scan {

namespace {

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

// A read of a byte or word at an offset from a register.
bool indexed_read(const DecodedInstruction& in, IndexedRead& read) {
  if (in.operand_count == 0) return false;
  const std::size_t last = in.operand_count - 1u;
  const Operand& op = in.operands[last];
  const OperandUse& use = in.row->uses[last];
  if (op.kind != OPERAND_INDEXED || !use.reads()) return false;
  if (use.read_width != 1 && use.read_width != 2) return false;
  read = {in.address, op.value, op.reg, op.size, use.read_width, use.signed_read};
  return true;
}

}  // namespace

bool writes_register(const DecodedInstruction& in, std::uint8_t reg) {
  const auto overlaps = [reg](std::uint32_t first, std::uint32_t bytes) {
    return first <= reg + 1u && reg < first + bytes;
  };
  for (std::size_t k = 0; k < in.operand_count; ++k) {
    const Operand& op = in.operands[k];
    const bool pointer = op.kind == OPERAND_INDIRECT || op.kind == OPERAND_INDEXED;
    if (pointer && op.auto_increment && (op.reg & 1) == 0 && overlaps(op.reg, 2)) return true;
    const OperandUse& use = in.row->uses[k];
    if (op.kind == OPERAND_REGISTER && use.writes() &&
        (use.write_width < 2 || (op.reg & 1) == 0) && overlaps(op.reg, use.write_width))
      return true;
  }
  return false;
}

void note_writes(const DecodedInstruction& in, std::array<int, 256>& written,
                 std::array<int, 256>& indexes) {
  for (std::size_t k = 0; k < in.operand_count; ++k) {
    const Operand& op = in.operands[k];
    if (op.kind == OPERAND_INDIRECT || op.kind == OPERAND_INDEXED) {
      ++indexes[op.reg];
      // An auto-increment pointer is written too.
      if (op.auto_increment) note_write(written, op.reg, 2);
    } else if (op.kind == OPERAND_REGISTER && in.row->uses[k].writes()) {
      note_write(written, op.reg, in.row->uses[k].write_width);
    }
  }
}

CalibrationCode::CalibrationCode(const CalibrationInput& input)
    : input_(input), bytes_(*input.memory, {data_run_.data(), data_run_.size()}) {
  index_instructions();
  mark_busy_and_data();
  measure_data_runs();
  for (const Subroutine& sub : trace().subroutines) routines_.push_back(sub.address);
  for (const Entry& entry : *input_.entries) routines_.push_back(entry.address);
  std::sort(routines_.begin(), routines_.end());
}

MachineConfig CalibrationCode::machine_config() const {
  MachineConfig config;
  config.memory = input_.memory;
  config.loaded = input_.loaded;
  config.cpu = input_.cpu;
  config.data_bank = trace().data_bank;
  config.code = &code();
  // A carry set by a caller picks a way through a shared routine (a mode,
  // not a comparison of data): taken as unknown, both ways stay open.
  config.options.carry_from_code = false;
  return config;
}

void CalibrationCode::index_instructions() {
  bool other_window = false;
  for (std::size_t k = 0; k < code().size(); ++k) {
    const DecodedInstruction in = code()[k];
    if (in.has_target() && in.ref_type != REF_CALL && in.target < MEMORY_SIZE) {
      flags_[in.target] |= TARGET;
      jumps_to_.emplace_back(in.target, k);
    }
    if (in.ref_type == REF_CALL) calls_.push_back({in.address, in.target});
    if (in.row->window != NO_WINDOW) other_window = in.row->window != 0;
    if (other_window) flags_[in.address] |= OTHER_WINDOW;
    // A routine that selects another window selects its own again before it leaves.
    if (in.row->ends_path()) other_window = false;
    IndexedRead read;
    if (indexed_read(in, read)) indexed_reads_.push_back(read);
  }
  std::sort(jumps_to_.begin(), jumps_to_.end());
}

// One pass over the marks, eight at a time. A flag set at a target ahead
// stays: the pass changes only the busy and data bits.
void CalibrationCode::mark_busy_and_data() {
  const std::uint8_t* marks = trace().marks.data();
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
      if ((marks[at] & TraceResult::CODE) != 0) {
        flags_[at] = static_cast<std::uint8_t>((flags_[at] | BUSY) & ~DATA);
      } else {
        flags_[at] |= DATA;
      }
    }
  }
  const auto busy = [&](std::uint32_t first, std::uint32_t length) {
    for (std::uint32_t at = first; at < first + length && at < MEMORY_SIZE; ++at) {
      flags_[at] = static_cast<std::uint8_t>((flags_[at] | BUSY) & ~DATA);
    }
  };
  for (const InlineArguments& site : trace().arguments) busy(site.first, site.count);
  for (const PointerTable& table : trace().tables) busy(table.start, table.count * 2);
  for (const LoadedRange& range : input_.reserved) busy(range.first, range.last - range.first + 1);
}

// Data lies only in loaded ranges; from the highest down, so that a run goes
// on into the range just above.
void CalibrationCode::measure_data_runs() {
  std::uint8_t* flags = flags_.data();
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
}

std::uint32_t CalibrationCode::routine_of(std::uint32_t instruction) const {
  const auto after = std::upper_bound(routines_.begin(), routines_.end(), instruction);
  if (after == routines_.begin()) return instruction;
  const std::uint32_t start = *(after - 1);
  return bank_of(start) == bank_of(instruction) ? start : instruction;
}

namespace {

constexpr int WINDOW = 24;             // instructions before a call run to set up its registers
constexpr std::size_t MOST_PATHS = 4;  // ways into a window that starts at a jump target

}  // namespace

std::size_t CalibrationCode::window_start(std::size_t call) const {
  const DecodedCode& code = this->code();
  std::size_t first = call;
  for (int k = 0; k < WINDOW && first > 0; ++k) {
    if (jump_target(code.address(first))) break;
    if (code.next(first - 1) != code.address(first)) break;
    const ControlFlow flow = code.row(first - 1).flow;
    if (flow != FLOW_NEXT && flow != FLOW_BRANCH) break;
    --first;
  }
  return first;
}

std::vector<std::vector<std::size_t>> CalibrationCode::window_paths(std::size_t call) const {
  const DecodedCode& code = this->code();
  const std::size_t first = window_start(call);
  std::vector<std::size_t> straight;
  for (std::size_t k = first; k < call; ++k) straight.push_back(k);
  std::vector<std::vector<std::size_t>> paths{straight};
  const std::uint32_t start = code.address(first);
  if (!jump_target(start)) return paths;
  std::vector<std::size_t> ways;
  if (first > 0 && code.next(first - 1) == start) {
    const ControlFlow flow = code.row(first - 1).flow;
    if (flow == FLOW_NEXT || flow == FLOW_BRANCH) ways.push_back(first - 1);
  }
  for (auto at =
           std::lower_bound(jumps_to_.begin(), jumps_to_.end(), std::pair{start, std::size_t{0}});
       at != jumps_to_.end() && at->first == start; ++at) {
    // A way after the call whose straight code holds the call runs the call too.
    if (at->second < first || window_start(at->second) > call) ways.push_back(at->second);
  }
  for (const std::size_t way : ways) {
    if (paths.size() > MOST_PATHS) break;
    std::vector<std::size_t> path;
    for (std::size_t k = window_start(way); k <= way; ++k) path.push_back(k);
    path.insert(path.end(), straight.begin(), straight.end());
    paths.push_back(std::move(path));
  }
  return paths;
}

bool CalibrationCode::reaches(std::size_t from, std::uint8_t reg, std::uint32_t site) const {
  constexpr int MOST = 64;
  const DecodedCode& code = this->code();
  std::vector<std::uint32_t> todo{code.next(from)};
  std::vector<std::uint32_t> seen;
  while (!todo.empty() && static_cast<int>(seen.size()) < MOST) {
    const std::uint32_t pc = todo.back();
    todo.pop_back();
    if (pc == site) return true;
    if (std::find(seen.begin(), seen.end(), pc) != seen.end() || !trace().starts_at(pc)) continue;
    seen.push_back(pc);
    const DecodedInstruction in = code[code.index_of(pc)];
    if (writes_register(in, reg)) continue;
    const ControlFlow flow = in.row->flow;
    if (flow == FLOW_NEXT || flow == FLOW_BRANCH || flow == FLOW_CALL) todo.push_back(in.next());
    if ((flow == FLOW_BRANCH || flow == FLOW_JUMP) && in.has_target()) todo.push_back(in.target);
  }
  return false;
}

bool CalibrationCode::runnable(std::uint32_t pc, bool entry) const {
  if (trace().starts_at(pc) || (entry && trace().is_code(pc))) return true;
  if (!data_at(pc, 1)) return false;
  const DecodedInstruction in = decode_instruction(input_.memory->at(pc), pc, -1);
  return in.row->flow == FLOW_NEXT && in.next() < MEMORY_SIZE && trace().starts_at(in.next());
}

}  // namespace ostrak::scan
