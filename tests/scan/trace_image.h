/*
 * Builds small memory images for the tracer tests and searches what the tracer returns. A test
 * loads its banks, writes code over the fill, adds entries and data ranges, then calls trace(),
 * which hands the collected input to trace_code. The encoders produce instruction bytes to pass to
 * put(), and the helpers at the end query a TraceResult by address range or warning text.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/memory.h"
#include "scan/trace/trace.h"
#include "support/assembler.h"

namespace ostrak::scan::test {

// A small image built by a test: banks filled with erased bytes (0xFF), code
// written at addresses, entries named, and the input for the tracer.
class TraceImage {
 public:
  explicit TraceImage(Cpu cpu = Cpu::I8065) {
    // The input points at this object's own memory_, so a copied image would still trace the
    // memory of the one it was copied from.
    input_.memory = &memory_;
    input_.cpu = cpu;
  }

  // Load a bank before writing code into it, because the fill overwrites the whole window. The
  // recorded range includes its last address, 0x8FFFF for bank 8.
  void load_bank(int bank, std::uint8_t fill = 0xFF) {
    const std::uint32_t first = static_cast<std::uint32_t>(bank) << 16 | BANK_WINDOW_START;
    const std::uint32_t last = static_cast<std::uint32_t>(bank) << 16 | 0xFFFF;
    for (std::uint32_t at = first; at <= last; ++at) memory_.data()[at] = fill;
    input_.loaded.push_back({first, last});
  }

  // Writes bytes from `address` on and returns the address after them.
  std::uint32_t put(std::uint32_t address, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) memory_.data()[address++] = byte;
    return address;
  }
  std::uint32_t put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) memory_.data()[address++] = byte;
    return address;
  }
  void put_word(std::uint32_t address, std::uint16_t value) {
    // Low byte first: 0x3000 is stored as 00 30.
    put(address, {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
  }

  // Entries stay in call order, which matters when two paths claim the same byte.
  void entry(std::uint32_t address, EntryKind kind = EntryKind::RESET) {
    input_.entries.push_back({address, kind, kind == EntryKind::RESET ? "Reset" : "Vector", 0});
  }
  // Both ends belong to the data range.
  void data(std::uint32_t first, std::uint32_t last) { input_.data.push_back({first, last}); }

  TraceResult trace() const { return trace_code(input_); }
  const TraceInput& input() const { return input_; }

 private:
  DisasmMemory memory_;
  TraceInput input_;
};

// The jumps and calls from `from` to `to`, as the tests' assembler encodes them.
inline std::vector<std::uint8_t> sjmp(std::uint32_t from, std::uint32_t to) {
  // `from` has to be the address the bytes are then put at, since the displacement is relative to
  // the instruction's place.
  return testing_support::Assembler(from).sjmp(to).code();
}
inline std::vector<std::uint8_t> scall(std::uint32_t from, std::uint32_t to) {
  return testing_support::Assembler(from).scall(to).code();
}
inline std::vector<std::uint8_t> call(std::uint32_t from, std::uint32_t to) {
  return testing_support::Assembler(from).lcall(to).code();
}
inline std::vector<std::uint8_t> jump(std::uint32_t from, std::uint32_t to) {
  return testing_support::Assembler(from).ljmp(to).code();
}
// A conditional jump (JE is 0xDF) with an 8-bit displacement.
inline std::vector<std::uint8_t> branch(std::uint8_t opcode, std::uint32_t from, std::uint32_t to) {
  return testing_support::Assembler(from).jump(testing_support::Jump{opcode}, to).code();
}

inline std::vector<std::uint32_t> starts_in(const TraceResult& result, std::uint32_t first,
                                            std::uint32_t last) {
  std::vector<std::uint32_t> starts;
  for (std::uint32_t at = first; at <= last; ++at) {
    if (result.starts_at(at)) starts.push_back(at);
  }
  return starts;
}

// Counts operand bytes too, where starts_in lists only the addresses at which an instruction
// begins.
inline bool any_code(const TraceResult& result, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t at = first; at <= last; ++at) {
    if (result.is_code(at)) return true;
  }
  return false;
}

inline bool warned(const TraceResult& result, const std::string& part) {
  for (const std::string& warning : result.warnings) {
    // A substring is enough, so a test can look for just the address.
    if (warning.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ostrak::scan::test
