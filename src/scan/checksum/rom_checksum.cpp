/*
 * Finds the routine with which the ROM's code sums its own words, by running candidate routines on
 * a simulated machine and noting which words they read. ChecksumFinder::run() tries the starts of
 * each summing loop, keeps the routine that covers the most words and recomputes the sum from the
 * image; without such a routine it falls back to the checksum of the layout. From the chosen sum
 * it works out the value that would balance the image. The text functions at the end turn the
 * result into a report.
 */
#include "scan/checksum/rom_checksum.h"

#include <algorithm>
#include <map>

#include "scan/checksum/routine_run.h"
#include "scan/checksum/sum_loops.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// A 1 MiB image of 16 banks summed whole takes about 1.8 million steps.
constexpr std::uint32_t STEP_LIMIT = 4'000'000;
// A routine that sums one range a call runs once for each range of its list.
constexpr int CALL_LIMIT = 256;
// Fewer words than this are a table's sum, not the ROM's.
constexpr std::size_t LEAST_WORDS = 256;
// The word 8061 and 8065 images keep for balancing the sum: bank 8's 0x200A.
constexpr std::uint32_t BALANCING_WORD = 0x8200A;

// Serves a single search: it keeps a reference to the input, and its machine is shared by all the
// routine runs.
class ChecksumFinder {
 public:
  explicit ChecksumFinder(const ChecksumInput& input)
      : input_(input), machine_(config_of(input)), memory_(input.memory->at(0)) {}

  RomChecksum run() {
    RomChecksum checksum;
    std::vector<WordRun> best;
    std::size_t most = 0;
    // Several loops can lead to the same start, and a run may take millions of steps, so each pair
    // of start and accumulator is run once.
    std::map<std::pair<std::uint32_t, std::uint8_t>, bool> tried;
    // This has to be filled before summed_words() is called, which hands all the loops to each
    // run.
    loops_ = find_sum_loops({input_.trace, input_.entries});
    for (const SumLoop& loop : loops_) {
      for (const std::uint32_t start : loop.starts) {
        if (!tried.emplace(std::make_pair(start, loop.accumulator), true).second) continue;
        std::vector<WordRun> words = summed_words(start, loop.accumulator);
        if (words.empty()) continue;
        // Only a larger count wins, so between routines that cover equally many words the earlier
        // one stays.
        if (count_of(words) > most) {
          most = count_of(words);
          best = std::move(words);
          checksum.routine = start;
        }
        // The first start that yields a sum settles this loop, whether or not it beat the best so
        // far; the remaining starts are not run.
        break;
      }
    }
    if (best.empty()) {
      // The layout's ranges are an assumption, and `found` stays unset so that the report can say
      // so.
      checksum.sum = input_.layout->checksum;
    } else {
      checksum.found = true;
      checksum.sum = sum_of(best);
    }
    checksum.balance = balancing_word(checksum.sum);
    return checksum;
  }

 private:
  static MachineConfig config_of(const ChecksumInput& input) {
    MachineConfig config;
    config.memory = input.memory;
    config.loaded = input.loaded;
    config.cpu = input.layout->cpu;
    config.data_bank = input.trace->data_bank;
    config.code = &input.trace->code;
    return config;
  }

  std::uint16_t word_at(std::uint32_t address) const {
    // The low byte comes first, and the address of the high byte wraps inside its bank: the word
    // at 0x8FFFF takes its high byte from 0x80000, not from the next bank.
    const std::uint32_t high = (address & BANK_BITS) | ((address + 1) & 0xFFFF);
    return static_cast<std::uint16_t>(memory_[address] | memory_[high] << 8);
  }

  bool in_rom(std::uint32_t address) const {
    // Addresses below the bank window are refused even if a loaded range should cover them.
    if ((address & 0xFFFF) < BANK_WINDOW_START) return false;
    for (const LoadedRange& range : *input_.loaded) {
      if (address >= range.first && address <= range.last) return true;
    }
    return false;
  }

  static std::size_t count_of(const std::vector<WordRun>& runs) {
    std::size_t count = 0;
    for (const WordRun& run : runs) count += run.count;
    return count;
  }

  // The ROM words the routine sums, or none when it sums too few or reads
  // outside the ROM (a sum over RAM).
  std::vector<WordRun> checked(std::vector<WordRun> words) const {
    if (count_of(words) < LEAST_WORDS) return {};
    for (const WordRun& run : words) {
      // The address of the last word, not of the last byte: 0x100 words from 0x82000 end with the
      // word at 0x821FE.
      const std::uint32_t last = run.first + 2 * (run.count - 1);
      // One run outside the ROM or across a bank border rejects the whole list, since the sum
      // would then not be one over the ROM alone.
      if (!in_rom(run.first) || !in_rom(last) || bank_of(last) != bank_of(run.first)) return {};
    }
    return words;
  }

