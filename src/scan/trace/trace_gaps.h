#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decode/opcode_table.h"
#include "image/memory.h"
#include "scan/model/trace_types.h"
#include "scan/model/zeroed_array.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

struct GapCandidate {
  enum class Kind : std::uint8_t {
    AFTER_END,  // the first byte of a gap that follows a routine's end
    LISTED,     // named by a word in a list of code addresses
    INSIDE,     // named by some other word or a loaded constant
    PREFIX,     // a gap after a routine's end that decodes straight into traced code
  };
  std::uint32_t address = 0;
  Kind kind = Kind::INSIDE;
};

// Finds untraced addresses that may start code, strongest first. Each is only
// a candidate: the caller traces it as a guess and keeps it when nothing fails.
// A candidate is referenced (by a word of untraced data, a word constant the
// code loads, or by following a routine directly), lies on the instruction
// boundaries of its gap decoded straight from the gap's start, and runs cleanly
// to a return or a jump: valid instructions whose branches land on instruction
// starts. The scanner keeps its buffers from one call to the next, and leaves
// out the gaps the last call saw unchanged: their candidates have been tried.
class GapScanner {
 public:
  std::vector<GapCandidate> candidates(const TraceState& trace);

 private:
  struct Step {
    std::uint32_t target = 0;
    std::uint8_t length = 0;  // 0 where no instruction starts
    ControlFlow flow = FLOW_NEXT;
    bool prefixed = false;
  };

  void classify_pointers(const TraceMap& map, const std::vector<LoadedRange>& loaded);
  void index_words(const TraceMap& map, const std::vector<LoadedRange>& loaded);
  void add_entry(const TraceMap& map, std::uint32_t entry);
  // Two words in a row that point at entries of their own bank, or three
  // that point at entries anywhere: a list of code addresses, not code. (A
  // word of code may point at an entry; its neighbours seldom do too.)
  bool in_list(std::uint32_t address) const {
    if (address >= MEMORY_SIZE || pointer_kinds_.empty()) return false;
    const std::uint8_t* word = pointer_kinds_.data() + KIND_PAD + address / 2;
    if ((word[0] & OWN_BANK) != 0 && ((word[-1] | word[1]) & OWN_BANK) != 0) return true;
    if ((word[0] & ANY_BANK) == 0) return false;
    const bool before = (word[-1] & ANY_BANK) != 0;
    const bool after = (word[1] & ANY_BANK) != 0;
    return (before && after) || (before && (word[-2] & ANY_BANK) != 0) ||
           (after && (word[2] & ANY_BANK) != 0);
  }
  void index_loads(const std::vector<LoadedRange>& loaded, const GuessList<RegisterLoad>& loads,
                   int data_bank);
  std::uint8_t reference(const TraceMap& map, std::uint32_t address) const;
  bool decode_gap(const TraceMap& map, std::uint32_t start, std::uint32_t end);

  static constexpr std::uint8_t OWN_BANK = 1;  // a word that points at an entry of its own bank
  static constexpr std::uint8_t ANY_BANK = 2;  // at an entry of some bank
  // Words of zeros before and after the word kinds, so that a look at the
  // neighbours of a word needs no bounds check.
  static constexpr std::uint32_t KIND_PAD = 4;

  ZeroedArray<std::uint8_t> pointer_kinds_;    // per word: points at an entry (own bank, any bank)
  std::vector<std::uint8_t> entry_anywhere_;   // per 16-bit value
  ZeroedArray<std::uint8_t> entry_bits_;       // the entry flags seen, a bit per address
  std::array<bool, BANK_COUNT> scan_bank_{};   // the banks that hold loaded bytes
  std::vector<std::uint32_t> value_start_;     // per 16-bit value: its first place below
  std::vector<std::uint32_t> words_by_value_;  // the loaded words' addresses, by value
  ZeroedArray<std::uint8_t> loaded_values_;    // per 16-bit value: loaded by code, per loaded bank
  std::vector<std::size_t> loaded_set_;        // the places of loaded_values_ set
  int data_bank_ = -1;                         // the data bank of this call, -1 while not known
  std::array<std::size_t, BANK_COUNT> bank_slot_{};  // table of each loaded bank, 0 for none
  std::vector<Step> steps_;            // per instruction start of the gap being looked at
  std::vector<std::uint32_t> starts_;  // the gap's instruction starts, as offsets, ascending
  std::vector<std::uint32_t> run_;     // instructions to a clean end, per start
  std::vector<std::uint64_t> seen_;    // the gaps of the last call (start, end), sorted
};

}  // namespace ostrak::scan
