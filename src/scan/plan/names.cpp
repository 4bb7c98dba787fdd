#include "scan/plan/names.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "directives/symbol_table.h"
#include "scan/model/cpu_model.h"
#include "scan/model/labels.h"
#include "scan/model/plural.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::size_t ALIAS_TEXT_MAX = 150;
constexpr std::size_t NAMES_IN_WARNING = 8;
constexpr std::size_t TABLE_READERS_SHOWN = 4;

// What the kinds of names are called in the count of those a limit left out.
constexpr std::string_view INTERRUPT = "interrupt";
constexpr std::string_view SUBROUTINE = "subroutine";
constexpr std::string_view TASK = "task";
constexpr std::string_view TABLE_WORD = "table word";

std::string joined_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size() && k < NAMES_IN_WARNING; ++k) {
    text += (k == 0 ? "" : ", ") + names[k];
  }
  if (names.size() > NAMES_IN_WARNING)
    text += cformat(" and %zu more", names.size() - NAMES_IN_WARNING);
  return text;
}

// "Also the handler of ..." lines for vectors that share a target with an
// earlier one, each short enough for a directive line.
void alias_comments(std::uint32_t address, const std::vector<std::string>& aliases,
                    std::vector<PlannedComment>& out, std::uint32_t& order) {
  std::string text;
  const auto flush = [&] {
    if (!text.empty()) {
      out.push_back(
          {address, CommentPlace::LINE, text, Priority::HIGH, order++, "interrupt alias"});
    }
    text.clear();
  };
  for (const std::string& name : aliases) {
    if (!text.empty() && text.size() + 2 + name.size() > ALIAS_TEXT_MAX) flush();
    text += text.empty() ? "Also the handler of " + name : ", " + name;
  }
  flush();
}

// A name a word of another bank (or this one) means by a bank 0 address:
// the label there, or none (code without a name).
struct Meant {
  std::string name;
  std::string_view interrupt;  // the label's interrupt, for an interrupt's handler
  int bank = 0;
  bool operator==(const Meant& other) const { return name == other.name; }
};

// The names of one 16-bit address in several banks as one label: interrupt
// names that differ only in their bank become one ("I0_HSO_0", "I1_HSO_0":
// "I01_HSO_0"), the others are joined by '_'.
std::string joined_label(const std::vector<Meant>& names) {
  struct Group {
    std::string banks;           // the interrupt's banks, in the order met
    std::string_view interrupt;  // empty: another name, `name`
    std::string name;
  };
  std::vector<Group> groups;
  for (const Meant& meant : names) {
    const bool interrupt = !meant.interrupt.empty();
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return interrupt ? g.interrupt == meant.interrupt
                       : g.interrupt.empty() && g.name == meant.name;
    });
    const char digit = bank_digit(meant.bank);
    if (group == groups.end()) {
      groups.push_back(
          {interrupt ? std::string(1, digit) : std::string(), meant.interrupt, meant.name});
    } else if (interrupt && group->banks.find(digit) == std::string::npos) {
      group->banks += digit;
    }
  }
  std::string joined;
  for (const Group& group : groups) {
    if (!joined.empty()) joined += '_';
    joined += group.interrupt.empty() ? group.name : interrupt_label(group.banks, group.interrupt);
  }
  return joined;
}

}  // namespace

std::size_t fit_bank0_names_to_words(const NameInput& input, std::vector<PlannedLabel>& labels,
                                     std::vector<PlannedComment>& comments) {
  const auto find = [&labels](std::uint32_t address) -> PlannedLabel* {
    const auto at = std::lower_bound(
        labels.begin(), labels.end(), address,
        [](const PlannedLabel& label, std::uint32_t a) { return label.address < a; });
    return at != labels.end() && at->address == address ? &*at : nullptr;
  };
  if (labels.empty() || labels.front().address > 0xFFFF) return 0;
  // Per bank 0 address: the names the words of other banks mean by it (an
  // empty one for code without a name), in the order met.
  std::map<std::uint32_t, std::vector<Meant>> meant;
  const auto hold = [&](std::uint32_t start, std::uint32_t count, std::uint32_t bank) {
    if (bank == 0) return;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t word = little_endian_word(input.memory->at(start + 2 * k));
      if (find(word) == nullptr) continue;
      const PlannedLabel* own = find(bank | word);
      const Meant name = own != nullptr
                             ? Meant{own->name, own->interrupt, static_cast<int>(bank_of(bank))}
                             : Meant{};
      std::vector<Meant>& names = meant[word];
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  };
  for (const VectorTable& table : *input.vector_tables) {
    hold(table.start, table.words, table.start & BANK_BITS);
  }
  const TraceResult& trace = *input.trace;
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    // The routines of a table run in the bank of the code that reads it.
    if ((*input.tables_listed)[k]) {
      hold(trace.tables[k].start, trace.tables[k].count, trace.tables[k].user & BANK_BITS);
    }
  }
  std::size_t left_out = 0;
  for (const auto& [address, names] : meant) {
    PlannedLabel& label = *find(address);
    std::vector<Meant> all{{label.name, label.interrupt, 0}};
    all.insert(all.end(), names.begin(), names.end());
    const bool nameless = std::find(all.begin(), all.end(), Meant{}) != all.end();
    const std::string joined = joined_label(all);
    if (joined == label.name) continue;
    if (!nameless && joined.size() <= SYMBOL_NAME_MAX) {
      label.name = joined;
      continue;
    }
    comments.push_back({address, CommentPlace::LINE,
                        label.name + " (not a label: words of other banks hold this address)",
                        Priority::HIGH, 0, "bank 0 name"});
    label.name.clear();
    ++left_out;
  }
  std::erase_if(labels, [](const PlannedLabel& label) { return label.name.empty(); });
  return left_out;
}

