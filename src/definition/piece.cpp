/*
 * Works out where a definition's item lies in an image and how the listing can show it. place_item
 * runs a Placer, which rejects items that have no usable address or counts, computes the bytes the
 * item spans in the file, and has add_piece turn them into an address. A Checks object then tests
 * the placed piece; a failed check leaves it with a reason and no directive line, and a piece that
 * passes gets its line. An ItemPlacement therefore comes back with a piece or a skip. The helpers
 * at the top word the titles, units and offsets used in descriptions and warnings.
 */
#include "definition/piece.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "definition/equation.h"
#include "definition/text.h"
#include "directives/directive_line.h"
#include "listing/tables.h"

namespace ostrak::definition {

namespace {

constexpr int FIELD_LIMIT = PARAM_MAX;  // a two-digit field of the directive line
constexpr int ENTRY_LIMIT = TABLE_ENTRY_LIMIT;  // entries a table listing holds
constexpr int SCALE_LOWEST = PARAM_MIN;         // "-9": a two-character field with its sign
constexpr int SCALE_HIGHEST = 16;               // fraction bits the listing shows
constexpr std::int64_t EXTENT_LIMIT = 1 << 24;  // larger than any image; keeps sums in range

std::string_view kind_word(ItemKind kind) {
  switch (kind) {
    case ItemKind::TABLE:
      return "table";
    case ItemKind::FUNCTION:
      return "function";
    case ItemKind::CONSTANT:
      return "constant";
    case ItemKind::FLAG:
      return "flag";
  }
  return "item";
}

// 1 or 2 for the element sizes the listing reads, else 0.
int listable_bytes(int bits) {
  return bits == 8 ? 1 : bits == 16 ? 2 : 0;
}

// The bytes an element of any size takes in the file, at least one.
std::int64_t raw_bytes(int bits) {
  // Rounds up to whole bytes, so 12 bits take (12 + 7) / 8 = 2. Zero bits would give 0 and are
  // raised to 1, which keeps an extent from being empty.
  return std::clamp<std::int64_t>((std::int64_t{bits} + 7) / 8, 1, EXTENT_LIMIT);
}

// One factor is widened first, so the product is formed in 64 bits even when both counts are large
// ints.
std::int64_t count_of(const DataBlock& block) {
  return std::int64_t{block.rows} * block.cols;
}

// Units of DEG and the equation X/4 give "[DEG] = X/4"; an empty equation reads as X. The note is
// added only for kinds whose directive line carries a scale, when the equation yields none and the
// listing therefore shows raw values.
std::string scaling(const DataBlock& block, bool listed_scaled) {
  std::string text;
  const std::string units = plain_text(block.units);
  if (!units.empty()) text += "[" + units + "] ";
  const std::string equation = plain_text(block.equation);
  text += "= " + (equation.empty() ? std::string("X") : equation);
  if (listed_scaled && !equation_scale(block.equation)) text += " (listed unscaled)";
  return text;
}

// An item without a title still needs a name in comments and warnings, so a table becomes
// "(untitled table)".
std::string title_of(const Item& item) {
  const std::string title = plain_text(item.title);
  if (!title.empty()) return title;
  return "(untitled " + std::string(kind_word(item.kind)) + ")";
}

std::string hex_number(std::int64_t value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, which has no positive
  // counterpart. An offset of -255 ends up as "-0xFF".
  auto magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text;
  // Digits come out lowest first and are put in front; the body runs at least once so that zero
  // gives "0x0".
  do {
    text.insert(text.begin(), DIGITS[magnitude % 16]);
    magnitude /= 16;
  } while (magnitude != 0);
  text.insert(0, negative ? "-0x" : "0x");
  return text;
}

// The first reason found wins; later checks only fill in what is still open.
class Checks {
 public:
  explicit Checks(Piece& piece) : piece_(piece) {}

