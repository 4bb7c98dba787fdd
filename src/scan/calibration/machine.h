#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decode/decoder.h"
#include "image/memory.h"
#include "scan/model/cpu_model.h"
#include "scan/model/decoded_code.h"
#include "scan/model/scan_types.h"
#include "scan/semantics/bits.h"
#include "scan/semantics/flags.h"
#include "scan/semantics/interpreter.h"

// A small model of the controller that runs traced code on partly known
// values: every bit of the registers and RAM is known or not, ROM is known
// where the image is loaded. Enough to follow a start-up copying pointers into
// registers, and a lookup routine turning its arguments into a data address.
// What it sees on the way (reads through pointers, multiplications, tests it
// cannot settle) it tells an observer.
namespace ostrak::scan {

// What a register word that is not known holds, as far as the code shows: a
// known start plus an unknown index (a table read at some row and column), or
// a base plus a word the code took from a list of words at run time (one item
// of several), and a known number the index is a multiple of.
struct PointerHint {
  std::uint16_t start = 0;   // the start, or the base plus the list's first word; 0: none
  std::uint16_t list = 0;    // the list the word was taken from; 0: none
  std::uint16_t stride = 0;  // what the unknown index is a multiple of; 0: not known
  bool empty() const { return start == 0 && list == 0 && stride == 0; }
  bool operator==(const PointerHint&) const = default;
};

// A memory read through a pointer or an index register: where and how wide.
struct DataRead {
  std::uint32_t instruction = 0;
  std::uint32_t address = 0;  // 20-bit effective address, when `known`
  std::uint32_t start = 0;    // the pointer's own value (indirect, short offset), when `known`
  // When the pointer is not known: its hint, the start in the bank of
  // `address` (0 when none).
  std::uint32_t indexed_start = 0;
  std::uint16_t list = 0;    // in the bank of `address`
  std::uint16_t stride = 0;  // see PointerHint
  bool known = false;
  bool absolute = false;  // a long offset from an unknown or zero index: the offset itself
  std::uint8_t width = 1;
  std::uint8_t reg = 0;
};

// What the machine tells of the code it runs.
class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  virtual void read(const DataRead&) {}
  // A multiplication of the two values (each known in full or not).
  virtual void multiplied(const Bits&, const Bits&, int /*width*/, bool /*is_signed*/) {}
  virtual void divided() {}
  // A byte loaded with its sign extended from memory or a register.
  virtual void signed_load() {}
  // A conditional jump on the flags: how it compares, and whether the machine
  // knew the way.
  virtual void tested(Comparison, bool /*known*/) {}
  // An instruction about to run, with the bank its data reads go to: a
  // state that runs beside the machine runs it first.
  virtual void stepping(const DecodedInstruction&, std::uint32_t /*data_bank*/) {}
};

struct MachineConfig {
  const DisasmMemory* memory = nullptr;
  const std::vector<LoadedRange>* loaded = nullptr;
  Cpu cpu = Cpu::I8061;
  int data_bank = -1;  // the bank data reads go to; -1: the instruction's bank
  SemanticOptions options;
  const DecodedCode* code = nullptr;  // the traced code, decoded once
};

class Machine {
 public:
  // The registers and RAM: all that lies below the bank window.
  static constexpr std::uint32_t RAM_SIZE = BANK_WINDOW_START;
  static constexpr std::uint16_t STACK_TOP = 0x1F00;
  static constexpr std::uint32_t PAGE_SIZE = 0x100;
  static constexpr std::uint32_t PAGES = RAM_SIZE / PAGE_SIZE;

  explicit Machine(const MachineConfig& config);

  // Everything unknown but the stack pointer and the zero register.
  void reset();
  // What the machine sees goes to `observer` (none: nullptr).
  void observe(MachineObserver* observer) { observer_ = observer; }

