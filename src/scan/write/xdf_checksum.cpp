#include "scan/write/xdf_checksum.h"

#include <optional>

#include "image/memory.h"

namespace ostrak::scan {

namespace {

// A file range, inclusive, summed into the balancing word with a sign.
struct Term {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  int sign = 1;
};

std::optional<Term> file_range(const SummedSpan& span, const definition::ImageLayout& layout) {
  const std::uint32_t base = bank_base(span.bank);
  const auto first = definition::file_offset_of(layout, base + span.first);
  const auto last = definition::file_offset_of(layout, base + span.last);
  if (!first || !last || *last < *first || *last - *first != span.last - span.first)
    return std::nullopt;
  return Term{*first, *last, 1};
}

// Words from `first` on end at `last` and meet the balancing word.
bool whole_words(const Term& term, std::uint32_t word) {
  return (term.last - term.first) % 2 == 1 && (term.first - word) % 2 == 0;
}

}  // namespace

ChecksumSteps checksum_steps(const RomChecksum& checksum, const definition::ImageLayout& layout) {
  ChecksumSteps out;
  if (!checksum.found && !checksum.sum.good()) {
    out.none = "the ranges are assumed and do not sum to 0";
    return out;
  }
  if (!checksum.balance) {
    out.none = "no word of the summed ranges is known to balance the sum";
    return out;
  }
  const std::uint32_t word = checksum.balance->file_offset;
  std::vector<Term> ranges;
  std::optional<Term> own;  // the range that holds the balancing word
  for (const SummedSpan& span : checksum.sum.spans) {
    const std::optional<Term> range = file_range(span, layout);
    if (!range) {
      out.none = "a summed range does not lie whole in the image file";
      return out;
    }
    if (range->first <= word && word + 1 <= range->last) {
      own = range;
    } else {
      ranges.push_back(*range);
    }
  }
  if (!own) {
    out.none = "the balancing word lies in no summed range of the file";
    return out;
  }

  // The first step sets the word without its own value; the terms add or
  // take away ranges that hold it.
  std::optional<Term> set;
  std::vector<Term> terms;
  if (own->first < word) {
    set = Term{own->first, word - 1, 1};
    if (own->last > word + 1) terms.push_back({word, own->last, 1});
  } else if (own->last > word + 1) {
    set = Term{word + 2, own->last, 1};
  } else if (!ranges.empty()) {
    set = ranges.front();
    ranges.erase(ranges.begin());
  } else {
    out.none = "the sum holds the balancing word alone";
    return out;
  }
  for (const Term& range : ranges) {
    if (range.first > word) {
      terms.push_back({word, range.last, 1});
      if (range.first > word + 2) terms.push_back({word, range.first - 1, -1});
    } else {
      terms.push_back({range.first, word + 1, 1});
      if (range.last + 1 < word) terms.push_back({range.last + 1, word + 1, -1});
    }
  }
  if (!whole_words(*set, set->first)) {
    out.none = "a summed range is not whole words";
    return out;
  }
  for (const Term& term : terms) {
    if (!whole_words(term, word)) {
      out.none = "a summed range is not whole words apart from the balancing word";
      return out;
    }
  }

  // A step that stores the sum keeps the word's sign, one that stores its
  // two's complement turns it; the last leaves the word negated: the two's
  // complement of everything else.
  const std::size_t count = 1 + terms.size();
  const auto title = [count](std::size_t k) {
    return "ROM checksum, step " + std::to_string(k) + " of " + std::to_string(count);
  };
  const int first_sign = terms.empty() ? -1 : terms.front().sign;
  out.steps.push_back({title(1), set->first, set->last, word, first_sign < 0});
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const int next = k + 1 < terms.size() ? terms[k + 1].sign : -1;
    out.steps.push_back({title(k + 2), terms[k].first, terms[k].last, word, next != terms[k].sign});
  }
  return out;
}

}  // namespace ostrak::scan