  // Reason and wording are set together, so they describe the same failure. The order of the calls
  // in each Placer method decides which reason is reported, and all of them must come before the
  // directive line is built.
  void fail(Reason reason, std::string why) {
    if (piece_.reason) return;
    piece_.reason = reason;
    piece_.why = std::move(why);
  }

  // An equation that yields no scale is no failure: the item is listed with scale 0. A scale out
  // of range is still returned, but the reason set here keeps it from reaching a directive line.
  int scale(const DataBlock& block, std::string_view axis) {
    const std::optional<int> scale = equation_scale(block.equation);
    if (!scale) return 0;
    if (*scale < SCALE_LOWEST || *scale > SCALE_HIGHEST) {
      fail(Reason::SCALE, std::string(axis) + plain_text(block.equation) + " is a scale of " +
                              std::to_string(*scale) + ", outside -9..16");
    }
    return *scale;
  }

  // Only 16-bit values are tested: a single byte has no order, and the callers have already failed
  // the other sizes with ELEMENT_SIZE.
  void byte_order(const DataBlock& block, std::string_view axis) {
    if (block.element_bits == 16 && !block.lsb_first) {
      fail(Reason::MSB_FIRST,
           std::string(axis) + "16-bit values stored most significant byte first");
    }
  }

 private:
  // Refers to the piece inside the placer's result, so a reason set here is what the placer tests
  // before it writes the line.
  Piece& piece_;
};

// Both fields count bytes of the file; the offset becomes an address only in add_piece.
struct Extent {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// A function axis whose values may lie apart: `count` values `step` bytes apart.
Extent axis_extent(const DataBlock& block, std::int64_t count) {
  const std::int64_t element = raw_bytes(block.element_bits);
  // Strides are in bits and may be negative; only their size matters for the distance. One below 8
  // bits would divide to 0, hence the minimum of 1.
  const std::int64_t step = block.major_stride_bits != 0
                                ? std::max<std::int64_t>(1, std::llabs(block.major_stride_bits) / 8)
                                : element;
  // The last value adds its own width, not a whole step: ten 16-bit values with a stride of 32
  // bits span 9 * 4 + 2 = 38 bytes.
  return {block.offset, std::min(EXTENT_LIMIT, (count - 1) * step + element)};
}

// Places one item and is used once, since run moves the result out. It holds references to the
// item and the layout, which must outlive it.
class Placer {
 public:
  Placer(const Item& item, std::size_t index, const ImageLayout& layout)
      : item_(item), index_(index), layout_(layout) {}

  ItemPlacement run() {
    const DataBlock& data = item_.data;
    // Tested first, because the counts of such an item mean nothing to the later steps. It is the
    // one early skip that carries a warning; the others leave the text empty.
    if (!item_.bad_counts.empty()) {
      return skipped(Reason::COUNTS,
                     join({"\"", clip(title_of(item_), 60), "\" (", kind_word(item_.kind),
                           "): ", item_.bad_counts, ": no image holds that many values: skipped"}));
    }
    if (!data.has_address) return skipped(Reason::NO_ADDRESS, "");
    // The extent formulas subtract 1 from the counts, so they need at least one row and one
    // column.
    if (data.rows <= 0 || data.cols <= 0) return skipped(Reason::EMPTY, "");
    if (item_.kind == ItemKind::FUNCTION && count_of(item_.y) <= 0) {
      return skipped(Reason::EMPTY, "");
    }
    switch (item_.kind) {
      case ItemKind::TABLE:
        table();
        break;
      case ItemKind::FUNCTION:
        function();
        break;
      // Flags take the same path as constants.
      default:
        constant();
        break;
    }
    return std::move(result_);
  }

 private:
  ItemPlacement skipped(Reason reason, std::string warning) {
    result_.skip = Skip{reason, std::move(warning)};
    return std::move(result_);
  }

