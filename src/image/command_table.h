#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <variant>
#include <vector>

namespace ostrak {

enum CommandKind : std::int32_t {
  CMD_IGNORE = 2,
  CMD_HEX = 3,
  CMD_BYTE = 4,
  CMD_WORD = 5,
  CMD_ASCII = 6,
  CMD_CODE = 7,
  CMD_TABLE = 11,
  CMD_FUNCTION = 12,
};

struct TableParams {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::int32_t entry_bytes = 0;
  std::int32_t scale = 0;
  std::int32_t sign = 0;
};

struct FunctionParams {
  std::int32_t rows = 0;
  std::int32_t x_bytes = 0;
  std::int32_t x_scale = 0;
  std::int32_t x_sign = 0;
  std::int32_t y_bytes = 0;
  std::int32_t y_scale = 0;
  std::int32_t y_sign = 0;
};

// Empty for every kind but CMD_TABLE and CMD_FUNCTION.
using CommandParams = std::variant<std::monostate, TableParams, FunctionParams>;

struct CommandEntry {
  CommandKind kind = CMD_BYTE;
  std::int32_t number = 0;  // line of the directive file; used only in messages
  std::int32_t start = 0;
  std::int32_t end = 0;  // inclusive; set by order_commands
  CommandParams params;
};

inline constexpr std::size_t COMMAND_CAPACITY = 10000;

class CommandTable {
 public:
  bool full() const { return entries_.size() >= COMMAND_CAPACITY; }
  // The caller checks full() first and reports the refusal.
  void append(CommandEntry entry);

  // Sorts by start and gives every entry its end: the next start minus one, or
  // the end of its bank. A start beyond the memory ends the run (FatalError).
  void order_commands(std::ostream& err);

  const std::vector<CommandEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<CommandEntry> entries_;
};

}  // namespace ostrak
