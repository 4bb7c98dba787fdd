/*
 * Merges the lookup finds and the direct constant reads into one list of items ascending by
 * address, and ties the reading instructions to the items they read. The steps depend on one
 * another: table sizes need the starts of the other finds, array strides need the table sizes, and
 * overlaps can be settled only once sizes are known. Functions and tables claim their bytes first
 * and constants fill what is left. Labels and reads come last, because addresses and kinds can
 * still change until then.
 */
#include <algorithm>
#include <map>
#include <string>
#include <variant>

#include "scan/calibration/calibration_items.h"
#include "scan/calibration/function_runs.h"
#include "scan/calibration/table_arrays.h"
#include "scan/model/labels.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MIN_ROW_CAP = 16;
constexpr std::uint32_t MAX_LISTED = 16;  // tables of an array taken after its first

std::string label_of(CalibrationKind kind, std::uint32_t address) {
  return item_label(kind == CalibrationKind::FUNCTION ? ItemLabel::FUNCTION
                    : kind == CalibrationKind::TABLE  ? ItemLabel::TABLE
                                                      : ItemLabel::CONSTANT,
                    address);
}

// The constants outside the functions and tables and each other, merged
// into them by address.
std::vector<CalibrationItem> with_constants(std::vector<CalibrationItem> kept,
                                            std::map<std::uint32_t, CalibrationItem>& constants) {
  std::vector<CalibrationItem> all;
  all.reserve(kept.size() + constants.size());
  std::size_t k = 0;
  std::uint32_t taken_to = 0;
  for (auto& [address, constant] : constants) {
    // An item goes in before a constant at the same address, so the item wins and the constant is
    // dropped below.
    while (k < kept.size() && kept[k].address <= address) {
      taken_to = std::max(taken_to, kept[k].address + kept[k].size);
      all.push_back(std::move(kept[k++]));
    }
    if (address < taken_to) continue;
    // A word can start in a gap and still run into the next item: at 0x107 it ends at 0x109, past
    // an item at 0x108, and is dropped.
    if (k < kept.size() && address + constant.size > kept[k].address) continue;
    taken_to = address + constant.size;
    all.push_back(std::move(constant));
  }
  while (k < kept.size()) all.push_back(std::move(kept[k++]));
  return all;
}

// Lookups: one item per address, the first find's shape.
struct Lookups {
  std::map<std::uint32_t, CalibrationItem> items;  // by address
  // A zero here makes size_tables fall back to its own row cap.
  std::map<std::uint32_t, std::uint32_t> rows_of;  // tables of lists and arrays: their rows
  std::vector<std::uint32_t> arrays;               // first tables of arrays
};

class Assembly {
 public:
  Assembly(const CalibrationCode& code, const LookupFinds& lookups,
           const std::vector<ConstantRead>& constants)
      : code_(code), lookups_(lookups), constants_(constants) {}

  // Good for one call only, since the result is moved out of `out_`.
  Calibration assemble();

 private:
  Lookups lookup_items(std::vector<CalibrationRead>& reads) const;
  std::map<std::uint32_t, CalibrationItem> constant_items() const;
  void size_tables(Lookups& lookups, const std::vector<std::uint32_t>& starts) const;
  void add_arrays(Lookups& lookups, const std::vector<std::uint32_t>& starts) const;
  std::vector<CalibrationItem> without_overlaps(Lookups& lookups);
  std::vector<CalibrationRead> item_reads(const std::vector<CalibrationItem>& all,
                                          std::vector<CalibrationRead> reads) const;
  bool data_at(std::uint32_t address, std::uint32_t length) const {
    return code_.data_at(address, length);
  }

  const CalibrationCode& code_;
  const LookupFinds& lookups_;
  const std::vector<ConstantRead>& constants_;
  Calibration out_;
};

}  // namespace

Calibration Assembly::assemble() {
  std::vector<CalibrationRead> reads;
  Lookups lookups = lookup_items(reads);
  std::map<std::uint32_t, CalibrationItem> constants = constant_items();
  std::vector<std::uint32_t> starts;
  // Both kinds of find bound a table, so their starts go into one sorted list; an address in both
  // does no harm, as the searches use upper_bound.
  for (const auto& [address, item] : lookups.items) starts.push_back(address);
  for (const auto& [address, item] : constants) starts.push_back(address);
  std::sort(starts.begin(), starts.end());
  size_tables(lookups, starts);
  add_arrays(lookups, starts);

  std::vector<CalibrationItem> kept = without_overlaps(lookups);
  add_function_runs(code_.bytes(), kept);
  std::vector<std::uint32_t> read_directly;
  for (const auto& [address, constant] : constants) read_directly.push_back(address);
  add_table_arrays(code_.bytes(), kept, read_directly);
  std::vector<CalibrationItem> all = with_constants(std::move(kept), constants);
  for (CalibrationItem& item : all) {
    // Labels wait until here because add_function_runs can move an odd function to the word before
    // or turn a table into functions.
    item.label = label_of(item.kind, item.address);
    std::sort(item.readers.begin(), item.readers.end());
    item.readers.erase(std::unique(item.readers.begin(), item.readers.end()), item.readers.end());
  }
  out_.reads = item_reads(all, std::move(reads));
  out_.items = std::move(all);
  out_.routines = lookups_.routines;
  out_.unresolved_calls = lookups_.unresolved;
  return std::move(out_);
}

