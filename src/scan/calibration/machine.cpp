/*
 * Keeps the machine's state between instructions and gives step() what it needs to run one: the
 * decoded instruction, the bank its data comes from, and ROM bytes with what is known of them. The
 * dirty-page mask ties the state functions together: write() marks pages, and reset(), save(),
 * restore() and join() visit marked pages only, so an unmarked page must hold its reset contents.
 * A snapshot stores its pages in ascending order without their numbers; its own mask is what tells
 * them apart.
 */
#include "scan/calibration/machine.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "scan/model/cpu_model.h"

namespace ostrak::scan {

Machine::Machine(const MachineConfig& config)
    : config_(config), cpu_(cpu_model(config.cpu)), decoded_(DECODED_SLOTS) {
  // The mask starts with all 32 bits set, so this first reset visits every page and turns the
  // zero-filled bank bytes into -1, no bank.
  reset();
}

void Machine::reset() {
  window_ = 0;
  // Only the pages written since the last reset are cleared.
  for (std::uint32_t left = dirty_; left != 0; left &= left - 1) {
    // The lowest marked page; the loop step then drops that bit. A mask of 0x12 visits pages 1 and
    // 4.
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const auto from = static_cast<std::ptrdiff_t>(page * PAGE_SIZE);
    std::fill_n(known_.begin() + from, PAGE_SIZE, 0);
    std::fill_n(value_.begin() + from, PAGE_SIZE, 0);
    std::fill_n(bank_.begin() + from, PAGE_SIZE, -1);
  }
  dirty_ = 0;
  hint_.fill({});
  // The zero register.
  known_[0] = known_[1] = 0xFF;
  // Must follow the clearing of the mask: the write marks the register page again, so save()
  // carries it. The zero register above is set directly because write() ignores addresses below 2.
  write(stack_register(), 2, known_value(STACK_TOP, 2));
  flags_ = {};
  next_bank_ = -1;
  rom_bank_ = -1;
}

void Machine::save(Snapshot& snapshot) const {
  snapshot.dirty = dirty_;
  snapshot.pages.clear();
  for (std::uint32_t left = dirty_; left != 0; left &= left - 1) {
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const auto from = static_cast<std::ptrdiff_t>(page * PAGE_SIZE);
    const std::size_t at = snapshot.pages.size();
    // 768 bytes a page: values, known bits, banks. restore() and join() depend on this layout.
    snapshot.pages.resize(at + 3 * PAGE_SIZE);
    std::uint8_t* to = snapshot.pages.data() + at;
    std::memcpy(to, value_.data() + from, PAGE_SIZE);
    std::memcpy(to + PAGE_SIZE, known_.data() + from, PAGE_SIZE);
    std::memcpy(to + 2 * PAGE_SIZE, bank_.data() + from, PAGE_SIZE);
  }
  snapshot.hint = hint_;
  snapshot.flags = flags_;
  snapshot.next_bank = next_bank_;
  snapshot.window = window_;
  snapshot.rom_bank = rom_bank_;
}

void Machine::restore(const Snapshot& snapshot) {
  auto saved = snapshot.pages.begin();
  // Both masks count: a page written since the save but absent from the snapshot has to become
  // unknown again.
  for (std::uint32_t left = snapshot.dirty | dirty_; left != 0; left &= left - 1) {
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const std::uint32_t bit = 1u << page;
    const auto from = static_cast<std::ptrdiff_t>(page * PAGE_SIZE);
    if ((snapshot.dirty & bit) != 0) {
      std::copy_n(saved, PAGE_SIZE, value_.begin() + from);
      std::copy_n(saved + PAGE_SIZE, PAGE_SIZE, known_.begin() + from);
      // The banks were saved as bytes of the same representation.
      std::memcpy(bank_.data() + from, &*(saved + 2 * PAGE_SIZE), PAGE_SIZE);
      saved += 3 * PAGE_SIZE;
    } else if ((dirty_ & bit) != 0) {
      std::fill_n(known_.begin() + from, PAGE_SIZE, 0);
      std::fill_n(value_.begin() + from, PAGE_SIZE, 0);
      std::fill_n(bank_.begin() + from, PAGE_SIZE, -1);
    }
  }
  dirty_ = snapshot.dirty;
  hint_ = snapshot.hint;
  flags_ = snapshot.flags;
  next_bank_ = snapshot.next_bank;
  window_ = snapshot.window;
  rom_bank_ = snapshot.rom_bank;
}

// Banks, the register window and the pending bank stay this state's own; only values, hints and
// flags are merged.
void Machine::join(const Snapshot& snapshot) {
  auto saved = snapshot.pages.begin();
  for (std::uint32_t left = snapshot.dirty | dirty_; left != 0; left &= left - 1) {
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const std::uint32_t bit = 1u << page;
    const std::uint32_t from = page * PAGE_SIZE;
    if ((snapshot.dirty & bit) == 0) {
      // The page as a reset left it: nothing known.
      std::fill_n(known_.begin() + from, PAGE_SIZE, 0);
      std::fill_n(value_.begin() + from, PAGE_SIZE, 0);
      continue;
    }
    for (std::uint32_t k = 0; k < PAGE_SIZE; ++k) {
      const std::uint8_t value = saved[k];
      const std::uint8_t known = saved[PAGE_SIZE + k];
      // A bit stays known if both sides know it and agree. Known bytes 0x0C and 0x0A differ in
      // 0x06, so known becomes 0xF9 and the value 0x08. The old value is needed here, so it is
      // masked afterwards.
      known_[from + k] =
          static_cast<std::uint8_t>(known_[from + k] & known & ~(value_[from + k] ^ value));
      value_[from + k] &= known_[from + k];
    }
    saved += 3 * PAGE_SIZE;
  }
  dirty_ |= snapshot.dirty;
  for (std::size_t k = 0; k < hint_.size(); ++k) {
    // Two different hints leave nothing that holds on both ways.
    if (!(hint_[k] == snapshot.hint[k])) hint_[k] = {};
  }
  flags_.known = static_cast<std::uint8_t>(flags_.known & snapshot.flags.known &
                                           ~(flags_.value ^ snapshot.flags.value));
  flags_.value &= flags_.known;
}

// A bank selected for this one instruction wins over the configured one, and that over the
// instruction's own.
std::uint32_t Machine::data_bank(std::uint32_t pc) const {
  if (rom_bank_ >= 0) return bank_base(rom_bank_);
  if (config_.data_bank >= 0) return bank_base(config_.data_bank);
  return pc & BANK_BITS;
}

bool Machine::rom_known(std::uint32_t address) const {
  const std::vector<LoadedRange>& loaded = *config_.loaded;
  // Most reads fall in the range the last one did.
  if (last_range_ < loaded.size() && address >= loaded[last_range_].first &&
      address + 1 <= loaded[last_range_].last)
    return true;
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    if (address >= loaded[k].first && address + 1 <= loaded[k].last) {
      last_range_ = k;
      return true;
    }
  }
  return false;
}

