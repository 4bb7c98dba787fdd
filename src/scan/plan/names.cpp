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

Names choose_names(const NameInput& input) {
  Names names;
  const LineStarts& line_start = *input.line_starts;
  const TraceResult& trace = *input.trace;
  std::vector<RankedComment> comments;
  std::uint32_t order = 0;

  // Labels, most useful first.
  std::vector<PlannedLabel> labels;
  std::unordered_set<std::uint32_t> labelled;
  std::unordered_map<std::uint32_t, std::vector<std::string>> aliases;
  std::vector<std::string> not_code;
  for (const Entry& entry : *input.entries) {
    if (!line_start(entry.address)) {
      not_code.push_back(entry.name);
      continue;
    }
    if (labelled.insert(entry.address).second) {
      labels.push_back({entry.address, entry.name});
    } else {
      aliases[entry.address].push_back(entry.name);
    }
  }
  // A vector that points at a stub names the handler the stub jumps to as
  // well: by the interrupt alone ("HSO_0_Handler"), since the vectors of
  // several banks often lead to one handler; with the vector's bank when
  // another handler already has that name.
  std::unordered_set<std::string> handler_names;
  const std::span<const std::string_view> interrupts = interrupt_names(input.cpu);
  for (const Entry& entry : *input.entries) {
    if (entry.kind != EntryKind::VECTOR || !line_start(entry.address)) continue;
    const auto handler = stub_destination(*input.memory, entry.address);
    if (!handler || !line_start(*handler) || !labelled.insert(*handler).second) continue;
    const auto slot = ((entry.vector & 0xFFFF) - cpu_model(input.cpu).vector_start) / 2;
    std::string name = std::string(interrupts[slot % interrupts.size()]) + "_Handler";
    if (!handler_names.insert(name).second) name = entry.name + "_Handler";
    labels.push_back({*handler, name});
  }
  const std::size_t entry_labels = labels.size();
  if (!not_code.empty()) {
    names.warnings.push_back("entries not listed as code, so not named: " + joined_names(not_code));
  }
  std::vector<Subroutine> subroutines = trace.subroutines;
  std::stable_sort(subroutines.begin(), subroutines.end(),
                   [](const Subroutine& a, const Subroutine& b) { return a.callers > b.callers; });
  for (const Subroutine& subroutine : subroutines) {
    if (!line_start(subroutine.address)) continue;
    comments.push_back({RANK_SUBROUTINE,
                        order++,
                        {subroutine.address, CommentPlace::LINE,
                         "Subroutine, " + count_of(subroutine.callers, "caller", "callers")}});
    if (labelled.insert(subroutine.address).second) {
      labels.push_back({subroutine.address, subroutine_label(subroutine.address)});
    }
  }
  const std::size_t named_before_tasks = labels.size();
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    const PointerTable& table = trace.tables[k];
    if (!(*input.tables_listed)[k]) continue;
    for (std::uint32_t word = 0; word < table.count; ++word) {
      // The table may lie in the data bank; the routines run in the bank of
      // the code that pushes them.
      const std::uint32_t target =
          (table.user & BANK_BITS) | little_endian_word(input.memory->at(table.start + 2 * word));
      if (line_start(target) && labelled.insert(target).second) {
        labels.push_back({target, task_label(target)});
      }
    }
  }
  if (labels.size() > input.limits.labels) {
    const std::size_t limit = input.limits.labels;
    const auto lost = [&](std::size_t from, std::size_t to) {
      return to > limit ? to - std::max(from, limit) : std::size_t{0};
    };
    const std::string room =
        input.labels_taken == 0
            ? cformat("the disassembler holds %zu", limit)
            : cformat("the definitions' %zu labels come first", input.labels_taken);
    names.dropped.push_back(
        cformat("labels: %zu kept (%s); left out: %zu interrupt, %zu subroutine "
                "(the fewest callers first), %zu task",
                limit, room.c_str(), lost(0, entry_labels), lost(entry_labels, named_before_tasks),
                lost(named_before_tasks, labels.size())));
    labels.resize(limit);
  }
  names.vector_labels = std::min(entry_labels, labels.size());
  if (input.word_bank >= 0) word_names(input, labels, names);

  // Comments.
  for (const VectorTable& table : *input.vector_tables) {
    if (!line_start(table.start)) continue;
    comments.push_back({RANK_VECTOR_TABLE,
                        order++,
                        {table.start, CommentPlace::LINE,
                         cformat("Interrupt vectors of bank %X", table.start >> 16)}});
  }
  for (const PlannedLabel& label : labels) {
    const auto found = aliases.find(label.address);
    if (found != aliases.end()) alias_comments(label.address, found->second, comments, order);
  }
  // One comment for each table start, whatever number of places read it.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<std::uint32_t>>> starts;
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    const PointerTable& table = trace.tables[k];
    if (!(*input.tables_listed)[k] || !line_start(table.start)) continue;
    auto& [count, users] = starts[table.start];
    count = std::max(count, table.count);
    if (std::find(users.begin(), users.end(), table.user) == users.end()) {
      users.push_back(table.user);
    }
  }
  for (const auto& [start, table] : starts) {
    std::string readers;
    for (std::size_t k = 0; k < table.second.size() && k < TABLE_READERS_SHOWN; ++k) {
      readers += cformat("%s%05X", k == 0 ? "" : ", ", table.second[k]);
    }
    if (table.second.size() > TABLE_READERS_SHOWN) {
      readers += cformat(" and %zu more", table.second.size() - TABLE_READERS_SHOWN);
    }
    comments.push_back({RANK_POINTER_TABLE,
                        order++,
                        {start, CommentPlace::LINE,
                         "Table of " + count_of(table.first, "code address", "code addresses") +
                             ", read at " + readers}});
  }
  std::unordered_set<std::uint32_t> trailing;
  for (std::size_t k = 0; k < trace.arguments.size(); ++k) {
    const InlineArguments& site = trace.arguments[k];
    if (!(*input.arguments_listed)[k] || !line_start(site.first)) continue;
    if (!trailing.insert(site.first).second) continue;
    comments.push_back({RANK_ARGUMENTS,
                        order++,
                        {site.first, CommentPlace::TRAILING,
                         cformat("%s of the call at %05X to %05X",
                                 count_of(site.count, "argument byte", "argument bytes").c_str(),
                                 site.call, site.callee)}});
  }
  for (const std::uint32_t jump : trace.unresolved) {
    if (!line_start(jump) || !trailing.insert(jump).second) continue;
    comments.push_back({RANK_UNRESOLVED,
                        order++,
                        {jump, CommentPlace::TRAILING, "Indirect jump: target not resolved"}});
  }
  std::stable_sort(comments.begin(), comments.end(),
                   [](const RankedComment& a, const RankedComment& b) { return a.rank < b.rank; });
  if (comments.size() > input.limits.comments) {
    names.dropped.push_back(cformat("comments: %zu kept (the disassembler holds %zu), %zu left out",
                                    input.limits.comments, input.limits.comments,
                                    comments.size() - input.limits.comments));
    comments.resize(input.limits.comments);
  }
  std::stable_sort(comments.begin(), comments.end(),
                   [](const RankedComment& a, const RankedComment& b) {
                     if (a.comment.address != b.comment.address) {
                       return a.comment.address < b.comment.address;
                     }
                     if (a.comment.place != b.comment.place) {
                       return a.comment.place == CommentPlace::LINE;
                     }
                     return a.order < b.order;
                   });
  for (RankedComment& ranked : comments) names.comments.push_back(std::move(ranked.comment));
  std::sort(labels.begin(), labels.end(),
            [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
  names.labels = std::move(labels);
  return names;
}

}  // namespace ostrak::scan
