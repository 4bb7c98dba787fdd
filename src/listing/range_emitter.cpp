/*
 * Lists one address range at a time: the formatter for the range's kind fills the line pool, then
 * comments, symbols and labels are merged into those lines as they are written. emit_range repeats
 * this until the bytes consumed cover the length, each result moving the address on. The position
 * in the sorted comments is found anew for each range and passed by reference from line to line,
 * while the symbol cursor lives in the symbol table and carries over between ranges.
 */
#include "listing/range_emitter.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "listing/data_ranges.h"
#include "listing/tables.h"
#include "text/console.h"

namespace ostrak {

namespace {

constexpr std::string_view INLINE_COMMENT_GAP = "    ";

template <typename Params>
const Params& params_of(const CommandParams& params) {
  // A table or function entry without its block lists as an empty one; the
  // formatter then rejects it with its own message.
  static const Params EMPTY{};
  // get_if gives null when the variant holds another alternative, where std::get would throw.
  const Params* found = std::get_if<Params>(&params);
  return found != nullptr ? *found : EMPTY;
}

}  // namespace

RangeEmitter::RangeEmitter(const ListingContext& context)
    : context_(context), code_(context.symbols, context.err) {
  output_.reserve(2 * LINE_WIDTH);
}

int RangeEmitter::emit_range(CommandKind kind, std::uint32_t start, std::int32_t length,
                             const CommandParams& params) {
  // The binary search below relies on these rows being sorted by address.
  const std::vector<CommentEntry>& comments = context_.comments.rows();
  // Comments below the start that earlier ranges did not reach stay unlisted.
  std::size_t next_comment = static_cast<std::size_t>(
      std::partition_point(comments.begin(), comments.end(),
                           [start](const CommentEntry& c) { return c.address < start; }) -
      comments.begin());
  if (length < 1) return 0;

  std::int32_t consumed = 0;
  std::uint32_t address = start;
  // The last piece may overrun: a word range of length 3 takes two words, so the loop ends with 4
  // consumed and 4 is returned.
  while (consumed < length) {
    const std::uint8_t* bytes = context_.memory.at(address);
    const std::int32_t remaining = length - consumed;
    const bool hex = context_.show_hex;
    int result = 0;
    switch (kind) {
      case CMD_IGNORE:
        result = format_ignore(bytes, address, remaining, hex, pool_);
        break;
      case CMD_HEX:
        result = format_hex(bytes, address, remaining, hex, pool_);
        break;
      case CMD_BYTE:
        result = format_byte(bytes, address, remaining, hex, pool_);
        break;
      case CMD_WORD:
        result = format_word(bytes, address, remaining, hex, pool_, context_.symbols);
        break;
      case CMD_ASCII:
        result = format_ascii(bytes, address, remaining, hex, pool_);
        break;
      case CMD_CODE:
        result = code_.format_code(bytes, address, hex, pool_);
        break;
      case CMD_TABLE:
        result = format_table(bytes, address, remaining, hex, pool_, params_of<TableParams>(params),
                              context_.err);
        // Besides listing the rest as bytes, this keeps the loop moving: a table with no entries
        // consumes 0 bytes, and the next pass must not format it again. `kind` is a by-value
        // parameter, so the caller's entry keeps its kind.
        kind = CMD_BYTE;  // whatever follows the table in its range is bytes
        break;
      case CMD_FUNCTION:
        result = format_function(bytes, address, remaining, hex, pool_,
                                 params_of<FunctionParams>(params), context_.err);
        kind = CMD_BYTE;
        break;
      default:
        fatal(context_.err, "****Error: Bad Command Table entry\n");
    }
    // A negative result would move the address backwards, so it stops the run before any line is
    // written.
    if (result < 0) fatal(context_.err, cformat("****Error in interpret: %d\n", result));

    // A formatter may deliver several lines, such as a table's header and rows, or none when it
    // rejects its parameters.
    for (std::size_t k = 0; k < pool_.count(); ++k) {
      emit_line(k, address, next_comment);
    }
    consumed += result;
    address += static_cast<std::uint32_t>(result);
  }
  return consumed;
}

// The order of steps fixes the output: full-line comments, then symbol lines, then the line itself
// with its label and trailing comment.
void RangeEmitter::emit_line(std::size_t k, std::uint32_t call_address, std::size_t& next_comment) {
  const std::vector<CommentEntry>& comments = context_.comments.rows();
  const auto line_address = static_cast<std::uint32_t>(pool_.line_addr(k));
  std::ostream& listing = context_.listing;
  const bool hex = context_.show_hex;

  // The comment and symbol lines are built in output_ in turn, so no line is
  // allocated.
  for (; next_comment < comments.size(); ++next_comment) {
    const CommentEntry& comment = comments[next_comment];
    if (comment.address > line_address) break;
    // A trailing comment at this very address is held back for the end of the pool line below.
    if (comment.address == line_address && comment.placement == COMMENT_TRAILING) break;
    output_.assign(LABEL_COLUMN, ' ');
    // This comment's address fell between two lines, for example inside an instruction, so it is
    // listed late with its own address.
    if (comment.address < line_address) {
      output_.append(cformat("**** Comment not aligned, PC=%x, %.*s", comment.address,
                             static_cast<int>(comment.text.size()), comment.text.data()));
    } else {
      output_.append(comment.text);
    }
    write_line(listing, hex, output_);
  }

  // Each call moves the table's cursor on, so several symbols at one address get a line each and
  // the loop ends.
  while (const auto name = context_.symbols.next_symbol_at(line_address)) {
    output_.assign(LABEL_COLUMN, ' ');
    hex_address(output_, 0, line_address);
    output_.append(*name);
    write_line(listing, hex, output_);
  }

  // The pool line is finished in place: the formatter's next call starts it afresh.
  Line& line = pool_.line(k);
  if (context_.labels.is_label(line_address)) {
    put_char(line, LABEL_COLUMN, 'L');
    hex_address(line, LABEL_COLUMN + 1, line_address);
  }
  // Trimmed before the length test, so that padding left by the formatter does not push the
  // comment past its column.
  trim_trailing_spaces(line);

  // The loop above has already written or passed the earlier comments, so one still at this
  // address is a trailing comment.
  if (next_comment < comments.size() && comments[next_comment].address == line_address) {
    if (line.size() < COMMENT_COLUMN) {
      line.resize(COMMENT_COLUMN, ' ');
    } else {
      line.append(INLINE_COMMENT_GAP);
    }
    line.append(comments[next_comment].text);
    ++next_comment;
    // A line has room for one trailing comment: of three at this address the first is shown and
    // two are counted as skipped. They must still be stepped over, or a later line would list them
    // as not aligned.
    std::size_t skipped = 0;
    while (next_comment < comments.size() && comments[next_comment].address == line_address) {
      ++skipped;
      ++next_comment;
    }
    if (skipped > 0) {
      context_.err << cformat("**** ERROR, %d comments skipped at PC=%4.4x\n",
                              static_cast<int>(skipped), call_address);
    }
  }
  write_line(listing, hex, line);
}

}  // namespace ostrak
