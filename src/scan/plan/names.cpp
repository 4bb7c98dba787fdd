#include "scan/plan/names.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "scan/model/cpu_model.h"
#include "scan/model/plural.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::size_t ALIAS_TEXT_MAX = 150;
constexpr std::size_t NAMES_IN_WARNING = 8;
constexpr std::size_t TABLE_READERS_SHOWN = 4;

// A comment that competes for room: lower ranks are kept first.
struct RankedComment {
  int rank = 0;
  std::uint32_t order = 0;  // among equal ranks
  PlannedComment comment;
};

enum Rank : int {
  RANK_VECTOR_TABLE,
  RANK_ALIAS,
  RANK_SUBROUTINE,
  RANK_POINTER_TABLE,
  RANK_ARGUMENTS,
  RANK_UNRESOLVED,
};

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
                    std::vector<RankedComment>& out, std::uint32_t& order) {
  std::string text;
  const auto flush = [&] {
    if (!text.empty()) out.push_back({RANK_ALIAS, order++, {address, CommentPlace::LINE, text}});
    text.clear();
  };
  for (const std::string& name : aliases) {
    if (!text.empty() && text.size() + 2 + name.size() > ALIAS_TEXT_MAX) flush();
    text += text.empty() ? "Also the handler of " + name : ", " + name;
  }
  flush();
}

// The words of the listed vector tables and tables of code addresses that
// hold a labelled address of the word bank, named by that label, as long as
// there is room for labels.
void word_names(const NameInput& input, const std::vector<PlannedLabel>& labels, Names& names) {
  std::unordered_map<std::uint32_t, const std::string*> named;
  for (const PlannedLabel& label : labels) named.emplace(label.address, &label.name);
  const auto bank = static_cast<std::uint32_t>(input.word_bank) << 16;
  std::unordered_set<std::uint32_t> done;
  std::size_t wanted = 0;
  const auto name_words = [&](std::uint32_t start, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t word = little_endian_word(input.memory->at(start + 2 * k));
      const auto found = named.find(bank | word);
      if (found == named.end() || !done.insert(word).second) continue;
      ++wanted;
      if (labels.size() + names.word_names.size() < input.limits.labels) {
        names.word_names.push_back({word, *found->second});
      }
    }
  };
  for (const VectorTable& table : *input.vector_tables) name_words(table.start, table.words);
  const TraceResult& trace = *input.trace;
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    if ((*input.tables_listed)[k]) name_words(trace.tables[k].start, trace.tables[k].count);
  }
  if (wanted > names.word_names.size()) {
    names.dropped.push_back(
        "labels: " +
        count_of(wanted - names.word_names.size(), "name of a table word", "names of table words") +
        " left out for room");
  }
  std::sort(names.word_names.begin(), names.word_names.end(),
            [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
}

}  // namespace

