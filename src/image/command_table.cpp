#include "image/command_table.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "image/memory.h"
#include "text/console.h"

namespace ostrak {

void CommandTable::append(CommandEntry entry) {
  if (entries_.empty()) entries_.reserve(64);
  entries_.push_back(std::move(entry));
}

void CommandTable::order_commands(std::ostream& err) {
  // Stable, so that of two commands at one start the earlier directive is
  // ordered first and is the one that the end-below-start report names.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const CommandEntry& a, const CommandEntry& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    CommandEntry& entry = entries_[i];
    if (entry.start < 0 || static_cast<std::uint32_t>(entry.start) >= MEMORY_SIZE) {
      fatal(err, cformat("**** Directive #%d, start too large: %lx\n", entry.number,
                         static_cast<unsigned long>(static_cast<std::uint32_t>(entry.start))));
    }
    const bool last = i + 1 == entries_.size();
    if (last || ((entry.start ^ entries_[i + 1].start) & BANK_BITS) != 0) {
      entry.end = entry.start | 0xFFFF;
    } else {
      entry.end = entries_[i + 1].start - 1;
    }
  }
}

}  // namespace ostrak
