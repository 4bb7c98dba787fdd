/*
 * Checks how ostrak-scan's command line and its bank maps are read. The map tests call
 * parse_bank_map directly and compare the pairs, or the exact reason left in the error string;
 * parsed maps then go to bank_map_misfit with several image sizes. The option tests go through the
 * helper parse, which captures both output streams, so that result, standard output and standard
 * error are checked together. That result is a variant: the options when the scan may go on,
 * otherwise an exit status, 1 for a wrong command line and 0 for help and version.
 */
#include "scan/scan_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ostrak::scan {
namespace {

TEST(BankMap, ReadsBankAndHexOffsetPairs) {
  std::string error;
  // Bank numbers are decimal and offsets are hex, with or without 0x: 15 is bank fifteen, and
  // 02000 is 0x2000 despite its leading zero.
  const auto banks = parse_bank_map("0:02000,1:12000,8:0x22000,15:fffff", error);
  ASSERT_TRUE(banks) << error;
  ASSERT_EQ(banks->size(), 4u);
  EXPECT_EQ((*banks)[0].bank, 0);
  EXPECT_EQ((*banks)[0].file_offset, 0x2000u);
  EXPECT_EQ((*banks)[1].bank, 1);
  EXPECT_EQ((*banks)[1].file_offset, 0x12000u);
  EXPECT_EQ((*banks)[2].bank, 8);
  EXPECT_EQ((*banks)[2].file_offset, 0x22000u);
  EXPECT_EQ((*banks)[3].bank, 15);
  EXPECT_EQ((*banks)[3].file_offset, 0xFFFFFu);
}

TEST(BankMap, RefusesWhatIsNoMapWithTheReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The overlap cases rest on a bank being E000 bytes long: bank 0 at 02000 ends at 0FFFF, so bank
  // 1 at 0F000 is inside it. Sharing a single byte is enough, as 2DFFF is the last of bank 8 at
  // 20000. The message names the lower bank as the outer one, whichever was written first.
  const Case cases[] = {
      {"", "'' names no bank; write bank:offset pairs such as 8:22000,9:32000"},
      {"8", "'8' is not bank:offset"},
      {"8:", "'' is no hex file offset up to FFFFF"},
      {":2000", "'' is no bank number from 0 to 15"},
      {"16:0", "'16' is no bank number from 0 to 15"},
      {"a:0", "'a' is no bank number from 0 to 15"},
      {"8:100000", "'100000' is no hex file offset up to FFFFF"},
      {"8:2g00", "'2g00' is no hex file offset up to FFFFF"},
      {"8:-1", "'-1' is no hex file offset up to FFFFF"},
      {"8:0,8:2000", "bank 8 is given twice"},
      {"8:0,", "'8:0,' names no bank; write bank:offset pairs such as 8:22000,9:32000"},
      {"8:0,,9:0", "'' is not bank:offset"},
      {"8:2000,9:2000", "banks 8 and 9 are both at offset 02000"},
      {"0:2000,1:F000,8:22000",
       "bank 1 at 0F000 lies inside bank 0, which runs from 02000 to 0FFFF"},
      {"9:2DFFF,8:20000", "bank 9 at 2DFFF lies inside bank 8, which runs from 20000 to 2DFFF"},
  };
  for (const Case& c : cases) {
    // A new string for each case, so that a message left by the one before cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(parse_bank_map(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

struct Parsed {
  std::variant<ScanOptions, int> result;
  std::string out;
  std::string err;
};

Parsed parse(std::vector<std::string> args) {
  // The list is a copy, so the program name put in front does not reach the caller's case table.
  args.insert(args.begin(), "ostrak-scan");
  std::ostringstream out;
  std::ostringstream err;
  Parsed parsed{parse_scan_options(args, out, err), "", ""};
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(ScanOptions, ReadsEveryOption) {
  // Bank 8 at 0 ends at DFFF, so e000 is the lowest offset at which bank 9 does not overlap it.
  const Parsed parsed = parse({"--force", "-o", "-", "--banks", "8:0,9:e000", "--cpu", "8065",
                               "--xdf", "a.xdf", "--xdf", "b.xdf", "roms/ecu.bin"});
  ASSERT_TRUE(std::holds_alternative<ScanOptions>(parsed.result)) << parsed.err;
  const ScanOptions& options = std::get<ScanOptions>(parsed.result);
  EXPECT_TRUE(options.force);
  EXPECT_EQ(options.output, "-");
  ASSERT_EQ(options.banks.size(), 2u);
  EXPECT_EQ(options.banks[1].file_offset, 0xE000u);
  EXPECT_EQ(options.cpu, Cpu::I8065);
  EXPECT_EQ(options.definition_files, (std::vector<std::string>{"a.xdf", "b.xdf"}));
  EXPECT_EQ(options.input_path, "roms/ecu.bin");
  EXPECT_EQ(parsed.err, "");

  const Parsed plain = parse({"ecu"});
  const ScanOptions& defaults = std::get<ScanOptions>(plain.result);
  EXPECT_FALSE(defaults.force);
  EXPECT_EQ(defaults.output, "");
  EXPECT_TRUE(defaults.banks.empty());
  // An unset cpu stays apart from both named CPUs, so later code can tell that no choice was made.
  EXPECT_FALSE(defaults.cpu);
}

TEST(ScanOptions, WrongCommandLinesEndWithStatusOneAndAMessage) {
  // An empty value is as wrong as a missing one, for --banks, for -o and for the image's own name.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"a.bin", "b.bin"},
      {"--cpu", "8096", "a.bin"},
      {"--banks", "8", "a.bin"},
      {"--banks", "", "a.bin"},
      {"--bogus", "a.bin"},
      {"-o"},
      {"-o", "", "a.bin"},
      {""},
  };
  for (const std::vector<std::string>& args : wrong) {
    const Parsed parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << ::testing::PrintToString(args);
    EXPECT_EQ(std::get<int>(parsed.result), 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(parsed.err.rfind("ostrak-scan: ", 0), 0u) << parsed.err;
    EXPECT_EQ(parsed.out, "");
  }
}

// The 8061 has bank 8 alone: a map of other banks would be traced as an 8061.
TEST(ScanOptions, An8061TakesBankEightAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty when the options are taken
  };
  // The second case gives --banks before --cpu: the check must not depend on the order of the
  // options. Without --cpu, as in the last case, banks beside bank 8 are taken.
  const std::vector<Case> cases = {
      {{"--cpu", "8061", "--banks", "0:02000,1:12000,8:22000,9:32000"},
       "ostrak-scan: --cpu 8061: the 8061 has one bank, bank 8; --banks gives banks 0, 1, 8, 9\n"},
      {{"--banks", "0:0", "--cpu", "8061"},
       "ostrak-scan: --cpu 8061: the 8061 has one bank, bank 8; --banks gives bank 0\n"},
      {{"--cpu", "8061", "--banks", "8:0"}, ""},
      {{"--cpu", "8065", "--banks", "0:02000,8:22000"}, ""},
      {{"--banks", "0:02000,8:22000"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Added to every case, so that a missing image name is never the reason for a refusal.
    args.push_back("ecu.bin");
    const Parsed parsed = parse(args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(parsed.err, c.err);
    EXPECT_EQ(std::holds_alternative<int>(parsed.result), !c.err.empty());
  }
}

TEST(BankMap, ABankPastTheImagesEndDoesNotFit) {
  std::string error;
  const auto banks = parse_bank_map("0:02000,8:FFFFF", error);
  ASSERT_TRUE(banks) << error;
  EXPECT_EQ(bank_map_misfit(*banks, 0x100000), std::nullopt);
  EXPECT_EQ(bank_map_misfit(*banks, 0x40000),
            "bank 8 at FFFFF lies past the image's end: the image has 262144 bytes, offsets up "
            "to 3FFFF");
  // A bank the image holds only in part is read as far as it goes.
  const auto short_bank = parse_bank_map("8:3FFFF", error);
  EXPECT_EQ(bank_map_misfit(*short_bank, 0x40000), std::nullopt);
  // The offset must be below the image's size: 3FFFF is the last byte of 40000 bytes, but already
  // one past the end of 3FFFF bytes.
  EXPECT_NE(bank_map_misfit(*short_bank, 0x3FFFF), std::nullopt);
}

TEST(ScanOptions, HelpAndVersionEndWithStatusZeroOnStandardOutput) {
  const Parsed help = parse({"--help"});
  EXPECT_EQ(std::get<int>(help.result), 0);
  EXPECT_NE(help.out.find("--banks"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const Parsed version = parse({"--version"});
  EXPECT_EQ(std::get<int>(version.result), 0);
  EXPECT_EQ(version.out, "ostrak-scan 1.02\n");
}

}  // namespace
}  // namespace ostrak::scan