std::string subroutine_label(std::uint32_t address) {
  return cformat("Sub_%05X", address);
}
std::string task_label(std::uint32_t address) {
  return cformat("Task_%05X", address);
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
    const std::size_t entry_labels = labels_.size();
    name_subroutines();
    const std::size_t named_before_tasks = labels_.size();
    name_tasks();
    keep_labels_within_limit(entry_labels, named_before_tasks);
    names_.vector_labels = std::min(entry_labels, labels_.size());
    if (input_.word_bank >= 0) word_names(input_, labels_, names_);

    comment_vector_tables();
    comment_aliases();
    comment_pointer_tables();
    comment_arguments();
    comment_unresolved();
    keep_comments_within_limit();
    return finish();
  }

 private:
  void add_comment(Rank rank, std::uint32_t address, CommentPlace place, std::string text) {
    comments_.push_back({rank, order_++, {address, place, std::move(text)}});
  }

  // Every entry where the listing starts a line; a second entry at one
  // address becomes an "also" comment.
  void name_entries() {
    std::vector<std::string> not_code;
    for (const Entry& entry : *input_.entries) {
      if (!line_start_(entry.address)) {
        not_code.push_back(entry.name);
      } else if (labelled_.insert(entry.address).second) {
        labels_.push_back({entry.address, entry.name});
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
      std::string name = std::string(interrupts[slot % interrupts.size()]) + "_Handler";
      if (!handler_names.insert(name).second) name = entry.name + "_Handler";
      labels_.push_back({*handler, name});
    }
  }

  // Subroutines by their number of callers, each with a comment.
  void name_subroutines() {
    std::vector<Subroutine> subroutines = trace_.subroutines;
    std::stable_sort(
        subroutines.begin(), subroutines.end(),
        [](const Subroutine& a, const Subroutine& b) { return a.callers > b.callers; });
    for (const Subroutine& subroutine : subroutines) {
      if (!line_start_(subroutine.address)) continue;
      add_comment(RANK_SUBROUTINE, subroutine.address, CommentPlace::LINE,
                  "Subroutine, " + count_of(subroutine.callers, "caller", "callers"));
      if (labelled_.insert(subroutine.address).second) {
        labels_.push_back({subroutine.address, subroutine_label(subroutine.address)});
      }
    }
  }

  // The routines the listed tables of code addresses hold.
  void name_tasks() {
    for (std::size_t k = 0; k < trace_.tables.size(); ++k) {
      const PointerTable& table = trace_.tables[k];
      if (!(*input_.tables_listed)[k]) continue;
      for (std::uint32_t word = 0; word < table.count; ++word) {
        // The table may lie in the data bank; the routines run in the bank of
        // the code that pushes them.
        const std::uint32_t target = (table.user & BANK_BITS) |
                                     little_endian_word(input_.memory->at(table.start + 2 * word));
        if (line_start_(target) && labelled_.insert(target).second) {
          labels_.push_back({target, task_label(target)});
        }
      }
    }
  }

  void keep_labels_within_limit(std::size_t entry_labels, std::size_t named_before_tasks) {
    const std::size_t limit = input_.limits.labels;
    if (labels_.size() <= limit) return;
    const auto lost = [&](std::size_t from, std::size_t to) {
      return to > limit ? to - std::max(from, limit) : std::size_t{0};
    };
    const std::string room =
        input_.labels_taken == 0
            ? cformat("the disassembler holds %zu", limit)
            : cformat("the definitions' %zu labels come first", input_.labels_taken);
    names_.dropped.push_back(
        cformat("labels: %zu kept (%s); left out: %zu interrupt, %zu subroutine "
                "(the fewest callers first), %zu task",
                limit, room.c_str(), lost(0, entry_labels), lost(entry_labels, named_before_tasks),
                lost(named_before_tasks, labels_.size())));
    labels_.resize(limit);
  }

  void comment_vector_tables() {
    for (const VectorTable& table : *input_.vector_tables) {
      if (!line_start_(table.start)) continue;
      add_comment(RANK_VECTOR_TABLE, table.start, CommentPlace::LINE,
                  cformat("Interrupt vectors of bank %X", table.start >> 16));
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
      add_comment(RANK_POINTER_TABLE, start, CommentPlace::LINE,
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
      add_comment(RANK_ARGUMENTS, site.first, CommentPlace::TRAILING,
                  cformat("%s of the call at %05X to %05X",
                          count_of(site.count, "argument byte", "argument bytes").c_str(),
                          site.call, site.callee));
    }
  }

  void comment_unresolved() {
    for (const std::uint32_t jump : trace_.unresolved) {
      if (!line_start_(jump) || !trailing_.insert(jump).second) continue;
      add_comment(RANK_UNRESOLVED, jump, CommentPlace::TRAILING,
                  "Indirect jump: target not resolved");
    }
  }

  void keep_comments_within_limit() {
    std::stable_sort(
        comments_.begin(), comments_.end(),
        [](const RankedComment& a, const RankedComment& b) { return a.rank < b.rank; });
    const std::size_t limit = input_.limits.comments;
    if (comments_.size() <= limit) return;
    names_.dropped.push_back(
        cformat("comments: %zu kept (the disassembler holds %zu), %zu left out", limit, limit,
                comments_.size() - limit));
    comments_.resize(limit);
  }

  // Comments and labels in address order, line comments before trailing ones.
  Names finish() {
    std::stable_sort(comments_.begin(), comments_.end(),
                     [](const RankedComment& a, const RankedComment& b) {
                       if (a.comment.address != b.comment.address) {
                         return a.comment.address < b.comment.address;
                       }
                       if (a.comment.place != b.comment.place) {
                         return a.comment.place == CommentPlace::LINE;
                       }
                       return a.order < b.order;
                     });
    for (RankedComment& ranked : comments_) names_.comments.push_back(std::move(ranked.comment));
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
  std::vector<RankedComment> comments_;
  std::uint32_t order_ = 0;
  std::unordered_set<std::uint32_t> trailing_;  // addresses with a trailing comment
};

}  // namespace

Names choose_names(const NameInput& input) {
  return NameChooser(input).choose();
}

}  // namespace ostrak::scan
