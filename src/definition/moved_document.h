#pragma once

#include <optional>
#include <span>

#include "definition/item.h"
#include "definition/source.h"

// A definition file made for one image, rewritten for a sibling image its
// items were moved onto: what a written definition hands on in place of the
// file as it was read.
namespace ostrak::definition {

// `items` are the file's items in its order (as read_definition gives them),
// `moved` the same items moved (their file offsets and description), or
// nothing for an item left out. The text is the file's as it was, except:
//   - an item left out is removed;
//   - a moved item's element is written anew with its description (when it
//     changed) and the addresses of its blocks (a table's z values, a
//     function's x and y, a constant's or a flag's value) moved as far as its
//     data moved, in the file's base offset; a table axis's own address,
//     which the move did not check, is removed (the axis numbers its rows or
//     columns); an axis linked to an item that was removed numbers them too;
//   - checksums and patches, which name places of the image the file was
//     made for, are removed.
// Nothing when the text cannot be told apart again (it always can when the
// source could).
std::optional<SourceDocument> moved_document(const SourceDocument& source,
                                             std::span<const Item> items,
                                             std::span<const std::optional<Item>> moved);

}  // namespace ostrak::definition
