/*
 * Turns the items of tuning definition files into the regions, labels and comments of a directive
 * file, with counts and warnings. The files are read and parsed first, and Importer then works on
 * the items of them all together: items become pieces, pieces with one address and shape become
 * groups, and groups become regions. These steps refer to each other's results by index, so
 * finish() runs them in a fixed order, with flags last because they look for regions already made.
 * A file that cannot be read or parsed ends the import with an error before any item is placed.
 */
#include "definition/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "definition/piece.h"
#include "definition/text.h"
#include "definition/xdf_reader.h"

namespace ostrak::definition {

namespace {

constexpr std::size_t ITEM_WARNING_LIMIT = 20;  // single-item warnings before a summary

// Pieces at one address with one shape: identical items, listed once.
struct Group {
  std::vector<std::size_t> pieces;  // in file order
  std::size_t lead = 0;             // the piece whose directive stands for the group
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string overlap;  // set when it overlaps another group: which, in words
  std::string name;

  // The overlap is set by add_cluster(), so the full answer is known only after
  // resolve_overlaps(). Until then it rests on the lead, which has a reason only when every member
  // has one.
  bool as_bytes(const std::vector<Piece>& all) const {
    return !overlap.empty() || all[lead].reason.has_value();
  }
};

// A mask too large for two digits gets four whatever the element size: 0x4 in 8 bits gives 0x04,
// 0x100 in 8 bits gives 0x0100.
std::string mask_text(std::uint32_t mask, int bits) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  const int digits = bits > 8 || mask > 0xFF ? 4 : 2;
  std::string text = "0x";
  for (int d = digits - 1; d >= 0; --d) text += DIGITS[(mask >> (4 * d)) & 0xF];
  return text;
}

std::string_view kind_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::TABLE:
      return "Table";
    case ItemKind::FUNCTION:
      return "Function";
    case ItemKind::CONSTANT:
      return "Constant";
    case ItemKind::FLAG:
      return "Flag";
  }
  return "Item";
}

// Serves one import: add_file() for each file in order, then finish() once, which moves the items
// and the result out. The layout is held by reference and must outlive the importer.
class Importer {
 public:
  explicit Importer(const ImageLayout& layout) : layout_(layout) {}

  void add_file(const std::string& name, ReadResult&& file) {
    // Taken before the items are appended, while items_.size() is still the index of the file's
    // first item: with 3 items held and 2 in the file, the span is 3 to 5, end exclusive.
    files_.push_back({name, items_.size(), items_.size() + file.items.size()});
    std::move(file.items.begin(), file.items.end(), std::back_inserter(items_));
    std::move(file.warnings.begin(), file.warnings.end(), std::back_inserter(out_.warnings));
    out_.sources.push_back(std::move(file.source));
  }

  Import finish() {
    // Names come before overlaps because the overlap text quotes the other group's name; groups
    // are written after both because their comments and counts depend on the overlap.
    place_items();
    group_pieces();
    name_groups();
    resolve_overlaps();
    write_groups();
    place_flags();
    for (const auto& [start, region] : regions_) out_.regions.push_back(region);
    const auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    // Stable sorting keeps entries at one address in the order they were made: an item's
    // description, then why it is listed as bytes, then the flags.
    std::stable_sort(out_.labels.begin(), out_.labels.end(), by_address);
    std::stable_sort(out_.comments.begin(), out_.comments.end(), by_address);
    // Reads items_, so it must run before they are moved out.
    summarise_skips();
    out_.items = std::move(items_);
    return std::move(out_);
  }

 private:
  struct FileSpan {
    std::string name;
    std::size_t first = 0;
    std::size_t end = 0;
  };

  KindCounts& counts(ItemKind kind) { return out_.counts.kinds[static_cast<std::size_t>(kind)]; }

  // Counts the item under its kind and its reason whether or not a warning is shown. A skip with
  // an empty warning uses up none of the warning limit.
  void skip(std::size_t item, const Skip& skip) {
    counts(items_[item].kind).skipped++;
    out_.counts.skipped[static_cast<std::size_t>(skip.reason)]++;
    if (skip.reason == Reason::OUTSIDE_IMAGE) outside_.push_back(item);
    if (skip.warning.empty()) return;
    // The count goes on past the limit so that summarise_skips() can tell how many were left out:
    // the 20th warning is shown, the 21st only counted.
    if (++item_warnings_ <= ITEM_WARNING_LIMIT) {
      out_.warnings.push_back(skip.warning);
    } else if (skip.reason != Reason::OUTSIDE_IMAGE) {
      other_skips_unshown_ = true;
    }
  }

