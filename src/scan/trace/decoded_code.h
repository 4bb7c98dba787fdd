#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decode/decoder.h"
#include "image/memory.h"

namespace ostrak::scan {

// The instructions the tracer reads, each decoded once: the argument
// analysis runs through a routine's first instructions, and the routines it
// calls, once for every routine that calls them, and the flow walker reads
// them again. The image's bytes do not change, so neither does what an
// address decodes to, except after a ROMBNK, which names the bank of a long
// target: such an instruction is decoded afresh.
class DecodedCode {
 public:
  explicit DecodedCode(const DisasmMemory* memory) : memory_(memory) {}

  // The instruction at the address as the latch decodes it, leaving the bank
  // it selects in the latch: the one kept, or one decoded into `fresh` (and
  // kept when `keep` says so). The kept ones stay where they are while this
  // object lives.
  // The instruction kept for the address (decoded with no bank pending), or
  // null.
  const DecodedInstruction* kept(std::uint32_t address) const {
    if (address >= MEMORY_SIZE) return nullptr;
    const Page* page = pages_[address >> PAGE_BITS];
    return page != nullptr ? (*page)[address & PAGE_MASK] : nullptr;
  }

  const DecodedInstruction& decode(PendingBank& bank, std::uint32_t address,
                                   DecodedInstruction& fresh, bool keep = true) {
    const Page* page =
        bank.pending() || address >= MEMORY_SIZE ? nullptr : pages_[address >> PAGE_BITS];
    const DecodedInstruction* kept = page != nullptr ? (*page)[address & PAGE_MASK] : nullptr;
    if (kept == nullptr && (!keep || bank.pending() || address >= MEMORY_SIZE)) {
      fresh = bank.decode(memory_->at(address), address);
      return fresh;
    }
    const DecodedInstruction& instruction = kept != nullptr ? *kept : add(address);
    // A ROMBNK leaves its bank to the next instruction: the latch reads it
    // itself (with no bank pending, it decodes the same).
    if (instruction.bank >= 0) bank.decode(memory_->at(address), address);
    return instruction;
  }

 private:
  static constexpr std::uint32_t PAGE_BITS = 8;
  static constexpr std::uint32_t PAGE_MASK = (1u << PAGE_BITS) - 1;
  static constexpr std::size_t CHUNK = 8192;
  using Page = std::array<const DecodedInstruction*, std::size_t{1} << PAGE_BITS>;

  const DecodedInstruction& add(std::uint32_t address);

  const DisasmMemory* memory_;
  // Filled up to their reserved size, never beyond: nothing kept moves.
  // Each is large enough to be a block of its own for the system.
  std::vector<std::vector<DecodedInstruction>> chunks_;
  // The pages in use, in one block that is reserved for all of them, so
  // that it goes back to the system as one when the trace is done.
  std::vector<Page> page_store_ = reserved_pages();
  std::vector<Page*> pages_ = std::vector<Page*>(MEMORY_SIZE >> PAGE_BITS);

  static std::vector<Page> reserved_pages() {
    std::vector<Page> pages;
    pages.reserve(MEMORY_SIZE >> PAGE_BITS);
    return pages;
  }
};

}  // namespace ostrak::scan
