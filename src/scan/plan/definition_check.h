#pragma once

#include <optional>
#include <string>

#include "definition/import.h"
#include "image/memory.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

// A definition file made for another image puts its tables in the code, on
// erased fill or outside the image. A warning with the counts when many of
// its items lie there, none when few do. `trace` is the code as traced
// without the definitions.
std::optional<std::string> definition_mismatch(const definition::Import& import,
                                               const DisasmMemory& memory,
                                               const TraceResult& trace);

}  // namespace ostrak::scan
