/*
 * Decodes an instruction with no bank pending, stores it in a chunk and enters its pointer in the
 * page table.
 */
#include "scan/trace/decoded_code.h"

namespace ostrak::scan {

const DecodedInstruction& DecodedCode::add(std::uint32_t address) {
  if (chunks_.empty() || chunks_.back().size() == CHUNK) {
    chunks_.emplace_back();
    chunks_.back().reserve(CHUNK);
  }
  const DecodedInstruction& instruction =
      chunks_.back().emplace_back(decode_instruction(memory_->at(address), address, -1));
  // Pages are made on first use: 0x1234 goes to entry 0x34 of page 0x12.
  Page*& page = pages_[address >> PAGE_BITS];
  if (page == nullptr) page = &page_store_.emplace_back();
  (*page)[address & PAGE_MASK] = &instruction;
  return instruction;
}

}  // namespace ostrak::scan
