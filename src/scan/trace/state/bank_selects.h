#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scan/trace/state/guess_journal.h"

namespace ostrak::scan {

// The data banks the code selects, counted: the bank it selects most is the
// one its tables and lists are read in. A failed guess takes its selects back.
class BankSelects final : public Undoable {
 public:
  // `loaded` says which banks the image holds: only those can be data banks.
  BankSelects(GuessJournal& journal, std::array<bool, 16> loaded);

  void add(std::uint8_t bank);
  // The bank selected most, -1 while none is.
  int data_bank() const { return data_bank_; }

 private:
  void mark() override { mark_ = selects_.size(); }
  void undo() override;
  void choose();

  std::array<bool, 16> loaded_;
  std::vector<std::uint8_t> selects_;
  std::array<std::uint32_t, 16> counts_{};
  std::size_t mark_ = 0;
  int data_bank_ = -1;
};

}  // namespace ostrak::scan