bool Machine::window_ram(std::uint32_t address) const {
  return window_ram_ != nullptr &&
         std::binary_search(window_ram_->begin(), window_ram_->end(), address);
}

Bits Machine::read_rom(std::uint16_t address, int width, std::uint32_t bank) const {
  const std::uint32_t at = bank | address;
  if (!rom_known(at)) return {};
  // A word is unknown if either of its bytes is RAM the code writes.
  if (window_ram_ != nullptr && (window_ram(at) || (width == 2 && window_ram(at + 1)))) return {};
  const std::uint8_t* bytes = config_.memory->at(at);
  return known_value(width == 1 ? bytes[0] : little_endian_word(bytes), width);
}

// Returns 0 when the operand names no list. A register known in full gives none, since the read
// then has one definite address.
std::uint16_t Machine::list_of(const Operand& op) const {
  if (op.kind == OPERAND_INDIRECT) {
    // A pointer that runs through a list holds the list's start.
    const PointerHint& hint = hint_[op.reg / 2];
    return hint.list == 0 && hint.stride == 0 && hint.start >= BANK_WINDOW_START &&
                   !read(op.reg, 2, 0).full(2)
               ? hint.start
               : 0;
  }
  if (op.kind == OPERAND_INDEXED && op.size == 2 && op.value >= BANK_WINDOW_START && op.reg != 0 &&
      !read(op.reg, 2, 0).full(2))
    return static_cast<std::uint16_t>(op.value);
  return 0;
}

// With a list at 0x3000 whose first word is 0x0120, the hint is start 0x0120, list 0x3000; adding
// a known base of 0x4000 later moves the start to 0x4120.
PointerHint Machine::list_hint(std::uint16_t list, std::uint32_t bank) const {
  if (list == 0) return {};
  const Bits first = read_rom(list, 2, bank);
  if (!first.full(2)) return {};
  return {first.value, list, 0};
}

const DecodedInstruction* Machine::decode(std::uint32_t pc) {
  const int bank = next_bank_;
  // Addresses 1024 apart share a slot and replace each other, so the returned pointer holds only
  // until another decode lands there. Slots outlive reset(), which relies on the image bytes
  // staying the same.
  Decoded& slot = decoded_[pc % DECODED_SLOTS];
  // The pending bank is part of the key because the same bytes decode differently under another
  // bank.
  if (slot.pc == pc + 1 && slot.bank == bank) return &slot.instruction;
  // Traced code was decoded once; other bytes (a skip over a byte only an
  // entry runs) are decoded here.
  const std::size_t k = config_.code != nullptr ? config_.code->index_of(pc) : DecodedCode::NONE;
  if (k != DecodedCode::NONE && config_.code->latched_bank(k) == bank) {
    slot.instruction = (*config_.code)[k];
  } else {
    // Returning before the slot is touched leaves its old entry valid.
    if (!rom_known(pc)) return nullptr;
    slot.instruction = decode_instruction(config_.memory->at(pc), pc, bank);
  }
  slot.pc = pc + 1;
  slot.bank = bank;
  return &slot.instruction;
}

}  // namespace ostrak::scan
