#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/item.h"

namespace ostrak::definition {

// A definition file to write: a title and description for its head, the
// image's size, and its items with file offsets of that image.
struct DefinitionFile {
  std::string title;
  std::string description;
  std::uint32_t image_size = 0;
  std::vector<Item> items;
};

// The file as XML in the conventions read_definition() reads (and tuning
// editors open): base offset 0, the item's element sizes, sign and byte
// order as type flags, counts and strides; a function's x and y axes; a
// table's z values with row and column axes that number the rows and
// columns; the equation X where a block gives none; the categories the items
// name, listed once in the head in the order they first appear.
std::string write_definition(const DefinitionFile& file);

}  // namespace ostrak::definition
