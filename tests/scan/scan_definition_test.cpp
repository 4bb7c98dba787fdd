// ostrak-scan --xdf: definition files brought into the scan and the directive file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "definition/xdf_builder.h"
#include "definition/xdf_reader.h"
#include "scan/program_runs.h"
#include "scan/run_scan.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using definition::testing::Block;
using definition::testing::XdfBuilder;
using testing::Outcome;
using testing::read_file;
using testing::run_binary;
using testing::write_file;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool has_line(const std::string& text, const std::string& wanted) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == wanted) return true;
  }
  return false;
}

// A one-bank 8061 image: the reset code loads a byte whose immediate value
// the definition calls a constant, then jumps into a table of the
// definition; the vectors lead to small handlers.
class ScanDefinition : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ostrak-scan-xdf-test-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    testing::BankBytes bank;
    testing::Assembler(bank, 0x2000).nop().di().sjmp(0x2020);
    testing::Assembler code(bank, 0x2020);
    code.ldw(0x10, 0x0F00).bytes({0xB1, 0x05, 0x30});  // LDB 0x30,#5 at 2024
    code.ljmp(0x2400);                                 // into the table
    for (std::uint32_t k = 0; k < 8; ++k) {
      bank.put_word(0x2010 + 2 * k, 0x3000 + 4 * k);
      testing::Assembler(bank, 0x3000 + 4 * k)
          .bytes({0xB1, static_cast<std::uint8_t>(k), 0x40})
          .retei();
    }
    for (std::uint32_t k = 0; k < 12; ++k) bank.put(0x2400 + k, {static_cast<std::uint8_t>(k)});
    // A function of three rows, x and y words alternating, x descending.
    const std::uint32_t rows[3][2] = {{0x7F00, 0x0400}, {0x1000, 0x0200}, {0x0000, 0x0100}};
    for (std::uint32_t k = 0; k < 3; ++k) {
      bank.put_word(0x2500 + 4 * k, rows[k][0]);
      bank.put_word(0x2502 + 4 * k, rows[k][1]);
    }
    bank.put_word(0x2600, 0x1234);
    bank.put(0x2602, {0x0C, 0x55});
    std::vector<std::uint8_t> bytes = bank.bytes();
    bytes.resize(0x8000);
    write_file(folder / "ecu.bin", bytes);
  }
  void TearDown() override { fs::remove_all(folder); }

  Outcome scan(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrak-scan");
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    run.status = run_scan(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }

  // CPU addresses: file offset = address - 0x2000.
  static std::string definition() {
    XdfBuilder xdf;
    xdf.base_offset("8192", "1")
        .table("FNTAB - Spark Table", {"0x2400", "8", "3", "4", "0x00"}, "X/2", "deg")
        .function("FNFUN - Load Function", {"0x2500", "16", "", "3", "0x02", "0", "32"}, "X/256",
                  {"0x2502", "16", "", "3", "0x02", "0", "32"}, "X * 2")
        .constant("KIDLE - Idle Value", {"0x2025"}, "X")
        .constant("Word Limit", {"0x2600", "16", "", "", "0x03"}, "X / 0.5")
        .flag("Feature Switch", {"0x2602"}, "0x04");
    return xdf.text();
  }

  fs::path folder;
};

