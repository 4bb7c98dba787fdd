#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "definition/item.h"
#include "scan/port/port_side.h"

// Moves the items of a definition made for one image (the source) onto a
// sibling image (the target): each item goes where the target's code that
// corresponds to the source's readers of the item reads, and only there.
namespace ostrak::scan {

enum class LeftOutReason : std::uint8_t {
  NOT_IN_SOURCE,  // no address, or outside the source image
  NO_READER,      // no code of the source reads it
  NOT_MATCHED,    // its readers have no corresponding code in the target
  DISAGREE,       // its readers read different places in the target
  SHAPE,          // its bytes in the target do not have its shape
};
inline constexpr std::size_t LEFT_OUT_REASONS = 5;

// "read by no code found", "code not matched" and the like.
std::string_view left_out_text(LeftOutReason reason);

struct PortedItem {
  std::size_t item = 0;    // index into the definition's items
  std::uint32_t from = 0;  // its 20-bit address in the source
  std::uint32_t to = 0;    // and in the target
  // The first target instruction that reads it, of those the listing shows
  // reading it when there are any (a lookup call can look up more than the
  // item its listing line names).
  std::uint32_t read_at = 0;
  std::uint32_t readers = 0;  // target instructions that read it; 0: kept in place
};

struct LeftOutItem {
  std::size_t item = 0;
  LeftOutReason reason = LeftOutReason::NO_READER;
  std::uint32_t from = 0;  // its 20-bit address in the source, 0 when it has none
};

struct RoutineCounts {
  std::size_t source = 0;  // routines with code
  std::size_t target = 0;
  std::size_t identical = 0;
  std::size_t by_context = 0;
  std::size_t changed = 0;
};

struct PortResult {
  // The definition's items that were ported, in its order, each with its
  // addresses moved onto the target's file offsets and its description
  // saying where it came from.
  std::vector<definition::Item> items;
  std::vector<PortedItem> ported;     // one per item of `items`, in the same order
  std::vector<LeftOutItem> left_out;  // in the definition's order
  std::size_t total = 0;              // items of the definition
  // Axis links of ported tables to items that were left out: dropped, the
  // axis numbers its rows or columns.
  std::size_t links_dropped = 0;
  // Items no matched code reads, kept at their own place because the
  // definition fits the target unchanged (every item the code places is
  // where it was): among `ported`, with no reader.
  std::size_t kept_in_place = 0;
  RoutineCounts routines;
};

struct PortInput {
  PortSide source;
  PortSide target;
  const std::vector<definition::Item>* items = nullptr;  // file offsets of the source image
};

PortResult port_items(const PortInput& input);

}  // namespace ostrak::scan
