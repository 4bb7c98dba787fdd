#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "decode/decoder.h"
#include "scan/calibration/calibration_bytes.h"
#include "scan/calibration/find_calibration.h"
#include "scan/calibration/machine.h"
#include "scan/model/zeroed_array.h"

// What the calibration's analyzers read of the traced code, found once: where
// code, call arguments and tables of code addresses lie and which bytes are
// free data, the routines, the calls, and the reads at an offset from a
// register.
namespace ostrak::scan {

// An instruction that reads a byte or word at an offset from a register: a
// constant where the register is a base (or the zero register).
struct IndexedRead {
  std::uint32_t instruction = 0;
  std::uint32_t offset = 0;
  std::uint8_t reg = 0;
  std::uint8_t size = 0;  // of the offset
  std::uint8_t width = 1;
  bool is_signed = false;
};

// A call site and its callee.
struct CallEdge {
  std::uint32_t site = 0;
  std::uint32_t callee = 0;
};

// Whether the instruction writes the word register `reg` or its high byte.
bool writes_register(const DecodedInstruction& in, std::uint8_t reg);

// The registers an instruction writes, counted per byte, and those it uses as
// an index or a pointer.
void note_writes(const DecodedInstruction& in, std::array<int, 256>& written,
                 std::array<int, 256>& indexes);

class CalibrationCode {
 public:
  explicit CalibrationCode(const CalibrationInput& input);
  CalibrationCode(const CalibrationCode&) = delete;
  CalibrationCode& operator=(const CalibrationCode&) = delete;

  const CalibrationInput& input() const { return input_; }
  const TraceResult& trace() const { return *input_.trace; }
  const DecodedCode& code() const { return input_.trace->code; }
  const CalibrationBytes& bytes() const { return bytes_; }
  const CpuModel& cpu() const { return cpu_model(input_.cpu); }
  // How the machine runs this code.
  MachineConfig machine_config() const;

  bool data_at(std::uint32_t address, std::uint32_t length) const {
    return bytes_.data_at(address, length);
  }
  std::uint32_t function_rows(std::uint32_t address, int width, bool& x_signed) const {
    return bytes_.function_rows(address, width, x_signed);
  }
  // Loaded bytes: code, arguments, tables or data.
  bool loaded(std::uint32_t address) const { return (flags_[address] & (DATA | BUSY)) != 0; }
  bool jump_target(std::uint32_t address) const { return (flags_[address] & TARGET) != 0; }
  // Run while BANK1 to BANK3 select another register window.
  bool other_window(std::uint32_t address) const { return (flags_[address] & OTHER_WINDOW) != 0; }

  const std::vector<CallEdge>& calls() const { return calls_; }
  const std::vector<IndexedRead>& indexed_reads() const { return indexed_reads_; }
  // The start of the routine that holds the instruction (the instruction
  // itself before the first routine of its bank).
  std::uint32_t routine_of(std::uint32_t instruction) const;
  // The position in code() of the traced instruction at or after the address.
  std::size_t instruction_at(std::uint32_t address) const { return code().lower_bound(address); }
  // The first instruction of the straight code that runs into the call.
  std::size_t window_start(std::size_t call) const;
  // The instructions that run into the call, one list a way: the straight
  // code first; where that starts at a jump target, each way into it (the
  // code that falls into it and each branch or jump to it, with the straight
  // code before them). In the order they run, the call not included.
  std::vector<std::vector<std::size_t>> window_paths(std::size_t call) const;
  // Whether a path from the instruction after `from` reaches the call site
  // without writing the register again (a few instructions of one routine).
  bool reaches(std::size_t from, std::uint8_t reg, std::uint32_t site) const;
  // Traced code, and the skips around it: an entry may lie inside a traced
  // instruction (a skip over a one-byte instruction that only the entry
  // runs), and a skip that the tracer left out may end where traced code
  // starts.
  bool runnable(std::uint32_t pc, bool entry) const;

 private:
  // What lies at each address besides calibration.
  static constexpr std::uint8_t BUSY =
      1;  // code, call arguments, tables of code addresses, vectors
  static constexpr std::uint8_t TARGET = 2;  // a jump or branch target
  static constexpr std::uint8_t DATA = 8;    // loaded and not busy
  static constexpr std::uint8_t OTHER_WINDOW = 16;

  void index_instructions();
  void mark_busy_and_data();
  void measure_data_runs();
  bool free_data(std::uint32_t address) const { return (flags_[address] & (DATA | BUSY)) == DATA; }

  const CalibrationInput& input_;
  ZeroedArray<std::uint8_t> flags_{MEMORY_SIZE};
  // Bytes from each address on that are free data (see CalibrationBytes).
  ZeroedArray<std::uint16_t> data_run_{MEMORY_SIZE};
  CalibrationBytes bytes_;
  std::vector<std::uint32_t> routines_;  // ascending starts of routines
  std::vector<CallEdge> calls_;
  // The jumps and branches to each target: (target, position in code()), ascending.
  std::vector<std::pair<std::uint32_t, std::size_t>> jumps_to_;
  std::vector<IndexedRead> indexed_reads_;
};

}  // namespace ostrak::scan
