/*
 * Matches tables picked from lists or arrays at run time with the axis scalers picked at the same
 * index. Finds are gathered per call site by note(), then close() cuts the lists to length and
 * indexes the function lists by their first function. The queries paired() and array_tables() rest
 * on that index, so close() has to come after the last note() and before them. Where two readings
 * conflict, a list is marked AMBIGUOUS and gives no scaler instead of a guessed one. Separately,
 * neighbour_inputs() spreads scalers over runs of adjoining tables of equal size, using listed()
 * to refuse functions that belong to one place in a list.
 */
#include "scan/calibration/lookup_families.h"

#include <algorithm>

#include "scan/calibration/lookup_axes.h"

namespace ostrak::scan {

namespace {

// Binary search, so the items must be in ascending address order. An address inside an item, but
// not at its start, gives null.
const CalibrationItem* item_starting(const Calibration& calibration, std::uint32_t address) {
  const auto at = std::lower_bound(
      calibration.items.begin(), calibration.items.end(), address,
      [](const CalibrationItem& item, std::uint32_t a) { return item.address < a; });
  return at != calibration.items.end() && at->address == address ? &*at : nullptr;
}

}  // namespace

void LookupFamilies::note(std::uint32_t site, const LookupFind& find) {
  // The first table noted for a call stays the head of its array; later finds do not replace it.
  if (find.array && find.kind == CalibrationKind::TABLE) arrays_.try_emplace(site, find.address);
  if (find.list == 0) return;
  Listed& listed = listed_at_[site];
  // The mark is sticky: AMBIGUOUS is neither 0 nor a list address, so later finds for this call
  // end here too. Items noted before the clash stay, and listed() still sees them.
  if (listed.list != 0 && (listed.list != find.list || listed.kind != find.kind)) {
    listed.list = AMBIGUOUS;
    return;
  }
  listed.list = find.list;
  listed.kind = find.kind;
  // Finds may come in any order of place: position 3 noted first makes four items, the first three
  // 0 until they are found.
  if (listed.items.size() <= find.position) listed.items.resize(find.position + 1u, 0);
  listed.items[find.position] = find.address;
}

void LookupFamilies::close() {
  // The words of a list of functions read on do not tell where it ends.
  std::vector<std::uint32_t> starts;
  for (const auto& [site, listed] : listed_at_) starts.push_back(listed.list);
  std::sort(starts.begin(), starts.end());
  for (auto& [site, listed] : listed_at_) {
    // upper_bound steps over equal starts, so two calls that read the same list do not cut each
    // other to nothing.
    const auto next = std::upper_bound(starts.begin(), starts.end(), listed.list);
    if (listed.list == AMBIGUOUS || next == starts.end() ||
        ((*next ^ listed.list) & BANK_BITS) != 0)
      continue;
    // Each entry is a two-byte word: a list at 0x2000 with the next at 0x2006 keeps at most 3
    // items.
    const std::size_t most = (*next - listed.list) / 2;
    if (listed.items.size() > most) listed.items.resize(most);
  }
  for (const auto& [site, listed] : listed_at_) {
    if (listed.kind != CalibrationKind::FUNCTION || listed.list == AMBIGUOUS ||
        listed.items.empty() || listed.items.front() == 0)
      continue;
    // This stores a copy, so it has to follow the trimming above. Two different lists headed by
    // the same function cannot be told apart by that key and become AMBIGUOUS; a second call on
    // the same list changes nothing.
    auto [at, fresh] = function_lists_.try_emplace(listed.items.front(), listed);
    if (!fresh && at->second.list != listed.list) at->second.list = AMBIGUOUS;
  }
}

// The result can be a list marked AMBIGUOUS, so callers check for that as well as for null.
const LookupFamilies::Listed* LookupFamilies::scalers_of(const LookupInput& input) const {
  if (input.kind != InputKind::FUNCTION) return nullptr;
  const auto list = function_lists_.find(input.address);
  return list != function_lists_.end() ? &list->second : nullptr;
}

LookupInput LookupFamilies::paired(const LookupInput& input, std::uint32_t site,
                                   std::uint32_t table) const {
  const Listed* scalers = scalers_of(input);
  const auto tables = listed_at_.find(site);
  if (scalers == nullptr || tables == listed_at_.end() || tables->second.list == AMBIGUOUS)
    return input;
  const std::vector<std::uint32_t>& items = tables->second.items;
  const auto place =
      static_cast<std::size_t>(std::find(items.begin(), items.end(), table) - items.begin());
  // At place 0 the input already names the right function; a table that is not in the list gives
  // place == items.size().
  if (place == 0 || place >= items.size()) return input;
  if (scalers->list == AMBIGUOUS || scalers->items.size() != items.size() ||
      scalers->items[place] == 0)
    return {};
  return {InputKind::FUNCTION, scalers->items[place]};
}

bool LookupFamilies::heads_array(std::uint32_t site, std::uint32_t table) const {
  const auto array = arrays_.find(site);
  return array != arrays_.end() && array->second == table;
}

std::vector<TableInputs> LookupFamilies::array_tables(
    const TableInputs& first, const Calibration& calibration,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& read) const {
  // Both axes' lists, where both come from one, are as long.
  const Listed* scalers = nullptr;
  for (const LookupInput* input : {&first.rows, &first.columns}) {
    const Listed* list = scalers_of(*input);
    if (list == nullptr || list->list == AMBIGUOUS) continue;
    // With lists of different lengths there is no telling how many tables the array holds.
    if (scalers != nullptr && scalers->items.size() != list->items.size()) return {};
    scalers = list;
  }
  const CalibrationItem* head = item_starting(calibration, first.table);
  if (scalers == nullptr || head == nullptr) return {};
  auto at_place = [&](const LookupInput& input, std::size_t place) -> LookupInput {
    const Listed* list = scalers_of(input);
    if (list == nullptr) return input;
    if (list->list == AMBIGUOUS || place >= list->items.size() || list->items[place] == 0)
      return {};
    return {InputKind::FUNCTION, list->items[place]};
  };
  std::vector<TableInputs> out;
  // Place 0 is `first` itself, which the caller already has. With a head at 0x3000 of size 0x40,
  // place 2 is looked for at 0x3080.
  for (std::size_t place = 1; place < scalers->items.size(); ++place) {
    const std::uint32_t address = first.table + static_cast<std::uint32_t>(place) * head->size;
    const CalibrationItem* item = item_starting(calibration, address);
    // The array must be unbroken: the first place without a table of the head's size ends it, even
    // if the scaler list goes on.
    if (item == nullptr || item->kind != CalibrationKind::TABLE || item->size != head->size) break;
    if (std::find(read.begin(), read.end(), std::pair{first.site, address}) != read.end()) continue;
    out.push_back(
        {address, first.site, at_place(first.rows, place), at_place(first.columns, place)});
  }
  return out;
}

bool LookupFamilies::listed(std::uint32_t function) const {
  return std::any_of(listed_at_.begin(), listed_at_.end(), [&](const auto& at) {
    const std::vector<std::uint32_t>& items = at.second.items;
    return at.second.kind == CalibrationKind::FUNCTION &&
           std::find(items.begin(), items.end(), function) != items.end();
  });
}

namespace {

// One run's agreed scalers to the run's tables whose calls tell none.
void follow_run(const Calibration& calibration, const LookupFamilies& families, std::size_t first,
                std::size_t last, std::vector<TableInputs>& taken) {
  const std::vector<CalibrationItem>& items = calibration.items;
  LookupInput rows;
  LookupInput columns;
  int rows_told = 0;
  int columns_told = 0;
  bool rows_differ = false;
  bool columns_differ = false;
  // Once set, `differ` stays set, so one listed function, one input that is no function or one
  // disagreement spoils the axis for the whole run. An axis without input neither counts nor
  // spoils.
  auto agree = [&](LookupInput& agreed, int& told, bool& differ, const LookupInput& input) {
    if (input.kind == InputKind::NONE) return;
    if (input.kind != InputKind::FUNCTION || families.listed(input.address) ||
        (told > 0 && !(agreed == input)))
      differ = true;
    agreed = input;
    ++told;
  };
  std::vector<std::uint32_t> untold;
  for (std::size_t k = first; k < last; ++k) {
    const TableAxes axes = table_axes(calibration, items[k].address);
    // One table whose calls disagree drops the whole run; nothing has been added to `taken` yet.
    if (!axes.differing.empty()) return;
    // Only tables with neither axis told are filled in; one told axis is enough to leave a table
    // as it is.
    if (axes.rows.kind == InputKind::NONE && axes.columns.kind == InputKind::NONE) {
      if (!items[k].erased) untold.push_back(items[k].address);  // erased: no values to scale
      continue;
    }
    agree(rows, rows_told, rows_differ, axes.rows);
    agree(columns, columns_told, columns_differ, axes.columns);
  }
  if (rows_differ || rows_told < 2) rows = {};
  if (columns_differ || columns_told < 2) columns = {};
  if (rows.kind == InputKind::NONE && columns.kind == InputKind::NONE) return;
  for (const std::uint32_t table : untold) taken.push_back({table, 0, rows, columns});
}

}  // namespace

std::vector<TableInputs> neighbour_inputs(const Calibration& calibration,
                                          const LookupFamilies& families) {
  const std::vector<CalibrationItem>& items = calibration.items;
  std::vector<TableInputs> taken;
  std::size_t first = 0;
  while (first < items.size()) {
    std::size_t last = first + 1;
    if (items[first].kind == CalibrationKind::TABLE) {
      while (last < items.size() && items[last].kind == CalibrationKind::TABLE &&
             items[last].size == items[first].size &&
             items[last].address == items[last - 1].address + items[last - 1].size)
        ++last;
    }
    // Three is the least that can yield anything: two tables that agree and one that tells
    // nothing.
    if (last - first >= 3) follow_run(calibration, families, first, last, taken);
    first = last;
  }
  return taken;
}

}  // namespace ostrak::scan
