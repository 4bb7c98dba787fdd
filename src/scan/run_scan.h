#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ostrak::scan {

// One whole run, from the command line (args[0] is the program name) to the
// exit status: 0 when the directive file was written (or after --help), 1
// after a message on `err`. The directive file goes to `out` with "-o -".
// Definition files (--xdf) are read once the layout is known, before the
// trace; one that cannot be read ends the run with status 1. The definition
// file of --write-xdf is written after the directive file ("-": to `out`).
int run_scan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrak::scan
