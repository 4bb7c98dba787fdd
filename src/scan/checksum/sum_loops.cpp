#include "scan/checksum/sum_loops.h"

#include <algorithm>
#include <utility>

namespace ostrak::scan {

namespace {

constexpr std::size_t LOOP_REACH = 8;        // instructions after the add that may close its loop
constexpr std::uint32_t LOOP_BACK = 24;      // bytes before the add where the loop may begin
constexpr std::size_t ZERO_TEST_REACH = 64;  // traced instructions after the loop searched
constexpr std::uint32_t GAP_REACH = 64;      // bytes of data passed over between them
constexpr std::size_t RUN_BACK = 256;  // instructions walked back to the straight code's start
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

bool ends_the_way(ControlFlow flow) {
  return flow == FLOW_JUMP || flow == FLOW_RETURN || flow == FLOW_STOP;
}

// Reads the traced code as the trace decoded it, instruction by instruction
// in address order.
class Finder {
 public:
  explicit Finder(const SumLoopInput& input) : trace_(*input.trace), code_(input.trace->code) {
    for (const Subroutine& sub : trace_.subroutines) routines_.push_back(sub.address);
    if (input.entries != nullptr) {
      for (const Entry& entry : *input.entries) routines_.push_back(entry.address);
    }
    std::sort(routines_.begin(), routines_.end());
  }

  std::vector<SumLoop> run() {
    std::vector<SumLoop> loops;
    for (std::size_t k = 0; k < code_.size(); ++k) {
      // Most instructions are passed over by their row alone.
      const OpcodeEntry& row = code_.row(k);
      if (row.operation != OP_ADD || row.width != 2 || row.mode != MODE_INDIRECT) continue;
      const DecodedInstruction in = code_[k];
      const int accumulator = summing_register(in);
      if (accumulator < 0 || !in.operands[in.operand_count - 1].auto_increment) continue;
      SumLoop loop;
      loop.add = in.address;
      loop.accumulator = static_cast<std::uint8_t>(accumulator);
      loop.pointer = in.operands[in.operand_count - 1].reg;
      std::size_t branch = 0;
      if (!closes_loop(k, loop, branch) || !tests_zero(branch, loop)) continue;
      starts_of(k, loop);
      loops.push_back(std::move(loop));
    }
    return loops;
  }

 private:
  // The instruction after k when k falls through to it.
  bool falls_on(std::size_t k) const {
    return k + 1 < code_.size() && code_.address(k + 1) == code_.next(k);
  }

  // A conditional jump (or DJNZ) shortly after the add that goes back to it
  // or a little before it.
  bool closes_loop(std::size_t add, SumLoop& loop, std::size_t& branch) const {
    for (std::size_t k = add; k < add + LOOP_REACH && falls_on(k); ++k) {
      const std::size_t next = k + 1;
      const OpcodeEntry& row = code_.row(next);
      const DecodedInstruction in = code_[next];
      if (row.flow == FLOW_BRANCH && in.target <= loop.add && in.target + LOOP_BACK >= loop.add) {
        loop.branch = in.address;
        branch = next;
        if (row.shape == SHAPE_REL8) find_bound(in.target, loop);
        return true;
      }
      if (ends_the_way(row.flow)) return false;
    }
    return false;
  }

  // The bound of a loop whose body from `first` to its branch only adds,
  // compares the pointer, selects a bank or loads values into other registers.
  void find_bound(std::uint32_t first, SumLoop& loop) const {
    std::optional<std::uint8_t> bound;
    std::optional<std::uint16_t> value;
    std::vector<std::pair<std::uint8_t, int>> loaded;  // registers the body sets, and widths
    std::size_t k = code_.index_of(first);
    if (k == DecodedCode::NONE) return;
    for (; k < code_.size() && code_.address(k) < loop.branch; ++k) {
      const DecodedInstruction in = code_[k];
      const OpcodeEntry& row = *in.row;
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

  // After the loop, in the code that follows it in memory (a list walk jumps
  // back first), the accumulator compared with zero and a conditional jump.
  bool tests_zero(std::size_t branch, SumLoop& loop) const {
    const std::size_t end = std::min(code_.size(), branch + 1 + ZERO_TEST_REACH);
    for (std::size_t k = branch + 1; k + 1 < end; ++k) {
      if (code_.address(k) > code_.next(k - 1) + GAP_REACH) return false;
      if (compares_with_zero(code_[k], loop.accumulator) && falls_on(k) &&
          code_.row(k + 1).flow == FLOW_BRANCH) {
        loop.zero_test = code_.address(k);
        return true;
      }
    }
    return false;
  }

  bool is_routine(std::uint32_t address) const {
    return std::binary_search(routines_.begin(), routines_.end(), address);
  }

  void starts_of(std::size_t add, SumLoop& loop) const {
    std::size_t k = add;
    for (std::size_t n = 0; n < RUN_BACK && !is_routine(code_.address(k)); ++n) {
      if (k == 0 || !falls_on(k - 1) || ends_the_way(code_.row(k - 1).flow)) break;
      --k;
    }
    const std::uint32_t start = code_.address(k);
    loop.starts.push_back(start);
    const auto after = std::upper_bound(routines_.begin(), routines_.end(), loop.add);
    if (after == routines_.begin()) return;
    const std::uint32_t routine = *(after - 1);
    if (routine != start && bank_of(routine) == bank_of(loop.add) &&
        loop.add - routine <= ROUTINE_REACH)
      loop.starts.push_back(routine);
  }

  const TraceResult& trace_;
  const DecodedCode& code_;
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
  if (input.trace == nullptr) return {};
  return Finder(input).run();
}

}  // namespace ostrak::scan
