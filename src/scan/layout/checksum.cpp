/*
 * Adds up the little-endian words of bank windows modulo 0x10000 and reports whether the total is
 * 0. For the 8061 the end of the range is found first and then given to the sum of a single
 * window. For the 8065 a table of banks and last offsets drives the sum, and the banks share one
 * running total. Both record the spans they summed, from which the text is built.
 */
#include "scan/layout/checksum.h"

#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t END_32K = 0x9FFF;
constexpr std::uint32_t END_LARGE = 0xDFFF;
constexpr std::uint32_t BANK_END = 0xFFFF;

// The last offset each bank's words are summed to on the 8065.
struct BankEnd {
  int bank;
  std::uint32_t last;
};
constexpr BankEnd ENDS_8065[] = {{8, 0xFFFF}, {0, 0xFFFF}, {9, 0xFEFF}, {1, 0xDFFF}};

std::uint32_t window_last(const BankWindow& window) {
  return BANK_WINDOW_START + window.size - 1;
}

}  // namespace

std::uint16_t word_sum(const BankWindow& window, std::uint32_t first, std::uint32_t last) {
  std::uint32_t sum = 0;
  for (std::uint32_t offset = first; offset <= last && offset <= BANK_END; offset += 2) {
    // The bytes 34 12 add 0x1234. Carries past 16 bits stay in the wider sum until the cast on
    // return drops them.
    sum += static_cast<std::uint32_t>(window.at(offset) | window.at(offset + 1) << 8);
  }
  return static_cast<std::uint16_t>(sum);
}

std::uint32_t checksum_end_8061(const BankWindow& window) {
  // One below the first offset, so that a sum up to it covers no words.
  if (window.size == 0) return BANK_WINDOW_START - 1;
  for (const std::uint32_t last : {END_32K, END_LARGE}) {
    if (window.contains(last) && word_sum(window, BANK_WINDOW_START, last) == 0) return last;
  }
  // Neither end sums to 0: a window of 0xA000 bytes does not reach 0xDFFF and gives its own last
  // offset, 0xBFFF.
  return window.contains(END_LARGE) ? END_LARGE : window_last(window);
}

Checksum checksum_8061(const BankWindow& window, std::uint32_t last) {
  Checksum checksum;
  checksum.sum = word_sum(window, BANK_WINDOW_START, last);
  checksum.spans.push_back({8, BANK_WINDOW_START, last});
  return checksum;
}

Checksum checksum_8065(const std::vector<NumberedWindow>& banks) {
  Checksum checksum;
  for (const BankEnd& end : ENDS_8065) {
    for (const NumberedWindow& bank : banks) {
      if (bank.bank != end.bank || bank.window.size == 0) continue;
      checksum.sum = static_cast<std::uint16_t>(checksum.sum +
                                                word_sum(bank.window, BANK_WINDOW_START, end.last));
      // The span runs to the table's end even when the window is shorter; the bytes it lacks were
      // summed as 0.
      checksum.spans.push_back({bank.bank, BANK_WINDOW_START, end.last});
    }
  }
  return checksum;
}

std::string checksum_text(const Checksum& checksum) {
  std::string over;
  const bool banked = checksum.spans.size() > 1;
  for (const SummedSpan& span : checksum.spans) {
    if (!over.empty()) over += ", ";
    over += banked ? cformat("bank %d 0x%04X-0x%04X", span.bank, span.first, span.last)
                   : cformat("0x%04X-0x%04X", span.first, span.last);
  }
  // Tested before good(), since a sum over no banks is 0 as well and would read as good.
  if (checksum.spans.empty()) return "none: the image holds no bank the checksum covers";
  if (checksum.good()) return "good: the words of " + over + " sum to 0";
  return cformat("off by 0x%04X: the words of %s sum to 0x%04X, not 0", checksum.sum, over.c_str(),
                 checksum.sum);
}

}  // namespace ostrak::scan
