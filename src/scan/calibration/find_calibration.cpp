#include "scan/calibration/find_calibration.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scan/calibration/calibration_bytes.h"
#include "scan/calibration/function_runs.h"
#include "scan/calibration/machine.h"
#include "scan/calibration/table_arrays.h"
#include "scan/model/hex_text.h"
#include "scan/model/zeroed_array.h"

namespace ostrak::scan {

namespace {

constexpr int STARTUP_STEPS = 50000;
constexpr int STARTUP_FLIP = 16;  // an unknown test seen this often goes the other way
constexpr int CALLEE_STEPS = 400;
constexpr int IDLE_RUNS = 2;
constexpr int WINDOW = 24;
constexpr std::size_t ALTERNATIVES_BACK = 64;  // instructions searched for other loads
constexpr int BASE_USES = 1;  // reads outside the start-up a base register indexes at least  //
                              // instructions before a call run to set up its registers
constexpr std::uint32_t MIN_ROW_CAP = 16;
constexpr std::uint16_t ROM_START = 0x2000;
constexpr std::uint32_t MAX_LISTED = 16;  // items named by one list of words

// What lies at each address besides calibration.
constexpr std::uint8_t BUSY = 1;      // code, call arguments, tables of code addresses, vectors
constexpr std::uint8_t TARGET = 2;    // a jump or branch target
constexpr std::uint8_t EXECUTED = 4;  // run by the start-up
constexpr std::uint8_t DATA = 8;      // loaded and not busy
// At an instruction: it runs while BANK1 to BANK3 select another register
// window, whose registers from 0x100 on... are not these.
constexpr std::uint8_t OTHER_WINDOW = 16;

// The marks and flags are read eight at a time where a word's bytes lie in
// memory order.
constexpr bool LITTLE = std::endian::native == std::endian::little;
constexpr std::uint64_t ONES = 0x0101010101010101;

// An instruction of the traced code in one word: its address, length and
// flow. The calibration keeps every instruction, and memory costs more than
// the few shifts.
class Instruction {
 public:
  Instruction(std::uint32_t address, std::uint32_t length, ControlFlow flow)
      : bits_((address & ADDRESS) | (length & 0xFu) << 20 | std::uint32_t{flow} << 24) {}
  std::uint32_t address() const { return bits_ & ADDRESS; }
  std::uint32_t next() const { return address() + ((bits_ >> 20) & 0xFu); }
  ControlFlow flow() const { return static_cast<ControlFlow>(bits_ >> 24); }

 private:
  static constexpr std::uint32_t ADDRESS = MEMORY_SIZE - 1;
  static_assert((MEMORY_SIZE & ADDRESS) == 0 && ADDRESS < (1u << 20));
  std::uint32_t bits_;
};

std::uint16_t read_list(const DataRead& read) {
  return read.how >= ROM_START ? read.how : 0;
}
std::uint16_t read_stride(const DataRead& read) {
  return read.how < ROM_START ? read.how : 0;
}

class Analysis {
 public:
  explicit Analysis(const CalibrationInput& input) : input_(input), trace_(*input.trace) {
    config_.memory = input.memory;
    config_.loaded = input.loaded;
    config_.cpu = input.cpu;
    config_.data_bank = trace_.data_bank;
  }

  CalibrationFindings run();

 private:
  struct Find {
    CalibrationKind kind = CalibrationKind::FUNCTION;
    std::uint32_t address = 0;
    std::uint8_t width = 1;
    std::uint16_t columns = 0;
    // A table's rows, from the distance between the tables of a list or of
    // an array, else 0; `array`: the first table of an array.
    std::uint32_t rows = 0;
    bool array = false;
    bool y_signed = false;
    bool table_signed = false;
    std::uint32_t body = 0;  // the instruction of the routine that read the data
  };
  struct ConstantRead {
    std::uint32_t instruction = 0;
    std::uint32_t address = 0;
    std::uint8_t width = 1;
    bool is_signed = false;
  };

  void index_code();
  void run_start_up();
  void find_bases();
  void seed(Machine& machine) const;
  DecodedInstruction decoded(std::size_t k) const {
    return decode_instruction(input_.memory->at(code_[k].address()), code_[k].address(), -1);
  }
  bool data_at(std::uint32_t address, std::uint32_t length) const {
    return bytes_.data_at(address, length);
  }
  std::uint32_t function_rows(std::uint32_t address, int width, bool& x_signed) const {
    return bytes_.function_rows(address, width, x_signed);
  }
  std::vector<Find> look_up(std::size_t call, bool& multiplied, bool tunable_inputs = false);
  // Rarely run: kept out of the calls' hot loop.
  [[gnu::noinline]] void forget_constant_load(std::size_t instruction, std::size_t reads_before);
  [[gnu::noinline]] void note_lookup_reads(std::size_t call);
  std::size_t window_start(std::size_t call) const;
  [[gnu::noinline]] std::vector<Find> look_up_from_elsewhere(std::size_t index,
                                                             std::uint8_t pointer);
  [[gnu::noinline]] bool reaches(std::size_t from, std::uint8_t reg, std::uint32_t site) const;
  std::vector<Find> run_callee(std::size_t call, bool* multiplied = nullptr);
  [[gnu::noinline]] std::vector<std::uint32_t> listed(const DataRead& read,
                                                      std::uint32_t row) const;
  void collect_constants();
  void note_indexed_read(const DecodedInstruction& in);
  bool runnable(std::uint32_t pc, bool entry) const;
  std::uint32_t routine_of(std::uint32_t instruction) const;
  void assemble();