std::vector<PlannedLabel> table_word_names(const NameInput& input,
                                           const std::vector<PlannedLabel>& labels) {
  std::vector<PlannedLabel> words;
  if (input.word_bank < 0) return words;
  std::unordered_map<std::uint32_t, const std::string*> named;
  for (const PlannedLabel& label : labels) named.emplace(label.address, &label.name);
  const auto bank = bank_base(input.word_bank);
  std::unordered_set<std::uint32_t> done;
  const auto name_words = [&](std::uint32_t start, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t word = little_endian_word(input.memory->at(start + 2 * k));
      const auto found = named.find(bank | word);
      if (found == named.end() || !done.insert(word).second) continue;
      words.push_back({word, *found->second, Priority::LOWEST,
                       static_cast<std::uint32_t>(words.size()), TABLE_WORD});
    }
  };
  for (const VectorTable& table : *input.vector_tables) name_words(table.start, table.words);
  const TraceResult& trace = *input.trace;
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    if ((*input.tables_listed)[k]) name_words(trace.tables[k].start, trace.tables[k].count);
  }
  return words;
}

namespace {

// Chooses the names step by step: labels most useful first, then the
// comments, each ranked so that a limit drops the least useful.
class NameChooser {
 public:
  explicit NameChooser(const NameInput& input)
      : input_(input), line_start_(*input.line_starts), trace_(*input.trace) {}

  Names choose() {
    name_entries();
    name_handlers();
    name_subroutines();
    name_tasks();

    comment_vector_tables();
    comment_aliases();
    comment_pointer_tables();
    comment_arguments();
    comment_unresolved();
    return finish();
  }

 private:
  void add_comment(Priority priority, std::string_view what, std::uint32_t address,
                   CommentPlace place, std::string text) {
    comments_.push_back({address, place, std::move(text), priority, order_++, what});
  }

  std::uint32_t next_rank() const { return static_cast<std::uint32_t>(labels_.size()); }

  // Every entry where the listing starts a line; a second entry at one
  // address becomes an "also" comment.
  void name_entries() {
    std::vector<std::string> not_code;
    for (const Entry& entry : *input_.entries) {
      if (!line_start_(entry.address)) {
        not_code.push_back(entry.name);
      } else if (labelled_.insert(entry.address).second) {
        labels_.push_back(
            {entry.address, entry.name, Priority::HIGH, next_rank(), INTERRUPT, entry.interrupt});
      } else {
        aliases_[entry.address].push_back(entry.name);
      }
    }
    if (!not_code.empty()) {
      names_.warnings.push_back("entries not listed as code, so not named: " +
                                joined_names(not_code));
    }
  }

  // A vector that points at a stub names the handler the stub jumps to as
  // well: by the interrupt alone ("HSO_0_Handler"), since the vectors of
  // several banks often lead to one handler; with the vector's bank when
  // another handler already has that name.
  void name_handlers() {
    std::unordered_set<std::string> handler_names;
    const std::span<const std::string_view> interrupts = interrupt_names(input_.cpu);
    for (const Entry& entry : *input_.entries) {
      if (entry.kind != EntryKind::VECTOR || !line_start_(entry.address)) continue;
      const auto handler = stub_destination(*input_.memory, entry.address);
      if (!handler || !line_start_(*handler) || !labelled_.insert(*handler).second) continue;
      const auto slot = ((entry.vector & 0xFFFF) - cpu_model(input_.cpu).vector_start) / 2;
      std::string name = handler_label(interrupts[slot % interrupts.size()]);
      if (!handler_names.insert(name).second) name = handler_label(entry.name);
      labels_.push_back({*handler, name, Priority::HIGH, next_rank(), INTERRUPT});
    }
  }

