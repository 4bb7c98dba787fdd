#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scan/layout/checksum.h"
#include "scan/model/scan_types.h"

namespace ostrak::scan {

// Where one bank's bytes from offset 0x2000 lie in the image file.
struct BankPlacement {
  int bank = 8;
  std::uint32_t file_offset = 0;
  std::uint32_t size = 0;  // bytes the image holds for the bank, at most 0xE000
};

enum class Certainty : std::uint8_t { GIVEN, SURE, LIKELY, GUESSED };

struct Layout {
  Cpu cpu = Cpu::I8065;
  Certainty cpu_certainty = Certainty::GUESSED;
  std::vector<BankPlacement> banks;  // ascending bank number
  Certainty certainty = Certainty::GUESSED;
  std::vector<std::string> findings;  // how the CPU and the banks were found, one fact a line
  std::vector<std::string> warnings;
  Checksum checksum;  // over the ROM as the CPU sums it
};

// What the user said instead of detection.
struct LayoutRequest {
  std::optional<Cpu> cpu;
  std::vector<BankPlacement> banks;  // empty: detect; sizes are filled in from the image
};

// The CPU and the bank layout of an image. The bank numbers follow from the
// content (the reset entry, the far jumps and calls between banks), not from
// where the blocks lie in the file, so a reordered or stripped image gives the
// same numbers.
Layout detect_layout(std::span<const std::uint8_t> image, const LayoutRequest& request);

const char* certainty_name(Certainty certainty);
const char* cpu_name(Cpu cpu);

}  // namespace ostrak::scan