  // Places the extent: a piece of the bytes that lie in the image; when some
  // do not, clipped_ says so for the checks. Null when its first byte has no
  // address.
  Piece* add_piece(Extent extent) {
    // The size is kept between 1 and EXTENT_LIMIT, so it fits the 32-bit size that place takes.
    const auto size =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(extent.size, 1, EXTENT_LIMIT));
    const std::optional<Placement> placed = place(layout_, extent.offset, size);
    if (!placed) {
      // The skip is recorded here, so callers only have to return when they get null.
      result_.skip = Skip{
          Reason::OUTSIDE_IMAGE,
          join({"\"", clip(title_of(item_), 60), "\" (", kind_word(item_.kind), " at file offset ",
                hex_number(extent.offset), ") lies outside the image's banks: skipped"})};
      return nullptr;
    }
    Piece piece;
    piece.item = index_;
    piece.kind = item_.kind;
    piece.address = placed->address;
    // Holds the bytes that are mapped, which can be fewer than the item needs. The shape is built
    // from this size as well.
    piece.size = placed->mapped;
    piece.description = describe(item_);
    if (placed->mapped < size) {
      clipped_ = "only the first " + std::to_string(placed->mapped) + " of its " +
                 std::to_string(size) + " bytes lie in the image's banks";
    }
    // The pointer handed back leads into result_, so what the callers change through it is what
    // run returns.
    result_.piece = std::move(piece);
    return &*result_.piece;
  }

  // The shape that identical items share: kind letter, size and counts.
  static std::string shape(char kind, std::uint32_t size, std::initializer_list<int> counts) {
    std::string text(1, kind);
    text += ' ';
    text += std::to_string(size);
    for (int count : counts) {
      text += ' ';
      text += std::to_string(count);
    }
    return text;
  }

  // A table is placed by the span of its z values, and checked for element size, layout, clipping,
  // counts, byte order and scale, in that order of precedence.
  void table() {
    const DataBlock& z = item_.data;
    const int bits = z.element_bits;
    const std::int64_t element = raw_bytes(bits);
    // A stride of 0 stands for the plain layout. With 8 columns of 16 bits, a major stride of 0,
    // 128 or -128 and a minor stride of 0, 16 or -16 count as row after row.
    const bool contiguous = (z.major_stride_bits == 0 ||
                             std::llabs(z.major_stride_bits) == std::int64_t{z.cols} * bits) &&
                            (z.minor_stride_bits == 0 || std::llabs(z.minor_stride_bits) == bits);
    Extent extent{z.offset, std::min(EXTENT_LIMIT, count_of(z) * element)};
    if (!contiguous) {
      const std::int64_t row_step =
          z.major_stride_bits != 0 ? std::llabs(z.major_stride_bits) / 8 : z.cols * element;
      const std::int64_t col_step =
          z.minor_stride_bits != 0 ? std::llabs(z.minor_stride_bits) / 8 : element;
      // Covers everything from the first value to the last, gaps included. Four rows of 8 16-bit
      // values with a major stride of 256 bits take 3 * 32 + 7 * 2 + 2 = 112 bytes.
      extent.size =
          std::min(EXTENT_LIMIT, (z.rows - 1) * row_step + (z.cols - 1) * col_step + element);
    }
    Piece* piece = add_piece(extent);
    if (piece == nullptr) return;
    Checks checks(*piece);
    const int bytes = listable_bytes(bits);
    if (bytes == 0) checks.fail(Reason::ELEMENT_SIZE, std::to_string(bits) + "-bit values");
    if (!contiguous) {
      checks.fail(Reason::LAYOUT, "values not stored row after row (strides of " +
                                      std::to_string(z.major_stride_bits) + " and " +
                                      std::to_string(z.minor_stride_bits) + " bits)");
    }
    if (!clipped_.empty()) checks.fail(Reason::OUTSIDE_IMAGE, clipped_);
    // The entry limit counts on its own: 40 rows of 30 columns keep within 99 each but make 1200
    // entries.
    if (z.rows > FIELD_LIMIT || z.cols > FIELD_LIMIT || count_of(z) > ENTRY_LIMIT) {
      checks.fail(Reason::TOO_LARGE, std::to_string(z.rows) + " rows of " + std::to_string(z.cols) +
                                         " columns: more than the 99 rows, 99 columns or 1000 "
                                         "entries a table lists");
    }
    checks.byte_order(z, "");
    const int scale = checks.scale(z, "");
    // Four rows of 8 16-bit values give "T 64 4 8 16". A table with gaps can only be shown as
    // bytes, so its size alone is its shape, with the letter apart_function uses too.
    piece->shape =
        contiguous ? shape('T', piece->size, {z.rows, z.cols, bits}) : shape('B', piece->size, {});
    // From here on the element size is 1 or 2 bytes and counts and scale fit their fields, as the
    // line requires.
    if (!piece->reason) {
      piece->region_kind = CMD_TABLE;
      piece->line = table_line(piece->address, {.cols = z.cols,
                                                .rows = z.rows,
                                                .entry_bytes = bytes,
                                                .scale = scale,
                                                .sign = z.is_signed ? 1 : 0});
    }
  }