  const CalibrationInput& input_;
  const TraceResult& trace_;
  MachineConfig config_;
  ZeroedArray<std::uint8_t> flags_{MEMORY_SIZE};
  bool free_data(std::uint32_t address) const { return (flags_[address] & (DATA | BUSY)) == DATA; }
  // Bytes from each address on that are free data (see CalibrationBytes).
  ZeroedArray<std::uint16_t> data_run_{MEMORY_SIZE};
  CalibrationBytes bytes_{*input_.memory, {data_run_.data(), data_run_.size()}};
  std::vector<Instruction> code_;
  // Per instruction: the register a word operation other than a compare
  // names first, where the other loads before a call are looked for; else 0.
  std::vector<std::uint8_t> word_target_;
  std::vector<std::uint32_t> routines_;  // ascending starts of routines
  std::array<Bits, 128> startup_registers_{};
  std::array<int, 256> written_{};  // writes by code the start-up did not run
  std::array<int, 256> indexes_{};  // uses as an index or pointer register
  // Instructions that read a byte or word at an offset from a register: a
  // constant where the register is a base (or the zero register).
  struct IndexedRead {
    std::uint32_t instruction = 0;
    std::uint32_t offset = 0;
    std::uint8_t reg = 0;
    std::uint8_t size = 0;  // of the offset
    std::uint8_t width = 1;
    bool is_signed = false;
  };
  std::vector<IndexedRead> indexed_reads_;
  std::vector<BaseRegister> bases_;
  std::vector<std::pair<std::uint32_t, Find>> finds_;  // call site, find
  std::vector<std::uint32_t> failed_calls_;            // call sites into lookup entries, no find
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls_;  // site, callee
  // Calls that multiplied and found nothing, with the instructions that read
  // data there through a pointer, and whether its address was known.
  struct MissedRead {
    std::size_t call = 0;
    std::uint32_t instruction = 0;
    std::uint8_t pointer = 0;
    bool known = false;
  };
  std::vector<MissedRead> missed_reads_;
  std::vector<ConstantRead> constants_;
  CalibrationFindings out_;
  std::unique_ptr<Machine> machine_;  // one for every call: its reset is cheap
  Machine::Snapshot before_call_;     // the machine as a call is about to run
};

void note_write(std::array<int, 256>& written, std::uint32_t reg, int bytes) {
  // A word at an odd register is no use of the aligned word beside it (such
  // instructions are mostly bytes traced as code).
  if (bytes >= 2 && (reg & 1) != 0) return;
  for (int k = 0; k < bytes; ++k) {
    if (reg + static_cast<std::uint32_t>(k) < written.size())
      ++written[reg + static_cast<std::uint32_t>(k)];
  }
}

// By opcode: -1 selects no register window, 0 this one, 1 another.
const std::array<std::int8_t, 256>& window_selects() {
  static const std::array<std::int8_t, 256> windows = [] {
    std::array<std::int8_t, 256> by_opcode{};
    for (std::size_t opcode = 0; opcode < by_opcode.size(); ++opcode) {
      const std::string_view name = OPCODE_TABLE[opcode].mnemonic;
      by_opcode[opcode] = name.substr(0, 4) != "BANK" ? -1 : name != "BANK0" ? 1 : 0;
    }
    return by_opcode;
  }();
  return windows;
}

// The registers an instruction writes, as bytes.
void note_writes(const DecodedInstruction& in, std::array<int, 256>& written,
                 std::array<int, 256>& indexes) {
  const OpcodeEntry& row = *in.row;
  const int count = in.operand_count;
  for (int k = 0; k < count; ++k) {
    const Operand& op = in.operands[static_cast<std::size_t>(k)];
    if (op.kind == OPERAND_INDIRECT || op.kind == OPERAND_INDEXED) {
      ++indexes[op.reg];
      if (op.auto_increment) note_write(written, op.reg, 2);
    }
  }
  if (row.shape == SHAPE_REG_REL8) note_write(written, in.operands[0].reg, 1);
  if (row.shape == SHAPE_SHIFT) note_write(written, in.operands[0].reg, row.width);
  if (row.shape != SHAPE_GENERAL || count == 0) return;
  const Operand& dest = in.operands[0];
  const Operand& shaped = in.operands[static_cast<std::size_t>(count - 1)];
  switch (row.operation) {
    case OP_COMPARE:
    case OP_PUSH:
    case OP_PUSH_FLAGS:
    case OP_POP_FLAGS:
    case OP_SKIP:
    case OP_NONE:
      return;
    case OP_STORE:
    case OP_POP:
      if (shaped.kind == OPERAND_REGISTER)
        note_write(written, shaped.reg, row.operation == OP_POP ? 2 : row.width);
      return;
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_SIGN_EXTEND:
      note_write(written, dest.reg, row.width * 2);
      return;
    case OP_LOAD_ZERO_EXTEND:
    case OP_LOAD_SIGN_EXTEND:
      note_write(written, dest.reg, 2);
      return;
    case OP_NORMALIZE:
      note_write(written, dest.reg, 4);
      note_write(written, in.operands[1].reg, 1);
      return;
    default:
      note_write(written, dest.reg, row.width);
      return;
  }
}

void Analysis::index_code() {
  const auto busy = [&](std::uint32_t first, std::uint32_t length) {
    for (std::uint32_t at = first; at < first + length && at < MEMORY_SIZE; ++at) {
      flags_[at] = static_cast<std::uint8_t>((flags_[at] | BUSY) & ~DATA);
    }
  };
  // Each instruction is decoded once, and what later passes need of it
  // kept: decoding again costs less than keeping the decodings, and keeping
  // the few facts less than decoding again. The register writes and index
  // uses are counted for all code; find_bases takes the start-up's back out.
  code_.reserve(trace_.instructions);
  word_target_.reserve(trace_.instructions);
  bool other_window = false;
  std::array<int, 256> ignored{};
  // A ROMBNK right before an instruction selects the bank of its target.
  PendingBank bank;
  std::uint32_t after_last = 0;
  const auto add = [&](std::uint32_t at) {
    if (at != after_last) bank.clear();
    const DecodedInstruction in = bank.decode(input_.memory->at(at), at);
    after_last = in.next();
    code_.emplace_back(at, in.length, in.row->flow);
    const bool word_target = in.operand_count != 0 && in.operands[0].kind == OPERAND_REGISTER &&
                             in.row->width == 2 && in.row->operation != OP_COMPARE;
    word_target_.push_back(word_target ? in.operands[0].reg : 0);
    if (in.has_target() && in.ref_type != REF_CALL && in.target < MEMORY_SIZE)
      flags_[in.target] |= TARGET;
    if (in.ref_type == REF_CALL) calls_.emplace_back(at, in.target);
    if (const std::int8_t window = window_selects()[in.opcode]; window >= 0)
      other_window = window != 0;
    if (other_window) flags_[at] |= OTHER_WINDOW;
    note_writes(in, other_window ? ignored : written_, indexes_);
    if (in.row->flow == FLOW_JUMP || in.row->flow == FLOW_RETURN) other_window = false;
    note_indexed_read(in);
  };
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
      for (std::uint64_t start = mark & ONES; start != 0; start &= start - 1)
        add(at + static_cast<std::uint32_t>(std::countr_zero(start) / 8));
    }
    for (; at <= range.last; ++at) {
      const std::uint8_t mark = marks[at];
      if ((mark & TraceResult::CODE) != 0) {
        flags_[at] = static_cast<std::uint8_t>((flags_[at] | BUSY) & ~DATA);
      } else {
        flags_[at] |= DATA;
      }
      if ((mark & TraceResult::START) != 0) add(at);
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

void Analysis::note_indexed_read(const DecodedInstruction& in) {
  const OpcodeEntry& row = *in.row;
  if (row.shape != SHAPE_GENERAL || in.operand_count == 0) return;
  if (row.operation == OP_STORE || row.operation == OP_POP) return;
  const Operand& op = in.operands[static_cast<std::size_t>(in.operand_count - 1)];
  if (op.kind != OPERAND_INDEXED) return;
  int width = row.width;
  if (row.operation == OP_LOAD_ZERO_EXTEND || row.operation == OP_LOAD_SIGN_EXTEND) width = 1;
  if (row.operation == OP_PUSH) width = 2;
  if (width != 1 && width != 2) return;
  indexed_reads_.push_back({in.address, op.value, op.reg, op.size, static_cast<std::uint8_t>(width),
                            row.operation == OP_LOAD_SIGN_EXTEND});
}

void Analysis::seed(Machine& machine) const {
  machine.reset();
  for (const BaseRegister& base : bases_) machine.write(base.reg, 2, {base.value, 0xFFFF});
}

// The start-up runs with every input unknown; an unknown test goes the way
// that leaves a loop, and the other way once it has come back often, so that
// waits on hardware end.
void Analysis::run_start_up() {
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

void Analysis::find_bases() {
  // The start-up's own writes and uses do not count: its pointers are no
  // base registers. The counts of all code less those of the start-up.
  std::array<int, 256> written{};
  std::array<int, 256> indexes{};
  std::array<int, 256> ignored{};
  for (std::size_t k = 0; k < code_.size(); ++k) {
    const std::uint8_t flags = flags_[code_[k].address()];
    if ((flags & EXECUTED) == 0) continue;
    note_writes(decoded(k), (flags & OTHER_WINDOW) != 0 ? ignored : written, indexes);
  }
  for (std::size_t reg = 0; reg < written.size(); ++reg) {
    written_[reg] -= written[reg];
    indexes_[reg] -= indexes[reg];
  }
  const std::uint32_t bank =
      trace_.data_bank >= 0 ? static_cast<std::uint32_t>(trace_.data_bank) << 16 : 0x80000;
  for (std::uint32_t reg = 0x18; reg < 0x100; reg += 2) {
    const Bits value = startup_registers_[reg / 2];
    if (!value.full(2) || value.value < ROM_START || indexes_[reg] < BASE_USES) continue;
    // One stray write (data traced as code, a test of the memory) is allowed.
    if (written_[reg] + written_[reg + 1] > 2) continue;
    if ((flags_[bank | value.value] & (DATA | BUSY)) == 0) continue;
    bases_.push_back({static_cast<std::uint8_t>(reg), value.value});
  }
}

// A register loaded from calibration holds a value a tuner changes: the
// lookup it feeds reads one cell of a table, which shows the cell but not
// where the table starts. Such a load is taken as unknown.
void Analysis::forget_constant_load(std::size_t instruction, std::size_t reads_before) {
  Machine& machine = *machine_;
  if (machine.reads().size() <= reads_before) return;
  const DataRead& read = machine.reads().back();
  if ((!read.known && !read.absolute) || !data_at(read.address, read.width)) return;
  const DecodedInstruction in = decoded(instruction);
  const Operation operation = in.row->operation;
  if (in.row->shape != SHAPE_GENERAL || in.operand_count < 2 ||
      in.operands[0].kind != OPERAND_REGISTER)
    return;
  if (operation == OP_LOAD) {
    machine.write(in.operands[0].reg, in.row->width, {});
  } else if (operation == OP_LOAD_ZERO_EXTEND || operation == OP_LOAD_SIGN_EXTEND) {
    machine.write(in.operands[0].reg, 2, {});
  }
}

// A call that found nothing but read data through a pointer: if a lookup
// routine reads there, the call is run again, with its calibration inputs
// unknown where the address was known, else with the pointer as other paths
// to the call load it.
void Analysis::note_lookup_reads(std::size_t call) {
  const auto first = static_cast<std::ptrdiff_t>(missed_reads_.size());
  for (const DataRead& read : machine_->reads()) {
    if (read.absolute || (read.known && !data_at(read.address, 1))) continue;
    if (std::any_of(missed_reads_.begin() + first, missed_reads_.end(),
                    [&](const MissedRead& m) { return m.instruction == read.instruction; }))
      continue;
    missed_reads_.push_back({call, read.instruction, read.reg, read.known});
  }
}

// The first instruction of the straight code that runs into the call.
std::size_t Analysis::window_start(std::size_t call) const {
  std::size_t first = call;
  for (int k = 0; k < WINDOW && first > 0; ++k) {
    if ((flags_[code_[first].address()] & TARGET) != 0) break;
    const Instruction& previous = code_[first - 1];
    if (previous.next() != code_[first].address()) break;
    if (previous.flow() != FLOW_NEXT && previous.flow() != FLOW_BRANCH) break;
    --first;
  }
  return first;
}

// Whether a path from the instruction after `from` reaches the call site
// without writing the register again (a few instructions of one routine).
bool Analysis::reaches(std::size_t from, std::uint8_t reg, std::uint32_t site) const {
  constexpr int MOST = 64;
  std::vector<std::uint32_t> todo{code_[from].next()};
  std::vector<std::uint32_t> seen;
  while (!todo.empty() && static_cast<int>(seen.size()) < MOST) {
    const std::uint32_t pc = todo.back();
    todo.pop_back();
    if (pc == site) return true;
    if (std::find(seen.begin(), seen.end(), pc) != seen.end() || !trace_.starts_at(pc)) continue;
    seen.push_back(pc);
    const DecodedInstruction in = decode_instruction(input_.memory->at(pc), pc, -1);
    std::array<int, 256> written{};
    std::array<int, 256> indexes{};
    note_writes(in, written, indexes);
    if (written[reg] != 0 || written[reg + 1u] != 0) continue;
    const ControlFlow flow = in.row->flow;
    if (flow == FLOW_NEXT || flow == FLOW_BRANCH || flow == FLOW_CALL) todo.push_back(in.next());
    if ((flow == FLOW_BRANCH || flow == FLOW_JUMP) && in.has_target()) todo.push_back(in.target);
  }
  return false;
}

// A lookup whose pointer the code before the call takes from a register that
// other paths load (one table or another by a flag): each value an
// instruction before the call gives that register alone, on a path that
// reaches the call, is tried.
std::vector<Analysis::Find> Analysis::look_up_from_elsewhere(std::size_t index,
                                                             std::uint8_t pointer) {
  constexpr std::size_t MOST_TRIED = 8;
  const std::uint32_t site = calls_[index].first;
  const auto at =
      std::lower_bound(code_.begin(), code_.end(), site,
                       [](const Instruction& i, std::uint32_t a) { return i.address() < a; });
  const auto call = static_cast<std::size_t>(at - code_.begin());
  const std::size_t first = window_start(call);
  const auto is_base = [&](std::uint8_t reg) {
    return std::any_of(bases_.begin(), bases_.end(),
                       [&](const BaseRegister& b) { return b.reg == reg; });
  };
  // The pointer, or the registers its last write before the call adds.
  std::vector<std::uint8_t> sources{pointer};
  for (std::size_t w = call; w-- > first;) {
    const DecodedInstruction in = decoded(w);
    if (in.row->shape != SHAPE_GENERAL || in.operand_count < 2 ||
        in.operands[0].kind != OPERAND_REGISTER || in.operands[0].reg != pointer ||
        in.row->width != 2)
      continue;
    sources.clear();
    for (int o = 1; o < in.operand_count; ++o) {
      const Operand& op = in.operands[static_cast<std::size_t>(o)];
      if (op.kind == OPERAND_REGISTER && op.reg >= 0x18 && (op.reg & 1) == 0 && !is_base(op.reg))
        sources.push_back(op.reg);
    }
    break;
  }
  Machine& machine = *machine_;
  const std::uint32_t routine = routine_of(site);
  std::vector<std::pair<std::uint8_t, std::uint16_t>> tried;
  std::vector<Find> finds;
  for (std::size_t k = first; k-- > 0 && first - k <= ALTERNATIVES_BACK;) {
    if (code_[k].address() < routine || tried.size() >= MOST_TRIED) break;
    const std::uint8_t reg = word_target_[k];
    if (reg == 0 || std::find(sources.begin(), sources.end(), reg) == sources.end()) continue;
    seed(machine);
    machine.step(code_[k].address());
    const Bits value = machine.read(reg, 2, 0);
    if (!value.full(2) ||
        std::find(tried.begin(), tried.end(), std::pair{reg, value.value}) != tried.end() ||
        !reaches(k, reg, site))
      continue;
    tried.emplace_back(reg, value.value);
    seed(machine);
    machine.write(reg, 2, value);
    for (std::size_t w = first; w < call; ++w) machine.step(code_[w].address());
    for (const Find& find : run_callee(call)) {
      if (std::none_of(finds.begin(), finds.end(),
                       [&](const Find& f) { return f.address == find.address; }))
        finds.push_back(find);
    }
  }
  return finds;
}

// Runs the code before the call and the callee, and sees whether the callee
// looks something up at a data address.
std::vector<Analysis::Find> Analysis::look_up(std::size_t index, bool& multiplied,
                                              bool tunable_inputs) {
  const std::uint32_t site = calls_[index].first;
  const auto at =
      std::lower_bound(code_.begin(), code_.end(), site,
                       [](const Instruction& i, std::uint32_t a) { return i.address() < a; });
  const auto call = static_cast<std::size_t>(at - code_.begin());
  const std::size_t first = window_start(call);
  Machine& machine = *machine_;
  seed(machine);
  for (std::size_t k = first; k < call; ++k) {
    if (!tunable_inputs) {
      machine.step(code_[k].address());
      continue;
    }
    const std::size_t reads = machine.reads().size();
    machine.step(code_[k].address());
    forget_constant_load(k, reads);
  }
  machine.save(before_call_);
  std::vector<Find> finds = run_callee(call, &multiplied);
  if (finds.empty()) {
    if (multiplied && !tunable_inputs) note_lookup_reads(index);
    return finds;
  }
  // The other loads of the register are other calls' own, run again too.
  if (tunable_inputs) return finds;
  machine.restore(before_call_);
  std::array<Bits, 128> held{};
  for (std::size_t k = 0; k < held.size(); ++k)
    held[k] = machine.read(static_cast<std::uint16_t>(2 * k), 2, 0);
  // The register that held a found address may be loaded with others on
  // other paths to the call (one function or another by a flag): each value
  // an instruction of the routine before the call gives it alone is tried.
  const std::uint32_t routine = routine_of(site);
  // The word loads of registers before the call in its routine, the nearest
  // first: found once, tried for each register that held a found address.
  std::vector<std::pair<std::size_t, std::uint8_t>> loads;
  for (std::size_t k = call; k-- > 0 && call - k <= ALTERNATIVES_BACK;) {
    if (code_[k].address() < routine) break;
    if (word_target_[k] != 0) loads.emplace_back(k, word_target_[k]);
  }
  std::vector<std::uint32_t> tried;
  for (const Find& find : std::vector<Find>(finds)) {
    for (std::uint32_t reg = 0x18; reg < 0x100; reg += 2) {
      const Bits before = held[reg / 2];
      if (!before.full(2) || before.value != (find.address & 0xFFFF)) continue;
      for (const auto& [k, loaded] : loads) {
        if (loaded != reg) continue;
        seed(machine);
        machine.step(code_[k].address());
        const Bits value = machine.read(static_cast<std::uint16_t>(reg), 2, 0);
        if (!value.full(2) || value.value == before.value) continue;
        if (std::find(tried.begin(), tried.end(), reg << 16 | value.value) != tried.end()) continue;
        tried.push_back(reg << 16 | value.value);
        machine.restore(before_call_);
        machine.write(static_cast<std::uint16_t>(reg), 2, value);
        for (const Find& more : run_callee(call)) {
          if (std::none_of(finds.begin(), finds.end(),
                           [&](const Find& f) { return f.address == more.address; }))
            finds.push_back(more);
        }
      }
    }
  }
  return finds;
}

// Runs the call and its callee from the machine's state before the call, and
// sees whether the callee looks something up at a data address.
std::vector<Analysis::Find> Analysis::run_callee(std::size_t call, bool* multiplied) {
  Machine& machine = *machine_;
  const std::uint32_t site = code_[call].address();
  Machine::Outcome outcome = machine.step(site);
  machine.clear_observations();
  const std::uint32_t back = code_[call].next();
  std::uint32_t pc = outcome.next;
  for (int step = 0; step < CALLEE_STEPS; ++step) {
    if (pc == back || pc >= MEMORY_SIZE || !runnable(pc, step == 0)) break;
    outcome = machine.step(pc);
    if (!outcome.ok) break;
    pc = outcome.next;
  }
  std::vector<Find> finds;
  if (multiplied != nullptr) *multiplied = machine.multiplied();
  if (!machine.multiplied()) return finds;
  const auto known = [&](std::uint32_t address) {
    return std::any_of(finds.begin(), finds.end(),
                       [&](const Find& f) { return f.address == address; });
  };
  const bool divided = machine.divided();
  for (const DataRead& read : machine.reads()) {
    Find find;
    find.width = read.width;
    find.body = read.instruction;
    if (divided && read.known && !read.absolute) {
      bool x_signed = false;
      if (data_at(read.start, 1) && function_rows(read.start, read.width, x_signed) > 0) {
        if (known(read.start)) continue;
        find.kind = CalibrationKind::FUNCTION;
        find.address = read.start;
        const auto& evidence = machine.evidence();
        find.y_signed = evidence.size() >= 2 && evidence[1] == Evidence::SIGNED_BRANCH;
        finds.push_back(find);
        continue;
      }
    }
    if (divided && read_list(read) != 0 && !read.known) {
      // A function taken from a list: each word of the list names one.
      bool x_signed = false;
      bool functions = false;
      for (const std::uint32_t item : listed(read, 0)) {
        if (function_rows(item, read.width, x_signed) == 0) break;
        functions = true;
        if (known(item)) continue;
        find.kind = CalibrationKind::FUNCTION;
        find.address = item;
        const auto& evidence = machine.evidence();
        find.y_signed = evidence.size() >= 2 && evidence[1] == Evidence::SIGNED_BRANCH;
        finds.push_back(find);
      }
      if (functions) continue;
    }
    const std::uint32_t table = read.absolute ? read.address : read.hint;
    const std::uint16_t columns = read.factor;
    if (table == 0 || columns < 1 || columns > MAX_ROWS || !data_at(table, 1) || known(table))
      continue;
    const bool listing = read_list(read) != 0 && !read.absolute;
    // A base register plus an unknown offset is no table at the base.
    if (!listing && !read.absolute &&
        std::any_of(bases_.begin(), bases_.end(),
                    [&](const BaseRegister& b) { return b.value == (table & 0xFFFF); }))
      continue;
    find.kind = CalibrationKind::TABLE;
    find.columns = columns;
    find.table_signed = machine.signed_arithmetic();
    find.address = table;
    const std::uint32_t row = columns * std::uint32_t{read.width};
    // The start plus an index times whole rows (two or more: one row at a
    // time is a list of records): the first of an array.
    if (read_stride(read) != 0 && !listing && !read.absolute && read_stride(read) % row == 0 &&
        read_stride(read) / row >= 2 && read_stride(read) / row <= MAX_ROWS) {
      find.rows = read_stride(read) / row;
      find.array = true;
    }
    if (!listing) {
      finds.push_back(find);
      continue;
    }
    const std::vector<std::uint32_t> items = listed(read, row);
    if (items.size() >= 2)
      find.rows = (std::max(items[0], items[1]) - std::min(items[0], items[1])) / row;
    for (const std::uint32_t item : items) {
      if (known(item)) continue;
      find.address = item;
      finds.push_back(find);
    }
  }
  return finds;
}

// The items a list of words names, from a read whose pointer is a base plus
// one of the words: the first, and the others while each names data. The
// tables of one list have one shape and lie whole tables apart (`row` bytes
// each row; 0 for functions, whose shape the caller checks).
std::vector<std::uint32_t> Analysis::listed(const DataRead& read, std::uint32_t row) const {
  std::vector<std::uint32_t> items{read.hint};
  const std::uint32_t bank = read.address & 0xF0000;
  const std::uint32_t list = bank | read_list(read);
  const auto word = [&](std::uint32_t at) { return little_endian_word(input_.memory->at(at)); };
  const std::uint32_t base = (read.hint - word(list)) & 0xFFFF;
  std::uint32_t stride = 0;
  for (std::uint32_t k = 1; k < MAX_LISTED; ++k) {
    const std::uint32_t at = list + 2 * k;
    if (!data_at(at, 2)) break;
    // Items lie past the base: a word that wraps below it is no offset.
    if (base + word(at) > 0xFFFF) break;
    const std::uint32_t item = bank | (base + word(at));
    if (!data_at(item, 1)) break;
    if (row != 0) {
      const std::uint32_t distance = item > read.hint ? item - read.hint : read.hint - item;
      if (stride == 0) stride = distance;
      if (distance == 0 || stride % row != 0 || stride / row > MAX_ROWS || distance % stride != 0 ||
          distance / stride >= MAX_LISTED)
        break;
    }
    items.push_back(item);
  }
  return items;
}

// Bytes and words read through a base register or at an absolute address.
void Analysis::collect_constants() {
  std::array<int, 256> base{};
  base.fill(-1);
  for (const BaseRegister& b : bases_) base[b.reg] = b.value;
  const std::uint32_t data_bank =
      trace_.data_bank >= 0 ? static_cast<std::uint32_t>(trace_.data_bank) << 16 : 0;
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
    if (address < ROM_START) continue;
    address |= data_bank != 0 ? data_bank : (read.instruction & 0xF0000);
    if (!data_at(address, read.width)) continue;
    constants_.push_back({read.instruction, address, read.width, read.is_signed});
  }
}

// Traced code, and the skips around it: an entry may lie inside a traced
// instruction (a skip over a one-byte instruction that only the entry runs),
// and a skip that the tracer left out may end where traced code starts.
bool Analysis::runnable(std::uint32_t pc, bool entry) const {
  if (trace_.starts_at(pc) || (entry && trace_.is_code(pc))) return true;
  if (!data_at(pc, 1)) return false;
  const DecodedInstruction in = decode_instruction(input_.memory->at(pc), pc, -1);
  return in.row != nullptr && in.row->flow == FLOW_NEXT && in.next() < MEMORY_SIZE &&
         trace_.starts_at(in.next());
}

std::uint32_t Analysis::routine_of(std::uint32_t instruction) const {
  const auto after = std::upper_bound(routines_.begin(), routines_.end(), instruction);
  if (after == routines_.begin()) return instruction;
  const std::uint32_t start = *(after - 1);
  return (start >> 16) == (instruction >> 16) ? start : instruction;
}

std::string label_of(CalibrationKind kind, std::uint32_t address) {
  const char* prefix = kind == CalibrationKind::FUNCTION ? "Func"
                       : kind == CalibrationKind::TABLE  ? "Table"
                                                         : "Cal";
  std::string label = prefix;
  label.push_back('_');
  append_hex(label, address, 5);
  return label;
}

void Analysis::assemble() {
  Calibration& calibration = out_.calibration;
  // Lookups: one item per address, the first find's shape.
  std::map<std::uint32_t, CalibrationItem> lookups;
  std::map<std::uint32_t, std::uint32_t> rows_of;  // tables of lists and arrays: their rows
  std::vector<std::uint32_t> arrays;               // first tables of arrays
  std::vector<CalibrationRead> reads;
  for (const auto& [site, find] : finds_) {
    auto [item, fresh] = lookups.try_emplace(find.address);
    if (fresh) {
      item->second.kind = find.kind;
      item->second.address = find.address;
      if (find.kind == CalibrationKind::FUNCTION) {
        bool x_signed = false;
        FunctionParams params;
        params.rows = static_cast<std::int32_t>(function_rows(find.address, find.width, x_signed));
        params.x_bytes = params.y_bytes = find.width;
        params.x_sign = x_signed ? 1 : 0;
        params.y_sign = find.y_signed ? 1 : 0;
        item->second.params = params;
        item->second.size = static_cast<std::uint32_t>(params.rows) * 2u * find.width;
      } else {
        TableParams params;
        params.cols = find.columns;
        params.entry_bytes = find.width;
        params.sign = find.table_signed ? 1 : 0;
        item->second.params = params;
        item->second.is_signed = find.table_signed;
        rows_of[find.address] = find.rows;
        if (find.array) arrays.push_back(find.address);
      }
    } else if (item->second.kind != find.kind) {
      continue;
    }
    item->second.readers.push_back(routine_of(site));
    reads.push_back({site, find.address});
  }
  // Constants: a word read wins over a byte read at its address.
  std::map<std::uint32_t, CalibrationItem> constants;
  for (const ConstantRead& read : constants_) {
    auto [item, fresh] = constants.try_emplace(read.address);
    CalibrationItem& c = item->second;
    if (fresh || read.width > c.size) {
      c.kind = read.width == 2 ? CalibrationKind::WORD : CalibrationKind::BYTE;
      c.address = read.address;
      c.size = read.width;
    }
    c.is_signed = c.is_signed || read.is_signed;
    c.readers.push_back(routine_of(read.instruction));
  }

  // Tables end at the next item, at code or other data, or after 99 rows.
  std::vector<std::uint32_t> starts;
  for (const auto& [address, item] : lookups) starts.push_back(address);
  for (const auto& [address, item] : constants) starts.push_back(address);
  std::sort(starts.begin(), starts.end());
  for (auto& [address, item] : lookups) {
    if (item.kind != CalibrationKind::TABLE) continue;
    auto& params = std::get<TableParams>(item.params);
    const auto next = std::upper_bound(starts.begin(), starts.end(), address);
    std::uint32_t end = next != starts.end() ? *next : (address | 0xFFFF) + 1;
    end = std::min(end, (address | 0xFFFF) + 1);
    std::uint32_t room = 0;
    while (address + room < end && data_at(address + room, 1)) ++room;
    const std::uint32_t row_bytes = static_cast<std::uint32_t>(params.cols * params.entry_bytes);
    // Without the next item, a table is taken for at most twice as many rows
    // as it has columns (most are about square); a table of a list has the
    // rows between the list's tables.
    const auto listed_rows = rows_of.find(address);
    const std::uint32_t most =
        listed_rows != rows_of.end() && listed_rows->second != 0
            ? listed_rows->second
            : std::min<std::uint32_t>(
                  MAX_ROWS, std::max<std::uint32_t>(MIN_ROW_CAP,
                                                    2u * static_cast<std::uint32_t>(params.cols)));
    params.rows = static_cast<std::int32_t>(std::min(most, room / row_bytes));
    item.size = static_cast<std::uint32_t>(params.rows) * row_bytes;
  }

  // An array's tables follow its first, whole, up to the next item.
  for (const std::uint32_t address : arrays) {
    const CalibrationItem& first = lookups[address];
    const auto& params = std::get<TableParams>(first.params);
    const std::uint32_t stride = static_cast<std::uint32_t>(params.rows * params.cols) *
                                 static_cast<std::uint32_t>(params.entry_bytes);
    if (stride == 0 || rows_of[address] != static_cast<std::uint32_t>(params.rows)) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), address);
    const std::uint32_t end =
        std::min(next != starts.end() ? *next : (address | 0xFFFF) + 1, (address | 0xFFFF) + 1);
    for (std::uint32_t at = address + stride, count = 1;
         at + stride <= end && count < MAX_LISTED && data_at(at, stride); at += stride, ++count) {
      CalibrationItem more = first;
      more.address = at;
      more.readers.clear();
      lookups.try_emplace(at, std::move(more));
    }
  }

