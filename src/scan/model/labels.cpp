/*
 * Builds the scan's labels by joining fixed words, bank digits, interrupt names and addresses; the
 * address labels share one helper, so they have one format.
 */
#include "scan/model/labels.h"

#include "scan/model/hex_text.h"

namespace ostrak::scan {

namespace {

std::string with_address(std::string_view prefix, std::uint32_t address) {
  std::string label(prefix);
  label.push_back('_');
  // Padding to five digits keeps labels equally long for 20-bit addresses: 0x2010 gives "02010".
  append_hex(label, address, 5);
  return label;
}

}  // namespace

std::string subroutine_label(std::uint32_t address) {
  return with_address("Sub", address);
}

std::string task_label(std::uint32_t address) {
  return with_address("Task", address);
}

std::string item_label(ItemLabel kind, std::uint32_t address) {
  switch (kind) {
    case ItemLabel::FUNCTION:
      return with_address("Func", address);
    case ItemLabel::TABLE:
      return with_address("Table", address);
    case ItemLabel::CONSTANT:
      // Leaves the switch for the return below, which also covers a value outside the enum.
      break;
  }
  return with_address("Cal", address);
}

std::string interrupt_label(std::string_view banks, std::string_view interrupt) {
  std::string label = "I";
  label.append(banks);
  label.push_back('_');
  label.append(interrupt);
  return label;
}

char bank_digit(int bank) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  // The mask keeps the index inside the sixteen digits: 8 gives '8', 17 gives '1'.
  return DIGITS[bank & 0x0F];
}

std::string handler_label(std::string_view name) {
  std::string label(name);
  label.append("_Handler");
  return label;
}

}  // namespace ostrak::scan
