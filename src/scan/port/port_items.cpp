/*
 * Carries a definition's items from one image to another by way of the code that reads them. Both
 * images' routines are matched first; each item is then looked up among the source's reads, and
 * the matched target instructions say where it went. That yields a candidate or a reason for
 * leaving it out, and the later passes work on the whole set: items without a matched reader may
 * be kept in place, clashing ones are dropped, and links to missing items are cleared. Candidates
 * and reasons are shared between the passes, so their order in run() matters.
 */
#include "scan/port/port_items.h"

#include <algorithm>
#include <optional>

#include "definition/piece.h"
#include "scan/model/hex_text.h"
#include "scan/port/code_index.h"
#include "scan/port/item_reads.h"
#include "scan/port/item_shape.h"
#include "scan/port/routine_match.h"

namespace ostrak::scan {

namespace {

using definition::Item;
using definition::ItemKind;

// The fewest items the code must place, all where they were, before a
// definition counts as fitting the target unchanged.
constexpr std::size_t UNCHANGED_MIN_PLACED = 4;

// Where the item lies in the source: its first byte and its bytes.
std::optional<ItemPlace> source_place(const Item& item, std::size_t index,
                                      const definition::ImageLayout& layout) {
  // A flag's size comes from its element: 16 bits ask for 2 bytes, 8 or fewer for 1. The other
  // kinds take address and size from their placed piece.
  if (item.kind == ItemKind::FLAG) {
    if (!item.data.has_address) return std::nullopt;
    const std::uint32_t bytes = item.data.element_bits > 8 ? 2 : 1;
    const auto placed = definition::place(layout, item.data.offset, bytes);
    if (!placed) return std::nullopt;
    return ItemPlace{placed->address, placed->mapped};
  }
  const definition::ItemPlacement placed = definition::place_item(item, index, layout);
  if (!placed.piece) return std::nullopt;
  return ItemPlace{placed.piece->address, placed.piece->size};
}

// The ways of reading that name an item: a table or function is looked up,
// handed on as its address or read directly; a constant or flag only read.
bool names_item(const Item& item, const DataReference& read, std::uint32_t delta) {
  const bool lookup_kind = item.kind == ItemKind::TABLE || item.kind == ItemKind::FUNCTION;
  switch (read.kind) {
    case ReadKind::LOOKUP:
      return lookup_kind;
    case ReadKind::IMMEDIATE:
      // An address handed on must be the item's first byte; one pointing 4 bytes into a table does
      // not name that table.
      return lookup_kind && delta == 0;
    case ReadKind::INDEXED:
      return true;
  }
  return false;
}

std::string described(const std::string& description, std::uint32_t from, const PortedItem& port) {
  std::string note = "ported from 0x";
  append_hex(note, from, 5);
  if (port.readers == 0) {
    note += ", kept at its address: the items the code reads all stayed where they were";
  } else {
    note += ", read at 0x";
    append_hex(note, port.read_at, 5);
  }
  if (port.readers > 1) {
    note += " and " + std::to_string(port.readers - 1) +
            (port.readers == 2 ? " more place" : " more places");
  }
  if (description.empty()) return note;
  // Keeps to the description's own line ending: one carriage return in it is enough to choose the
  // two-character break.
  const char* line_break = description.find('\r') != std::string::npos ? "\r\n" : "\n";
  return description + line_break + note;
}

// Works once: run() moves the result out. The input is held by reference and must outlive the
// object. Members are initialised in declaration order, and the match needs both code indexes
// while reads_ is filled from source_reads_, so moving a declaration can break construction.
class Porter {
 public:
  explicit Porter(const PortInput& input)
      : input_(input),
        source_(input.source),
        target_(input.target),
        source_code_(source_),
        target_code_(target_),
        match_(match_routines(source_code_, target_code_)),
        source_reads_(source_),
        target_reads_(target_),
        reads_(source_reads_.all()) {
    // place_in_target() does a binary search by address on this list, so it has to be sorted
    // before run().
    std::stable_sort(
        reads_.begin(), reads_.end(),
        [](const DataReference& a, const DataReference& b) { return a.address < b.address; });
  }

