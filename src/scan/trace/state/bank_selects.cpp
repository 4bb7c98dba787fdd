/*
 * Keeps a log of the selects beside the counts and chooses the data bank again after each change,
 * so reading it is a plain load.
 */
#include "scan/trace/state/bank_selects.h"

#include <algorithm>

namespace ostrak::scan {

BankSelects::BankSelects(GuessJournal& journal, std::array<bool, 16> loaded) : loaded_(loaded) {
  journal.enlist(*this);
}

void BankSelects::add(std::uint8_t bank) {
  selects_.push_back(bank);
  ++counts_[bank];
  choose();
}

void BankSelects::undo() {
  if (selects_.size() == mark_) return;
  // The log past the mark names exactly the counts to lower.
  for (std::size_t i = mark_; i < selects_.size(); ++i) --counts_[selects_[i]];
  selects_.resize(mark_);
  choose();
}

// The first of the banks selected most often.
void BankSelects::choose() {
  const auto most = std::max_element(counts_.begin(), counts_.end());
  const auto bank = static_cast<std::size_t>(most - counts_.begin());
  // A winner that is not loaded gives -1, even when a loaded bank has fewer selects.
  data_bank_ = *most > 0 && loaded_[bank] ? static_cast<int>(bank) : -1;
}

}  // namespace ostrak::scan
