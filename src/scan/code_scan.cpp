/*
 * Turns a layout's bank placements into what the later steps work on: the image bytes copied into
 * memory, the address ranges they fill and the spans the definition import takes. The three walks
 * pass over banks of size 0 and begin at BANK_WINDOW_START, so their results agree on what is
 * loaded.
 */
#include "scan/code_scan.h"

#include <algorithm>

namespace ostrak::scan {

void load_banks(std::span<const std::uint8_t> image, const Layout& layout, DisasmMemory& memory) {
  for (const BankPlacement& bank : layout.banks) {
    if (bank.size == 0) continue;
    std::copy_n(image.begin() + bank.file_offset, bank.size,
                memory.data() + bank_base(bank.bank) + BANK_WINDOW_START);
  }
}

std::vector<LoadedRange> loaded_ranges(const Layout& layout) {
  std::vector<LoadedRange> loaded;
  // The ranges come in the order of layout.banks, so they ascend only if the layout lists its
  // banks that way.
  for (const BankPlacement& bank : layout.banks) {
    if (bank.size == 0) continue;
    const std::uint32_t first = bank_base(bank.bank) + BANK_WINDOW_START;
    // The last address is inclusive: 0xE000 bytes in bank 8 give 0x82000 to 0x8FFFF.
    loaded.push_back({first, first + bank.size - 1});
  }
  return loaded;
}

definition::ImageLayout definition_layout(const Layout& layout, std::size_t image_size) {
  definition::ImageLayout spans;
  spans.image_size = static_cast<std::uint32_t>(image_size);
  for (const BankPlacement& bank : layout.banks) {
    if (bank.size == 0) continue;
    spans.spans.push_back({bank.bank, bank.file_offset, bank.size, BANK_WINDOW_START});
  }
  return spans;
}

CalibrationFindings calibrate(const DisasmMemory& memory, const Layout& layout,
                              const std::vector<VectorTable>& vectors, const TraceInput& input,
                              const TraceResult& trace) {
  CalibrationInput calibration_input;
  calibration_input.memory = &memory;
  calibration_input.cpu = layout.cpu;
  calibration_input.loaded = &input.loaded;
  calibration_input.entries = &input.entries;
  calibration_input.trace = &trace;
  for (const VectorTable& table : vectors)
    calibration_input.reserved.push_back({table.start, table.start + table.words * 2 - 1});
  return find_calibration(calibration_input);
}

}  // namespace ostrak::scan
