#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/layout.h"

namespace ostrak::definition {

// The addresses right after regions where a command has to start: end + 1
// when that lies in the same bank and no region starts there.
std::vector<std::uint32_t> open_ends(const Import& import);

// A whole directive file made of the import alone: a head of ';' lines, a
// bank line per span of the layout, and the import's lines in address order
// with a `hex` line at every open end. For trying definitions on an image
// without a scan, and for tests; the scanner writes its own file.
std::string standalone_directives(const Import& import, const ImageLayout& layout);

}  // namespace ostrak::definition
