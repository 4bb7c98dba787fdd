#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "image/memory.h"

namespace ostrak {

// One whole run, from the command line (args[0] is the program name) to the
// exit status: 0 when the run reaches its end, 1 after a fatal error. The
// banner and the image loading report go to `out`, every other message to `err`.
// The disassembler memory comes from `allocate_memory`.
int run_program(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                MemoryAllocator allocate_memory = allocate_zeroed);

}  // namespace ostrak