  // Inline: every step reads and writes registers.
  Bits read(std::uint16_t address, int width, std::uint32_t bank) const {
    if (address >= BANK_WINDOW_START) return read_rom(address, width, bank);
    const std::uint16_t high = static_cast<std::uint16_t>(address + 1) & (RAM_SIZE - 1);
    if (width == 1) return {value_[address], known_[address]};
    return {static_cast<std::uint16_t>(value_[address] | (value_[high] << 8)),
            static_cast<std::uint16_t>(known_[address] | (known_[high] << 8))};
  }
  void write(std::uint16_t address, int width, Bits value) {
    if (address >= RAM_SIZE || address < 2) return;
    dirty_ |= 1u << (address / PAGE_SIZE);
    // A word's high byte lies on the next page only at a page's last byte.
    if (width == 2 && (address + 1u) % PAGE_SIZE == 0 && address + 1u < RAM_SIZE)
      dirty_ |= 1u << ((address + 1u) / PAGE_SIZE);
    value_[address] = static_cast<std::uint8_t>(value.value);
    known_[address] = static_cast<std::uint8_t>(value.known);
    if (address < 2 * hint_.size()) hint_[address / 2] = {};
    if (width == 2 && address + 1u < RAM_SIZE) {
      value_[address + 1u] = static_cast<std::uint8_t>(value.value >> 8);
      known_[address + 1u] = static_cast<std::uint8_t>(value.known >> 8);
    }
  }
  // What a register word the machine does not know in full holds, as far
  // as the code shows (empty where it knows it).
  PointerHint hint(std::uint8_t reg) const {
    const std::uint32_t address = cpu_.register_address(reg, window_);
    if (address >= 2 * hint_.size() || (address & 1) != 0 ||
        read(static_cast<std::uint16_t>(address), 2, 0).full(2))
      return {};
    return hint_[address / 2];
  }
  std::uint8_t stack_register() const { return cpu_.stack_register; }
  const CpuModel& cpu() const { return cpu_; }
  // Addresses of the bank window the code writes (RAM there), ascending:
  // their bytes in the image tell nothing. nullptr: none.
  void set_window_ram(const std::vector<std::uint32_t>* addresses) { window_ram_ = addresses; }
  bool window_ram(std::uint32_t address) const;
  int window() const { return window_; }
  // A test of a register the machine does not know against a value it knows
  // settles the register on the way the machine takes: equal, that value;
  // below 1 or at most 0, zero. A start-up that picks a block by an index
  // it clamps to a count in ROM (one block) so runs that block.
  void settle_tests(bool settle) { settle_tests_ = settle; }

  // Runs one instruction at `pc`; returns false when the path cannot go on
  // (an unknown return address, an invalid opcode, unloaded memory).
  // `unknown_branch` is set when the way a branch went was guessed.
  struct Outcome {
    std::uint32_t next = 0;
    std::uint32_t other = 0;  // where a branch would have gone the other way
    bool ok = true;
    bool unknown_branch = false;
    bool called = false;
  };
  Outcome step(std::uint32_t pc);

  // The whole state, to go back to: cheaper than running the code again.
  struct Snapshot {
    std::uint32_t dirty = 0;
    std::vector<std::uint8_t> pages;  // each dirty page's values, known bits and banks
    std::array<PointerHint, 128> hint{};
    Flags flags;
    int next_bank = -1;
    int window = 0;
    int rom_bank = -1;
  };
  void save(Snapshot& snapshot) const;
  void restore(const Snapshot& snapshot);
  // What is known either way, this state's or the snapshot's: the bits both
  // know alike.
  void join(const Snapshot& snapshot);

 private:
  friend class MachineSemantics;  // the state step() runs an instruction on

  std::uint32_t data_bank(std::uint32_t pc) const;
  bool rom_known(std::uint32_t address) const;
  Bits read_rom(std::uint16_t address, int width, std::uint32_t bank) const;
  // The hint of a value read from the list at `list`: the list and its first
  // word; empty when the first word is unknown.
  PointerHint list_hint(std::uint16_t list, std::uint32_t bank) const;
  // The list of words whose unknown entry a memory operand, just read, took.
  std::uint16_t list_of(const Operand& op) const;
  // The last instruction's compare of an unknown register with a known value.
  struct Compared {
    std::uint16_t address = 0;  // the register's
    std::uint8_t width = 0;     // 0: none
    bool reversed = false;      // the register is the second value compared
    std::uint16_t bound = 0;
  };
  void branch(const DecodedInstruction& in, std::uint32_t pc, Branch way, const Compared& compared,
              Outcome& out);
  void settle(const Compared& compared, Condition holding);
  // The instruction at `pc` under the pending bank; null where the image is
  // not loaded.
  const DecodedInstruction* decode(std::uint32_t pc);

  MachineConfig config_;
  const CpuModel& cpu_;
  MachineObserver* observer_ = nullptr;
  const std::vector<std::uint32_t>* window_ram_ = nullptr;
  std::array<std::uint8_t, RAM_SIZE> value_{};
  std::array<std::uint8_t, RAM_SIZE> known_{};
  std::array<std::int8_t, RAM_SIZE> bank_{};  // the bank of a return address pushed there
  // The hint of each register word whose value is not known in full.
  std::array<PointerHint, 128> hint_{};
  Flags flags_;
  int next_bank_ = -1;
  int window_ = 0;                    // the register window BANK0 to BANK3 selected
  std::uint32_t dirty_ = 0xFFFFFFFF;  // pages written since the last reset
  int rom_bank_ = -1;
  Compared compared_;
  bool settle_tests_ = false;
  mutable std::size_t last_range_ = 0;  // the loaded range the last ROM read fell in
  // The instructions run last, by address: the callees of many calls run
  // the same code again and again.
  static constexpr std::uint32_t DECODED_SLOTS = 1024;
  struct Decoded {
    std::uint32_t pc = 0;  // the address + 1; 0: empty
    int bank = -1;         // the bank pending when it was decoded
    DecodedInstruction instruction;
  };
  std::vector<Decoded> decoded_;
};

}  // namespace ostrak::scan
