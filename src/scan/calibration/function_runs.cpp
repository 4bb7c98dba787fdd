#include "scan/calibration/function_runs.h"

#include <algorithm>
#include <unordered_map>

namespace ostrak::scan {

namespace {

struct Piece {
  std::uint32_t rows = 0;
  int width = 1;
  bool x_signed = false;
  std::uint32_t size() const { return rows * 2u * static_cast<std::uint32_t>(width); }
};

// Tiles the bytes from `first` up to `end` with functions, going as far as
// the bytes allow; of two sizes that reach equally far, `preferred`.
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
    std::uint32_t reach = 0;
  };

  const Choice& best(std::uint32_t at) {
    const auto known = choices_.find(at);
    if (known != choices_.end()) return known->second;
    Choice choice{{}, at};
    for (const int width : {preferred_, 3 - preferred_}) {
      Piece piece;
      piece.width = width;
      piece.rows = bytes_.function_rows(at, width, piece.x_signed);
      if (piece.rows == 0 || at + piece.size() > end_) continue;
      const std::uint32_t next = at + piece.size();
      const std::uint32_t reach = next == end_ ? end_ : best(next).reach;
      if (reach > choice.reach) choice = {piece, reach};
    }
    return choices_.emplace(at, choice).first->second;
  }

  const CalibrationBytes& bytes_;
  std::uint32_t end_;
  int preferred_;
  std::unordered_map<std::uint32_t, Choice> choices_;
};

}  // namespace

std::size_t add_function_runs(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items) {
  std::vector<CalibrationItem> added;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const CalibrationItem& found = items[k];
    if (found.kind != CalibrationKind::FUNCTION) continue;
    const auto& params = std::get<FunctionParams>(found.params);
    const std::uint32_t first = found.address + found.size;
    std::uint32_t end = first + bytes.room(first);
    if (k + 1 < items.size()) end = std::min(end, items[k + 1].address);
    Run run(bytes, end, params.x_bytes);
    for (const auto& [address, piece] : run.from(first)) {
      CalibrationItem item;
      item.kind = CalibrationKind::FUNCTION;
      item.address = address;
      item.size = piece.size();
      FunctionParams shape;
      shape.rows = static_cast<std::int32_t>(piece.rows);
      shape.x_bytes = shape.y_bytes = piece.width;
      shape.x_sign = piece.x_signed ? 1 : 0;
      shape.y_sign = params.y_sign;
      item.params = shape;
      added.push_back(std::move(item));
    }
  }
  if (added.empty()) return 0;
  const std::size_t count = added.size();
  items.insert(items.end(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  std::sort(items.begin(), items.end(), [](const CalibrationItem& a, const CalibrationItem& b) {
    return a.address < b.address;
  });
  return count;
}

}  // namespace ostrak::scan