  PortResult run() {
    count_routines();
    const std::vector<Item>& items = *input_.items;
    out_.total = items.size();
    std::vector<std::optional<Candidate>> found(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      const auto from = source_place(items[k], k, *source_.layout);
      if (!from) {
        out_.left_out.push_back({k, LeftOutReason::NOT_IN_SOURCE, 0});
        continue;
      }
      found[k] = place_in_target(items[k], *from, k);
    }
    // Runs before the overlap pass, which removes candidates and adds SHAPE entries that would
    // shift the counts this rule weighs.
    keep_in_place_when_unchanged(items, found);
    drop_overlaps(found);
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (found[k]) add(items[k], k, *found[k]);
    }
    // Needs the complete output list, since a link may point to an item that comes later.
    drop_dangling_links();
    std::stable_sort(out_.left_out.begin(), out_.left_out.end(),
                     [](const LeftOutItem& a, const LeftOutItem& b) { return a.item < b.item; });
    return std::move(out_);
  }

 private:
  struct Candidate {
    ItemPlace from;
    ItemPlace to;
    std::uint32_t read_at = 0;
    // Zero marks an item kept in place; read_at then has no meaning.
    std::uint32_t readers = 0;
  };

  void count_routines() {
    for (const CodeRoutine& routine : source_code_.routines())
      out_.routines.source += routine.size() > 0;
    for (const CodeRoutine& routine : target_code_.routines())
      out_.routines.target += routine.size() > 0;
    out_.routines.identical = match_.identical;
    out_.routines.by_context = match_.by_context;
    out_.routines.changed = match_.changed;
  }

  // Where the item's readers' counterparts read it in the target, if they
  // agree on one place and the item's shape holds there.
  std::optional<Candidate> place_in_target(const Item& item, ItemPlace from, std::size_t index) {
    const auto left_out = [&](LeftOutReason reason) -> std::optional<Candidate> {
      out_.left_out.push_back({index, reason, from.address});
      return std::nullopt;
    };
    // Starts at the first read at or after the item's first byte; an item at 0x12340 of 0x10 bytes
    // takes reads from 0x12340 to 0x1234F.
    auto read = std::lower_bound(
        reads_.begin(), reads_.end(), from.address,
        [](const DataReference& r, std::uint32_t address) { return r.address < address; });
    bool any_reader = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;  // target address, instruction
    std::vector<std::uint32_t> shown;  // instructions whose listing line names the item
    for (; read != reads_.end() && read->address < from.address + from.size; ++read) {
      const std::uint32_t delta = read->address - from.address;
      if (!names_item(item, *read, delta)) continue;
      // Set before the match is tried, to tell an item without readers from one whose readers have
      // no counterpart.
      any_reader = true;
      const auto source_instruction = source_code_.instruction_at(read->instruction);
      if (!source_instruction) continue;
      // The match maps indexes to indexes, so the partner has to be turned into an address before
      // the target's reads can be asked.
      const std::uint32_t partner = match_.instruction[*source_instruction];
      if (partner == NO_INSTRUCTION) continue;
      const std::uint32_t instruction = target_code_.instructions()[partner].address;
      const auto reads_there = read->kind == ReadKind::LOOKUP
                                   ? corresponding_lookup(source_reads_, read->instruction,
                                                          read->address, target_reads_, instruction)
                                   : target_reads_.reference_of(instruction, read->kind);
      // Readers may point inside the item, so the same distance is taken off in the target: source
      // item 0x14000 read at 0x14006, counterpart reading 0x14106, gives 0x14100. A read lower
      // than the distance would wrap around below zero and is skipped.
      if (!reads_there || *reads_there < delta) continue;
      places.emplace_back(*reads_there - delta, instruction);
      // A call the listing shows reading the item is where a reader looks.
      if (read->kind != ReadKind::LOOKUP || target_reads_.listed_read(instruction) == *reads_there)
        shown.push_back(instruction);
    }
    if (!any_reader) return left_out(LeftOutReason::NO_READER);
    if (places.empty()) return left_out(LeftOutReason::NOT_MATCHED);
    // After sorting, equal first and last addresses mean that all readers agree; a single
    // dissenting one rejects the item.
    std::sort(places.begin(), places.end());
    if (places.front().first != places.back().first) return left_out(LeftOutReason::DISAGREE);
    Candidate candidate;
    candidate.from = from;
    candidate.to = {places.front().first, from.size};
    std::vector<std::uint32_t> instructions;
    for (const auto& [address, instruction] : places) instructions.push_back(instruction);
    // An instruction can reach the item through several reads and is counted once.
    std::sort(instructions.begin(), instructions.end());
    instructions.erase(std::unique(instructions.begin(), instructions.end()), instructions.end());
    candidate.read_at =
        shown.empty() ? instructions.front() : *std::min_element(shown.begin(), shown.end());
    candidate.readers = static_cast<std::uint32_t>(instructions.size());
    if (!in_target_image(candidate.to) ||
        !shape_holds(item, source_, candidate.from, target_, candidate.to)) {
      return left_out(LeftOutReason::SHAPE);
    }
    return candidate;
  }

