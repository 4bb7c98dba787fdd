#include "scan/plan/names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "directives/symbol_table.h"
#include "scan/model/plural.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::size_t ALIAS_TEXT_MAX = 150;
constexpr std::size_t NAMES_IN_WARNING = 8;
constexpr std::size_t TABLE_READERS_SHOWN = 4;

// What the kinds of names and comments are called in the count of those a
// limit left out.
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
                    std::vector<PlannedComment>& out, std::uint32_t& rank) {
  std::string text;
  const auto flush = [&] {
    if (!text.empty()) {
      out.push_back({address, CommentPlace::LINE, text, Priority::HIGH, rank++, "interrupt alias"});
    }
    text.clear();
  };
  for (const std::string& name : aliases) {
    if (!text.empty() && text.size() + 2 + name.size() > ALIAS_TEXT_MAX) flush();
    text += text.empty() ? "Also the handler of " + name : ", " + name;
  }
  flush();
}

// The names of one 16-bit address in several banks as one label: interrupt
// names that differ only in their bank become one ("I0_HSO_0", "I1_HSO_0":
// "I01_HSO_0"), the others are joined by '_'.
std::string joined_label(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> groups;  // banks or "", rest
  for (const std::string& name : names) {
    const bool interrupt = name.size() > 3 && name[0] == 'I' && name[2] == '_' &&
                           std::isxdigit(static_cast<unsigned char>(name[1])) != 0;
    const std::string rest = interrupt ? name.substr(3) : name;
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return g.second == rest && (interrupt != g.first.empty());
    });
    if (group == groups.end()) {
      groups.push_back({interrupt ? std::string(1, name[1]) : std::string(), rest});
    } else if (interrupt && group->first.find(name[1]) == std::string::npos) {
      group->first += name[1];
    }
  }
  std::string joined;
  for (const auto& [banks, rest] : groups) {
    if (!joined.empty()) joined += '_';
    joined += banks.empty() ? rest : "I" + banks + "_" + rest;
  }
  return joined;
}

}  // namespace

std::string subroutine_label(std::uint32_t address) {
  return cformat("Sub_%05X", address);
}
std::string task_label(std::uint32_t address) {
  return cformat("Task_%05X", address);
}

