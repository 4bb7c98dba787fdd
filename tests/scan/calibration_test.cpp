#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scan/program_runs.h"
#include "scan/run_scan.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using testing::Assembler;
using testing::BankBytes;

// An 8061 image whose start-up loads a base register from the pointer list
// after the vectors, and whose code looks up a function through each entry of
// a lookup routine, one through an argument word the callee adds to the base
// register, a table, and reads two constants through the base register.
class CalibrationImage {
 public:
  static constexpr std::uint8_t STACK = 0x10;
  static constexpr std::uint8_t BASE = 0xF0;
  static constexpr std::uint8_t FLAGS = 0x2C;
  static constexpr std::uint32_t CALIBRATION = 0x6000;
  static constexpr std::uint32_t UNSIGNED_ENTRY = 0x2104;
  static constexpr std::uint32_t SIGNED_ENTRY = 0x2101;
  static constexpr std::uint32_t ARGUMENT_ENTRY = 0x2130;
  static constexpr std::uint32_t TABLE_LOOKUP = 0x2140;
  static constexpr std::uint32_t HANDLER = 0x2200;

  CalibrationImage() {
    Assembler(bank, 0x2000).nop().di().sjmp(0x2040);
    for (std::uint32_t k = 0; k < 8; ++k) bank.put_word(0x2010 + 2 * k, HANDLER);
    bank.put_word(0x2020, CALIBRATION);  // the pointer list

    // The start-up sets the stack and the base register and waits for interrupts.
    Assembler start(bank, 0x2040);
    start.ldw(STACK, 0x0F00).ldw(0x30, 0x2020).bytes({0xA2, 0x31, BASE});  // LDW RF0,[R30]+
    start.sjmp(start.here());

    Assembler(bank, HANDLER)
        .ldw(0x32, CALIBRATION)  // a function by its address in a register
        .lcall(UNSIGNED_ENTRY)
        .ldw(0x32, CALIBRATION + 0x0C)
        .lcall(SIGNED_ENTRY)
        .lcall(ARGUMENT_ENTRY)
        .word(0x0018)  // the function at RF0 + 0x18
        .ldw(0x38, CALIBRATION + 0x40)
        .bytes({0xB1, 0x04, 0x34})  // LDB R34,#4: the table's columns
        .lcall(TABLE_LOOKUP)
        .bytes({0xB3, BASE, 0x20, 0x40})  // LDB R40,20[RF0]
        .bytes({0xB3, BASE, 0x50, 0x42})  // LDB R42,50[RF0]
        .retei();

    // The function lookup: the signed entry sets a flag and runs on into the
    // unsigned one; the body walks (x, y) word pairs until the input passes
    // x, then interpolates.
    Assembler lookup(bank, SIGNED_ENTRY);
    lookup.bytes({0x91, 0x20, FLAGS});  // ORRB R2C,#20
    const std::uint32_t body = testing::function_lookup_body(lookup, FLAGS);
    lookup
        .bytes({0x71, 0xDF, FLAGS})  // AN2B R2C,#DF
        .ret();

    // An entry that takes the function as an argument word after the call
    // and adds the base register to it.
    Assembler(bank, ARGUMENT_ENTRY)
        .popw(0x36)
        .bytes({0xA2, 0x37, 0x32})  // LDW R32,[R36]+
        .pushw(0x36)
        .bytes({0x64, BASE, 0x32})  // AD2W R32,RF0
        .ljmp(body);

    // The table lookup: row times columns plus column, from the table's address.
    Assembler(bank, TABLE_LOOKUP)
        .bytes({0x5C, 0x33, 0x34, 0x36})  // ML3B R36,R34,R33
        .bytes({0x64, 0x36, 0x38})        // AD2W R38,R36
        .bytes({0xB2, 0x38, 0x30})        // LDB R30,[R38]
        .ret();

    put_pairs(CALIBRATION, {0xFFFF, 0x10, 0x8000, 0x20, 0x0000, 0x30});
    put_pairs(CALIBRATION + 0x0C, {0x7FFF, 1, 0x0000, 2, 0x8000, 3});
    put_pairs(CALIBRATION + 0x18, {0xFFFF, 5, 0x0000, 6});
    bank.put(CALIBRATION + 0x20, {0x11});
    for (std::uint32_t k = 0; k < 16; ++k)
      bank.put(CALIBRATION + 0x40 + k, {static_cast<std::uint8_t>(k)});
    bank.put(CALIBRATION + 0x50, {0x22});
  }

