#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/memory.h"
#include "scan/trace.h"

namespace ostrak::scan {

// One flag byte per address: what the tracer has found there, and where code
// may lie at all. Changes made while a guess is being tried are journaled so
// that a guess that fails can be taken back.
class TraceMap {
 public:
  static constexpr std::uint8_t START = TraceResult::START;
  static constexpr std::uint8_t CODE = TraceResult::CODE;
  static constexpr std::uint8_t ARGUMENT = 0x04;  // an inline argument byte or a table word
  static constexpr std::uint8_t LOADED = 0x08;    // loaded from the image
  static constexpr std::uint8_t DATA = 0x10;      // inside a range given as data
  static constexpr std::uint8_t TAKEN = START | CODE | ARGUMENT | DATA;

  explicit TraceMap(const TraceInput& input);

  std::uint8_t at(std::uint32_t address) const {
    return address < MEMORY_SIZE ? flags_[address] : 0;
  }
  bool has(std::uint32_t address, std::uint8_t bits) const { return (at(address) & bits) != 0; }
  // Every byte of [address, address + length) loaded, in one bank.
  bool loaded(std::uint32_t address, std::uint32_t length) const;
  bool any(std::uint32_t address, std::uint32_t length, std::uint8_t bits) const;
  void set(std::uint32_t address, std::uint8_t bits);

  // Bytes and little-endian words of the image; zero outside the loaded part.
  std::uint8_t byte(std::uint32_t address) const;
  std::uint16_t word(std::uint32_t address) const;
  const std::uint8_t* bytes(std::uint32_t address) const { return memory_->at(address); }

  // A guess: changes after begin() are undone by rollback() or kept by commit().
  void begin();
  void rollback();
  void commit();
  bool guessing() const { return guessing_; }

  std::vector<std::uint8_t> release_result_marks();

 private:
  const DisasmMemory* memory_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> journal_;
  bool guessing_ = false;
};

}  // namespace ostrak::scan
