#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/memory.h"
#include "scan/layout/bank_layout.h"
#include "scan/model/trace_types.h"

// The ROM checksum as the image's own code computes it: the routine that sums
// the ROM's words at start-up, run to see the ranges it sums. Where the code
// holds no such routine, the ranges the layout assumes.
namespace ostrak::scan {

struct ChecksumInput {
  const DisasmMemory* memory = nullptr;
  const Layout* layout = nullptr;
  const TraceResult* trace = nullptr;
  const std::vector<LoadedRange>* loaded = nullptr;
  const std::vector<Entry>* entries = nullptr;
};

// The word a tuner (or a tuning editor) changes so that the sum is 0 again.
struct BalancingWord {
  std::uint32_t address = 0;  // 20-bit
  std::uint32_t file_offset = 0;
  std::uint16_t value = 0;     // what it holds now
  std::uint16_t balanced = 0;  // what it must hold for a sum of 0
};

struct RomChecksum {
  Checksum sum;               // the ranges, in the order the code sums them, and their sum
  bool found = false;         // the ranges come from the routine; else they are assumed
  std::uint32_t routine = 0;  // the routine's 20-bit start, when found
  std::optional<BalancingWord> balance;
};

RomChecksum find_rom_checksum(const ChecksumInput& input);

// "good: the routine at 0x87844 sums 0x2000-0x9FFF to 0", or how far the sum
// is off and the value of the word that balances it; assumed ranges say so
// (and give no value: they may not be the ranges the code sums).
std::string rom_checksum_text(const RomChecksum& checksum);

// "0x2000-0x9FFF", or "bank 8 0x2000-0xFFFF, bank 1 0x2000-0xDFFF" where the
// sum covers other banks than bank 8.
std::string summed_text(const Checksum& checksum);

}  // namespace ostrak::scan
