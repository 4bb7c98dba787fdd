#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/memory.h"
#include "scan/model/decoded_code.h"
#include "scan/model/scan_types.h"
#include "scan/model/zeroed_array.h"

// What the tracer is given and what it finds: the stages after it (plan,
// calibration, report) read its result.
namespace ostrak::scan {

struct TraceInput {
  const DisasmMemory* memory = nullptr;  // banks loaded at bank * 0x10000 + offset
  Cpu cpu = Cpu::I8065;
  std::vector<LoadedRange> loaded;  // ascending
  std::vector<Entry> entries;
  std::vector<LoadedRange> data;  // ranges known to be data (imported definitions)
};

// A call whose callee reads arguments from the bytes after the call.
struct InlineArguments {
  std::uint32_t call = 0;  // address of the call instruction
  std::uint32_t callee = 0;
  std::uint32_t first = 0;           // first argument byte (the call's next address)
  std::uint8_t count = 0;            // bytes skipped
  std::vector<std::uint8_t> widths;  // 1 or 2 per argument, in order; sums to count
};

// A table of code addresses that a dispatcher runs.
struct PointerTable {
  std::uint32_t start = 0;  // first word
  std::uint32_t count = 0;  // words
  std::uint32_t user = 0;   // the instruction that reads it
};

struct Subroutine {
  std::uint32_t address = 0;
  std::uint32_t callers = 0;  // call sites
};

struct TraceResult {
  // One flag per address of the memory: bit 0 an instruction starts here,
  // bit 1 the byte belongs to a traced instruction.
  ZeroedArray<std::uint8_t> marks;
  std::vector<Subroutine> subroutines;     // ascending address
  std::vector<InlineArguments> arguments;  // ascending call address
  std::vector<PointerTable> tables;        // ascending start
  std::vector<std::uint32_t> unresolved;   // indirect jumps left unresolved, ascending
  std::vector<std::string> warnings;       // conflicts, paths into data, ...
  std::uint32_t instructions = 0;
  std::uint32_t code_bytes = 0;
  // The bank the 8065 code selects for its data reads (tables and lists are
  // read there), -1 when the code selects none or for the 8061.
  int data_bank = -1;
  // Every instruction traced, decoded once.
  DecodedCode code;

  static constexpr std::uint8_t START = 1;
  static constexpr std::uint8_t CODE = 2;
  bool starts_at(std::uint32_t address) const { return (marks[address] & START) != 0; }
  bool is_code(std::uint32_t address) const { return (marks[address] & CODE) != 0; }
};

}  // namespace ostrak::scan