  bool in_target_image(ItemPlace place) const {
    // Both ends must have file offsets exactly size - 1 apart: 0x20 bytes from offset 0x1000 must
    // end at 0x101F. add() relies on this when it turns the target address into an offset.
    const auto first = definition::file_offset_of(*target_.layout, place.address);
    const auto last = definition::file_offset_of(*target_.layout, place.address + place.size - 1);
    return first && last && *last == *first + place.size - 1;
  }

  // A definition that fits the target unchanged: every item its code places
  // stays where it was, none of its readers disagree, and they place at least
  // half of the items that code reads (and a few). The items that no matched
  // code reads then lie where they were too, where their shape holds.
  void keep_in_place_when_unchanged(const std::vector<Item>& items,
                                    std::vector<std::optional<Candidate>>& found) {
    std::size_t placed = 0;
    for (const std::optional<Candidate>& candidate : found) {
      if (!candidate) continue;
      if (!same_file_offset(candidate->from.address, candidate->to.address)) return;
      ++placed;
    }
    std::size_t unplaced_readable = 0;
    for (const LeftOutItem& left : out_.left_out) {
      if (left.reason == LeftOutReason::DISAGREE) return;
      if (left.reason != LeftOutReason::NOT_IN_SOURCE && left.reason != LeftOutReason::NO_READER)
        ++unplaced_readable;
    }
    // Items whose readers were found but which could not be placed count against the rule: 5
    // placed against 5 such items pass, 5 against 6 do not.
    if (placed < UNCHANGED_MIN_PLACED || placed < unplaced_readable) return;
    std::vector<bool> kept(items.size(), false);
    for (const LeftOutItem& left : out_.left_out) {
      if (left.reason != LeftOutReason::NO_READER && left.reason != LeftOutReason::NOT_MATCHED)
        continue;
      const auto from = source_place(items[left.item], left.item, *source_.layout);
      // The same address is passed twice: it must have the same file offset in both layouts.
      if (!from || !in_target_image(*from) || !same_file_offset(from->address, from->address) ||
          !shape_holds(items[left.item], source_, *from, target_, *from))
        continue;
      Candidate candidate;
      candidate.from = candidate.to = *from;
      found[left.item] = candidate;
      kept[left.item] = true;
      ++out_.kept_in_place;
    }
    // Items kept here leave this list, so that none of them is both ported and left out.
    std::erase_if(out_.left_out, [&kept](const LeftOutItem& left) { return kept[left.item]; });
  }

