#include "scan/calibration/function_runs.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MIN_ROWS = 3;

struct Piece {
  std::uint32_t rows = 0;
  int width = 1;
  bool x_signed = false;
  std::uint32_t size() const { return rows * 2u * static_cast<std::uint32_t>(width); }
};

// A function of a run has three rows or more (two match too much), and its
// first row does not repeat (that is erased memory, 0xFF on and on).
bool plausible(const CalibrationBytes& bytes, std::uint32_t at, const Piece& piece) {
  if (piece.rows < MIN_ROWS) return false;
  const std::uint32_t pair = 2u * static_cast<std::uint32_t>(piece.width);
  return !std::equal(bytes.at(at), bytes.at(at + pair), bytes.at(at + pair));
}

// Tiles the bytes from `first` towards `end` with functions. A tiling that
// ends at `end` wins, then the one of more functions; of equals, the first
// of: `preferred` size, the other size, and then those padded with more rows
// whose x is at the bottom.
class Run {
 public:
  Run(const CalibrationBytes& bytes, std::uint32_t end, int preferred)
      : bytes_(bytes), end_(end), preferred_(preferred) {}

  std::vector<std::pair<std::uint32_t, Piece>> from(std::uint32_t first) {
    std::vector<std::pair<std::uint32_t, Piece>> pieces;
    for (std::uint32_t at = first; at < end_;) {
      const Choice& choice = best(at);
      if (choice.piece.rows == 0) break;
      pieces.emplace_back(at, choice.piece);
      at += choice.piece.size();
    }
    return pieces;
  }

 private:
  struct Choice {
    Piece piece;
    bool ends = false;
    std::uint32_t pieces = 0;
    bool beats(const Choice& other) const {
      return ends != other.ends ? ends : pieces > other.pieces;
    }
  };

  const Choice& best(std::uint32_t at) {
    const auto known = choices_.find(at);
    if (known != choices_.end()) return known->second;
    std::array<Piece, 2> shortest;
    std::array<std::uint32_t, 2> longest{};
    for (std::size_t k = 0; k < 2; ++k) {
      shortest[k].width = k == 0 ? preferred_ : 3 - preferred_;
      shortest[k].rows =
          bytes_.function_rows(at, shortest[k].width, shortest[k].x_signed, &longest[k]);
    }
    Choice choice;
    const auto consider = [&](const Piece& piece) {
      const std::uint32_t next = at + piece.size();
      if (!plausible(bytes_, at, piece) || next > end_) return;
      Choice option{piece, next == end_, 1};
      if (next < end_) {
        const Choice& after = best(next);
        option.ends = after.ends;
        option.pieces += after.pieces;
      }
      if (option.beats(choice)) choice = option;
    };
    for (const Piece& piece : shortest) consider(piece);
    for (std::size_t k = 0; k < 2; ++k) {
      Piece piece = shortest[k];
      for (++piece.rows; shortest[k].rows != 0 && piece.rows <= longest[k]; ++piece.rows)
        consider(piece);
    }
    return choices_.emplace(at, choice).first->second;
  }

  const CalibrationBytes& bytes_;
  std::uint32_t end_;
  int preferred_;
  std::unordered_map<std::uint32_t, Choice> choices_;
};

// The functions that end, one after the other, where a found one starts:
// the nearest start first, the found function's size first.
std::vector<std::pair<std::uint32_t, Piece>> run_before(const CalibrationBytes& bytes,
                                                        std::uint32_t start, std::uint32_t floor,
                                                        int preferred) {
  constexpr std::uint32_t LONGEST = MAX_ROWS * 4;
  std::vector<std::pair<std::uint32_t, Piece>> pieces;
  for (std::uint32_t end = start;;) {
    Piece found;
    std::uint32_t at = end;
    while (found.rows == 0 && at >= floor + 4 && end - at < LONGEST) {
      at -= 2;
      const std::uint8_t first = *bytes.at(at);
      if (first != 0xFF && first != 0x7F) continue;
      for (const int width : {preferred, 3 - preferred}) {
        Piece piece;
        piece.width = width;
        piece.rows = bytes.function_rows(at, width, piece.x_signed);
        if (plausible(bytes, at, piece) && at + piece.size() == end) {
          found = piece;
          break;
        }
      }
    }
    if (found.rows == 0) break;
    pieces.emplace_back(at, found);
    end = at;
  }
  std::reverse(pieces.begin(), pieces.end());
  return pieces;
}

CalibrationItem function_item(std::uint32_t address, const Piece& piece, std::int32_t y_sign) {
  CalibrationItem item;
  item.kind = CalibrationKind::FUNCTION;
  item.address = address;
  item.size = piece.size();
  FunctionParams shape;
  shape.rows = static_cast<std::int32_t>(piece.rows);
  shape.x_bytes = shape.y_bytes = piece.width;
  shape.x_sign = piece.x_signed ? 1 : 0;
  shape.y_sign = y_sign;
  item.params = shape;
  return item;
}

}  // namespace

bool trim_function(const CalibrationBytes& bytes, CalibrationItem& function, std::uint32_t limit) {
  if (function.kind != CalibrationKind::FUNCTION) return false;
  auto& params = std::get<FunctionParams>(function.params);
  const auto pair = static_cast<std::uint32_t>(2 * params.x_bytes);
  bool x_signed = false;
  std::uint32_t shortest = 0;
  if (bytes.function_rows(function.address, params.x_bytes, x_signed, nullptr, &shortest) == 0 ||
      function.address + shortest * pair > limit)
    return false;
  params.rows = static_cast<std::int32_t>((limit - function.address) / pair);
  function.size = static_cast<std::uint32_t>(params.rows) * pair;
  return true;
}

