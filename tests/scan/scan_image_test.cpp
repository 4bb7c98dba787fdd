// Whole scans of a synthetic four-bank image, compared with the expected
// directive file in tests/data/scan/. Set OSTRAK_UPDATE_EXPECTED=1 to write
// the expected file from the current program, then read every changed line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scan/program_runs.h"
#include "scan/run_scan.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using testing::Assembler;
using testing::BankBytes;
using testing::join_blocks;
using testing::read_file;
using testing::run_binary;
using testing::write_file;

// Bank 8: the reset jump, vectors (one handler of its own, one stub into
// each far bank, the rest on one RETEI), a main routine that sets the stack,
// calls a routine that reads two argument bytes after the call, makes
// ROMBNK far calls into banks 0, 1 and 9, and runs a task from a table of
// three routine addresses by pushing it and returning; then text and fill.
// Banks 0, 1 and 9: routines the far calls reach, between fill.
std::map<int, BankBytes> scanned_banks() {
  std::map<int, BankBytes> banks{
      {0, BankBytes()}, {1, BankBytes()}, {8, BankBytes()}, {9, BankBytes()}};
  const std::map<int, std::uint32_t> routines = {{0, 0x3000}, {1, 0x4000}, {9, 0x5000}};
  BankBytes& main = banks[8];
  Assembler(main, 0x2000).nop().di().ljmp(0x2100);
  for (std::uint32_t k = 0; k < 40; ++k) main.put_word(0x2010 + 2 * k, 0x2060);
  main.put_word(0x2010, 0x2200);
  Assembler(main, 0x2060).retei();
  Assembler stubs(main, 0x2070);
  for (const auto& [bank, routine] : routines) {
    main.put_word(0x2010 + 2 * static_cast<std::uint32_t>(bank == 9 ? 3 : bank + 1), stubs.here());
    stubs.rombnk(bank).ljmp(routine);
  }
  Assembler code(main, 0x2100);
  code.ldw(0x20, 0x0F00).lcall(0x2300).bytes({0x05, 0x34});
  for (const auto& [bank, routine] : routines) {
    for (std::uint32_t k = 1; k < 4; ++k) code.rombnk(bank).lcall(routine + 5 * k);
  }
  code.bytes({0xAC, 0x40, 0x26})        // LDZBW R26,R40
      .bytes({0x64, 0x26, 0x26})        // AD2W R26,R26
      .bytes({0x65, 0x00, 0x24, 0x26})  // AD2W R26,#2400
      .bytes({0xCA, 0x26})              // PUSHW [R26]
      .ret();
  Assembler(main, 0x2200).bytes({0xB1, 0x01, 0x40}).retei();  // LDB R40,#1
  Assembler(main, 0x2300).popw(0x30).ldb_next(0x32, 0x30).ldb_next(0x33, 0x30).pushw(0x30).ret();
  Assembler table(main, 0x2400);
  for (std::uint32_t k = 0; k < 3; ++k) {
    table.word(0x2500 + 0x10 * k);
    Assembler(main, 0x2500 + 0x10 * k).bytes({0xB1, static_cast<std::uint8_t>(k), 0x40}).ret();
  }
  const std::string text = "Copyright 1996, a test image";
  main.put(0x2600, std::vector<std::uint8_t>(text.begin(), text.end()));
  main.put(0x2620, {0x12, 0x00, 0x34, 0x80, 0xFF, 0x00});
  for (const auto& [bank, routine] : routines) {
    BankBytes& far = banks[bank];
    Assembler start(far, 0x2000);
    if (bank != 1) start.nop().di();
    start.sjmp(start.here());
    for (std::uint32_t k = 0; k < 40; ++k) far.put_word(0x2010 + 2 * k, 0x2060);
    Assembler(far, 0x2060).retei();
    Assembler body(far, routine - 1);
    body.ret();
    for (std::uint32_t k = 0; k < 4; ++k) body.ldw(0x30, k).ret();
  }
  return banks;
}

std::vector<std::uint8_t> scanned_image(const std::array<int, 4>& order, bool stripped) {
  const std::map<int, BankBytes> banks = scanned_banks();
  std::vector<const BankBytes*> blocks;
  for (const int bank : order) blocks.push_back(&banks.at(bank));
  return join_blocks(blocks, stripped);
}

// The file without its head (the ';' lines) and bank lines: what the scan
// made of the banks' bytes, the same whatever the file offsets.
std::string body(const std::string& directives) {
  std::istringstream lines(directives);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("; ", 0) == 0 && line.rfind("; bank ", 0) != 0) continue;
    if (line.rfind("bank", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

class ScanImage : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ostrak-scan-image-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Scans the image and lists it with what the scan wrote, as a user would;
  // the listing must come without a complaint.
  std::string scan(const std::vector<std::uint8_t>& image, const std::string& name) {
    const fs::path path = folder / (name + ".bin");
    write_file(path, image);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_scan({"ostrak-scan", path.string()}, out, err), 0) << err.str();
    const testing::Outcome listed = run_binary(OSTRAK_BINARY, {name}, folder);
    EXPECT_EQ(listed.status, 0) << name;
    EXPECT_EQ(listed.err, "") << name;
    return read_file(folder / (name + ".dir"));
  }

  fs::path folder;
};

TEST_F(ScanImage, FourBanksGiveTheExpectedDirectiveFile) {
  const std::string written = scan(scanned_image({0, 1, 8, 9}, false), "four");
  const fs::path expected = fs::path(OSTRAK_TEST_DATA) / "scan" / "four_banks.dir";
  if (std::getenv("OSTRAK_UPDATE_EXPECTED") != nullptr) {
    std::ofstream(expected, std::ios::binary) << written;
  }
  EXPECT_EQ(written, read_file(expected));
}

TEST_F(ScanImage, ReorderedAndStrippedImagesGiveTheSameBanksAndRanges) {
  const std::string canonical = body(scan(scanned_image({0, 1, 8, 9}, false), "canonical"));
  struct Case {
    const char* name;
    std::array<int, 4> order;
    bool stripped;
    const char* banks;
  };
  const Case cases[] = {
      {"stripped",
       {0, 1, 8, 9},
       true,
       "bank0       00000\nbank1       0E000\nbank8       1C000\nbank9       2A000\n"},
      {"reordered",
       {9, 8, 1, 0},
       false,
       "bank0       32000\nbank1       22000\nbank8       12000\nbank9       02000\n"},
      {"reordered_stripped",
       {1, 9, 0, 8},
       true,
       "bank0       1C000\nbank1       00000\nbank8       2A000\nbank9       0E000\n"},
  };
  for (const Case& c : cases) {
    const std::string written = scan(scanned_image(c.order, c.stripped), c.name);
    EXPECT_NE(written.find(c.banks), std::string::npos) << c.name << "\n" << written;
    EXPECT_NE(written.find(c.stripped ? "blocks of 56 KiB" : "blocks of 64 KiB"),
              std::string::npos);
    EXPECT_EQ(body(written), canonical) << c.name;
  }
}

}  // namespace
}  // namespace ostrak::scan