  // The address lies at the same file offset in both images.
  bool same_file_offset(std::uint32_t from, std::uint32_t to) const {
    const auto source = definition::file_offset_of(*source_.layout, from);
    const auto target = definition::file_offset_of(*target_.layout, to);
    return source && target && *source == *target;
  }

  // Items that overlap in the target where they did not overlap so in the
  // source: one of them is in the wrong place, and which is not known.
  void drop_overlaps(std::vector<std::optional<Candidate>>& found) {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (found[k]) order.push_back(k);
    }
    // Sorting by target address lets the inner loop below stop at the first item that starts at or
    // past the current one's end.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return found[a]->to.address < found[b]->to.address;
    });
    std::vector<bool> clash(found.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Candidate& a = *found[order[i]];
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        const Candidate& b = *found[order[j]];
        if (b.to.address >= a.to.address + a.to.size) break;
        // Items that shared bytes in the source may do so again if their distance is unchanged:
        // 0x100 and 0x104 moved to 0x200 and 0x204 do not clash.
        const bool same_offsets = b.to.address - a.to.address == b.from.address - a.from.address &&
                                  b.from.address >= a.from.address;
        if (same_offsets) continue;
        clash[order[i]] = clash[order[j]] = true;
      }
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (!clash[k]) continue;
      out_.left_out.push_back({k, LeftOutReason::SHAPE, found[k]->from.address});
      found[k].reset();
    }
  }

  // A table keeps the links of its axes to the items ported with it.
  void drop_dangling_links() {
    std::vector<std::uint32_t> ids;
    for (const Item& item : out_.items) {
      // Id 0 stands for no id and link 0 for no link, so neither takes part in the search.
      if (item.id != 0) ids.push_back(item.id);
    }
    std::sort(ids.begin(), ids.end());
    for (Item& item : out_.items) {
      for (std::uint32_t& link : item.axis_links) {
        if (link == 0 || std::binary_search(ids.begin(), ids.end(), link)) continue;
        link = 0;
        ++out_.links_dropped;
      }
    }
  }

  // The item with its blocks moved as far in the file as its place moved.
  void add(const Item& item, std::size_t index, const Candidate& candidate) {
    // Signed, because an item can move down: from offset 0x8000 to 0x7F00 the shift is -0x100. The
    // target offset exists, since every candidate passed in_target_image().
    const std::int64_t shift =
        std::int64_t{*definition::file_offset_of(*target_.layout, candidate.to.address)} -
        std::int64_t{*definition::file_offset_of(*source_.layout, candidate.from.address)};
    PortedItem ported{index, candidate.from.address, candidate.to.address, candidate.read_at,
                      candidate.readers};
    Item moved = item;
    moved.data.offset += shift;
    // y moves by the same amount as data, which keeps the distance between the two.
    if (moved.y.has_address) moved.y.offset += shift;
    moved.description = described(item.description, candidate.from.address, ported);
    out_.items.push_back(std::move(moved));
    out_.ported.push_back(ported);
  }

  const PortInput& input_;
  const PortSide& source_;
  const PortSide& target_;
  const CodeIndex source_code_;
  const CodeIndex target_code_;
  const RoutineMatch match_;
  const DataReads source_reads_;
  const DataReads target_reads_;
  std::vector<DataReference> reads_;  // the source's, ascending address
  PortResult out_;
};

}  // namespace

std::string_view left_out_text(LeftOutReason reason) {
  switch (reason) {
    case LeftOutReason::NOT_IN_SOURCE:
      return "not in the source image";
    case LeftOutReason::NO_READER:
      return "read by no code found";
    case LeftOutReason::NOT_MATCHED:
      return "code not matched";
    case LeftOutReason::DISAGREE:
      return "readers disagree";
    case LeftOutReason::SHAPE:
      return "shape differs";
  }
  return "";
}

// input.items must be set, even for a definition without items.
PortResult port_items(const PortInput& input) {
  return Porter(input).run();
}

}  // namespace ostrak::scan
