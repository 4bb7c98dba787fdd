#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "definition/item.h"

namespace ostrak::definition {

struct ReadResult {
  std::vector<Item> items;
  std::vector<std::string> warnings;
  std::string error;  // empty when the file was read
};

// Reads the items of one definition file (XML) held in `bytes`; `name` heads
// every message. Files that break XML's character rules (such as "&#001;")
// are read all the same. A binary definition file, malformed XML or another
// kind of XML document is an error.
ReadResult read_definition(std::string_view name, std::string_view bytes);

}  // namespace ostrak::definition