  // Handles the layout the function directive describes, x and y alternating row by row, and hands
  // anything else to apart_function.
  void function() {
    const DataBlock& x = item_.data;
    const DataBlock& y = item_.y;
    // The product of rows and columns is used, so an axis stored as 1 by 10 counts 10 rows just
    // like one stored as 10 by 1.
    const std::int64_t rows = count_of(x);
    const std::int64_t x_size = raw_bytes(x.element_bits);
    const std::int64_t y_size = raw_bytes(y.element_bits);
    const std::int64_t row_bits = std::int64_t{x.element_bits} + y.element_bits;
    // In alternating pairs the next x lies one x and one y further on. For 16-bit x and y that is
    // 32 bits, and either stride may give it or be 0.
    const auto stride_fits = [row_bits](const DataBlock& block) {
      return (block.major_stride_bits == 0 || std::llabs(block.major_stride_bits) == row_bits) &&
             (block.minor_stride_bits == 0 || std::llabs(block.minor_stride_bits) == row_bits);
    };
    // All of these must hold: with 16-bit x values at 100, y has to start at 102 and have as many
    // values as x.
    const bool interleaved = y.has_address && y.offset == x.offset + x_size &&
                             count_of(y) == rows && stride_fits(x) && stride_fits(y);
    if (!interleaved) {
      apart_function();
      return;
    }
    Piece* piece = add_piece({x.offset, std::min(EXTENT_LIMIT, rows * (x_size + y_size))});
    if (piece == nullptr) return;
    Checks checks(*piece);
    const int x_bytes = listable_bytes(x.element_bits);
    const int y_bytes = listable_bytes(y.element_bits);
    if (x_bytes == 0 || y_bytes == 0) {
      checks.fail(Reason::ELEMENT_SIZE, std::to_string(x.element_bits) + "-bit x and " +
                                            std::to_string(y.element_bits) + "-bit y values");
    }
    if (!clipped_.empty()) checks.fail(Reason::OUTSIDE_IMAGE, clipped_);
    if (rows > FIELD_LIMIT) {
      checks.fail(Reason::TOO_LARGE,
                  std::to_string(rows) + " rows: more than the 99 rows a function lists");
    }
    checks.byte_order(x, "x: ");
    checks.byte_order(y, "y: ");
    const int x_scale = checks.scale(x, "x: ");
    const int y_scale = checks.scale(y, "y: ");
    piece->shape =
        shape('F', piece->size, {static_cast<int>(rows), x.element_bits, y.element_bits});
    if (!piece->reason) {
      piece->region_kind = CMD_FUNCTION;
      piece->line = function_line(piece->address, {.rows = static_cast<std::int32_t>(rows),
                                                   .x_bytes = x_bytes,
                                                   .x_scale = x_scale,
                                                   .x_sign = x.is_signed ? 1 : 0,
                                                   .y_bytes = y_bytes,
                                                   .y_scale = y_scale,
                                                   .y_sign = y.is_signed ? 1 : 0});
    }
  }