// Lookups: one item per address, the first find's shape. Each find's read
// goes to `reads`.
Lookups Assembly::lookup_items(std::vector<CalibrationRead>& reads) const {
  Lookups lookups;
  for (const auto& [site, find] : lookups_.finds) {
    auto [item, fresh] = lookups.items.try_emplace(find.address);
    if (fresh) {
      item->second.kind = find.kind;
      item->second.address = find.address;
      if (find.kind == CalibrationKind::FUNCTION) {
        bool x_signed = false;
        FunctionParams params;
        params.rows =
            static_cast<std::int32_t>(code_.function_rows(find.address, find.width, x_signed));
        params.x_bytes = params.y_bytes = find.width;
        params.x_sign = x_signed ? 1 : 0;
        params.y_sign = find.y_signed ? 1 : 0;
        item->second.params = params;
        // A row is an x and a y of the same width, so 10 rows of words take 40 bytes. No rows
        // gives size 0, and without_overlaps drops the item.
        item->second.size = static_cast<std::uint32_t>(params.rows) * 2u * find.width;
      } else {
        TableParams params;
        params.cols = find.columns;
        params.entry_bytes = find.width;
        params.sign = find.table_signed ? 1 : 0;
        item->second.params = params;
        item->second.is_signed = find.table_signed;
        lookups.rows_of[find.address] = find.rows;
        if (find.array) lookups.arrays.push_back(find.address);
      }
    } else if (item->second.kind != find.kind) {
      // A find of the other kind at this address adds neither a reader nor a read; one of the same
      // kind adds both, though its own shape is not used.
      continue;
    }
    item->second.readers.push_back(code_.routine_of(site));
    reads.push_back({site, find.address});
  }
  return lookups;
}

// Constants: a word read wins over a byte read at its address.
std::map<std::uint32_t, CalibrationItem> Assembly::constant_items() const {
  std::map<std::uint32_t, CalibrationItem> constants;
  for (const ConstantRead& read : constants_) {
    auto [item, fresh] = constants.try_emplace(read.address);
    CalibrationItem& c = item->second;
    // A byte read followed by a word read at one address makes a WORD of size 2; in the other
    // order the byte read leaves kind and size alone.
    if (fresh || read.width > c.size) {
      c.kind = read.width == 2 ? CalibrationKind::WORD : CalibrationKind::BYTE;
      c.address = read.address;
      c.size = read.width;
    }
    c.is_signed = c.is_signed || read.is_signed;
    c.readers.push_back(code_.routine_of(read.instruction));
  }
  return constants;
}

// Tables end at the next item (`starts`), at code or other data, or after 99 rows.
void Assembly::size_tables(Lookups& lookups, const std::vector<std::uint32_t>& starts) const {
  for (auto& [address, item] : lookups.items) {
    if (item.kind != CalibrationKind::TABLE) continue;
    auto& params = std::get<TableParams>(item.params);
    const auto next = std::upper_bound(starts.begin(), starts.end(), address);
    std::uint32_t end = next != starts.end() ? *next : (address | 0xFFFF) + 1;
    // The next start may lie in a later 64 KiB bank, so the end stops at this bank's: a table at
    // 0x1A234 ends by 0x20000.
    end = std::min(end, (address | 0xFFFF) + 1);
    std::uint32_t room = 0;
    while (address + room < end && data_at(address + room, 1)) ++room;
    const std::uint32_t row_bytes = static_cast<std::uint32_t>(params.cols * params.entry_bytes);
    // Without the next item, a table is taken for at most twice as many rows
    // as it has columns (most are about square); a table of a list has the
    // rows between the list's tables.
    const auto listed_rows = lookups.rows_of.find(address);
    const std::uint32_t most =
        listed_rows != lookups.rows_of.end() && listed_rows->second != 0
            ? listed_rows->second
            : std::min<std::uint32_t>(
                  MAX_ROWS, std::max<std::uint32_t>(MIN_ROW_CAP,
                                                    2u * static_cast<std::uint32_t>(params.cols)));
    // Only whole rows count: 100 bytes of room and 8-byte rows give 12 rows, with 4 bytes left
    // over. Less than one row gives size 0.
    params.rows = static_cast<std::int32_t>(std::min(most, room / row_bytes));
    item.size = static_cast<std::uint32_t>(params.rows) * row_bytes;
  }
}

