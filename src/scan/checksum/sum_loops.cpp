#include "scan/checksum/sum_loops.h"

#include <algorithm>
#include <utility>

namespace ostrak::scan {

namespace {

constexpr int LOOP_REACH = 8;            // instructions after the add that may close its loop
constexpr std::uint32_t LOOP_BACK = 24;  // bytes before the add where the loop may begin
constexpr int ZERO_TEST_REACH = 64;      // traced instructions after the loop searched for the test
constexpr std::uint32_t GAP_REACH = 64;  // bytes of data skipped between them
constexpr int RUN_BACK = 256;            // instructions walked back to the straight code's start
constexpr std::uint32_t ROUTINE_REACH = 0x800;  // how far below the loop a routine may start

bool is_zero(const Operand& op) {
  return (op.kind == OPERAND_REGISTER && op.reg == 0) ||
         (op.kind == OPERAND_IMMEDIATE && op.value == 0);
}

// CMPW with the accumulator on one side and zero on the other.
bool compares_with_zero(const DecodedInstruction& in, std::uint8_t accumulator) {
  if (in.row->operation != OP_COMPARE || in.row->width != 2 || in.operand_count != 2) return false;
  const Operand& a = in.operands[0];
  const Operand& b = in.operands[1];
  const auto is_accumulator = [accumulator](const Operand& op) {
    return op.kind == OPERAND_REGISTER && op.reg == accumulator;
  };
  return (is_accumulator(a) && is_zero(b)) || (is_accumulator(b) && is_zero(a));
}

class Finder {
 public:
  explicit Finder(const SumLoopInput& input) : input_(input), trace_(*input.trace) {
    for (const Subroutine& sub : trace_.subroutines) routines_.push_back(sub.address);
    if (input.entries != nullptr) {
      for (const Entry& entry : *input.entries) routines_.push_back(entry.address);
    }
    std::sort(routines_.begin(), routines_.end());
  }

  std::vector<SumLoop> run() {
    std::vector<SumLoop> loops;
    for (const LoadedRange& range : *input_.loaded) {
      for (std::uint32_t address = range.first; address <= range.last; ++address) {
        if (!trace_.starts_at(address) || !may_sum(address)) continue;
        const DecodedInstruction in = at(address);
        const int accumulator = summing_register(in);
        if (accumulator < 0 || !in.operands[in.operand_count - 1].auto_increment) continue;
        SumLoop loop;
        loop.add = address;
        loop.accumulator = static_cast<std::uint8_t>(accumulator);
        loop.pointer = in.operands[in.operand_count - 1].reg;
        if (!closes_loop(in, loop) || !tests_zero(loop)) continue;
        starts_of(loop);
        loops.push_back(std::move(loop));
      }
    }
    return loops;
  }

 private:
  // Whether the opcode's row adds words through a pointer: most instructions
  // are passed over without decoding them.
  bool may_sum(std::uint32_t address) const {
    const std::uint8_t* bytes = input_.memory->at(address);
    const OpcodeEntry& row = opcode_entry(bytes[0] == PREFIX_BYTE ? bytes[1] : bytes[0]);
    return row.operation == OP_ADD && row.width == 2 && row.mode == MODE_INDIRECT;
  }

  DecodedInstruction at(std::uint32_t address) const {
    return decode_instruction(input_.memory->at(address), address, -1);
  }

  // A conditional jump (or DJNZ) shortly after the add that goes back to it
  // or a little before it.
  bool closes_loop(const DecodedInstruction& add, SumLoop& loop) const {
    std::uint32_t address = add.next();
    for (int k = 0; k < LOOP_REACH && trace_.starts_at(address); ++k) {
      const DecodedInstruction in = at(address);
      const ControlFlow flow = in.row->flow;
      if (flow == FLOW_BRANCH && in.target <= add.address && in.target + LOOP_BACK >= add.address) {
        loop.branch = address;
        if (in.row->shape == SHAPE_REL8) find_bound(in.target, loop);
        return true;
      }
      if (flow == FLOW_JUMP || flow == FLOW_RETURN || flow == FLOW_STOP) return false;
      address = in.next();
    }
    return false;
  }

