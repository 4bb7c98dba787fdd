/*
 * Stores named addresses in one vector of rows and answers lookups through indexes that hold row
 * numbers: a direct array for low addresses, a bitmap and a map for the rest. Each added row is
 * indexed at once, and sort_labels rebuilds the row numbers when it moves rows. The predefined
 * names must be loaded first, then the labels added and sorted; after that next_symbol_at can walk
 * forward through rising addresses.
 */
#include "directives/symbol_table.h"

#include <algorithm>

#include "image/memory.h"

namespace ostrak {

const std::array<PredefinedSymbol, PREDEFINED_SYMBOL_COUNT> predefined_symbols = {{
    {"Zero", 0x00},
    {"Low_Speed_Output", 0x02},
    {"BiDirect_Port", 0x03},
    {"AD_Lo", 0x04},
    {"AD_Command", 0x04},
    {"AD_Hi", 0x05},
    {"Watchdog_Timer", 0x05},
    {"Master_IO_Timer_Lo", 0x06},
    {"Master_IO_Timer_Mid", 0x07},
    {"Interrupt_Mask", 0x08},
    {"Interrupt_Pending", 0x09},
    {"IO_Status", 0x0A},
    {"HSI_Sample", 0x0B},
    {"HSI_Transition_Mask", 0x0C},
    {"HSI_Data_Hold", 0x0D},
    {"HSI_Time_Hold", 0x0E},
    {"AD_Timed_Result_Hi", 0x0F},
    {"HSO_Int_Pending_1", 0x10},
    {"Mem_Bank_Select", 0x11},
    {"HSO_Int_Mask_1", 0x12},
    {"Master_IO_Timer_Hi", 0x13},
    {"HSO_Int_Pending_2", 0x14},
    {"LSSI_Reg_A", 0x15},
    {"HSO_Int_Mask_2", 0x16},
    {"LSSI_Reg_B", 0x17},
    {"HSO_State", 0x18},
    {"LSSI_Reg_C", 0x19},
    {"HSI_Edge_Mode", 0x1A},
    {"HSO_Used_Slot_Cnt", 0x1B},
    {"HSO_Time_Cnt", 0x1C},
    {"LSSI_Reg_D", 0x1D},
    {"HSO_Last_Slot_Used", 0x1E},
    {"HSO_Slot_Select", 0x1F},
    {"Stack", 0x20},
    {"Alt_Stack", 0x22},
    {"Zero", 0x100},
    {"Zero", 0x200},
    {"Zero", 0x300},
}};

int SymbolTable::add_symbol(std::string_view name, std::uint32_t address) {
  // Reserving the full capacity once keeps the rows from being reallocated, so views handed out by
  // the lookups survive later additions. Sorting still moves the names under them.
  if (rows_.capacity() == 0) {
    rows_.reserve(SYMBOL_CAPACITY);
    direct_first_row_.resize(DIRECT_LIMIT);
  }
  if (rows_.size() >= SYMBOL_CAPACITY) return -11;
  if (name.size() > SYMBOL_NAME_MAX) return -12;
  SymbolEntry& row = rows_.emplace_back();
  row.address = address;
  std::copy(name.begin(), name.end(), row.name.begin());
  row.length = static_cast<std::uint8_t>(name.size());
  index_row(rows_.size() - 1);
  return 0;
}

// Only the first row of an address ever answers find_symbol.
void SymbolTable::index_row(std::size_t row) {
  const std::uint32_t address = rows_[row].address;
  const auto row_index = static_cast<std::uint32_t>(row);
  if (address < DIRECT_LIMIT) {
    std::uint16_t& first = direct_first_row_[address];
    // Row 3 (AD_Lo) is stored as 4 for address 0x04; row 4 (AD_Command) finds the slot taken and
    // leaves it.
    if (first == 0) first = static_cast<std::uint16_t>(row_index + 1);
  } else {
    if (address < MEMORY_SIZE) {
      if (named_high_.empty()) named_high_.assign(MEMORY_SIZE / 8, 0);
      // Address 0x12345, if within the memory, sets bit 5 of byte 0x2468.
      named_high_[address >> 3] |= static_cast<std::uint8_t>(1u << (address & 7));
    }
    first_row_.try_emplace(address, row_index);
  }
}

void SymbolTable::load_predefined_symbols() {
  // The table is empty and every name valid: nothing can be refused.
  for (const PredefinedSymbol& symbol : predefined_symbols) add_symbol(symbol.name, symbol.address);
  first_label_ = rows_.size();
}

void SymbolTable::sort_labels() {
  const auto by_address = [](const SymbolEntry& a, const SymbolEntry& b) {
    return a.address < b.address;
  };
  const auto labels =
      rows_.begin() + static_cast<std::ptrdiff_t>(std::min(first_label_, rows_.size()));
  // The cursor stays where it was when nothing has to move, so callers rewind before a walk.
  if (std::is_sorted(labels, rows_.end(), by_address)) return;
  std::stable_sort(labels, rows_.end(), by_address);
  // Rows moved: the first row of each address is found again. A stable order
  // with the predefined names in front keeps the same first name.
  std::fill(direct_first_row_.begin(), direct_first_row_.end(), std::uint16_t{0});
  // named_high_ keeps its bits: sorting changes row numbers, not which addresses are named.
  first_row_.clear();
  for (std::size_t row = 0; row < rows_.size(); ++row) index_row(row);
  cursor_ = 0;
}

std::optional<std::string_view> SymbolTable::find_symbol(std::uint32_t address) const {
  if (address < DIRECT_LIMIT) {
    if (direct_first_row_.empty() || direct_first_row_[address] == 0) return std::nullopt;
    return rows_[direct_first_row_[address] - 1u].view();
  }
  // A clear bit proves the address unnamed; addresses past the bitmap have no bit and go straight
  // to the map.
  if (address < MEMORY_SIZE &&
      (named_high_.empty() || (named_high_[address >> 3] & (1u << (address & 7))) == 0)) {
    return std::nullopt;
  }
  const auto found = first_row_.find(address);
  if (found == first_row_.end()) return std::nullopt;
  return rows_[found->second].view();
}

std::optional<std::string_view> SymbolTable::next_symbol_at(std::uint32_t address) {
  while (cursor_ < rows_.size() && rows_[cursor_].address < address) ++cursor_;
  if (cursor_ >= rows_.size() || rows_[cursor_].address != address) return std::nullopt;
  // Stepping past the row lets repeated calls list the names of one address: two rows at 0x2000
  // come out in two calls, and the third returns nothing.
  return rows_[cursor_++].view();
}

}  // namespace ostrak