  std::vector<std::uint8_t> image() const {
    std::vector<std::uint8_t> bytes = bank.bytes();
    bytes.resize(0x8000);
    return bytes;
  }

  BankBytes bank;

 private:
  void put_pairs(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t word : words) {
      bank.put_word(at, word);
      at += 2;
    }
  }
};

// The lines the scan writes for the calibration, in file order.
std::vector<std::string> calibration_lines(const std::string& directives) {
  std::vector<std::string> lines;
  std::istringstream in(directives);
  for (std::string line; std::getline(in, line);) {
    const bool item = line.rfind("function", 0) == 0 || line.rfind("table", 0) == 0 ||
                      (line.rfind("byte", 0) == 0 && line.substr(12, 2) == "86");
    const bool named =
        line.find("Func_") != std::string::npos || line.find("Table_") != std::string::npos ||
        line.find("Cal_") != std::string::npos || line.find("read by") != std::string::npos;
    if (item || named) lines.push_back(line);
  }
  return lines;
}

class ScanCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ostrak-scan-calibration-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The scan of an image whose start-up sets RF0 to the calibration's start
  // on a way the model has to find: the base register, and the function an
  // argument word names through it.
  void expect_base_from_start_up(const CalibrationImage& image) {
    testing::write_file(folder / "ecu.bin", image.image());
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
    EXPECT_NE(err.str().find("  calib    base registers RF0=6000\n"), std::string::npos)
        << err.str();
    const std::vector<std::string> lines =
        calibration_lines(testing::read_file(folder / "ecu.dir"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "function    86018 02,02,02,00,00,0,0"),
              lines.end());
  }

  fs::path folder;
};

TEST_F(ScanCalibration, FindsFunctionsTablesAndConstantsFromTheCodeThatReadsThem) {
  testing::write_file(folder / "ecu.bin", CalibrationImage().image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  const std::string directives = testing::read_file(folder / "ecu.dir");
  const std::vector<std::string> expected = {
      "comment     82204 ;Func_86000 (86000)", "comment     8220B ;Func_8600C (8600C)",
      "comment     8220E ;Func_86018 (86018)", "comment     8221A ;Table_86040 (86040)",
      "comment     8221D ;Cal_86020 (86020)",  "comment     82221 ;Cal_86050 (86050)",
      "commentl    86000 read by I_HSO_2",     "label       86000 Func_86000",
      "function    86000 03,02,02,00,00,0,0",  "commentl    8600C read by I_HSO_2",
      "label       8600C Func_8600C",          "function    8600C 03,02,02,00,00,1,0",
      "commentl    86018 read by I_HSO_2",     "label       86018 Func_86018",
      "function    86018 02,02,02,00,00,0,0",  "commentl    86020 read by I_HSO_2",
      "label       86020 Cal_86020",           "byte        86020",
      "commentl    86040 read by I_HSO_2",     "label       86040 Table_86040",
      "table       86040 04,04,01,00,0",       "commentl    86050 read by I_HSO_2",
      "label       86050 Cal_86050",           "byte        86050",
  };
  EXPECT_EQ(calibration_lines(directives), expected) << directives;
  EXPECT_NE(err.str().find("  calib    2 lookup routines (4 entries), 3 functions, 1 table, 2 "
                           "constants, 0 lookup calls unresolved\n"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("  calib    base registers RF0=6000\n"), std::string::npos) << err.str();

  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  const std::string listing = testing::read_file(folder / "ecu.lst");
  EXPECT_NE(listing.find("Func_86018"), std::string::npos) << listing;
  EXPECT_NE(listing.find(";Cal_86050 (86050)"), std::string::npos) << listing;
}

// A table the code reads whose bytes are all erased holds no values (a
// feature left out of this image): its comment and its description in the
// written definition say so, so that nobody takes 255 for a setting.
TEST_F(ScanCalibration, SaysWhichTablesHoldNoValues) {
  CalibrationImage image;
  for (std::uint32_t k = 0; k < 16; ++k)
    image.bank.put(CalibrationImage::CALIBRATION + 0x40 + k, {0xFF});
  testing::write_file(folder / "ecu.bin", image.image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", "--write-xdf", (folder / "ecu.xdf").string(),
                      (folder / "ecu.bin").string()},
                     out, err),
            0)
      << err.str();
  const std::string directives = testing::read_file(folder / "ecu.dir");
  const std::vector<std::string> lines = calibration_lines(directives);
  const std::string note = "all bytes erased (FF): the image holds no values";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "commentl    86040 read by I_HSO_2; " + note),
            lines.end())
      << directives;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "commentl    86000 read by I_HSO_2"),
            lines.end());
  const std::string written = testing::read_file(folder / "ecu.xdf");
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& line) { return line.find(note) != std::string::npos; }),
      1);
  EXPECT_NE(written.find("read by I_HSO_2; " + note), std::string::npos) << written;

  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