std::size_t fit_bank0_names_to_words(const NameInput& input, std::vector<PlannedLabel>& labels,
                                     std::vector<PlannedComment>& comments) {
  const auto find = [&labels](std::uint32_t address) -> PlannedLabel* {
    const auto at = std::lower_bound(
        labels.begin(), labels.end(), address,
        [](const PlannedLabel& label, std::uint32_t a) { return label.address < a; });
    return at != labels.end() && at->address == address ? &*at : nullptr;
  };
  if (labels.empty() || labels.front().address > 0xFFFF) return 0;
  // Per bank 0 address: the names the words of other banks mean by it ("" for
  // code without a name), in the order met.
  std::map<std::uint32_t, std::vector<std::string>> meant;
  const auto hold = [&](std::uint32_t start, std::uint32_t count, std::uint32_t bank) {
    if (bank == 0) return;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t word = little_endian_word(input.memory->at(start + 2 * k));
      if (find(word) == nullptr) continue;
      const PlannedLabel* own = find(bank | word);
      const std::string name = own != nullptr ? own->name : std::string();
      std::vector<std::string>& names = meant[word];
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  };
  for (const VectorTable& table : *input.vector_tables) {
    hold(table.start, table.words, table.start & 0xF0000);
  }
  const TraceResult& trace = *input.trace;
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    // The routines of a table run in the bank of the code that reads it.
    if ((*input.tables_listed)[k]) {
      hold(trace.tables[k].start, trace.tables[k].count, trace.tables[k].user & 0xF0000);
    }
  }
  std::size_t left_out = 0;
  for (const auto& [address, names] : meant) {
    PlannedLabel& label = *find(address);
    std::vector<std::string> all{label.name};
    all.insert(all.end(), names.begin(), names.end());
    const bool nameless = std::find(all.begin(), all.end(), "") != all.end();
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
  const auto bank = static_cast<std::uint32_t>(input.word_bank) << 16;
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

Names choose_names(const NameInput& input) {
  Names names;
  const LineStarts& line_start = *input.line_starts;
  const TraceResult& trace = *input.trace;
  std::vector<PlannedComment> comments;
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
      labels.push_back({entry.address, entry.name, Priority::HIGH,
                        static_cast<std::uint32_t>(labels.size()), INTERRUPT});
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
    const auto slot = ((entry.vector & 0xFFFF) - VECTOR_TABLE_START) / 2;
    std::string name = std::string(interrupts[slot % interrupts.size()]) + "_Handler";
    if (!handler_names.insert(name).second) name = entry.name + "_Handler";
    labels.push_back(
        {*handler, name, Priority::HIGH, static_cast<std::uint32_t>(labels.size()), INTERRUPT});
  }
  if (!not_code.empty()) {
    names.warnings.push_back("entries not listed as code, so not named: " + joined_names(not_code));
  }
  std::vector<Subroutine> subroutines = trace.subroutines;
  std::stable_sort(subroutines.begin(), subroutines.end(),
                   [](const Subroutine& a, const Subroutine& b) { return a.callers > b.callers; });
  // Subroutine names share their room with a definition's constants: ranked
  // by callers, the most called first.
  std::uint32_t subroutine_rank = 0;
  for (const Subroutine& subroutine : subroutines) {
    if (!line_start(subroutine.address)) continue;
    comments.push_back({subroutine.address, CommentPlace::LINE,
                        "Subroutine, " + count_of(subroutine.callers, "caller", "callers"),
                        Priority::SHARED, subroutine_rank, "subroutine"});
    if (labelled.insert(subroutine.address).second) {
      labels.push_back({subroutine.address, subroutine_label(subroutine.address), Priority::SHARED,
                        subroutine_rank, SUBROUTINE});
    }
    ++subroutine_rank;
  }
  std::uint32_t task_rank = 0;
  for (std::size_t k = 0; k < trace.tables.size(); ++k) {
    const PointerTable& table = trace.tables[k];
    if (!(*input.tables_listed)[k]) continue;
    for (std::uint32_t word = 0; word < table.count; ++word) {
      // The table may lie in the data bank; the routines run in the bank of
      // the code that pushes them.
      const std::uint32_t target =
          (table.user & 0xF0000) | little_endian_word(input.memory->at(table.start + 2 * word));
      if (line_start(target) && labelled.insert(target).second) {
        labels.push_back({target, task_label(target), Priority::LOW, task_rank++, TASK});
      }
    }
  }
  // Comments.
  for (const VectorTable& table : *input.vector_tables) {
    if (!line_start(table.start)) continue;
    comments.push_back({table.start, CommentPlace::LINE,
                        cformat("Interrupt vectors of bank %X", table.start >> 16),
                        Priority::HIGHEST, order++, "vector table"});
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
    comments.push_back({start, CommentPlace::LINE,
                        "Table of " + count_of(table.first, "code address", "code addresses") +
                            ", read at " + readers,
                        Priority::LOW, order++, "table"});
  }
  std::unordered_set<std::uint32_t> trailing;
  for (std::size_t k = 0; k < trace.arguments.size(); ++k) {
    const InlineArguments& site = trace.arguments[k];
    if (!(*input.arguments_listed)[k] || !line_start(site.first)) continue;
    if (!trailing.insert(site.first).second) continue;
    comments.push_back({site.first, CommentPlace::TRAILING,
                        cformat("%s of the call at %05X to %05X",
                                count_of(site.count, "argument byte", "argument bytes").c_str(),
                                site.call, site.callee),
                        Priority::LOWEST, order++, "call arguments"});
  }
  for (const std::uint32_t jump : trace.unresolved) {
    if (!line_start(jump) || !trailing.insert(jump).second) continue;
    comments.push_back({jump, CommentPlace::TRAILING, "Indirect jump: target not resolved",
                        Priority::LOWEST, order++, "indirect jump"});
  }
  names.comments = std::move(comments);
  std::sort(labels.begin(), labels.end(),
            [](const PlannedLabel& a, const PlannedLabel& b) { return a.address < b.address; });
  names.labels = std::move(labels);
  return names;
}

}  // namespace ostrak::scan
