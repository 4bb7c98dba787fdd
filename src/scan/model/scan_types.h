#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The types every stage of a scan shares: the controller, where code may lie,
// and where execution starts.
namespace ostrak::scan {

enum class Cpu : std::uint8_t { I8061, I8065 };

// Where code may lie: the loaded part of each bank (addresses first..last,
// 20-bit, inclusive).
struct LoadedRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

enum class EntryKind : std::uint8_t { RESET, VECTOR };

// A place execution starts: the reset entry or an interrupt vector's target.
struct Entry {
  std::uint32_t address = 0;  // 20-bit
  EntryKind kind = EntryKind::VECTOR;
  std::string name;                 // e.g. "Reset", "I8_HSO_0"
  std::uint32_t vector = 0;         // address of the vector word, 0 for the reset entry
                                    // (the tracer takes the vector words for data)
  std::string_view interrupt = {};  // a vector's interrupt ("HSO_0"), from a static table
};

}  // namespace ostrak::scan