  // Run as a call from nowhere in particular; where it reads its ranges
  // through a register that a caller or its previous call left (a pointer
  // into a list of ranges), from each ROM address the code loads into that
  // register, call after call until the list ends.
  std::vector<WordRun> summed_words(std::uint32_t start, std::uint8_t accumulator) {
    const RoutineRun first =
        run_routine(machine_, *input_.memory, start, accumulator, {}, loops_, STEP_LIMIT);
    // A routine that reads words without any help is judged on those alone; pointer values are
    // tried only when it read none.
    if (!first.words.empty()) return checked(first.words);
    for (const std::uint8_t reg : first.unknown_pointers) {
      for (const std::uint16_t value : loaded_into(reg)) {
        std::vector<WordRun> words = calls_from(start, accumulator, reg, value);
        // The first value whose calls pass the check is taken, in ascending order, without
        // comparing it with later ones. The check works on a copy, so `words` is still whole here.
        if (!checked(words).empty()) return words;
      }
    }
    return {};
  }

  std::vector<WordRun> calls_from(std::uint32_t start, std::uint8_t accumulator, std::uint8_t reg,
                                  std::uint16_t value) {
    std::vector<WordRun> words;
    for (int call = 0; call < CALL_LIMIT; ++call) {
      // One register is preset for the call, and its value afterwards decides where the next call
      // goes on. If a call starts with 0x9000 and leaves 0x9004, the next one starts with 0x9004.
      const RoutineRun run = run_routine(machine_, *input_.memory, start, accumulator,
                                         {{reg, value}}, loops_, STEP_LIMIT);
      if (run.words.empty()) break;
      words.insert(words.end(), run.words.begin(), run.words.end());
      const Bits after = run.after.front();
      // An unknown value cannot be carried on, and an unchanged one would only add the same words
      // again up to the call limit. The words of this call are already counted in both cases.
      if (!after.full(2) || after.value == value) break;
      value = after.value;
    }
    return words;
  }

  // The ROM addresses the traced code loads into the register as an
  // immediate word (LDW reg,#value), ascending.
  std::vector<std::uint16_t> loaded_into(std::uint8_t reg) {
    // The code is scanned once for all registers. A flag marks this because the map may rightly
    // stay empty.
    if (!immediates_ready_) {
      immediates_ready_ = true;
      const DecodedCode& code = input_.trace->code;
      for (std::size_t k = 0; k < code.size(); ++k) {
        const OpcodeEntry& row = code.row(k);
        // The opcode row is tested first, so that only word loads of an immediate are decoded in
        // full.
        if (row.operation != OP_LOAD || row.width != 2 || row.mode != MODE_IMMEDIATE) continue;
        const DecodedInstruction in = code[k];
        if (in.operand_count != 2 || in.operands[1].kind != OPERAND_IMMEDIATE) continue;
        const auto value = static_cast<std::uint16_t>(in.operands[1].value);
        // Smaller values point below the bank window, where in_rom() accepts nothing, so they are
        // no candidates for a list in the ROM.
        if (value >= BANK_WINDOW_START) immediates_.insert({in.operands[0].reg, value});
      }
    }
    std::vector<std::uint16_t> values;
    const auto [first, last] = immediates_.equal_range(reg);
    for (auto at = first; at != last; ++at) values.push_back(at->second);
    // The map gives the values in the order of the code; sorting brings equal ones together for
    // unique(), so no value is tried twice.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  }

  // The words as ranges in the order the code reads them, and their sum as
  // the code takes it (a word read twice counts twice).
  Checksum sum_of(const std::vector<WordRun>& words) const {
    Checksum checksum;
    std::uint32_t sum = 0;
    for (const WordRun& run : words) {
      // Overflow of the 32-bit sum does no harm, because only its low 16 bits are kept below.
      for (std::uint32_t k = 0; k < run.count; ++k) sum += word_at(run.first + 2 * k);
      const int bank = static_cast<int>(bank_of(run.first));
      const std::uint32_t first = run.first & 0xFFFF;
      // Spans end at their last byte: 0x100 words from 0x2000 give 0x2000 to 0x21FF. The end is
      // capped at the top of the bank.
      const std::uint32_t last = std::min<std::uint32_t>(first + 2 * run.count - 1, 0xFFFF);
      const auto joins =
          std::find_if(checksum.spans.begin(), checksum.spans.end(), [&](const SummedSpan& span) {
            // Ranges that merely touch are joined as well: after a span ending at 0x21FF, a run
            // starting at 0x2200 extends it.
            return span.bank == bank && first <= span.last + 1 && last + 1 >= span.first;
          });
      if (joins == checksum.spans.end()) {
        checksum.spans.push_back({bank, first, last});
      } else {
        joins->first = std::min(joins->first, first);
        joins->last = std::max(joins->last, last);
      }
    }
    checksum.sum = static_cast<std::uint16_t>(sum);
    return checksum;
  }

  std::optional<std::uint32_t> file_offset_of(std::uint32_t address) const {
    for (const BankPlacement& bank : input_.layout->banks) {
      const std::uint32_t offset = address & 0xFFFF;
      // Both bytes of the word must lie in the bank's part of the file: with a size of 0x100,
      // offset 0xFE past the window start passes and 0xFF does not.
      if (bank_of(address) != static_cast<std::uint32_t>(bank.bank) || offset < BANK_WINDOW_START ||
          offset + 1 - BANK_WINDOW_START >= bank.size)
        continue;
      return bank.file_offset + offset - BANK_WINDOW_START;
    }
    return std::nullopt;
  }

  std::optional<BalancingWord> balancing_word(const Checksum& checksum) const {
    const int bank = static_cast<int>(bank_of(BALANCING_WORD));
    const std::uint32_t offset = BALANCING_WORD & 0xFFFF;
    const bool summed =
        std::any_of(checksum.spans.begin(), checksum.spans.end(), [&](const SummedSpan& span) {
          // Both bytes must be inside one summed span, as changing a word outside the sum could
          // not balance it.
          return span.bank == bank && offset >= span.first && offset + 1 <= span.last;
        });
    const auto file_offset = file_offset_of(BALANCING_WORD);
    if (!summed || !file_offset) return std::nullopt;
    BalancingWord word;
    word.address = BALANCING_WORD;
    word.file_offset = *file_offset;
    word.value = word_at(BALANCING_WORD);
    // The sum already contains the present word, so taking the sum off the word brings the total
    // to 0 modulo 0x10000, provided the word is counted once. With a word of 0x1234 and a sum of
    // 0x0010, the balancing value is 0x1224.
    word.balanced = static_cast<std::uint16_t>(word.value - checksum.sum);
    return word;
  }

  const ChecksumInput& input_;
  Machine machine_;
  // Indexed by full address, with the bank in the upper bits, so it must point at address 0 of the
  // image.
  const std::uint8_t* memory_;
  std::vector<SumLoop> loops_;
  bool immediates_ready_ = false;
  // Register to loaded word address, filled by the first call of loaded_into().
  std::multimap<std::uint8_t, std::uint16_t> immediates_;
};

// A single span outside bank 8 is enough for bank numbers to be shown on all of them; sums over
// bank 8 alone are written without.
bool banked(const Checksum& checksum) {
  return std::any_of(checksum.spans.begin(), checksum.spans.end(),
                     [](const SummedSpan& span) { return span.bank != 8; });
}

}  // namespace

