#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every name the scan makes for an address, made here from what it names;
// none is ever read back from its text.
namespace ostrak::scan {

// "Sub_82032": a routine the code calls.
std::string subroutine_label(std::uint32_t address);
// "Task_82032": a routine a table of code addresses holds.
std::string task_label(std::uint32_t address);

// The calibration's items: "Func_8D5B2", "Table_8D7F0", "Cal_8D520".
enum class ItemLabel : std::uint8_t { FUNCTION, TABLE, CONSTANT };
std::string item_label(ItemLabel kind, std::uint32_t address);

// An interrupt's handler, by the banks whose vector tables name it and the
// interrupt: "I8_HSO_0" on the 8065, whose banks each have a table; several
// banks "I01_HSO_0"; "I_HSO_2" on the 8061 (no banks given).
std::string interrupt_label(std::string_view banks, std::string_view interrupt);
// The digit of a bank in an interrupt's name.
char bank_digit(int bank);
// The routine a stub that a vector points at jumps to: "HSO_0_Handler", or
// "I8_HSO_0_Handler" after an interrupt's full name.
std::string handler_label(std::string_view name);

}  // namespace ostrak::scan