bool word_aligned_over(const CalibrationItem& kept, const CalibrationItem& next) {
  const auto word_function = [](const CalibrationItem& item) {
    return item.kind == CalibrationKind::FUNCTION &&
           std::get<FunctionParams>(item.params).x_bytes == 2;
  };
  return word_function(kept) && word_function(next) && (kept.address & 1) != 0 &&
         next.address == kept.address + 1;
}

void merge_by_address(std::vector<CalibrationItem>& items, std::vector<CalibrationItem>& added) {
  if (added.empty()) return;
  const auto middle = static_cast<std::ptrdiff_t>(items.size());
  items.insert(items.end(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  std::inplace_merge(
      items.begin(), items.begin() + middle, items.end(),
      [](const CalibrationItem& a, const CalibrationItem& b) { return a.address < b.address; });
}

// A byte function found at an odd address may be the high bytes of a word
// function that starts one byte before (a lookup that tests the high byte
// of x): the word function is taken when its bytes are one.
void align_word_functions(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    CalibrationItem& item = items[k];
    if (item.kind != CalibrationKind::FUNCTION || (item.address & 1) == 0) continue;
    auto& params = std::get<FunctionParams>(item.params);
    if (params.x_bytes != 1) continue;
    const std::uint32_t start = item.address - 1;
    if (k > 0 && items[k - 1].address + items[k - 1].size > start) continue;
    Piece piece;
    piece.width = 2;
    piece.rows = bytes.function_rows(start, 2, piece.x_signed);
    if (piece.rows == 0 || (k + 1 < items.size() && start + piece.size() > items[k + 1].address))
      continue;
    item.address = start;
    item.size = piece.size();
    params.rows = static_cast<std::int32_t>(piece.rows);
    params.x_bytes = params.y_bytes = 2;
    params.x_sign = piece.x_signed ? 1 : 0;
  }
}

// A table found from a lookup's column count whose bytes are whole functions
// from end to end is those functions: a function lookup given a pointer plus
// a row index times the size of each looks like a table lookup.
void tables_as_functions(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items) {
  std::vector<CalibrationItem> out;
  for (CalibrationItem& item : items) {
    if (item.kind == CalibrationKind::TABLE) {
      const std::uint32_t end = item.address + item.size;
      const auto& table = std::get<TableParams>(item.params);
      Run run(bytes, end, table.entry_bytes);
      const auto pieces = run.from(item.address);
      if (!pieces.empty() && pieces.back().first + pieces.back().second.size() == end) {
        const std::size_t first = out.size();
        for (const auto& [address, piece] : pieces)
          out.push_back(function_item(address, piece, table.sign));
        out[first].readers = std::move(item.readers);
        continue;
      }
    }
    out.push_back(std::move(item));
  }
  items = std::move(out);
}

std::size_t add_function_runs(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items) {
  align_word_functions(bytes, items);
  tables_as_functions(bytes, items);
  std::vector<CalibrationItem> added;
  std::vector<std::uint32_t> found;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const CalibrationItem& item = items[k];
    if (item.kind != CalibrationKind::FUNCTION) continue;
    found.push_back(item.address);
    const auto& params = std::get<FunctionParams>(item.params);
    const std::uint32_t first = item.address + item.size;
    std::uint32_t end = first + bytes.room(first);
    if (k + 1 < items.size()) end = std::min(end, items[k + 1].address);
    Run run(bytes, end, params.x_bytes);
    for (const auto& [address, piece] : run.from(first))
      added.push_back(function_item(address, piece, params.y_sign));
  }
  std::size_t count = added.size();
  merge_by_address(items, added);

  // Back from each found function to the item before it. A table's rows end
  // at the next item found, so one before a run may take the run's bytes:
  // the run cuts it at a whole row.
  added.clear();
  for (std::size_t k = 0; k < items.size(); ++k) {
    const CalibrationItem& item = items[k];
    if (item.kind != CalibrationKind::FUNCTION ||
        !std::binary_search(found.begin(), found.end(), item.address))
      continue;
    const auto& params = std::get<FunctionParams>(item.params);
    CalibrationItem* table = nullptr;
    std::uint32_t floor = item.address & ~0xFFFFu;
    std::uint32_t row = 0;
    if (k > 0) {
      CalibrationItem& previous = items[k - 1];
      floor = previous.address + previous.size;
      if (previous.kind == CalibrationKind::TABLE) {
        const auto& shape = std::get<TableParams>(previous.params);
        row = static_cast<std::uint32_t>(shape.cols * shape.entry_bytes);
        table = &previous;
        floor = previous.address + row;
      }
    }
    std::vector<std::pair<std::uint32_t, Piece>> pieces =
        run_before(bytes, item.address, floor, params.x_bytes);
    std::size_t skip = 0;
    if (table != nullptr) {
      while (skip < pieces.size() && pieces[skip].first < table->address + table->size &&
             (pieces[skip].first - table->address) % row != 0)
        ++skip;
      if (skip < pieces.size() && pieces[skip].first < table->address + table->size) {
        auto& shape = std::get<TableParams>(table->params);
        shape.rows = static_cast<std::int32_t>((pieces[skip].first - table->address) / row);
        table->size = static_cast<std::uint32_t>(shape.rows) * row;
      }
    }
    for (std::size_t p = skip; p < pieces.size(); ++p)
      added.push_back(function_item(pieces[p].first, pieces[p].second, params.y_sign));
  }
  count += added.size();
  merge_by_address(items, added);
  return count;
}

}  // namespace ostrak::scan
