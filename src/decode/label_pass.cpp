#include "decode/label_pass.h"

#include <algorithm>

namespace ostrak {

// Placeholder: the label pass lands with the decoder.
void LabelMap::clear() { std::fill(bits_.begin(), bits_.end(), std::uint8_t{0}); }
void LabelMap::mark_label(std::uint32_t address) {
  bits_[(address >> 3) & 0x1FFFF] |= static_cast<std::uint8_t>(0x80u >> (address & 7));
}
bool LabelMap::is_label(std::uint32_t address) const {
  return (bits_[(address >> 3) & 0x1FFFF] & (0x80u >> (address & 7))) != 0;
}

int build_labels(const CommandTable&, const DisasmMemory&, LabelMap& labels, JumpCallTable&,
                 std::ostream&) {
  labels.clear();
  return 0;
}

}  // namespace ostrak
