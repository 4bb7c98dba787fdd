#include "decode/opcode_table.h"

namespace ostrak {

// Placeholder: the instruction set lands with the decoder.
const std::array<OpcodeEntry, 256> OPCODE_TABLE{};
const std::array<PrefixedMnemonic, 14> PREFIXED_MNEMONICS{};

std::optional<std::string_view> find_alternate(std::string_view) { return std::nullopt; }

}  // namespace ostrak