RomChecksum find_rom_checksum(const ChecksumInput& input) {
  // A search needs all four parts. If one is missing, the layout's checksum is still returned when
  // there is a layout, with no routine and no balancing word.
  if (input.memory == nullptr || input.layout == nullptr || input.trace == nullptr ||
      input.loaded == nullptr) {
    RomChecksum none;
    if (input.layout != nullptr) none.sum = input.layout->checksum;
    return none;
  }
  return ChecksumFinder(input).run();
}

std::string summed_text(const Checksum& checksum) {
  std::string text;
  const bool with_banks = banked(checksum);
  for (const SummedSpan& span : checksum.spans) {
    if (!text.empty()) text += ", ";
    text += with_banks ? cformat("bank %d 0x%04X-0x%04X", span.bank, span.first, span.last)
                       : cformat("0x%04X-0x%04X", span.first, span.last);
  }
  return text;
}

std::string rom_checksum_text(const RomChecksum& checksum) {
  const Checksum& sum = checksum.sum;
  // Without spans there is nothing to report on, and the sentences below would name an empty list
  // of ranges.
  if (sum.spans.empty()) return "none: the image holds no bank the checksum covers";
  const std::string over = summed_text(sum);
  std::string text;
  if (checksum.found) {
    // A full line reads like "off by 0x0010: the routine at 0x82100 sums 0x2000-0x21FF to 0x0010,
    // not 0".
    text = sum.good() ? "good: " : cformat("off by 0x%04X: ", sum.sum);
    text += cformat("the routine at 0x%05X sums %s to ", checksum.routine, over.c_str());
    text += sum.good() ? "0" : cformat("0x%04X, not 0", sum.sum);
  } else {
    text = sum.good() ? "good: " : cformat("off by 0x%04X: ", sum.sum);
    text += "the words of " + over + " sum to ";
    text += sum.good() ? "0" : cformat("0x%04X, not 0", sum.sum);
    text += " (no routine in the code sums the ROM: these ranges are assumed)";
  }
  // Assumed ranges may not be the code's: a word set to balance them could
  // unbalance the sum the code takes.
  if (!sum.good() && checksum.found && checksum.balance) {
    const BalancingWord& word = *checksum.balance;
    // The bank is named here under the same condition as in summed_text(), so the word and the
    // ranges read alike within one report.
    const std::string where = banked(sum) ? cformat("the word of bank %u at 0x%04X",
                                                    bank_of(word.address), word.address & 0xFFFF)
                                          : cformat("the word at 0x%04X", word.address & 0xFFFF);
    text += cformat("; setting %s (file offset 0x%05X) to 0x%04X balances it", where.c_str(),
                    word.file_offset, word.balanced);
  }
  return text;
}

}  // namespace ostrak::scan
