#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "definition/item.h"
#include "definition/source.h"

namespace ostrak::definition {

struct ReadResult {
  std::vector<Item> items;
  std::vector<std::string> warnings;
  std::string error;      // empty when the file was read
  SourceDocument source;  // the file's text and where its elements lie
};

// Reads the items of one definition file (XML) held in `bytes`; `name` heads
// every message. Files that break XML's character rules (such as "&#001;")
// are read all the same; UTF-16 and UTF-32 files are read in UTF-8. A binary
// definition file, the editor's password-protected form or its old text
// format, malformed XML or another kind of XML document is an error.
ReadResult read_definition(std::string_view name, std::string_view bytes);

}  // namespace ostrak::definition
