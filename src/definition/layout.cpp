/*
 * Translates between image file offsets and 20-bit addresses by going through the bank spans in
 * order; the first span that fits decides. Both directions accept only bytes that lie in the
 * image, in the span and in the bank's loaded window.
 */
#include "definition/layout.h"

#include <algorithm>

namespace ostrak::definition {

std::optional<Placement> place(const ImageLayout& layout, std::int64_t file_offset,
                               std::uint32_t size) {
  if (file_offset < 0 || file_offset >= layout.image_size) return std::nullopt;
  for (const BankSpan& span : layout.spans) {
    if (span.bank < 0 || span.bank > 15) continue;
    const std::int64_t first = span.file_offset;
    // The span's bytes that the image holds and the listing loads.
    std::int64_t low = span.first_address;
    std::int64_t high = std::int64_t{span.first_address} + span.length;  // exclusive
    high = std::min<std::int64_t>(high, BANK_SIZE);
    // A span may claim more bytes than the file has left after its start.
    high = std::min<std::int64_t>(high, low + (std::int64_t{layout.image_size} - first));
    low = std::max<std::int64_t>(low, LOADED_FIRST);
    // With file_offset 0x8000 and first_address 0x2000 in bank 1, file offset 0x9000 gives 0x3000,
    // so address 0x13000.
    const std::int64_t offset = span.first_address + (file_offset - first);
    if (file_offset < first || offset < low || offset >= high) continue;
    Placement placed;
    placed.address =
        static_cast<std::uint32_t>(span.bank) << 16 | static_cast<std::uint32_t>(offset);
    // At bank offset 0xFFFF, two bytes asked for give 1 mapped.
    placed.mapped = static_cast<std::uint32_t>(std::min<std::int64_t>(size, high - offset));
    return placed;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> file_offset_of(const ImageLayout& layout, std::uint32_t address) {
  const auto bank = static_cast<int>(address >> 16);
  const std::uint32_t offset = address & 0xFFFF;
  for (const BankSpan& span : layout.spans) {
    if (span.bank != bank || offset < LOADED_FIRST || offset < span.first_address) continue;
    const std::uint32_t into = offset - span.first_address;
    if (into >= span.length) continue;
    // Added in 64 bits so that the sum cannot wrap before the size check.
    const std::uint64_t file_offset = std::uint64_t{span.file_offset} + into;
    if (file_offset >= layout.image_size) continue;
    return static_cast<std::uint32_t>(file_offset);
  }
  return std::nullopt;
}

}  // namespace ostrak::definition