  // x and y that do not alternate row by row: listed as bytes, x and y as one
  // range when they overlap or touch. y values that lie apart are left out, as
  // a wrong address there would turn whatever lies at it into bytes.
  void apart_function() {
    const DataBlock& x = item_.data;
    const DataBlock& y = item_.y;
    // Starts from the x values alone; the y values are joined to them below if they lie close
    // enough.
    Extent extent = axis_extent(x, count_of(x));
    std::string why = "x and y values do not alternate row by row";
    if (!y.has_address) {
      why = "its y values give no address";
    } else if (count_of(y) != count_of(x)) {
      why = "x and y hold different numbers of values";
    }
    if (y.has_address) {
      const Extent y_extent = axis_extent(y, count_of(y));
      const std::int64_t low = std::min(extent.offset, y_extent.offset);
      const std::int64_t high =
          std::max(extent.offset + extent.size, y_extent.offset + y_extent.size);
      // The joint range is no longer than both parts together exactly when no gap lies between
      // them. With 20 bytes of x at 100, 20 bytes of y at 120 give 40 <= 40 and are joined; at 130
      // they give 50 > 40 and stay out.
      if (high - low <= extent.size + y_extent.size) {
        extent = {low, high - low};
      } else {
        why += "; its y values, at file offset " + hex_number(y.offset) + ", are not listed";
      }
    }
    Piece* piece = add_piece(extent);
    if (piece == nullptr) return;
    Checks checks(*piece);
    // Set without a condition, so an item on this path never gets a directive line and is shown as
    // bytes.
    checks.fail(Reason::LAYOUT, why);
    if (!clipped_.empty()) checks.fail(Reason::OUTSIDE_IMAGE, clipped_);
    piece->shape = shape('B', piece->size, {});
  }

  // The scale is not checked here, because the directive line of a constant has no place for one.
  void constant() {
    const DataBlock& data = item_.data;
    const std::int64_t element = raw_bytes(data.element_bits);
    Piece* piece = add_piece({data.offset, std::min(EXTENT_LIMIT, count_of(data) * element)});
    if (piece == nullptr) return;
    Checks checks(*piece);
    const int bytes = listable_bytes(data.element_bits);
    if (bytes == 0) {
      checks.fail(Reason::ELEMENT_SIZE, std::to_string(data.element_bits) + "-bit value");
    }
    if (!clipped_.empty()) checks.fail(Reason::OUTSIDE_IMAGE, clipped_);
    checks.byte_order(data, "");
    // A 16-bit value gives "C 2 16". The count needs no field of its own, as size and width
    // already fix it.
    piece->shape = shape('C', piece->size, {data.element_bits});
    if (!piece->reason) {
      piece->region_kind = bytes == 1 ? CMD_BYTE : CMD_WORD;
      piece->line = region_line(bytes == 1 ? CMD_BYTE : CMD_WORD, piece->address);
    }
  }

  const Item& item_;
  std::size_t index_;
  const ImageLayout& layout_;
  ItemPlacement result_;
  std::string clipped_;  // set when the item runs out of the image: how far it lies in it
};

}  // namespace

std::string describe(const Item& item) {
  const std::string title = title_of(item);
  switch (item.kind) {
    case ItemKind::FUNCTION:
      return title + ": x " + scaling(item.data, true) + ", y " + scaling(item.y, true);
    case ItemKind::TABLE:
      return title + " " + scaling(item.data, true);
    // Constants and flags pass false, so their text never claims to be "listed unscaled".
    default:
      return title + " " + scaling(item.data, false);
  }
}

// Each item needs its own Placer, as a finished one has given its result away.
ItemPlacement place_item(const Item& item, std::size_t index, const ImageLayout& layout) {
  return Placer(item, index, layout).run();
}

}  // namespace ostrak::definition
