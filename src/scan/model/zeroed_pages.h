#pragma once

#include <cstddef>

namespace ostrak::scan {

// Memory that comes zeroed from the system, untouched until written. Large
// blocks are asked for in the system's large pages where it has them: on
// some machines the first touch of each small page costs as much as
// clearing a large one. Throws std::bad_alloc when there is no memory.
void* map_zeroed(std::size_t bytes);
// Gives back what map_zeroed gave, with the same size.
void unmap_zeroed(void* pages, std::size_t bytes);

}  // namespace ostrak::scan