TEST_F(ScanDefinition, ItemsBecomeDirectiveLinesAndTheListingTakesThem) {
  write_text(folder / "a.xdf", definition());
  // A second file merges in: one more constant, and the table again.
  write_text(folder / "b.xdf",
             XdfBuilder()
                 .base_offset("8192", "1")
                 .constant("Second File Constant", {"0x2603"}, "X*2")
                 .table("FNTAB - Spark Table", {"0x2400", "8", "3", "4", "0x00"}, "X/2", "deg")
                 .text());
  const Outcome run = scan({"--xdf", path("a.xdf"), "--xdf", path("b.xdf"), path("ecu.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string dir = read_file(folder / "ecu.dir");
  for (const char* line : {
           "commentl    82400 FNTAB - Spark Table [deg] = X/2",
           "label       82400 FNTAB",
           "table       82400 04,03,01,01,0",
           "commentl    82500 FNFUN - Load Function: x = X/256, y = X * 2",
           "label       82500 FNFUN",
           "function    82500 03,02,02,08,-1,0,0",
           "label       82025 KIDLE",
           "byte        82025",
           "label       82600 Word_Limit",
           "word        82600",
           "commentl    82602 flag mask 0x04: Feature Switch",
           "byte        82602",
           "commentl    82603 Second File Constant = X*2",
           "label       82603 Second_File_Constant",
           "byte        82603",
           // Commands after the items where the scan found nothing else.
           "ignore      8240C",
           "ignore      8250C",
           "ignore      82604",
           // The LDB whose immediate value is the constant: the code goes on after it.
           "hex         82024",
           "hex         82026",
           "code        82027",
       }) {
    EXPECT_TRUE(has_line(dir, line)) << line << "\n" << dir;
  }
  EXPECT_NE(run.err.find("  import   definitions from a.xdf, b.xdf\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("  import   definitions: tables: 2 found, 1 listed, 1 merged"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("82400: path runs into data"), std::string::npos) << run.err;
  EXPECT_NE(
      run.err.find("1 item of the definitions lies in traced instructions (the first at 82025)"),
      std::string::npos)
      << run.err;

  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  const std::string listing = read_file(folder / "ecu.lst");
  EXPECT_NE(listing.find("FNTAB"), std::string::npos) << listing;
  EXPECT_NE(listing.find("FNFUN"), std::string::npos) << listing;
}

// The lines a scan's import decides: ranges of the items and their labels.
std::vector<std::string> item_lines(const std::string& dir) {
  std::vector<std::string> lines;
  std::istringstream text(dir);
  for (std::string line; std::getline(text, line);) {
    for (const char* keyword : {"table ", "function ", "byte ", "word ", "label "}) {
      if (line.rfind(keyword, 0) == 0) lines.push_back(line);
    }
  }
  return lines;
}

// The definition the scan writes, imported into a fresh scan, gives the same
// lines; both directive files list without a message.
TEST_F(ScanDefinition, WrittenDefinitionImportsBackToTheSameLines) {
  write_text(folder / "a.xdf", definition());
  const Outcome first = scan({"--xdf", path("a.xdf"), "--write-xdf", path("out.xdf"), "-o",
                              path("first.dir"), path("ecu.bin")});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("  wrote    " + path("out.xdf") +
                           ": definition file of 1 table, 1 function, 2 constants, 1 flag (5 "
                           "from the definitions, 0 found in the code); no checksum steps: the "
                           "ranges are assumed and do not sum to 0\n"),
            std::string::npos)
      << first.err;
  // The scan adds nothing here: the definition comes out as it went in.
  const std::string written = read_file(folder / "out.xdf");
  EXPECT_EQ(written, definition());
  const definition::ReadResult read = definition::read_definition("out.xdf", written);
  ASSERT_EQ(read.error, "") << written;
  EXPECT_TRUE(read.warnings.empty());
  ASSERT_EQ(read.items.size(), 5u);
  EXPECT_EQ(read.items[0].title, "FNTAB - Spark Table");
  EXPECT_EQ(read.items[0].data.units, "deg");
  EXPECT_EQ(read.items[0].data.offset, 0x400);  // file offsets: the base offset applied

  const Outcome second =
      scan({"--xdf", path("out.xdf"), "-o", path("second.dir"), path("ecu.bin")});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::vector<std::string> lines = item_lines(read_file(folder / "first.dir"));
  EXPECT_EQ(item_lines(read_file(folder / "second.dir")), lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "function    82500 03,02,02,08,-1,0,0"),
            lines.end());
  for (const char* dir : {"first", "second"}) {
    fs::copy_file(folder / (std::string(dir) + ".dir"), folder / "ecu.dir",
                  fs::copy_options::overwrite_existing);
    const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
    EXPECT_EQ(listed.status, 0) << dir;
    EXPECT_EQ(listed.err, "") << dir;
  }
}

TEST_F(ScanDefinition, WriteXdfOutputsAndTheirErrors) {
  write_text(folder / "a.xdf", definition());
  write_text(folder / "kept.xdf", "work done by hand");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // at the start of stderr when the status is 1
  };
  const std::vector<Case> cases = {
      {{"--write-xdf", path("kept.xdf")},
       1,
       "ostrak-scan: " + path("kept.xdf") +
           " exists and is kept: a definition file may hold "
           "work done by hand; give --force to replace it\n"},
      {{"--write-xdf", path("missing/out.xdf")},
       1,
       "ostrak-scan: cannot write " + path("missing/out.xdf") + ": No such file or directory\n"},
      {{"--write-xdf", path("ecu.bin"), "--force"},
       1,
       "ostrak-scan: --write-xdf " + path("ecu.bin") + " is the image or the directive file"},
      {{"--write-xdf", path("same.dir"), "-o", path("same.dir")},
       1,
       "ostrak-scan: --write-xdf " + path("same.dir") + " is the image or the directive file"},
      {{"--write-xdf", "-", "-o", "-"}, 1, "ostrak-scan: -o - and --write-xdf - cannot both"},
      {{"--write-xdf", "-"}, 0, ""},
      {{"--write-xdf", path("kept.xdf"), "--force"}, 0, ""},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::vector<std::string> args = {"--xdf", path("a.xdf")};
    if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end()) {
      args.insert(args.end(), {"-o", path("case" + std::to_string(k) + ".dir")});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path("ecu.bin"));
    const Outcome run = scan(args);
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
      EXPECT_EQ(read_file(folder / "kept.xdf"), "work done by hand");
      continue;
    }
    const std::string xml = c.args[1] == "-" ? run.out : read_file(folder / "kept.xdf");
    EXPECT_EQ(xml, definition());
    EXPECT_EQ(definition::read_definition("written", xml).items.size(), 5u);
  }
}

