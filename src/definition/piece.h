#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/item.h"
#include "definition/layout.h"

namespace ostrak::definition {

// One table, function or constant placed in memory, before identical items
// are merged and overlaps resolved.
struct Piece {
  std::size_t item = 0;  // index of its item
  ItemKind kind = ItemKind::CONSTANT;
  std::uint32_t address = 0;
  std::uint32_t size = 0;        // bytes, all in one bank window of the image
  std::optional<Reason> reason;  // set when it can only be listed as bytes
  std::string why;               // that reason in words, for its comment
  std::string shape;             // equal for items that arrange the same bytes the same way
  CommandKind region_kind = CMD_BYTE;
  std::string line;         // its directive line when it has no reason
  std::string description;  // title, units and equation, for its comment
};

// An item that is not placed at all.
struct Skip {
  Reason reason = Reason::NO_ADDRESS;
  std::string warning;  // empty when the count says enough
};

struct ItemPlacement {
  std::optional<Piece> piece;
  std::optional<Skip> skip;
};

// The piece of a table, function or constant, or why it has none.
ItemPlacement place_item(const Item& item, std::size_t index, const ImageLayout& layout);

// "FN123 - Title [units] = X/64" and the like: what an item's comment says.
std::string describe(const Item& item);

}  // namespace ostrak::definition
