#pragma once

#include <cstdint>

#include "definition/item.h"
#include "scan/port/port_side.h"

// Whether an item's bytes on the target have the shape they have on the
// source: a function's x column falls from its top to its bottom over the
// same rows, and no code, call argument or constant the code reads lies
// inside the item where the source has none.
namespace ostrak::scan {

struct ItemPlace {
  std::uint32_t address = 0;  // 20-bit
  std::uint32_t size = 0;     // bytes
};

bool shape_holds(const definition::Item& item, const PortSide& source, ItemPlace from,
                 const PortSide& target, ItemPlace to);

}  // namespace ostrak::scan
