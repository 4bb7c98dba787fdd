#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrak {

inline constexpr std::size_t SYMBOL_CAPACITY = 2000;
inline constexpr std::size_t SYMBOL_NAME_MAX = 33;
inline constexpr std::size_t PREDEFINED_SYMBOL_COUNT = 38;
// The labels a directive file can add: the register names come first.
inline constexpr std::size_t LABEL_ROOM = SYMBOL_CAPACITY - PREDEFINED_SYMBOL_COUNT;

struct PredefinedSymbol {
  std::string_view name;
  std::uint32_t address;
};

// The controller's register names: loaded into the symbol table at the start
// of every run and written as the equate lines at the head of the listing.
extern const std::array<PredefinedSymbol, PREDEFINED_SYMBOL_COUNT> predefined_symbols;

struct SymbolEntry {
  std::uint32_t address = 0;
  std::array<char, SYMBOL_NAME_MAX + 3> name{};  // NUL-terminated
  std::uint8_t length = 0;                       // of the name, kept to spare a strlen a lookup

  std::string_view view() const { return {name.data(), length}; }
};

// Names bound to addresses, in insertion order until sort_labels puts the
// labels in address order. find_symbol answers with the first name of an
// address; next_symbol_at walks the rows with a cursor that only moves forward.
class SymbolTable {
 public:
  // 0, -11 when the table is full, -12 when the name has 34 characters or more.
  int add_symbol(std::string_view name, std::uint32_t address);
  void load_predefined_symbols();

  // Orders the rows added after the predefined names by address, keeping the
  // order of the rows of one address. The walk only moves forward, so a
  // label placed in the file after a higher one (a name appended to a
  // directive file) would otherwise never get its line. The first name of
  // each address stays the first.
  void sort_labels();

  // The first name bound to exactly this address, in insertion order.
  std::optional<std::string_view> find_symbol(std::uint32_t address) const;

  void rewind_symbols() { cursor_ = 0; }
  // The next name bound to the address at or after the cursor, or nothing.
  std::optional<std::string_view> next_symbol_at(std::uint32_t address);

  std::size_t size() const { return rows_.size(); }

 private:
  // The first row of each address, so that a lookup is not a scan of the rows:
  // registers and word values (below 0x10000) are asked for on nearly every
  // listing line and are found by index; other addresses through the map.
  static constexpr std::uint32_t DIRECT_LIMIT = 0x10000;
  static_assert(SYMBOL_CAPACITY < 0xFFFF, "row numbers must fit the direct index");
  void index_row(std::size_t row_index);

  std::vector<SymbolEntry> rows_;
  std::vector<std::uint16_t> direct_first_row_;  // row + 1; 0 for an unnamed address
  // Higher addresses (code targets) are mostly unnamed: one bit per address
  // of the memory answers most of them before the map is asked.
  std::vector<std::uint8_t> named_high_;
  std::unordered_map<std::uint32_t, std::uint32_t> first_row_;
  std::size_t cursor_ = 0;
  std::size_t first_label_ = 0;  // the rows before it are the predefined names
};

}  // namespace ostrak
