#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/memory.h"
#include "scan/layout/bank_layout.h"
#include "scan/model/cpu_model.h"
#include "scan/model/scan_types.h"

namespace ostrak::scan {

// The interrupt names in the order of the vector table.
std::span<const std::string_view> interrupt_names(Cpu cpu);

// The words of one bank's vector table.
struct VectorTable {
  std::uint32_t start = 0;  // 20-bit address of the first word
  std::uint32_t words = 0;
};

std::vector<VectorTable> vector_tables(Cpu cpu, const std::vector<BankPlacement>& banks);

// The name of an interrupt's handler: with the bank on the 8065, whose banks
// each have their own table ("I8_HSO_0"); "I_HSO_2" on the 8061.
std::string entry_label(Cpu cpu, int bank, std::string_view interrupt);

// Where execution starts: the reset entry at bank 8's 0x2000, then every
// vector of `vectors` (the banks' tables), table by table, that points at
// loaded bytes of its own bank outside its table and not at erased fill. The
// memory holds the banks as placed. The vectors left out are named in
// `skipped` ("I_HSO_2 (D004)").
std::vector<Entry> find_entries(const DisasmMemory& memory, Cpu cpu,
                                const std::vector<BankPlacement>& banks,
                                const std::vector<VectorTable>& vectors,
                                std::vector<std::string>* skipped = nullptr);

// Where a stub at the address leads: the target of a jump there, or of a
// ROMBNK and the long jump after it; nothing when the address starts no such
// stub. Interrupt vectors of banked images point at such stubs.
std::optional<std::uint32_t> stub_destination(const DisasmMemory& memory, std::uint32_t address);

}  // namespace ostrak::scan