  void place_items() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      counts(items_[i].kind).found++;
      // Flags are counted as found here but placed by place_flags(), once the regions of the other
      // items exist.
      if (items_[i].kind == ItemKind::FLAG) continue;
      ItemPlacement placed = place_item(items_[i], i, layout_);
      if (placed.skip) skip(i, *placed.skip);
      if (placed.piece) pieces_.push_back(std::move(*placed.piece));
    }
  }

  void group_pieces() {
    // Leads from address and shape to an index in groups_. Items at one address with different
    // shapes get separate groups, which resolve_overlaps() then finds overlapping.
    std::map<std::pair<std::uint32_t, std::string>, std::size_t> index;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      const Piece& piece = pieces_[p];
      // The size of groups_ is the index a new group will get; for a key already present,
      // try_emplace() leaves the stored index alone.
      const auto [at, added] = index.try_emplace({piece.address, piece.shape}, groups_.size());
      if (added) {
        Group group;
        group.lead = p;
        group.start = piece.address;
        // Inclusive: 4 bytes at 0x12000 end at 0x12003.
        group.end = piece.address + piece.size - 1;
        groups_.push_back(std::move(group));
      }
      // Taken only after the push_back() above, which may move the groups in memory.
      Group& group = groups_[at->second];
      group.pieces.push_back(p);
      // A member that can be listed as the definition says leads the group.
      if (pieces_[group.lead].reason && !piece.reason) group.lead = p;
    }
  }

  void name_groups() {
    for (Group& group : groups_) {
      // The name comes from the member first in file order, even when another member leads the
      // group. A title that yields no name is replaced by the kind and the start address.
      const Piece& first = pieces_[group.pieces.front()];
      std::string name = name_from_title(plain_text(items_[first.item].title));
      if (name.empty()) name = std::string(kind_name(first.kind)) + "_" + hex5(group.start);
      group.name = names_.unique(name);
    }
  }

  // Groups whose ranges overlap are all listed as bytes, in one range.
  void resolve_overlaps() {
    // Indexes are sorted instead of the groups, so groups_ keeps its order and write_groups()
    // still goes through it by first appearance.
    std::vector<std::size_t> order(groups_.size());
    for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return groups_[a].start < groups_[b].start;
    });
    std::size_t first = 0;
    while (first < order.size()) {
      std::size_t last = first + 1;
      // The end grows with each group taken in, so a chain forms one cluster: 0x12000-0x1200F,
      // 0x12008-0x12017 and 0x12010-0x1201F belong together although the first and third share no
      // byte. Ends are inclusive, so a group starting at end + 1 opens the next cluster.
      std::uint32_t end = groups_[order[first]].end;
      while (last < order.size() && groups_[order[last]].start <= end) {
        end = std::max(end, groups_[order[last]].end);
        ++last;
      }
      const std::vector<std::size_t> cluster(order.begin() + static_cast<std::ptrdiff_t>(first),
                                             order.begin() + static_cast<std::ptrdiff_t>(last));
      add_cluster(cluster, end);
      first = last;
    }
  }

  void add_cluster(const std::vector<std::size_t>& cluster, std::uint32_t end) {
    // The cluster is sorted by start, so its first group has the lowest address.
    Group& head = groups_[cluster.front()];
    Region region;
    region.start = head.start;
    region.end = end;
    if (cluster.size() == 1 && !head.as_bytes(pieces_)) {
      const Piece& lead = pieces_[head.lead];
      region.kind = lead.region_kind;
      region.line = lead.line;
    } else {
      // One byte region spans the whole cluster, which keeps the regions disjoint even where the
      // items are not.
      region.kind = CMD_BYTE;
      region.line = region_line(CMD_BYTE, region.start);
    }
    regions_[region.start] = region;
    if (cluster.size() == 1) return;
    for (std::size_t g : cluster) {
      Group& group = groups_[g];
      for (std::size_t other : cluster) {
        const Group& with = groups_[other];
        // Two inclusive ranges share a byte unless one starts after the other ends. Only the first
        // such group in address order is named; in a cluster of two or more, each group has at
        // least one.
        if (other == g || with.start > group.end || with.end < group.start) continue;
        group.overlap = "overlaps " + with.name + " at " + hex5(with.start);
        break;
      }
    }
  }

  void comment(std::uint32_t address, const std::string& text) {
    // Clipped once, so that the stored text and the directive line say the same.
    const std::string clipped = clip(text, TEXT_LIMIT);
    out_.comments.push_back({address, clipped, comment_line(COMMENT_LINE, address, clipped)});
  }

  void write_groups() {
    for (const Group& group : groups_) {
      const Piece& first = pieces_[group.pieces.front()];
      const int rank = first.kind == ItemKind::CONSTANT ? 1 : 0;
      out_.labels.push_back({group.start, group.name, rank, label_line(group.start, group.name)});
      // With a lead that can be listed as defined, a member's own reason is only a remark on that
      // member; otherwise it explains why the group is listed as bytes.
      const bool structured = !pieces_[group.lead].reason;
      bool reason_given = false;
      for (std::size_t k = 0; k < group.pieces.size(); ++k) {
        const Piece& piece = pieces_[group.pieces[k]];
        std::string text = (k == 0 ? "" : "also ") + piece.description;
        if (piece.reason && structured) text += " (not listed this way: " + piece.why + ")";
        comment(group.start, text);
        if (piece.reason && !structured) {
          comment(group.start, "listed as bytes: " + piece.why);
          reason_given = true;
        }
      }
      if (!group.overlap.empty()) {
        // The overlap continues a reason already given, so the words "listed as bytes: " are put
        // before it only when no member's reason came first.
        comment(group.start, (reason_given ? "" : "listed as bytes: ") + group.overlap);
      }
      count_group(group);
    }
  }

  // Adds each member to exactly one of listed, merged and as_bytes. The overlaps must be resolved
  // by then, since they can turn a whole group into bytes.
  void count_group(const Group& group) {
    const bool as_bytes = group.as_bytes(pieces_);
    for (std::size_t p : group.pieces) {
      const Piece& piece = pieces_[p];
      KindCounts& kind = counts(piece.kind);
      if (!as_bytes) {
        (p == group.lead ? kind.listed : kind.merged)++;
        continue;
      }
      kind.as_bytes++;
      // A piece's own reason goes before the overlap, so OVERLAP counts just those pieces that
      // could have been listed otherwise.
      const Reason reason = piece.reason.value_or(Reason::OVERLAP);
      out_.counts.as_bytes[static_cast<std::size_t>(reason)]++;
    }
  }

  // The region that holds the address, if any.
  const Region* covering(std::uint32_t address) const {
    // The regions are disjoint, so only the last one starting at or before the address can hold
    // it. If the first region already starts beyond it, there is none.
    auto after = regions_.upper_bound(address);
    if (after == regions_.begin()) return nullptr;
    const Region& region = std::prev(after)->second;
    return region.end >= address ? &region : nullptr;
  }

  // A flag is a comment at its byte or word, which becomes a region of its own
  // unless an item holds it already; inside a table or function, where its
  // address has no listing line, the comment goes to the item's start.
  void place_flags() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (item.kind != ItemKind::FLAG) continue;
      if (!item.bad_counts.empty()) {
        skip(i, {Reason::COUNTS,
                 join({"\"", clip(plain_text(item.title), 60), "\" (flag): ", item.bad_counts,
                       ": no image holds that many values: skipped"})});
        continue;
      }
      if (!item.data.has_address) {
        // Without a warning text, such a flag shows up in the counts only.
        skip(i, {Reason::NO_ADDRESS, ""});
        continue;
      }
      // Two bytes are asked for whatever the element size, so that mapped tells below whether a
      // word fits in the bank window.
      const std::optional<Placement> placed = place(layout_, item.data.offset, 2);
      if (!placed) {
        skip(i,
             {Reason::OUTSIDE_IMAGE, join({"\"", clip(plain_text(item.title), 60),
                                           "\" (flag) lies outside the image's banks: skipped"})});
        continue;
      }
      const std::uint32_t address = placed->address;
      const std::string title = plain_text(item.title);
      const std::string text = join({"flag mask ", mask_text(item.mask, item.data.element_bits),
                                     ": ", title.empty() ? "(untitled flag)" : title});
      const Region* region = covering(address);
      if (region == nullptr) {
        Region own;
        own.start = address;
        // A word region also needs its second byte mapped and free. A 16-bit flag at 0x1FFFF has
        // one mapped byte, and one whose next byte starts a table would run into it; both get a
        // byte region.
        const bool word =
            item.data.element_bits == 16 && placed->mapped == 2 && covering(address + 1) == nullptr;
        own.end = word ? address + 1 : address;
        own.kind = word ? CMD_WORD : CMD_BYTE;
        own.line = region_line(word ? CMD_WORD : CMD_BYTE, address);
        // Later flags at this address find the region through covering() and add their comment to
        // it.
        regions_[address] = own;
        comment(address, text);
      } else if (region->start == address || region->kind == CMD_BYTE) {
        // In a byte region an inner address can carry a comment too, so the flag's own address is
        // used.
        comment(address, text);
      } else {
        // Dropping the first 5 characters removes "flag ", so "flag mask 0x04: Name" becomes "flag
        // at", the address and "mask 0x04: Name".
        comment(region->start, "flag at " + hex5(address) + " " + text.substr(5));
      }
      counts(ItemKind::FLAG).listed++;
    }
  }

  void summarise_skips() {
    // With 25 warnings counted, 20 were shown and this line tells of 5 more.
    if (item_warnings_ > ITEM_WARNING_LIMIT) {
      out_.warnings.push_back(
          "... and " + std::to_string(item_warnings_ - ITEM_WARNING_LIMIT) +
          (other_skips_unshown_ ? " more items skipped" : " more items outside the image's banks"));
    }
    // Most items of a file outside the image: the layout or the base offset is wrong.
    for (const FileSpan& file : files_) {
      // Flags enter outside_ after all other items, so it is not sorted and is searched in full
      // for the file's index range.
      const auto outside = std::count_if(outside_.begin(), outside_.end(), [&file](std::size_t i) {
        return i >= file.first && i < file.end;
      });
      std::size_t addressed = 0;
      for (std::size_t i = file.first; i < file.end; ++i) {
        if (items_[i].data.has_address) ++addressed;
      }
      // More than half must lie outside: 6 of 10 gives the warning, 5 of 10 does not.
      if (outside > 0 && static_cast<std::size_t>(outside) * 2 > addressed) {
        out_.warnings.push_back(file.name + ": " + std::to_string(outside) + " of its " +
                                std::to_string(addressed) +
                                " items with an address lie outside the image's banks: check "
                                "its base offset and the bank layout");
      }
    }
  }

  const ImageLayout& layout_;
  std::vector<FileSpan> files_;
  std::vector<Item> items_;
  std::vector<Piece> pieces_;
  std::vector<Group> groups_;
  // Keyed by start address and disjoint; covering() relies on both.
  std::map<std::uint32_t, Region> regions_;
  // Indexes into items_, recorded even when the warning itself was not shown.
  std::vector<std::size_t> outside_;
  std::size_t item_warnings_ = 0;
  bool other_skips_unshown_ = false;  // a warning left out is not of an item outside the image
  NameSet names_;
  Import out_;
};

