/*
 * Turns the interrupt vectors of a loaded image into named code entries. The tables are located
 * first, one for each bank that holds its table in full, and the entry search then reads their
 * words and drops those that lead to no handler. Addresses in the results carry the bank above the
 * 16-bit offset, while vector words hold the offset alone. A separate helper follows a jump at an
 * address, with or without a bank change before it, to its destination.
 */
#include "scan/layout/vectors.h"

#include <array>

#include "decode/decoder.h"
#include "scan/layout/code_probe.h"
#include "scan/model/cpu_model.h"
#include "scan/model/fill.h"
#include "scan/model/labels.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// The order is that of the vector words: name k belongs to the word at table start + 2 * k.
constexpr std::array<std::string_view, 40> NAMES_8065 = {
    "HSO_0",          "HSO_1",        "HSO_2",      "HSO_3",      "HSO_4",        "HSO_5",
    "HSO_6",          "HSO_7",        "HSO_8",      "HSO_9",      "HSO_10",       "HSO_11",
    "HSO_12",         "HSO_13",       "HSO_14",     "HSO_15",     "HSI_FIFO",     "External",
    "HSI_0",          "HSI_Data",     "HSI_1",      "AD_Imm_Rdy", "AD_Timed_Rdy", "ATimer_OVF",
    "AD_Timed_Start", "ATimer_reset", "Counter_0",  "Counter_1",  "Counter_2",    "Counter_3",
    "Software_0",     "Software_1",   "Software_2", "Software_3", "Software_4",   "Software_5",
    "Software_6",     "Software_7",   "Software_8", "Software_9"};

constexpr std::array<std::string_view, 8> NAMES_8061 = {
    "HSO_2", "Timer_OVF", "AD_Rdy", "HSI_Data", "External", "HSO_1", "HSI_1", "HSI_0"};

// find_entries indexes the names by word number, so each list must be as long as its CPU's table.
static_assert(NAMES_8065.size() == CPU_8065.vector_count);
static_assert(NAMES_8061.size() == CPU_8061.vector_count);

}  // namespace

std::span<const std::string_view> interrupt_names(Cpu cpu) {
  if (cpu == Cpu::I8061) return NAMES_8061;
  return NAMES_8065;
}

std::vector<VectorTable> vector_tables(Cpu cpu, const std::vector<BankPlacement>& banks) {
  const CpuModel& model = cpu_model(cpu);
  std::vector<VectorTable> tables;
  for (const BankPlacement& bank : banks) {
    // A table the image holds only in part is no table.
    if (bank.size < model.vector_end() - BANK_WINDOW_START) continue;
    tables.push_back({bank_base(bank.bank) + model.vector_start, model.vector_count});
  }
  return tables;
}

std::string entry_label(Cpu cpu, int bank, std::string_view interrupt) {
  // Only a CPU with banks gets the bank digit in its labels; for the others the prefix is empty.
  return interrupt_label(cpu_model(cpu).banked ? std::string(1, bank_digit(bank)) : std::string(),
                         interrupt);
}

namespace {

// Erased bytes where no handler was written. A handler may begin with a few
// NOPs (0xFF), but code follows them, and a path runs through them.
bool erased_fill(const BankWindow& window, std::uint32_t target) {
  const auto byte_at = [&window](std::uint32_t at) {
    // Answers -1 past the loaded bytes, a value no byte can have, so that a run of fill ends
    // there.
    return window.contains(at) ? int{window.at(at)} : -1;
  };
  const std::uint32_t run = fill_run(byte_at, target, FILL_RUN_ON_PATH, true);
  if (run < FILL_RUN_AT_CODE_START) return false;
  // A run between the two limits is undecided: it counts as fill unless code follows it. A run
  // that reaches the window's end has nothing after it and counts as fill.
  return run >= FILL_RUN_ON_PATH || !looks_like_code(window, target + run);
}

}  // namespace

std::vector<Entry> find_entries(const DisasmMemory& memory, Cpu cpu,
                                const std::vector<BankPlacement>& banks,
                                const std::vector<VectorTable>& vectors,
                                std::vector<std::string>* skipped) {
  std::vector<Entry> entries;
  for (const BankPlacement& bank : banks) {
    if (bank.bank == RESET_BANK && bank.size > 0) {
      // The reset entry has no vector word: execution starts at offset 0x2000 of the reset bank
      // itself.
      entries.push_back({bank_base(RESET_BANK) + BANK_WINDOW_START, EntryKind::RESET, "Reset", 0});
    }
  }
  const std::span<const std::string_view> names = interrupt_names(cpu);
  const CpuModel& model = cpu_model(cpu);
  for (const VectorTable& table : vectors) {
    const int bank = static_cast<int>(table.start >> BANK_SHIFT);
    // Stays 0 when no placement has the table's bank; the window is then empty and every vector of
    // the table is skipped.
    std::uint32_t loaded = 0;
    for (const BankPlacement& placement : banks) {
      if (placement.bank == bank) loaded = placement.size;
    }
    const BankWindow window{memory.at(bank_base(bank) + BANK_WINDOW_START), loaded};
    for (std::uint32_t k = 0; k < table.words; ++k) {
      const std::uint32_t vector = table.start + 2 * k;
      const std::uint16_t target = little_endian_word(memory.at(vector));
      // A handler must lie in the loaded bytes of the table's own bank, outside the table and not
      // in erased fill. The window test comes first, so the fill test sees only targets that are
      // loaded.
      if (!window.contains(target) ||
          (target >= model.vector_start && target < model.vector_end()) ||
          erased_fill(window, target)) {
        if (skipped != nullptr) {
          // The label is followed by the rejected offset as four hex digits.
          skipped->push_back(entry_label(cpu, bank, names[k]) + cformat(" (%04X)", target));
        }
        continue;
      }
      // Vectors that share a handler each give an entry of their own, with the same address but
      // another name and vector.
      entries.push_back({bank_base(bank) | target, EntryKind::VECTOR,
                         entry_label(cpu, bank, names[k]), vector, names[k]});
    }
  }
  return entries;
}

std::optional<std::uint32_t> stub_destination(const DisasmMemory& memory, std::uint32_t address) {
  PendingBank bank;
  DecodedInstruction instruction = bank.decode(memory.at(address), address);
  if (instruction.bank >= 0 && instruction.next() < MEMORY_SIZE) {
    // Decoded with the same PendingBank, so that the bank just named can take part in the jump's
    // target.
    instruction = bank.decode(memory.at(instruction.next()), instruction.next());
    if (instruction.row->shape != SHAPE_LONG16) return std::nullopt;
  }
  // Also turns away a long call after a bank change, which passes the shape test above but comes
  // back to its caller.
  if (instruction.row->flow != FLOW_JUMP) return std::nullopt;
  return instruction.target;
}

}  // namespace ostrak::scan
