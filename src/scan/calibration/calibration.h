#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/command_table.h"

// What the scan finds of the calibration from the code that reads it: the
// functions and tables the lookup routines are given, and the constants the
// code reads directly. The plan writes them as directive lines; the definition
// export hands them to a tuning editor.
namespace ostrak::scan {

// Said of an item whose bytes are all erased, in the directive file's
// comment and the written definition's description alike.
inline constexpr const char* ERASED_NOTE = "all bytes erased (FF): the image holds no values";

enum class CalibrationKind : std::uint8_t { FUNCTION, TABLE, BYTE, WORD };

struct CalibrationItem {
  CalibrationKind kind = CalibrationKind::BYTE;
  std::uint32_t address = 0;  // 20-bit
  std::uint32_t size = 0;     // bytes
  // TableParams for a table, FunctionParams for a function (scales 0: the
  // code does not show them); a constant has none and uses `is_signed`.
  CommandParams params;
  bool is_signed = false;
  std::string label;                   // e.g. "Func_8D5B2", "Table_8D7F0", "Cal_8D520"
  std::vector<std::uint32_t> readers;  // routines that read it, ascending
  // A function or table whose bytes are all erased (0xFF): the code reads it
  // but the image holds no values (a feature left out).
  bool erased = false;
};

// An instruction that reads a calibration item through a base register or an
// argument word: the listing shows the item's label and address there.
struct CalibrationRead {
  std::uint32_t instruction = 0;  // 20-bit
  std::uint32_t item = 0;         // the item's 20-bit address
};

// A routine that looks up a function or table, with the entries the calls use.
struct LookupRoutine {
  CalibrationKind kind = CalibrationKind::FUNCTION;
  std::vector<std::uint32_t> entries;  // ascending
};

// What a lookup's argument was computed from: the output of a function
// lookup (a table's axis scaler), a calibration constant, or a RAM word.
enum class InputKind : std::uint8_t { NONE, FUNCTION, CONSTANT, RAM };

struct LookupInput {
  InputKind kind = InputKind::NONE;
  std::uint32_t address = 0;  // the item's 20-bit address, or the RAM address
  bool operator==(const LookupInput&) const = default;
};

// The inputs of one call of a table lookup: what picks its row and its column.
struct TableInputs {
  std::uint32_t table = 0;
  // The call; 0 where these are the inputs of the tables of its size beside
  // it (no call that reads it tells them).
  std::uint32_t site = 0;
  LookupInput rows;
  LookupInput columns;
};

// What one call of a function lookup reads, and where the code puts its
// result (the first RAM word written with it after the call).
struct FunctionInputs {
  std::uint32_t function = 0;
  std::uint32_t site = 0;
  LookupInput input;
  std::uint32_t output = 0;  // a RAM address, 20-bit in the bank window
  bool has_output = false;
};

// A function whose result every call of a table that tells takes for its
// rows or its columns.
struct AxisScaler {
  std::uint32_t function = 0;
  std::uint32_t table = 0;
  bool rows = false;
};

struct Calibration {
  std::vector<CalibrationItem> items;  // ascending address, disjoint
  std::vector<CalibrationRead> reads;  // ascending instruction
  // Every lookup call's finds as the calls gave them, ascending instruction: a
  // call that looks up one item of a list has one for each (the port follows
  // items from the calls of one image to those of another).
  std::vector<CalibrationRead> lookups;
  std::vector<LookupRoutine> routines;
  std::uint32_t unresolved_calls = 0;     // lookup calls whose data address could not be found
  std::uint32_t overlaps = 0;             // overlapping finds resolved
  std::vector<TableInputs> table_inputs;  // ascending table, then call
  std::vector<FunctionInputs> function_inputs;  // ascending function, then call
  std::vector<AxisScaler> scalers;              // ascending function, then table
};

}  // namespace ostrak::scan
