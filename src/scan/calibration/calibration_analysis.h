#pragma once

// The calibration pass's state and its steps, for the files of this folder
// alone: the code it indexes (calibration_code.cpp), the calls it runs into
// lookup routines (lookup_calls.cpp), the items it assembles from what those
// found (calibration_items.cpp) and the order of it all (find_calibration.cpp).

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "decode/decoder.h"
#include "scan/calibration/calibration_bytes.h"
#include "scan/calibration/find_calibration.h"
#include "scan/calibration/machine.h"
#include "scan/model/zeroed_array.h"

namespace ostrak::scan {

// The registers an instruction writes, as bytes, and those it uses as an
// index or a pointer.
void note_writes(const DecodedInstruction& in, std::array<int, 256>& written,
                 std::array<int, 256>& indexes);

// Runs the traced code to find the calibration it reads: see find_calibration.
class CalibrationAnalysis {
 public:
  explicit CalibrationAnalysis(const CalibrationInput& input)
      : input_(input), trace_(*input.trace), code_(trace_.code) {
    config_.memory = input.memory;
    config_.loaded = input.loaded;
    config_.cpu = input.cpu;
    config_.data_bank = trace_.data_bank;
    config_.code = &code_;
    // A carry set by a caller picks a way through a shared routine (a mode,
    // not a comparison of data): taken as unknown, both ways stay open.
    config_.options.carry_from_code = false;
  }

  CalibrationFindings run();

 private:
  static constexpr std::uint32_t MAX_LISTED = 16;  // items named by one list of words

  // What lies at each address besides calibration.
  // Code, call arguments, tables of code addresses, vectors.
  static constexpr std::uint8_t BUSY = 1;
  static constexpr std::uint8_t TARGET = 2;    // a jump or branch target
  static constexpr std::uint8_t EXECUTED = 4;  // run by the start-up
  static constexpr std::uint8_t DATA = 8;      // loaded and not busy
  // At an instruction: it runs while BANK1 to BANK3 select another register
  // window, whose registers from 0x100 on... are not these.
  static constexpr std::uint8_t OTHER_WINDOW = 16;

  static std::uint16_t read_list(const DataRead& read) {
    return read.how >= BANK_WINDOW_START ? read.how : 0;
  }
  static std::uint16_t read_stride(const DataRead& read) {
    return read.how < BANK_WINDOW_START ? read.how : 0;
  }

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
  DecodedInstruction decoded(std::size_t k) const { return code_[k]; }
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
  // The index in code_ of the traced instruction at `address`.
  std::size_t instruction_at(std::uint32_t address) const { return code_.lower_bound(address); }
  std::size_t window_start(std::size_t call) const;
  [[gnu::noinline]] std::vector<Find> look_up_from_elsewhere(std::size_t index,
                                                             std::uint8_t pointer);
  [[gnu::noinline]] bool reaches(std::size_t from, std::uint8_t reg, std::uint32_t site) const;
  std::vector<Find> run_callee(std::size_t call, bool* multiplied = nullptr);
  // Adds the finds of `more` at addresses `finds` does not hold yet.
  static void add_new(std::vector<Find>& finds, const std::vector<Find>& more);
  [[gnu::noinline]] std::vector<std::uint32_t> listed(const DataRead& read,
                                                      std::uint32_t row) const;
  void collect_constants();
  void note_indexed_read(const DecodedInstruction& in);
  // The register a word is written to first, where the other loads before a
  // call are looked for; 0 when none.
  static std::uint8_t word_target(const DecodedInstruction& in);
  bool runnable(std::uint32_t pc, bool entry) const;
  std::uint32_t routine_of(std::uint32_t instruction) const;
  // The items, from the finds and the constants (calibration_items.cpp).
  void assemble();
  struct Lookups {
    std::map<std::uint32_t, CalibrationItem> items;  // by address
    std::map<std::uint32_t, std::uint32_t> rows_of;  // tables of lists and arrays: their rows
    std::vector<std::uint32_t> arrays;               // first tables of arrays
  };
  Lookups lookup_items(std::vector<CalibrationRead>& reads) const;
  std::map<std::uint32_t, CalibrationItem> constant_items() const;
  void size_tables(Lookups& lookups, const std::vector<std::uint32_t>& starts) const;
  void add_arrays(Lookups& lookups, const std::vector<std::uint32_t>& starts) const;
  std::vector<CalibrationItem> without_overlaps(Lookups& lookups);
  std::vector<CalibrationRead> item_reads(const std::vector<CalibrationItem>& all,
                                          std::vector<CalibrationRead> reads) const;

  const CalibrationInput& input_;
  const TraceResult& trace_;
  MachineConfig config_;
  ZeroedArray<std::uint8_t> flags_{MEMORY_SIZE};
  bool free_data(std::uint32_t address) const { return (flags_[address] & (DATA | BUSY)) == DATA; }
  // Bytes from each address on that are free data (see CalibrationBytes).
  ZeroedArray<std::uint16_t> data_run_{MEMORY_SIZE};
  CalibrationBytes bytes_{*input_.memory, {data_run_.data(), data_run_.size()}};
  const DecodedCode& code_;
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

}  // namespace ostrak::scan
