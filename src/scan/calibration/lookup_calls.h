#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/calibration_code.h"
#include "scan/calibration/machine.h"

namespace ostrak::scan {

// A function or table a lookup call reads.
struct LookupFind {
  CalibrationKind kind = CalibrationKind::FUNCTION;
  std::uint32_t address = 0;
  std::uint8_t width = 1;
  std::uint16_t columns = 0;
  // A table's rows, from the distance between the tables of a list or of an
  // array, else 0; `array`: the first table of an array.
  std::uint32_t rows = 0;
  bool array = false;
  // The list of words, or the array of functions at an index, the code took
  // the item from (0: none), and the item's place in it: the items of two
  // lists read with one index go together.
  std::uint32_t list = 0;
  std::uint8_t position = 0;
  bool y_signed = false;
  bool table_signed = false;
  std::uint32_t body = 0;  // the instruction of the routine that read the data
};

struct LookupFinds {
  std::vector<std::pair<std::uint32_t, LookupFind>> finds;  // call site, find
  std::vector<LookupRoutine> routines;
  std::uint32_t unresolved = 0;  // calls into lookup entries that found nothing
};

// What one run of a callee showed: the reads through pointers, with the
// factor of the multiplication before each, whether it multiplied and
// divided, whether its data is signed, and how the test on the flags between
// its last read and its first multiplication compared (an interpolation's
// test of the sign of y1 - y0: whether y is signed).
class CallObservations final : public MachineObserver {
 public:
  struct Read {
    DataRead at;
    std::uint16_t factor = 0;  // the known factor of the last multiplication before it
  };

  void clear() { *this = CallObservations(); }

  void read(const DataRead& read) override {
    reads_.push_back({read, factor_});
    last_test_ = COMPARISON_NONE;
  }
  void multiplied(const Bits& a, const Bits& b, int width, bool is_signed) override;
  void divided() override { divided_ = true; }
  void signed_load() override { signed_ = true; }
  void tested(Comparison comparison, bool known) override;

  const std::vector<Read>& reads() const { return reads_; }
  bool multiplied() const { return multiplied_; }
  bool divided_any() const { return divided_; }
  bool signed_data() const { return signed_; }
  bool signed_y() const { return test_before_multiply_ == COMPARISON_SIGNED; }

 private:
  std::vector<Read> reads_;
  std::uint16_t factor_ = 0;
  bool divided_ = false;
  bool multiplied_ = false;
  bool signed_ = false;
  Comparison last_test_ = COMPARISON_NONE;
  Comparison test_before_multiply_ = COMPARISON_NONE;
};

// Runs every call into its callee on the machine, the straight code before
// the call first, and sees whether the callee looks something up: a routine
// that walks data from a pointer and interpolates (divides) looks up a
// function, one that multiplies a row by a column count looks up a table.
class LookupCalls {
 public:
  LookupCalls(const CalibrationCode& code, const std::vector<BaseRegister>& bases,
              Machine& machine);
  LookupFinds run();

 private:
  // Calls that multiplied and found nothing, with the instructions that read
  // data there through a pointer, and whether its address was known.
  struct MissedRead {
    std::size_t call = 0;
    std::uint32_t instruction = 0;
    std::uint8_t pointer = 0;
    bool known = false;
  };

  void seed();
  std::vector<LookupFind> look_up(std::size_t call, bool& multiplied, bool tunable_inputs = false);
  std::vector<LookupFind> look_up_from_elsewhere(std::size_t call, std::uint8_t pointer);
  std::vector<LookupFind> other_loads(std::size_t call, const std::vector<LookupFind>& found);
  std::vector<LookupFind> run_callee(std::size_t instruction, bool* multiplied = nullptr);
  std::vector<LookupFind> finds_of_run() const;
  std::vector<std::uint32_t> listed(const DataRead& read, std::uint32_t row) const;
  void forget_constant_load(std::size_t instruction, std::size_t reads_before);
  void note_lookup_reads(std::size_t call);
  bool is_base(std::uint8_t reg) const;

  const CalibrationCode& code_;
  const std::vector<BaseRegister>& bases_;
  Machine& machine_;
  CallObservations seen_;
  Machine::Snapshot before_call_;  // the machine as a call is about to run
  std::vector<MissedRead> missed_reads_;
};

}  // namespace ostrak::scan