  std::vector<CalibrationItem> items;
  for (auto& [address, item] : lookups) {
    if (item.size == 0) continue;
    items.push_back(std::move(item));
  }
  std::vector<CalibrationItem> kept;
  for (CalibrationItem& item : items) {
    if (!kept.empty() && kept.back().address + kept.back().size > item.address &&
        !trim_function(bytes_, kept.back(), item.address)) {
      ++calibration.overlaps;
      if (word_aligned_over(kept.back(), item)) kept.back() = std::move(item);
      continue;
    }
    kept.push_back(std::move(item));
  }
  add_function_runs(bytes_, kept);
  std::vector<std::uint32_t> read_directly;
  for (const auto& [address, constant] : constants) read_directly.push_back(address);
  add_table_arrays(bytes_, kept, read_directly);
  // Constants outside the functions and tables and each other.
  std::vector<CalibrationItem> all;
  all.reserve(kept.size() + constants.size());
  std::size_t k = 0;
  std::uint32_t taken_to = 0;
  for (auto& [address, constant] : constants) {
    while (k < kept.size() && kept[k].address <= address) {
      taken_to = std::max(taken_to, kept[k].address + kept[k].size);
      all.push_back(std::move(kept[k++]));
    }
    if (address < taken_to) continue;
    if (k < kept.size() && address + constant.size > kept[k].address) continue;
    taken_to = address + constant.size;
    all.push_back(std::move(constant));
  }
  while (k < kept.size()) all.push_back(std::move(kept[k++]));

