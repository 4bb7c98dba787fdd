#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ostrak::scan {

// Sixteen banks of 64 KiB: no layout places more, and the directive file's
// five hex digits reach no further.
inline constexpr std::size_t IMAGE_SIZE_MAX = 0x100000;

// The whole image file, or nothing after a message on `err` when it cannot be
// read, is empty or is larger than IMAGE_SIZE_MAX.
std::optional<std::vector<std::uint8_t>> read_image(const std::string& path, std::ostream& err);

}  // namespace ostrak::scan