  // Subroutines by their number of callers, each with a comment. They share
  // their room with a definition's constants, in turns by rank.
  void name_subroutines() {
    std::uint32_t rank = 0;
    std::vector<Subroutine> subroutines = trace_.subroutines;
    std::stable_sort(
        subroutines.begin(), subroutines.end(),
        [](const Subroutine& a, const Subroutine& b) { return a.callers > b.callers; });
    for (const Subroutine& subroutine : subroutines) {
      if (!line_start_(subroutine.address)) continue;
      comments_.push_back({subroutine.address, CommentPlace::LINE,
                           "Subroutine, " + count_of(subroutine.callers, "caller", "callers"),
                           Priority::SHARED, rank, SUBROUTINE});
      if (labelled_.insert(subroutine.address).second) {
        labels_.push_back({subroutine.address, subroutine_label(subroutine.address),
                           Priority::SHARED, rank, SUBROUTINE});
      }
      ++rank;
    }
  }

  // The routines the listed tables of code addresses hold.
  void name_tasks() {
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < trace_.tables.size(); ++k) {
      const PointerTable& table = trace_.tables[k];
      if (!(*input_.tables_listed)[k]) continue;
      for (std::uint32_t word = 0; word < table.count; ++word) {
        // The table may lie in the data bank; the routines run in the bank of
        // the code that pushes them.
        const std::uint32_t target = (table.user & BANK_BITS) |
                                     little_endian_word(input_.memory->at(table.start + 2 * word));
        if (line_start_(target) && labelled_.insert(target).second) {
          labels_.push_back({target, task_label(target), Priority::LOW, rank++, TASK});
        }
      }
    }
  }

  void comment_vector_tables() {
    for (const VectorTable& table : *input_.vector_tables) {
      if (!line_start_(table.start)) continue;
      add_comment(Priority::HIGHEST, "vector table", table.start, CommentPlace::LINE,
                  cformat("Interrupt vectors of bank %X", bank_of(table.start)));
    }
  }

  void comment_aliases() {
    for (const PlannedLabel& label : labels_) {
      const auto found = aliases_.find(label.address);
      if (found != aliases_.end()) alias_comments(label.address, found->second, comments_, order_);
    }
  }

  // One comment for each table start, whatever number of places read it.
  void comment_pointer_tables() {
    std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<std::uint32_t>>> starts;
    for (std::size_t k = 0; k < trace_.tables.size(); ++k) {
      const PointerTable& table = trace_.tables[k];
      if (!(*input_.tables_listed)[k] || !line_start_(table.start)) continue;
      auto& [count, users] = starts[table.start];
      count = std::max(count, table.count);
      if (std::find(users.begin(), users.end(), table.user) == users.end()) {
        users.push_back(table.user);
      }
    }
    for (const auto& [start, table] : starts) {
      add_comment(Priority::LOW, "table", start, CommentPlace::LINE,
                  "Table of " + count_of(table.first, "code address", "code addresses") +
                      ", read at " + readers_text(table.second));
    }
  }

  static std::string readers_text(const std::vector<std::uint32_t>& readers) {
    std::string text;
    for (std::size_t k = 0; k < readers.size() && k < TABLE_READERS_SHOWN; ++k) {
      text += cformat("%s%05X", k == 0 ? "" : ", ", readers[k]);
    }
    if (readers.size() > TABLE_READERS_SHOWN) {
      text += cformat(" and %zu more", readers.size() - TABLE_READERS_SHOWN);
    }
    return text;
  }

  void comment_arguments() {
    for (std::size_t k = 0; k < trace_.arguments.size(); ++k) {
      const InlineArguments& site = trace_.arguments[k];
      if (!(*input_.arguments_listed)[k] || !line_start_(site.first)) continue;
      if (!trailing_.insert(site.first).second) continue;
      add_comment(Priority::LOWEST, "call arguments", site.first, CommentPlace::TRAILING,
                  cformat("%s of the call at %05X to %05X",
                          count_of(site.count, "argument byte", "argument bytes").c_str(),
                          site.call, site.callee));
    }
  }

  void comment_unresolved() {
    for (const std::uint32_t jump : trace_.unresolved) {
      if (!line_start_(jump) || !trailing_.insert(jump).second) continue;
      add_comment(Priority::LOWEST, "indirect jump", jump, CommentPlace::TRAILING,
                  "Indirect jump: target not resolved");
    }
  }

  // Labels in address order; the plan orders the comments once it has kept
  // those within the limit.
  Names finish() {
    names_.comments = std::move(comments_);
    std::sort(labels_.begin(), labels_.end(),
              [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
    names_.labels = std::move(labels_);
    return std::move(names_);
  }

  const NameInput& input_;
  const LineStarts& line_start_;
  const TraceResult& trace_;
  Names names_;
  std::vector<PlannedLabel> labels_;
  std::unordered_set<std::uint32_t> labelled_;
  std::unordered_map<std::uint32_t, std::vector<std::string>> aliases_;
  std::vector<PlannedComment> comments_;
  std::uint32_t order_ = 0;
  std::unordered_set<std::uint32_t> trailing_;  // addresses with a trailing comment
};

}  // namespace

Names choose_names(const NameInput& input) {
  return NameChooser(input).choose();
}

}  // namespace ostrak::scan
