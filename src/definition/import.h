#pragma once

// Brings the tables, functions, constants and flags of tuning definition files
// (XDF, an XML format) into the directive file that ostrak-scan writes.
//
// The scanner calls import_definitions() with the --xdf files and the layout it
// found (or was given), and merges the result into what it writes:
//   - regions: the imported ranges, each with its directive line. The tracer
//     treats every region as data: a traced path that runs into one stops.
//     Every region's range ends where the next command starts, so the writer
//     must start a command at end + 1 (its own gap filling does: the bytes
//     after a region are code or data of the scan) unless another region
//     starts there or end is the last address of its bank. The import emits no
//     such command itself: one it chose could collide with a scanner command
//     of the same start, which stops the listing. standalone_directives()
//     (standalone.h) shows the rule with a `hex` line after every open end.
//   - labels: one per imported item, at its start, named from its title and
//     unique among themselves. They outrank the scanner's own names when the
//     label limit is reached; among themselves lower `rank` goes first
//     (tables and functions 0, constants 1); labels_within() keeps those that
//     fit. A rich definition alone can hold more than the 1,962 a directive
//     file takes. Write labels in ascending address order: the listing shows
//     a label line only when it comes in that order.
//   - comments: `commentl` lines only (title, units and equation, other titles
//     of merged items, why an item is listed as bytes, flags with their
//     masks), so none competes with the scanner's inline comments, of which
//     the listing shows one per address. All lie at a region's start, or at a
//     byte of a `byte` region, so each stands before its own listing line.
//   - counts and warnings for the report on standard error (report_lines()).
// Every directive line is one that ostrak reads without a message: tables and
// functions within 99 rows and columns, 1000 entries and scales -9..16,
// names of at most 33 characters, comment lines of at most 199 characters,
// no two regions with one start.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "definition/item.h"
#include "definition/layout.h"
#include "definition/source.h"
#include "directives/symbol_table.h"
#include "image/command_table.h"

namespace ostrak::definition {

// Why an item is listed as bytes, or skipped.
enum class Reason {
  TOO_LARGE,      // more than 99 rows or columns, or more than 1000 entries
  MSB_FIRST,      // 16-bit values stored most significant byte first
  SCALE,          // a power-of-two scale outside -9..16
  ELEMENT_SIZE,   // elements of neither 8 nor 16 bits
  LAYOUT,         // a table not stored row after row, a function whose x and y do not alternate
  OUTSIDE_IMAGE,  // (partly) outside the image's loaded bank windows
  OVERLAP,        // overlaps another item without being identical to it
  NO_ADDRESS,     // skipped: the item gives no address
  EMPTY,          // skipped: no rows or columns
  COUNTS,         // skipped: a count no image holds (negative, or beyond the address space)
};
inline constexpr std::size_t REASON_COUNT = 10;

// A short description for the report, such as "most significant byte first".
std::string_view reason_text(Reason reason);

// An imported range: start to end inclusive, in one bank, and its directive line.
struct Region {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  CommandKind kind = CMD_BYTE;  // CMD_TABLE, CMD_FUNCTION, CMD_BYTE or CMD_WORD
  std::string line;
};

struct Label {
  std::uint32_t address = 0;
  std::string name;
  int rank = 0;
  std::string line;
};

struct Comment {
  std::uint32_t address = 0;
  std::string text;
  std::string line;
};

// Per kind of item: found in the files = listed + merged + as_bytes + skipped.
// `listed` counts the items whose own directive stands for them (a flag: its
// comment was placed); `merged` those folded into an identical earlier item.
struct KindCounts {
  int found = 0;
  int listed = 0;
  int merged = 0;
  int as_bytes = 0;
  int skipped = 0;
};

struct ImportCounts {
  std::array<KindCounts, ITEM_KIND_COUNT> kinds{};  // indexed by ItemKind
  std::array<int, REASON_COUNT> as_bytes{};         // indexed by Reason
  std::array<int, REASON_COUNT> skipped{};

  const KindCounts& of(ItemKind kind) const { return kinds[static_cast<std::size_t>(kind)]; }
};

struct Import {
  // Every item of the files as read, in file order: what an export of the
  // definition hands on (titles, descriptions, categories, scaling).
  std::vector<Item> items;
  // Each file as read, in the order given: a written definition hands its
  // elements on unchanged (the items, checksums, patches, header fields).
  std::vector<SourceDocument> sources;
  std::vector<Region> regions;    // ascending, disjoint
  std::vector<Label> labels;      // ascending address
  std::vector<Comment> comments;  // ascending address, in the order to write them
  ImportCounts counts;
  std::vector<std::string> warnings;
};

// A definition file's name (for messages) and its bytes.
struct DefinitionText {
  std::string name;
  std::string bytes;
};

struct ImportResult {
  Import import;
  std::string error;  // empty on success; else the message, naming the file
  bool ok() const { return error.empty(); }
};

// The largest definition file read: ten times the largest ones made for
// these controllers, and a bound on what a file that never ends (a device,
// a pipe) could make the import hold.
inline constexpr std::size_t DEFINITION_FILE_MAX = 32u << 20;

// Reads the definition files (several merge: identical items across files
// become one) and places their items in the layout. An unreadable file, one
// that is not a regular file or is larger than DEFINITION_FILE_MAX,
// malformed XML, a binary definition file or an XML file that is no
// definition gives an error, and nothing is imported; the caller reports it
// and exits with status 1.
ImportResult import_definitions(const std::vector<std::string>& paths, const ImageLayout& layout);
// The same for files already read.
ImportResult import_definition_texts(const std::vector<DefinitionText>& files,
                                     const ImageLayout& layout);

// The label room of a directive file: the symbols less the register names.
inline constexpr std::size_t LABEL_CAPACITY = LABEL_ROOM;

// At most `limit` of the labels, in address order: lower ranks first, and
// within a rank the lower addresses.
std::vector<Label> labels_within(const std::vector<Label>& labels, std::size_t limit);

// The report for standard error: what was imported per kind, what was listed
// as bytes and what was skipped, by reason.
std::vector<std::string> report_lines(const ImportCounts& counts);

}  // namespace ostrak::definition