// An array's tables follow its first, whole, up to the next item.
void Assembly::add_arrays(Lookups& lookups, const std::vector<std::uint32_t>& starts) const {
  for (const std::uint32_t address : lookups.arrays) {
    const CalibrationItem& first = lookups.items[address];
    const auto& params = std::get<TableParams>(first.params);
    const std::uint32_t stride = static_cast<std::uint32_t>(params.rows * params.cols) *
                                 static_cast<std::uint32_t>(params.entry_bytes);
    // The array goes on only when its first table got all its listed rows; fewer means the room
    // ran out, and a listed count of zero never matches.
    if (stride == 0 || lookups.rows_of[address] != static_cast<std::uint32_t>(params.rows))
      continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), address);
    const std::uint32_t end =
        std::min(next != starts.end() ? *next : (address | 0xFFFF) + 1, (address | 0xFFFF) + 1);
    // A first table at 0x2000 with stride 0x40 and end 0x2100 adds tables at 0x2040, 0x2080 and
    // 0x20C0. The first counts as one, so at most 15 are added.
    for (std::uint32_t at = address + stride, count = 1;
         at + stride <= end && count < MAX_LISTED && data_at(at, stride); at += stride, ++count) {
      CalibrationItem more = first;
      more.address = at;
      more.readers.clear();
      // Inserting into a std::map leaves references valid, so `first` can still be copied on the
      // next pass.
      lookups.items.try_emplace(at, std::move(more));
    }
  }
}

// The lookups by address, each that overlaps the one before trimmed (a
// function) or left out.
std::vector<CalibrationItem> Assembly::without_overlaps(Lookups& lookups) {
  std::vector<CalibrationItem> kept;
  for (auto& [address, item] : lookups.items) {
    if (item.size == 0) continue;
    // Trimming shortens the previous function in place, and then both stay. A byte function at
    // 0x100 with 16 rows that needs only its first 8 is cut to 12 rows by an item at 0x118.
    if (!kept.empty() && kept.back().address + kept.back().size > item.address &&
        !trim_function(code_.bytes(), kept.back(), item.address)) {
      ++out_.overlaps;
      // Either way one find is lost and counted: a word function at 0x101 gives way to one at
      // 0x102, otherwise the later item is dropped.
      if (word_aligned_over(kept.back(), item)) kept.back() = std::move(item);
      continue;
    }
    kept.push_back(std::move(item));
  }
  return kept;
}

// The reads of the items: the lookups' (`reads`), and the constants' reads,
// which name the item that holds their address; one per instruction.
std::vector<CalibrationRead> Assembly::item_reads(const std::vector<CalibrationItem>& all,
                                                  std::vector<CalibrationRead> reads) const {
  const auto holder = [&](std::uint32_t address) -> const CalibrationItem* {
    // Finds the last item that starts at or before the address, which relies on `all` being
    // ascending and free of overlaps.
    const auto after =
        std::upper_bound(all.begin(), all.end(), address,
                         [](std::uint32_t a, const CalibrationItem& i) { return a < i.address; });
    if (after == all.begin()) return nullptr;
    const CalibrationItem& item = *(after - 1);
    return address < item.address + item.size ? &item : nullptr;
  };
  for (const ConstantRead& read : constants_) {
    // A constant that was dropped for lying inside a table still counts here, as a read of that
    // table.
    if (const CalibrationItem* item = holder(read.address))
      reads.push_back({read.instruction, item->address});
  }
  std::vector<CalibrationRead> kept;
  for (const CalibrationRead& read : reads) {
    // A function found at an odd address may have moved to the word before.
    const CalibrationItem* item = holder(read.item);
    // A find left out as an overlap may lie deep inside another item; its read is dropped, not
    // credited to that item. A find at 0x2001 whose function moved to 0x2000 passes.
    if (item != nullptr && (item->address == read.item || item->address + 1 == read.item))
      kept.push_back({read.instruction, item->address});
  }
  // The sort must be stable: the lookups' reads come before the constants' in the vector, so for
  // an instruction with both, unique keeps the lookup's.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const CalibrationRead& a, const CalibrationRead& b) {
                     return a.instruction < b.instruction;
                   });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const CalibrationRead& a, const CalibrationRead& b) {
                           return a.instruction == b.instruction;
                         }),
             kept.end());
  return kept;
}

Calibration assemble_calibration(const CalibrationCode& code, const LookupFinds& lookups,
                                 const std::vector<ConstantRead>& constants) {
  return Assembly(code, lookups, constants).assemble();
}

}  // namespace ostrak::scan
