#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "scan/bank_layout.h"
#include "scan/trace.h"

namespace ostrak::scan {

// Reads one definition file given with --xdf and adds the address ranges it
// says are data (tables, constants) to `data`; false after a message on `err`.
// The layout maps the file offsets such files use to addresses.
using DefinitionReader =
    std::function<bool(const std::string& path, std::span<const std::uint8_t> image,
                       const Layout& layout, std::vector<LoadedRange>& data, std::ostream& err)>;

// One whole run, from the command line (args[0] is the program name) to the
// exit status: 0 when the directive file was written (or after --help), 1
// after a message on `err`. The directive file goes to `out` with "-o -".
// Without a definition reader, --xdf is refused.
int run_scan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const DefinitionReader& read_definition = {});

}  // namespace ostrak::scan