const char* kind_of(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string too_large() {
  return "larger than " + std::to_string(DEFINITION_FILE_MAX >> 20) +
         " MiB, the most a definition file may have";
}

// The whole file, or why it cannot be read.
std::optional<std::string> read_file(const std::string& path, std::string& bytes) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would wait forever, before fstat()
  // could tell what it is.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return std::string("cannot read: ") + std::strerror(errno);
  struct stat info {};
  std::optional<std::string> error;
  // Asks about the open descriptor, not the path, so the answer is for the very file that is read
  // below.
  if (::fstat(file, &info) != 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = std::string("cannot read: ") + std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    // A device or a pipe may never end.
    error = std::string("cannot read: ") + kind_of(info.st_mode) + ", not a definition file";
  } else if (static_cast<std::uintmax_t>(info.st_size) > DEFINITION_FILE_MAX) {
    error = too_large();
  } else {
    // Only sets room aside; the loop below decides how much is really read.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  // The file may still grow: one byte past the limit tells.
  char buffer[1 << 16];
  // An error found above skips the loop but still reaches close(). An interrupted read is tried
  // again, and a read of 0 bytes is the end of the file.
  while (!error) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = std::string("cannot read: ") + std::strerror(errno);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > DEFINITION_FILE_MAX) error = too_large();
  }
  ::close(file);
  return error;
}

}  // namespace

// The first file that fails ends the import, and the result then carries only the error. finish()
// waits for the last file so that identical items of different files fall into one group.
ImportResult import_definition_texts(const std::vector<DefinitionText>& files,
                                     const ImageLayout& layout) {
  ImportResult result;
  Importer importer(layout);
  for (const DefinitionText& file : files) {
    ReadResult read = read_definition(file.name, file.bytes);
    if (!read.error.empty()) {
      result.error = read.error;
      return result;
    }
    importer.add_file(file.name, std::move(read));
  }
  result.import = importer.finish();
  return result;
}

// Reads all files before parsing the first, so an unreadable last file is reported ahead of a
// malformed earlier one.
ImportResult import_definitions(const std::vector<std::string>& paths, const ImageLayout& layout) {
  std::vector<DefinitionText> files;
  for (const std::string& path : paths) {
    std::string bytes;
    if (const auto error = read_file(path, bytes)) {
      ImportResult failed;
      failed.error = path + ": " + *error;
      return failed;
    }
    files.push_back({path, std::move(bytes)});
  }
  return import_definition_texts(files, layout);
}

}  // namespace ostrak::definition
