#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "image/memory.h"
#include "scan/model/fill.h"
#include "scan/model/trace_types.h"
#include "scan/trace/state/guess_journal.h"

namespace ostrak::scan {

// One flag byte per address: what the tracer has found there, and where code
// may lie at all. Changes made while a guess is being tried are journaled so
// that a guess that fails can be taken back.
class TraceMap final : public Undoable {
 public:
  static constexpr std::uint8_t START = TraceResult::START;
  static constexpr std::uint8_t CODE = TraceResult::CODE;
  static constexpr std::uint8_t ARGUMENT = 0x04;  // an inline argument byte or a table word
  static constexpr std::uint8_t LOADED = 0x08;    // loaded from the image
  static constexpr std::uint8_t DATA = 0x10;      // inside a range given as data
  static constexpr std::uint8_t ENTRY = 0x20;  // a routine's entry: called, a root, a table entry
  // A guess from here failed; it would fail again, since what made it fail
  // (an invalid opcode, fill, an overlap) stays while more code is traced.
  static constexpr std::uint8_t FAILED = 0x40;
  // Data of a definition file (DATA too). An instruction may take such bytes
  // as operands (definitions describe immediate values as constants); none
  // starts in them.
  static constexpr std::uint8_t IMPORTED = 0x80;
  static constexpr std::uint8_t TAKEN = START | CODE | ARGUMENT | DATA;

  TraceMap(GuessJournal& journal, const TraceInput& input);

  std::uint8_t at(std::uint32_t address) const {
    return address < MEMORY_SIZE ? flags_[address] : 0;
  }
  bool has(std::uint32_t address, std::uint8_t bits) const { return (at(address) & bits) != 0; }
  // The flags of every address, for scans over whole ranges.
  const std::uint8_t* flags() const { return flags_.data(); }
  // Every byte of [address, address + length) loaded, in one bank.
  bool loaded(std::uint32_t address, std::uint32_t length) const {
    if (length == 0 || address >= MEMORY_SIZE || MEMORY_SIZE - address < length) return false;
    const std::uint32_t last = address + length - 1;
    if (bank_of(address) != bank_of(last)) return false;
    for (std::uint32_t at = address; at <= last; ++at) {
      if ((flags_[at] & LOADED) == 0) return false;
    }
    return true;
  }
  bool any(std::uint32_t address, std::uint32_t length, std::uint8_t bits) const {
    for (std::uint32_t at = address; at - address < length && at < MEMORY_SIZE; ++at) {
      if ((flags_[at] & bits) != 0) return true;
    }
    return false;
  }
  // Whether any of the bytes is taken by code, arguments or data other than
  // imported data: the operand bytes of an instruction may not be.
  bool operands_taken(std::uint32_t address, std::uint32_t length) const {
    for (std::uint32_t at = address; at - address < length && at < MEMORY_SIZE; ++at) {
      const std::uint8_t flags = flags_[at];
      if ((flags & (START | CODE | ARGUMENT)) != 0) return true;
      if ((flags & (DATA | IMPORTED)) == DATA) return true;
    }
    return false;
  }
  void set(std::uint32_t address, std::uint8_t bits);
  // Marks an instruction's bytes: the first START and CODE, the others CODE.
  void set_code(std::uint32_t address, std::uint32_t length);
  // Sets bits that no guess takes back.
  void set_for_good(std::uint32_t address, std::uint8_t bits) {
    if (address >= MEMORY_SIZE) return;
    touch(address);
    flags_[address] |= bits;
  }

  // Bytes and little-endian words of the image; zero outside the loaded part.
  std::uint8_t byte(std::uint32_t address) const {
    return has(address, LOADED) ? *memory_->at(address) : 0;
  }
  std::uint16_t word(std::uint32_t address) const {
    return static_cast<std::uint16_t>(byte(address) | (byte(address + 1) << 8));
  }
  const std::uint8_t* bytes(std::uint32_t address) const { return memory_->at(address); }

  // A run of erased (0xFF, NOP) or zeroed bytes from the address on: it
  // decodes without a fault but is no code; real code never holds that many
  // in a row.
  bool fill_at(std::uint32_t address) const {
    if (!is_fill_byte(byte(address))) return false;  // most bytes: no run to measure
    const auto byte_at = [this](std::uint32_t at) { return loaded(at, 1) ? int{byte(at)} : -1; };
    return scan::fill_at(byte_at, address, FILL_RUN_ON_PATH);
  }

  // Bytes in a long run of erased ones: the image holds no value there, so
  // code that reads them reads memory mapped over the image (RAM, a module).
  bool erased_at(std::uint32_t address) const {
    const auto byte_at = [this](std::uint32_t at) { return loaded(at, 1) ? int{byte(at)} : -1; };
    return fill_run(byte_at, address, FILL_RUN_IN_DATA, true) == FILL_RUN_IN_DATA;
  }

  ZeroedArray<std::uint8_t> release_result_marks();

 private:
  void mark() override;
  void undo() override;
  void keep() override;
  void touch(std::uint32_t address) { touched_ |= 1u << bank_of(address); }

  const DisasmMemory* memory_;
  ZeroedArray<std::uint8_t> flags_{MEMORY_SIZE};
  // The banks with a flag set: the others are still as the system gave them.
  std::uint32_t touched_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> changes_;
  bool guessing_ = false;
};

// Whether an instruction could start at the address: loaded, not known data,
// not inside traced code, and a valid instruction that overlaps nothing traced.
bool plausible_start(const TraceMap& map, std::uint32_t address);

}  // namespace ostrak::scan