TEST_F(ScanDefinition, UnreadableDefinitionsEndTheRunWithStatusOne) {
  write_text(folder / "broken.xdf", "<XDFFORMAT><XDFTABLE></XDFFORMAT>");
  write_text(folder / "binary.xdf", std::string("XDF\x01\x02\x00\x00", 7) + "tables");
  write_text(folder / "other.xml", "<html></html>");
  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"broken.xdf", ": malformed XML at "},
      {"binary.xdf",
       ": a definition file in the binary format: only XML definition files are read"},
      {"other.xml", ": not a definition file: its root element is <html>"},
      {"missing.xdf", ": cannot read: No such file or directory"},
      {"locked.xdf",
       ": a password-protected definition file: open it in the tuning editor and "
       "save an unprotected copy (XML)"},
      {"folder.xdf", ": cannot read: Is a directory"},
      // Files that never end are not read at all, and one too large is not read whole.
      {"/dev/zero", ": cannot read: a character device, not a definition file"},
      {"pipe.xdf", ": cannot read: a named pipe, not a definition file"},
      {"huge.xdf", ": larger than 32 MiB, the most a definition file may have"},
  };
  write_text(folder / "locked.xdf", std::string("\x05\x22\x97\x00\x41\x42", 6));
  write_text(folder / "good.xdf", definition());
  fs::create_directories(folder / "folder.xdf");
  ASSERT_EQ(mkfifo(path("pipe.xdf").c_str(), 0600), 0);
  // A definition with a 32 MiB comment: sparse, so the disk holds almost nothing of it.
  {
    std::ofstream huge(folder / "huge.xdf", std::ios::binary);
    huge << "<XDFFORMAT><!--";
  }
  fs::resize_file(folder / "huge.xdf", (32u << 20) + 1);
  for (const Case& c : cases) {
    const std::string file = c.file[0] == '/' ? c.file : path(c.file);
    const Outcome run = scan({"--xdf", path("good.xdf"), "--xdf", file, path("ecu.bin")});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(run.err.rfind("ostrak-scan: " + file + c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(fs::exists(folder / "ecu.dir")) << c.file;
  }
}

// A small definition whose counts no image holds: its items are skipped and
// counted, and the written definition is the file as it was, not its counts
// multiplied out.
TEST_F(ScanDefinition, AbsurdCountsAreSkippedAndNeverWrittenOut) {
  XdfBuilder absurd;
  absurd.base_offset("8192", "1")
      .table("T_HUGE", {"0x2400", "8", "99999999", "99999999", "0x00"}, "X")
      .function("F_NEG", {"0x2500", "16", "", "-7", "0x02", "0", "32"}, "X",
                {"0x2502", "16", "", "-7", "0x02", "0", "32"}, "X");
  write_text(folder / "absurd.xdf", absurd.text());
  const Outcome run = scan({"--xdf", path("absurd.xdf"), "--write-xdf", path("out.xdf"), "-o",
                            path("out.dir"), path("ecu.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("  import   definitions: skipped: 2 with counts no image holds\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(folder / "out.xdf"), absurd.text());
}

// A definition made for another image puts its tables in the code and its
// items outside the image: the report asks; a fitting one is not questioned.
TEST_F(ScanDefinition, ADefinitionForAnotherImageIsQuestioned) {
  XdfBuilder other;
  other.base_offset("8192", "1");
  for (const char* address : {"0x3000", "0x3004", "0x3008", "0x300C"}) {
    other.table(std::string("T") + address, {address, "8", "1", "2", "0x00"}, "X", "");
  }
  for (const char* address : {"0xC000", "0xC100", "0xC200"}) {
    other.constant(std::string("K") + address, {address}, "X");
  }
  write_text(folder / "other.xdf", other.text());
  write_text(folder / "fits.xdf", definition());
  const Outcome questioned = scan({"--xdf", path("other.xdf"), "-o", "-", path("ecu.bin")});
  ASSERT_EQ(questioned.status, 0) << questioned.err;
  EXPECT_NE(questioned.err.find("  warning  4 of 4 tables and functions lie in traced code, 3 "
                                "items lie outside the image: is this the image's definition?\n"),
            std::string::npos)
      << questioned.err;
  const Outcome fits = scan({"--xdf", path("fits.xdf"), "-o", "-", path("ecu.bin")});
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err.find("is this the image's definition?"), std::string::npos) << fits.err;
}

// Region commands and labels of a directive file, as ostrak counts them.
struct DirectiveCounts {
  std::size_t ranges = 0;
  std::size_t labels = 0;
};
DirectiveCounts count_directives(const std::string& text) {
  DirectiveCounts counts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string keyword = line.substr(0, line.find(' '));
    if (keyword == "label") ++counts.labels;
    for (const char* region :
         {"code", "byte", "word", "ascii", "hex", "ignore", "table", "function"}) {
      if (keyword == region) ++counts.ranges;
    }
  }
  return counts;
}

// A definition of more constants than ostrak holds ranges and labels: the
// scan stays within every limit, its tables and the interrupt names stay, the
// constants that give way are counted, and the listing stays quiet.
TEST_F(ScanDefinition, ADefinitionPastEveryLimitIsCutToFit) {
  XdfBuilder xdf;
  xdf.base_offset("8192", "1")
      .table("FNTAB - Spark Table", {"0x2400", "8", "3", "4", "0x00"}, "X/2", "deg");
  // One byte in every two from 0x4000 on: a range for each and one between.
  for (std::uint32_t k = 0; k < 12000; ++k) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", 0x4000 + 2 * k);
    std::string name = "C";
    name += std::to_string(k);
    xdf.constant(name, {address}, "X");
  }
  write_text(folder / "many.xdf", xdf.text());
  const Outcome scanned = run_binary(OSTRAK_SCAN_BINARY, {"--xdf", "many.xdf", "ecu.bin"}, folder);
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_NE(scanned.err.find("  dropped  ranges: 10000 of "), std::string::npos) << scanned.err;
  EXPECT_NE(scanned.err.find("  dropped  labels: 1962 of "), std::string::npos) << scanned.err;
  const std::string dir = read_file(folder / "ecu.dir");
  const DirectiveCounts counts = count_directives(dir);
  EXPECT_LE(counts.ranges, 10000u);
  EXPECT_LE(counts.labels, 1962u);
  EXPECT_TRUE(has_line(dir, "table       82400 04,03,01,01,0")) << dir.substr(0, 2000);
  EXPECT_TRUE(has_line(dir, "label       82400 FNTAB"));
  EXPECT_NE(dir.find(" I_Timer_OVF\n"), std::string::npos);
  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

}  // namespace
}  // namespace ostrak::scan
