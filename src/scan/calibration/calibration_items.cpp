#include <algorithm>
#include <map>
#include <string>
#include <variant>

#include "scan/calibration/calibration_analysis.h"
#include "scan/calibration/function_runs.h"
#include "scan/calibration/table_arrays.h"
#include "scan/model/hex_text.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MIN_ROW_CAP = 16;

std::string label_of(CalibrationKind kind, std::uint32_t address) {
  const char* prefix = kind == CalibrationKind::FUNCTION ? "Func"
                       : kind == CalibrationKind::TABLE  ? "Table"
                                                         : "Cal";
  std::string label = prefix;
  label.push_back('_');
  append_hex(label, address, 5);
  return label;
}

}  // namespace

void CalibrationAnalysis::assemble() {
  Calibration& calibration = out_.calibration;
  // Lookups: one item per address, the first find's shape.
  std::map<std::uint32_t, CalibrationItem> lookups;
  std::map<std::uint32_t, std::uint32_t> rows_of;  // tables of lists and arrays: their rows
  std::vector<std::uint32_t> arrays;               // first tables of arrays
  std::vector<CalibrationRead> reads;
  for (const auto& [site, find] : finds_) {
    auto [item, fresh] = lookups.try_emplace(find.address);
    if (fresh) {
      item->second.kind = find.kind;
      item->second.address = find.address;
      if (find.kind == CalibrationKind::FUNCTION) {
        bool x_signed = false;
        FunctionParams params;
        params.rows = static_cast<std::int32_t>(function_rows(find.address, find.width, x_signed));
        params.x_bytes = params.y_bytes = find.width;
        params.x_sign = x_signed ? 1 : 0;
        params.y_sign = find.y_signed ? 1 : 0;
        item->second.params = params;
        item->second.size = static_cast<std::uint32_t>(params.rows) * 2u * find.width;
      } else {
        TableParams params;
        params.cols = find.columns;
        params.entry_bytes = find.width;
        params.sign = find.table_signed ? 1 : 0;
        item->second.params = params;
        item->second.is_signed = find.table_signed;
        rows_of[find.address] = find.rows;
        if (find.array) arrays.push_back(find.address);
      }
    } else if (item->second.kind != find.kind) {
      continue;
    }
    item->second.readers.push_back(routine_of(site));
    reads.push_back({site, find.address});
  }
  // Constants: a word read wins over a byte read at its address.
  std::map<std::uint32_t, CalibrationItem> constants;
  for (const ConstantRead& read : constants_) {
    auto [item, fresh] = constants.try_emplace(read.address);
    CalibrationItem& c = item->second;
    if (fresh || read.width > c.size) {
      c.kind = read.width == 2 ? CalibrationKind::WORD : CalibrationKind::BYTE;
      c.address = read.address;
      c.size = read.width;
    }
    c.is_signed = c.is_signed || read.is_signed;
    c.readers.push_back(routine_of(read.instruction));
  }

  // Tables end at the next item, at code or other data, or after 99 rows.
  std::vector<std::uint32_t> starts;
  for (const auto& [address, item] : lookups) starts.push_back(address);
  for (const auto& [address, item] : constants) starts.push_back(address);
  std::sort(starts.begin(), starts.end());
  for (auto& [address, item] : lookups) {
    if (item.kind != CalibrationKind::TABLE) continue;
    auto& params = std::get<TableParams>(item.params);
    const auto next = std::upper_bound(starts.begin(), starts.end(), address);
    std::uint32_t end = next != starts.end() ? *next : (address | 0xFFFF) + 1;
    end = std::min(end, (address | 0xFFFF) + 1);
    std::uint32_t room = 0;
    while (address + room < end && data_at(address + room, 1)) ++room;
    const std::uint32_t row_bytes = static_cast<std::uint32_t>(params.cols * params.entry_bytes);
    // Without the next item, a table is taken for at most twice as many rows
    // as it has columns (most are about square); a table of a list has the
    // rows between the list's tables.
    const auto listed_rows = rows_of.find(address);
    const std::uint32_t most =
        listed_rows != rows_of.end() && listed_rows->second != 0
            ? listed_rows->second
            : std::min<std::uint32_t>(
                  MAX_ROWS, std::max<std::uint32_t>(MIN_ROW_CAP,
                                                    2u * static_cast<std::uint32_t>(params.cols)));
    params.rows = static_cast<std::int32_t>(std::min(most, room / row_bytes));
    item.size = static_cast<std::uint32_t>(params.rows) * row_bytes;
  }

  // An array's tables follow its first, whole, up to the next item.
  for (const std::uint32_t address : arrays) {
    const CalibrationItem& first = lookups[address];
    const auto& params = std::get<TableParams>(first.params);
    const std::uint32_t stride = static_cast<std::uint32_t>(params.rows * params.cols) *
                                 static_cast<std::uint32_t>(params.entry_bytes);
    if (stride == 0 || rows_of[address] != static_cast<std::uint32_t>(params.rows)) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), address);
    const std::uint32_t end =
        std::min(next != starts.end() ? *next : (address | 0xFFFF) + 1, (address | 0xFFFF) + 1);
    for (std::uint32_t at = address + stride, count = 1;
         at + stride <= end && count < MAX_LISTED && data_at(at, stride); at += stride, ++count) {
      CalibrationItem more = first;
      more.address = at;
      more.readers.clear();
      lookups.try_emplace(at, std::move(more));
    }
  }

  std::vector<CalibrationItem> items;
  for (auto& [address, item] : lookups) {
    if (item.size == 0) continue;
    items.push_back(std::move(item));
  }
  std::vector<CalibrationItem> kept;
  for (CalibrationItem& item : items) {
    if (!kept.empty() && kept.back().address + kept.back().size > item.address &&
        !trim_function(bytes_, kept.back(), item.address)) {
      ++calibration.overlaps;
      if (word_aligned_over(kept.back(), item)) kept.back() = std::move(item);
      continue;
    }
    kept.push_back(std::move(item));
  }
  add_function_runs(bytes_, kept);
  std::vector<std::uint32_t> read_directly;
  for (const auto& [address, constant] : constants) read_directly.push_back(address);
  add_table_arrays(bytes_, kept, read_directly);
  // Constants outside the functions and tables and each other.
  std::vector<CalibrationItem> all;
  all.reserve(kept.size() + constants.size());
  std::size_t k = 0;
  std::uint32_t taken_to = 0;
  for (auto& [address, constant] : constants) {
    while (k < kept.size() && kept[k].address <= address) {
      taken_to = std::max(taken_to, kept[k].address + kept[k].size);
      all.push_back(std::move(kept[k++]));
    }
    if (address < taken_to) continue;
    if (k < kept.size() && address + constant.size > kept[k].address) continue;
    taken_to = address + constant.size;
    all.push_back(std::move(constant));
  }
  while (k < kept.size()) all.push_back(std::move(kept[k++]));

  for (CalibrationItem& item : all) {
    item.label = label_of(item.kind, item.address);
    std::sort(item.readers.begin(), item.readers.end());
    item.readers.erase(std::unique(item.readers.begin(), item.readers.end()), item.readers.end());
  }
  // Reads of constants name the item that holds their address.
  const auto holder = [&](std::uint32_t address) -> const CalibrationItem* {
    const auto after =
        std::upper_bound(all.begin(), all.end(), address,
                         [](std::uint32_t a, const CalibrationItem& i) { return a < i.address; });
    if (after == all.begin()) return nullptr;
    const CalibrationItem& item = *(after - 1);
    return address < item.address + item.size ? &item : nullptr;
  };
  for (const ConstantRead& read : constants_) {
    if (const CalibrationItem* item = holder(read.address))
      reads.push_back({read.instruction, item->address});
  }
  std::vector<CalibrationRead> kept_reads;
  for (const CalibrationRead& read : reads) {
    // A function found at an odd address may have moved to the word before.
    const CalibrationItem* item = holder(read.item);
    if (item != nullptr && (item->address == read.item || item->address + 1 == read.item))
      kept_reads.push_back({read.instruction, item->address});
  }
  std::stable_sort(kept_reads.begin(), kept_reads.end(),
                   [](const CalibrationRead& a, const CalibrationRead& b) {
                     return a.instruction < b.instruction;
                   });
  kept_reads.erase(std::unique(kept_reads.begin(), kept_reads.end(),
                               [](const CalibrationRead& a, const CalibrationRead& b) {
                                 return a.instruction == b.instruction;
                               }),
                   kept_reads.end());
  calibration.items = std::move(all);
  calibration.reads = std::move(kept_reads);
}

}  // namespace ostrak::scan
