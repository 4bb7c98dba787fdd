#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/item.h"
#include "definition/source.h"

namespace ostrak::definition {

// One step of a checksum the tuning editor computes whenever it saves the
// image: the 16-bit words of a file range summed, and that sum (or its two's
// complement) stored as a word at a file offset. The steps run in order, and
// a step's range may hold what an earlier step stored.
struct ChecksumStep {
  std::string title;
  std::uint32_t first = 0;  // file offsets, inclusive
  std::uint32_t last = 0;
  std::uint32_t store = 0;  // file offset of the word stored
  bool negate = false;      // store the two's complement of the sum
};

// A definition file to write: a title and description for its head, the
// image's size, the definition files read (handed on as they were), and the
// file's own items and checksum steps with file offsets of that image.
struct DefinitionFile {
  std::string title;
  std::string description;
  std::uint32_t image_size = 0;
  // The definition files read (--xdf), or none. The first is written as it
  // was read, byte for byte: its header (title, description, author,
  // defaults), items, checksums, patches and every other element. The file's
  // own categories are added at the end of its header, the elements of the
  // other files and the file's own items and checksum steps before its end
  // (an element of another file gets a new unique id where its own is taken,
  // its links follow, and its categories are the written file's).
  const std::vector<SourceDocument>* imported = nullptr;
  // The order to list the file's own categories in; those the items name
  // besides follow in the order they first appear.
  std::vector<std::string> categories;
  std::vector<Item> items;
  std::vector<ChecksumStep> checksum;
};

// The file as XML in the conventions read_definition() reads (and tuning
// editors open). The file's own items: at the file offsets they give (in the
// first imported file's base offset where there is one, else base offset 0),
// the item's element sizes, sign and byte order as type flags, counts and
// strides; a function's x and y axes; a table's z values with row and column
// axes that number the rows and columns, or show a function's values; the
// equation X where a block gives none; the categories the items name, each
// listed once in the head in the order they first appear.
std::string write_definition(const DefinitionFile& file);

}  // namespace ostrak::definition