  // The bound of a loop whose body from `first` to its branch only adds,
  // compares the pointer, selects a bank or loads values into other registers.
  void find_bound(std::uint32_t first, SumLoop& loop) const {
    std::optional<std::uint8_t> bound;
    std::optional<std::uint16_t> value;
    std::vector<std::pair<std::uint8_t, int>> loaded;  // registers the body sets, and widths
    for (std::uint32_t address = first; address < loop.branch;) {
      if (!trace_.starts_at(address)) return;
      const DecodedInstruction in = at(address);
      const OpcodeEntry& row = *in.row;
      address = in.next();
      if (in.address == loop.add || row.shape == SHAPE_BANK) continue;
      if (row.operation == OP_LOAD && in.operand_count == 2 &&
          in.operands[1].kind == OPERAND_IMMEDIATE) {
        loaded.emplace_back(in.operands[0].reg, row.width);
        continue;
      }
      if (row.operation != OP_COMPARE || row.width != 2 || in.operand_count != 2 || bound || value)
        return;
      const auto is_pointer = [&loop](const Operand& op) {
        return op.kind == OPERAND_REGISTER && op.reg == loop.pointer;
      };
      const Operand* other = is_pointer(in.operands[0])   ? &in.operands[1]
                             : is_pointer(in.operands[1]) ? &in.operands[0]
                                                          : nullptr;
      if (other == nullptr) return;
      if (other->kind == OPERAND_REGISTER && other->reg != 0) {
        bound = other->reg;
      } else if (other->kind == OPERAND_IMMEDIATE) {
        value = static_cast<std::uint16_t>(other->value);
      } else {
        return;
      }
    }
    // A value loaded into the pointer, the sum or the bound changes the loop.
    for (const auto& [reg, width] : loaded) {
      for (const int kept : {int{loop.pointer}, int{loop.accumulator}, bound ? int{*bound} : -8}) {
        if (reg + width > kept && reg < kept + 2) return;
      }
    }
    loop.bound = bound;
    loop.bound_value = value;
  }

  // The next traced instruction at or after the address, within a short gap.
  std::uint32_t next_start(std::uint32_t address) const {
    for (std::uint32_t k = 0; k < GAP_REACH && address + k < MEMORY_SIZE; ++k) {
      if (trace_.starts_at(address + k)) return address + k;
    }
    return 0;
  }

  // After the loop, in the code that follows it in memory (a list walk jumps
  // back first), the accumulator compared with zero and a conditional jump.
  bool tests_zero(SumLoop& loop) const {
    std::uint32_t address = next_start(loop.branch + 1);
    for (int k = 0; k < ZERO_TEST_REACH && address != 0; ++k) {
      const DecodedInstruction in = at(address);
      if (compares_with_zero(in, loop.accumulator) && trace_.starts_at(in.next()) &&
          at(in.next()).row->flow == FLOW_BRANCH) {
        loop.zero_test = address;
        return true;
      }
      address = next_start(in.next());
    }
    return false;
  }

  // The instruction whose fall-through reaches the address, or 0.
  std::uint32_t falls_into(std::uint32_t address) const {
    for (std::uint32_t back = 1; back <= MAX_INSTRUCTION_LENGTH && back <= address; ++back) {
      const std::uint32_t before = address - back;
      if (trace_.starts_at(before) && at(before).next() == address) return before;
    }
    return 0;
  }

  bool is_routine(std::uint32_t address) const {
    return std::binary_search(routines_.begin(), routines_.end(), address);
  }

  void starts_of(SumLoop& loop) const {
    std::uint32_t start = loop.add;
    for (int k = 0; k < RUN_BACK && !is_routine(start); ++k) {
      const std::uint32_t before = falls_into(start);
      if (before == 0) break;
      const ControlFlow flow = at(before).row->flow;
      if (flow == FLOW_JUMP || flow == FLOW_RETURN || flow == FLOW_STOP) break;
      start = before;
    }
    loop.starts.push_back(start);
    const auto after = std::upper_bound(routines_.begin(), routines_.end(), loop.add);
    if (after == routines_.begin()) return;
    const std::uint32_t routine = *(after - 1);
    if (routine != start && bank_of(routine) == bank_of(loop.add) &&
        loop.add - routine <= ROUTINE_REACH)
      loop.starts.push_back(routine);
  }

  const SumLoopInput& input_;
  const TraceResult& trace_;
  std::vector<std::uint32_t> routines_;
};

}  // namespace

int summing_register(const DecodedInstruction& in) {
  const OpcodeEntry& row = *in.row;
  if (row.operation != OP_ADD || row.width != 2 || in.operand_count < 2) return -1;
  const Operand& source = in.operands[in.operand_count - 1];
  if (source.kind != OPERAND_INDIRECT) return -1;
  const Operand& dest = in.operands[0];
  if (in.operand_count == 3 &&
      (in.operands[1].kind != OPERAND_REGISTER || in.operands[1].reg != dest.reg))
    return -1;
  return dest.reg;
}

std::vector<SumLoop> find_sum_loops(const SumLoopInput& input) {
  if (input.memory == nullptr || input.trace == nullptr || input.loaded == nullptr) return {};
  return Finder(input).run();
}

}  // namespace ostrak::scan
