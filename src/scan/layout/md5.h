#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrak::scan {

// The MD5 digest of the bytes as 32 lower-case hex digits: it names the exact
// image a directive file was made for.
std::string md5_hex(std::span<const std::uint8_t> bytes);

}  // namespace ostrak::scan