// A base register the code only adds offsets to (the sum goes to a lookup
// routine) is a base all the same; a register loaded once by the start-up
// and then counted down is not, though it holds an address of data.
TEST_F(ScanCalibration, BaseRegistersUsedOnlyToMakeAddresses) {
  constexpr std::uint8_t SECOND = 0xF4;
  constexpr std::uint8_t COUNTER = 0xF6;
  constexpr std::uint32_t HANDLER2 = 0x2280;
  CalibrationImage image;
  Assembler start(image.bank, 0x2040);
  start.ldw(CalibrationImage::STACK, 0x0F00)
      .ldw(0x30, 0x2020)
      .bytes({0xA2, 0x31, CalibrationImage::BASE})  // LDW RF0,[R30]+
      .bytes({0xA2, 0x31, SECOND})                  // LDW RF4,[R30]+
      .bytes({0xA2, 0x31, COUNTER});                // LDW RF6,[R30]+
  start.sjmp(start.here());
  image.bank.put_word(0x2022, 0x6100);
  image.bank.put_word(0x2024, 0x6100);
  image.bank.put_word(0x2012, HANDLER2);
  Assembler(image.bank, HANDLER2)
      .bytes({0x45, 0x10, 0x00, SECOND, 0x32})  // AD3W R32,RF4,#0010
      .lcall(CalibrationImage::UNSIGNED_ENTRY)
      .bytes({0x45, 0x30, 0x00, COUNTER, 0x32})  // AD3W R32,RF6,#0030
      .lcall(CalibrationImage::UNSIGNED_ENTRY)
      .bytes({0x05, COUNTER})  // DECW RF6
      .retei();
  for (const std::uint32_t at : {0x6110u, 0x6130u}) {
    image.bank.put_word(at, 0xFFFF);
    image.bank.put_word(at + 2, 7);
    image.bank.put_word(at + 4, 0x0000);
    image.bank.put_word(at + 6, 8);
  }
  testing::write_file(folder / "ecu.bin", image.image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  EXPECT_NE(err.str().find("  calib    base registers RF0=6000 RF4=6100\n"), std::string::npos)
      << err.str();
  const std::vector<std::string> lines = calibration_lines(testing::read_file(folder / "ecu.dir"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "function    86110 02,02,02,00,00,0,0"),
            lines.end());
}

// A start-up that sets its base registers only on one side of a test the
// model cannot settle (a signature in RAM): where the first run finds no
// base register, the test is tried the other way.
TEST_F(ScanCalibration, BaseRegistersBehindATestOfRam) {
  CalibrationImage image;
  Assembler start(image.bank, 0x2040);
  start.ldw(CalibrationImage::STACK, 0x0F00)
      .bytes({0xB3, 0x01, 0x00, 0x0D, 0x30})  // LDB R30,$0D00
      .bytes({0x99, 0x2A, 0x30});             // CMPB R30,#2A
  const std::uint32_t test = start.here();
  start.bytes({0xD7, 0x00});                                            // JNE: filled in below
  start.ldw(0x30, 0x2020).bytes({0xA2, 0x31, CalibrationImage::BASE});  // LDW RF0,[R30]+
  start.sjmp(start.here());
  const std::uint32_t module = start.here();
  start.lcall(0x7F00);  // a module the image does not hold
  start.sjmp(start.here());
  image.bank.put(test + 1, {static_cast<std::uint8_t>(module - (test + 2))});
  expect_base_from_start_up(image);
}

// A start-up that copies its base registers from the block of a list that a
// RAM byte picks, the index clamped to the count of blocks in ROM: with one
// block, only the index 0 passes the test, and its block is run. Out of
// range the start-up stops, so trying the test the other way finds nothing.
TEST_F(ScanCalibration, BaseRegistersOfTheOneBlockARomCountAllows) {
  constexpr std::uint32_t COUNT = 0x2028;
  constexpr std::uint32_t BLOCKS = 0x2030;
  CalibrationImage image;
  image.bank.put(COUNT, {0x01});
  image.bank.put_word(BLOCKS, CalibrationImage::CALIBRATION);
  Assembler start(image.bank, 0x2040);
  start.ldw(CalibrationImage::STACK, 0x0F00)
      .bytes({0xAF, 0x01, 0x30, 0x09, 0x16})  // LDZBW R16,$0930: the block asked for
      .bytes({0xB3, 0x01, 0x28, 0x20, 0x1A})  // LDB R1A,$2028: the blocks there are
      .bytes({0x98, 0x1A, 0x16});             // CMPB R16,R1A
  const std::uint32_t test = start.here();
  start.bytes({0xD3, 0x00});  // JNC: filled in below
  start.sjmp(start.here());   // out of range: wait for the watchdog
  const std::uint32_t in_range = start.here();
  start
      .bytes({0x5D, 0x02, 0x16, 0x14})                  // ML3B R14,R16,#02
      .bytes({0x65, BLOCKS & 0xFF, BLOCKS >> 8, 0x14})  // AD2W R14,#BLOCKS
      .bytes({0xA2, 0x15, CalibrationImage::BASE});     // LDW RF0,[R14]+
  start.sjmp(start.here());
  image.bank.put(test + 1, {static_cast<std::uint8_t>(in_range - (test + 2))});
  expect_base_from_start_up(image);
}

// A lookup given the start of an array of functions plus an index times the
// functions' stride (the index from a register) reads each of them: the scan
// lists the array's functions, up to bytes that form none.
TEST_F(ScanCalibration, ListsTheFunctionsOfAnArrayIndexedByARegister) {
  constexpr std::uint32_t HANDLER2 = 0x2280;
  CalibrationImage image;
  image.bank.put_word(0x2012, HANDLER2);
  Assembler(image.bank, HANDLER2)
      .ldw(0x22, 0x000C)
      .bytes({0x6C, 0x40, 0x22})                                // ML2W R22,R40: an index times 12
      .bytes({0x45, 0x00, 0x01, CalibrationImage::BASE, 0x32})  // AD3W R32,RF0,#0100
      .bytes({0x64, 0x22, 0x32})                                // AD2W R32,R22
      .lcall(CalibrationImage::UNSIGNED_ENTRY)
      .retei();
  for (std::uint32_t k = 0; k < 3; ++k) {
    std::uint32_t at = 0x6100 + 12 * k;
    for (const std::uint32_t word : {0xFFFFu, k, 0x8000u, k + 1, 0x0000u, k + 2}) {
      image.bank.put_word(at, static_cast<std::uint16_t>(word));
      at += 2;
    }
  }
  image.bank.put(0x6124, {0x12, 0x34, 0x56, 0x78});  // no function
  testing::write_file(folder / "ecu.bin", image.image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  const std::vector<std::string> lines = calibration_lines(testing::read_file(folder / "ecu.dir"));
  for (const char* line :
       {"function    86100 03,02,02,00,00,0,0", "function    8610C 03,02,02,00,00,0,0",
        "function    86118 03,02,02,00,00,0,0"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

// The definition file a scan writes of its finds, imported into a fresh scan,
// gives back each item's line and its one label: an imported name that is the
// scan's own is not written twice.
TEST_F(ScanCalibration, ItsWrittenDefinitionImportsBackToTheSameLines) {
  testing::write_file(folder / "ecu.bin", CalibrationImage().image());
  const std::string image = (folder / "ecu.bin").string();
  const std::string written = (folder / "found.xdf").string();
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", "--write-xdf", written, "-o", (folder / "first.dir").string(),
                      image},
                     out, err),
            0)
      << err.str();
  ASSERT_EQ(
      run_scan({"ostrak-scan", "--xdf", written, "-o", (folder / "second.dir").string(), image},
               out, err),
      0)
      << err.str();
  const auto items = [&](const char* name) {
    std::vector<std::string> lines;
    for (const std::string& line : calibration_lines(testing::read_file(folder / name))) {
      if (line.rfind("comment", 0) != 0) lines.push_back(line);
    }
    return lines;
  };
  const std::vector<std::string> first = items("first.dir");
  EXPECT_EQ(items("second.dir"), first);
  EXPECT_EQ(std::count(first.begin(), first.end(), "label       86000 Func_86000"), 1);
}

// Functions lie in runs that the code indexes at run time, tables in arrays:
// the scan takes the functions next to a found one while the bytes form
// whole functions (a run ends at the next item found, cutting a table before
// it at a whole row), and tiles the distance between tables of one shape.
TEST_F(ScanCalibration, TakesRunsOfFunctionsAndArraysOfTablesNextToFoundOnes) {
  CalibrationImage image;
  constexpr std::uint32_t RUNS = 0x2300;
  image.bank.put_word(0x201E, RUNS);  // the last interrupt vector
  Assembler code(image.bank, RUNS);
  for (const std::uint32_t function : {0x6100, 0x6140}) {
    code.ldw(0x32, function).lcall(CalibrationImage::UNSIGNED_ENTRY);
  }
  for (const std::uint32_t table : {0x6126, 0x6200, 0x6210, 0x6240}) {
    code.ldw(0x38, table)
        .bytes({0xB1, 0x04, 0x34})  // LDB R34,#4
        .lcall(CalibrationImage::TABLE_LOOKUP);
  }
  code.bytes({0xB3, CalibrationImage::BASE | 1, 0x50, 0x02, 0x40})  // LDB R40,250[RF0]
      .retei();

  // Before the found word function: two byte functions ending at it.
  image.bank.put(0x60F4, {0xFF, 1, 0x80, 2, 0x00, 3, 0xFF, 4, 0x40, 5, 0x00, 6});
  image.bank.put(0x6100, {0xFF, 0xFF, 1, 0, 0x00, 0x80, 2, 0, 0x00, 0x00, 3, 0});
  // After it: a byte function padded with its last row, a signed word one,
  // and one padded with rows at the bottom that ends at the found table.
  image.bank.put(0x610C, {0xFF, 1, 0x00, 2, 0x00, 2, 0x00, 2});
  image.bank.put(0x6114, {0xFF, 0x7F, 5, 0, 0x00, 0x00, 6, 0, 0x00, 0x80, 7, 0});
  image.bank.put(0x6120, {0xFF, 9, 0x00, 8, 0x00, 7});
  for (std::uint32_t at = 0x6126; at < 0x613A; ++at) image.bank.put(at, {0x11});
  // A byte function between the table and the next found function.
  image.bank.put(0x613A, {0xFF, 1, 0x80, 2, 0x00, 3});
  image.bank.put(0x6140, {0xFF, 0xFF, 1, 0, 0x00, 0x00, 2, 0});
  for (std::uint32_t at = 0x6148; at < 0x6200; ++at) image.bank.put(at, {0x00});
  for (std::uint32_t at = 0x6200; at < 0x6250; ++at)
    image.bank.put(at, {static_cast<std::uint8_t>(at)});

  testing::write_file(folder / "ecu.bin", image.image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  std::vector<std::string> items;
  for (const std::string& line : calibration_lines(testing::read_file(folder / "ecu.dir"))) {
    if ((line.rfind("function", 0) == 0 || line.rfind("table", 0) == 0) &&
        line.substr(12, 5) >= "860F0" && line.substr(12, 5) < "86250")
      items.push_back(line);
  }
  const std::vector<std::string> expected = {
      "function    860F4 03,01,01,00,00,0,0", "function    860FA 03,01,01,00,00,0,0",
      "function    86100 03,02,02,00,00,0,0", "function    8610C 04,01,01,00,00,0,0",
      "function    86114 03,02,02,00,00,1,0", "function    86120 03,01,01,00,00,0,0",
      "table       86126 04,05,01,00,0",      "function    8613A 03,01,01,00,00,0,0",
      "function    86140 02,02,02,00,00,0,0", "table       86200 04,04,01,00,0",
      "table       86210 04,04,01,00,0",      "table       86220 04,04,01,00,0",
      "table       86230 04,04,01,00,0",      "table       86240 04,04,01,00,0",
  };
  EXPECT_EQ(items, expected) << testing::read_file(folder / "ecu.dir");
  EXPECT_NE(err.str().find("  calib    next to found ones: 6 functions, 2 tables\n"),
            std::string::npos)
      << err.str();

  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(testing::read_file(folder / "ecu.lst").find("Func_86114"), std::string::npos);
}

// Tables a lookup reads at one cell, given by calibration, and items whose
// address is a base register plus a word the code takes from a list at run
// time: the cell's inputs are tuned values, so the table starts where the
// lookup's pointer starts; the list's words name the items (tables of one
// list lie whole tables apart, and an array's data after its last listed
// table, up to the next item, holds more of them). A table's start plus an
// index times whole rows is the first of an array that runs up to the next
// item.
TEST_F(ScanCalibration, FindsTablesReadAtTunedCellsAndItemsNamedByLists) {
  using Image = CalibrationImage;
  Image image;
  constexpr std::uint32_t CODE = 0x2300;
  image.bank.put_word(0x201E, CODE);  // the last interrupt vector
  Assembler(image.bank, CODE)
      .ldw(0x38, 0x6300)
      .bytes({0xB3, Image::BASE, 0x60, 0x33})  // LDB R33,60[RF0]: the row, a tuned value
      .bytes({0xB1, 0x05, 0x34})               // LDB R34,#5
      .lcall(Image::TABLE_LOOKUP)
      .bytes({0x45, 0x00, 0x64, 0x3A, 0x3C})   // AD3W R3C,R3A,#6400: a list, R3A an index
      .bytes({0x46, 0x3C, Image::BASE, 0x38})  // AD3W R38,RF0,[R3C]
      .bytes({0xB1, 0x05, 0x34})               // LDB R34,#5
      .lcall(Image::TABLE_LOOKUP)
      .bytes({0xA3, 0x3B, 0x20, 0x64, 0x32})  // LDW R32,6420[R3A]
      .bytes({0x64, Image::BASE, 0x32})       // AD2W R32,RF0
      .lcall(Image::UNSIGNED_ENTRY)
      .bytes({0x5D, 0x0A, 0x3A, 0x2A})  // ML3B R2A,R3A,#10: an index times two rows
      .ldw(0x38, 0x6500)
      .bytes({0x64, 0x2A, 0x38})  // AD2W R38,R2A
      .bytes({0xB1, 0x05, 0x34})  // LDB R34,#5
      .lcall(Image::TABLE_LOOKUP)
      .bytes({0xB3, Image::BASE | 1, 0x1E, 0x05, 0x40})  // LDB R40,51E[RF0]: after the array
      .retei();

  image.bank.put(0x6060, {0x02});
  for (std::uint32_t at = 0x6500; at < 0x6520; ++at)
    image.bank.put(at, {static_cast<std::uint8_t>(at * 3)});
  for (std::uint32_t at = 0x6300; at < 0x6396; ++at)
    image.bank.put(at, {static_cast<std::uint8_t>(at * 7)});
  // The tables' list: three tables 25 bytes apart, then a word that is not.
  std::uint32_t list = 0x6400;
  for (const std::uint32_t word : {0x0319, 0x0332, 0x034B, 0x0357}) {
    image.bank.put_word(list, word);
    list += 2;
  }
  // The functions' list: two functions, then a word below the base.
  image.bank.put_word(0x6420, 0x0396);
  image.bank.put_word(0x6422, 0x03A2);
  image.bank.put_word(0x6424, 0xFFFF);
  for (const std::uint32_t function : {0x6396, 0x63A2}) {
    std::uint32_t at = function;
    for (const std::uint32_t word : {0xFFFF, 1, 0x8000, 2, 0x0000, 3}) {
      image.bank.put_word(at, word);
      at += 2;
    }
  }

  testing::write_file(folder / "ecu.bin", image.image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  std::vector<std::string> items;
  for (const std::string& line : calibration_lines(testing::read_file(folder / "ecu.dir"))) {
    if ((line.rfind("function", 0) == 0 || line.rfind("table", 0) == 0) &&
        line.substr(12, 5) >= "86300" && line.substr(12, 5) < "86600")
      items.push_back(line);
  }
  const std::vector<std::string> expected = {
      "table       86300 05,05,01,00,0",      "table       86319 05,05,01,00,0",
      "table       86332 05,05,01,00,0",      "table       8634B 05,05,01,00,0",
      "table       86364 05,05,01,00,0",      "table       8637D 05,05,01,00,0",
      "function    86396 03,02,02,00,00,0,0", "function    863A2 03,02,02,00,00,0,0",
      "table       86500 05,02,01,00,0",      "table       8650A 05,02,01,00,0",
      "table       86514 05,02,01,00,0",
  };
  EXPECT_EQ(items, expected) << testing::read_file(folder / "ecu.dir");

  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

// A lookup whose table is a base register plus an offset that the paths to
// the call load in turn (one table or another by a flag): the base alone is
// no table; each load whose path reaches the call names one.
TEST_F(ScanCalibration, FindsTheTablesThatThePathsToALookupLoad) {
  using Image = CalibrationImage;
  Image image;
  constexpr std::uint32_t CODE = 0x2300;
  image.bank.put_word(0x201E, CODE);  // the last interrupt vector
  Assembler code(image.bank, CODE);
  code.ldw(0x2E, 0x0680)  // overwritten before any path reaches the call
      .ldw(0x2E, 0x0600)
      .bytes({0x38, 0x3A, 0x04})  // JB R3A,0: past the next load
      .ldw(0x2E, 0x0640);
  code.bytes({0x44, 0x2E, Image::BASE, 0x38})  // AD3W R38,RF0,R2E
      .bytes({0xB1, 0x05, 0x34})               // LDB R34,#5
      .lcall(Image::TABLE_LOOKUP)
      .bytes({0xB3, Image::BASE | 1, 0x50, 0x06, 0x40})  // LDB R40,650[RF0]
      .retei();
  for (std::uint32_t at = 0x6600; at < 0x66C0; ++at)
    image.bank.put(at, {static_cast<std::uint8_t>(at * 5)});

  testing::write_file(folder / "ecu.bin", image.image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  std::vector<std::string> items;
  for (const std::string& line : calibration_lines(testing::read_file(folder / "ecu.dir"))) {
    if ((line.rfind("function", 0) == 0 || line.rfind("table", 0) == 0) &&
        line.substr(12, 5) >= "86600" && line.substr(12, 5) < "86800")
      items.push_back(line);
  }
  const std::vector<std::string> expected = {"table       86600 05,12,01,00,0",
                                             "table       86640 05,03,01,00,0"};
  EXPECT_EQ(items, expected) << testing::read_file(folder / "ecu.dir");
}

}  // namespace
}  // namespace ostrak::scan