  for (CalibrationItem& item : all) {
    item.label = label_of(item.kind, item.address);
    std::sort(item.readers.begin(), item.readers.end());
    item.readers.erase(std::unique(item.readers.begin(), item.readers.end()), item.readers.end());
  }
  // Reads of constants name the item that holds their address.
  const auto holder = [&](std::uint32_t address) -> const CalibrationItem* {
    const auto after =
        std::upper_bound(all.begin(), all.end(), address,
                         [](std::uint32_t a, const CalibrationItem& i) { return a < i.address; });
    if (after == all.begin()) return nullptr;
    const CalibrationItem& item = *(after - 1);
    return address < item.address + item.size ? &item : nullptr;
  };
  for (const ConstantRead& read : constants_) {
    if (const CalibrationItem* item = holder(read.address))
      reads.push_back({read.instruction, item->address});
  }
  std::vector<CalibrationRead> kept_reads;
  for (const CalibrationRead& read : reads) {
    // A function found at an odd address may have moved to the word before.
    const CalibrationItem* item = holder(read.item);
    if (item != nullptr && (item->address == read.item || item->address + 1 == read.item))
      kept_reads.push_back({read.instruction, item->address});
  }
  std::stable_sort(kept_reads.begin(), kept_reads.end(),
                   [](const CalibrationRead& a, const CalibrationRead& b) {
                     return a.instruction < b.instruction;
                   });
  kept_reads.erase(std::unique(kept_reads.begin(), kept_reads.end(),
                               [](const CalibrationRead& a, const CalibrationRead& b) {
                                 return a.instruction == b.instruction;
                               }),
                   kept_reads.end());
  calibration.items = std::move(all);
  calibration.reads = std::move(kept_reads);
}

CalibrationFindings Analysis::run() {
  machine_ = std::make_unique<Machine>(config_);
  index_code();
  run_start_up();
  find_bases();
  std::map<std::uint32_t, Find> entry_find;  // lookup entry -> its first find
  std::vector<std::size_t> missed;
  // A callee that ran twice without multiplying looks nothing up: its
  // other calls are not run (most calls are of such routines).
  std::unordered_map<std::uint32_t, int> idle;
  for (std::size_t k = 0; k < calls_.size(); ++k) {
    const auto quiet = idle.find(calls_[k].second);
    if (quiet != idle.end() && quiet->second >= IDLE_RUNS) continue;
    bool multiplied = false;
    const std::vector<Find> finds = look_up(k, multiplied);
    if (!multiplied) ++idle[calls_[k].second];
    for (const Find& find : finds) finds_.emplace_back(calls_[k].first, find);
    if (!finds.empty()) {
      entry_find.try_emplace(calls_[k].second, finds.front());
    } else {
      missed.push_back(k);
    }
  }
  // Calls that read where a lookup routine reads its data, run again.
  std::vector<std::uint32_t> bodies;
  for (const auto& [entry, find] : entry_find) bodies.push_back(find.body);
  std::sort(bodies.begin(), bodies.end());
  std::size_t retried = calls_.size();
  for (const MissedRead& read : missed_reads_) {
    const std::size_t k = read.call;
    if (k == retried || !std::binary_search(bodies.begin(), bodies.end(), read.instruction))
      continue;
    retried = k;
    bool multiplied = false;
    const std::vector<Find> finds =
        read.known ? look_up(k, multiplied, true) : look_up_from_elsewhere(k, read.pointer);
    for (const Find& find : finds) finds_.emplace_back(calls_[k].first, find);
    if (!finds.empty()) {
      entry_find.try_emplace(calls_[k].second, finds.front());
      missed.erase(std::find(missed.begin(), missed.end(), k));
    }
  }
  for (const std::size_t k : missed) {
    if (entry_find.count(calls_[k].second) != 0) ++out_.calibration.unresolved_calls;
  }
  collect_constants();
  assemble();
  // Entries by the instruction of the shared body that read the data.
  std::map<std::uint32_t, LookupRoutine> routines;
  for (const auto& [entry, find] : entry_find) {
    LookupRoutine& routine = routines[find.body];
    routine.kind = find.kind;
    routine.entries.push_back(entry);
  }
  for (auto& [body, routine] : routines) out_.calibration.routines.push_back(std::move(routine));
  out_.bases = bases_;
  return std::move(out_);
}

}  // namespace

CalibrationFindings find_calibration(const CalibrationInput& input) {
  Analysis analysis(input);
  return analysis.run();
}

}  // namespace ostrak::scan
