// Porting a definition made for one image onto a sibling (--xdf-from): two
// built images hold the same routines at other addresses, with other base
// register values and their calibration elsewhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "definition/xdf_builder.h"
#include "definition/xdf_reader.h"
#include "scan/program_runs.h"
#include "scan/run_scan.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using definition::ItemKind;
using definition::testing::Block;
using testing::Assembler;
using testing::BankBytes;

// Where one image of the pair keeps what the port has to find.
struct Sibling {
  std::uint16_t base = 0;        // the value the start-up loads into RF0
  std::uint32_t code_shift = 0;  // bytes of other code before the readers
  std::uint32_t function = 0;    // read by a lookup call
  std::uint32_t table = 0;       // read by a table lookup
  std::uint8_t constant = 0;     // the offset from RF0 of a constant read through it
  std::uint32_t reshaped = 0;    // a function of `reshaped_rows` rows
  std::uint32_t reshaped_rows = 3;
  bool gone_reader = true;  // the routine that reads base + 0x30
  int twin_copies = 1;      // routines that read base + 0x50
};

// An 8061 image: the start-up loads RF0 from the pointer after the vectors;
// the interrupt handler calls one routine per item, each told apart by the
// register it leaves its result in. The lookup routines are those the
// calibration knows (a function walked by (x, y) word pairs, a table as row
// times columns plus column).
class SiblingImage {
 public:
  static constexpr std::uint8_t BASE = 0xF0;
  static constexpr std::uint8_t FLAGS = 0x2C;
  static constexpr std::uint32_t FUNCTION_ENTRY = 0x2104;
  static constexpr std::uint32_t TABLE_LOOKUP = 0x2140;
  static constexpr std::uint32_t HANDLER = 0x2200;

  explicit SiblingImage(const Sibling& s) {
    Assembler(bank, 0x2000).nop().di().sjmp(0x2040);
    for (std::uint32_t k = 0; k < 8; ++k) bank.put_word(0x2010 + 2 * k, HANDLER);
    bank.put_word(0x2020, s.base);
    Assembler start(bank, 0x2040);
    start.ldw(0x10, 0x0F00).ldw(0x30, 0x2020).bytes({0xA2, 0x31, BASE});  // LDW RF0,[R30]+
    start.sjmp(start.here());
    lookups();

    // The readers, after other code that moves them in one of the pair.
    Assembler code(bank, 0x2400);
    for (std::uint32_t k = 0; k < s.code_shift; ++k) code.nop();
    std::vector<std::uint32_t> readers;
    const auto result = [&code](std::uint8_t from, std::uint8_t reg) {
      code.bytes({0xB0, from, reg}).ret();  // LDB reg,from
    };
    readers.push_back(code.here());
    code.ldw(0x32, s.function).lcall(FUNCTION_ENTRY);
    result(0x38, 0x61);
    readers.push_back(code.here());
    code.ldw(0x38, s.table).bytes({0xB1, 0x04, 0x34}).lcall(TABLE_LOOKUP);  // LDB R34,#4
    result(0x30, 0x62);
    readers.push_back(code.here());
    code.bytes({0xB3, BASE, s.constant, 0x40});  // LDB R40,constant[RF0]
    result(0x40, 0x63);
    if (s.gone_reader) {
      readers.push_back(code.here());
      code.bytes({0xB3, BASE, 0x30, 0x42});
      result(0x42, 0x64);
    }
    readers.push_back(code.here());
    code.ldw(0x32, s.reshaped).lcall(FUNCTION_ENTRY);
    result(0x38, 0x65);
    for (int copy = 0; copy < s.twin_copies; ++copy) {
      readers.push_back(code.here());
      code.bytes({0xB3, BASE, 0x50, 0x44});
      result(0x44, 0x66);
    }
    Assembler handler(bank, HANDLER);
    for (const std::uint32_t reader : readers) handler.lcall(reader);
    handler.retei();

    put_pairs(s.function, {0xFFFF, 0x10, 0x8000, 0x20, 0x0000, 0x30});
    for (std::uint32_t k = 0; k < 16; ++k)
      bank.put(s.table + k, {static_cast<std::uint8_t>(0x40 + k)});
    bank.put(s.base + s.constant, {0x11});
    bank.put(s.base + 0x30u, {0x22});
    bank.put(s.base + 0x50u, {0x33});
    // x falls in even steps from the top to 0 over the rows.
    std::vector<std::uint32_t> reshaped;
    for (std::uint32_t row = 0; row < s.reshaped_rows; ++row) {
      reshaped.push_back(
          row + 1 == s.reshaped_rows ? 0 : 0xFFFF - row * (0x10000 / (s.reshaped_rows - 1)));
      reshaped.push_back(row);
    }
    put_pairs(s.reshaped, reshaped);
  }

  std::vector<std::uint8_t> image() const {
    std::vector<std::uint8_t> bytes = bank.bytes();
    bytes.resize(0x8000);
    return bytes;
  }

  BankBytes bank;

 private:
  // The function lookup walks (x, y) word pairs until the input passes x,
  // then interpolates; the table lookup reads row times columns plus column.
  void lookups() {
    Assembler lookup(bank, FUNCTION_ENTRY);
    testing::function_lookup_body(lookup, FLAGS);
    lookup.ret();
    Assembler(bank, TABLE_LOOKUP)
        .bytes({0x5C, 0x33, 0x34, 0x36})  // ML3B R36,R34,R33
        .bytes({0x64, 0x36, 0x38})        // AD2W R38,R36
        .bytes({0xB2, 0x38, 0x30})        // LDB R30,[R38]
        .ret();
  }

  void put_pairs(std::uint32_t at, const std::vector<std::uint32_t>& words) {
    for (const std::uint32_t word : words) {
      bank.put_word(at, word);
      at += 2;
    }
  }
};

// The definition made for the source: file offset = address - 0x2000.
std::string hex_offset(std::uint32_t address) {
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << (address - 0x2000);
  return text.str();
}

std::string source_definition(const Sibling& s) {
  const auto byte = [](const char* id, const char* title, std::uint32_t address) {
    return std::string("<XDFCONSTANT uniqueid=\"") + id + "\"><title>" + title + "</title>" +
           definition::testing::embedded(Block{hex_offset(address)}) +
           definition::testing::math("X") + "</XDFCONSTANT>\n";
  };
  const auto function = [](const char* id, const char* title, std::uint32_t address, int rows) {
    const std::string count = std::to_string(rows);
    return std::string("<XDFFUNCTION uniqueid=\"") + id + "\"><title>" + title +
           "</title><XDFAXIS id=\"x\">" +
           definition::testing::embedded(
               Block{hex_offset(address), "16", "", count, "0x02", "-32"}) +
           definition::testing::math("X/4") + "</XDFAXIS><XDFAXIS id=\"y\">" +
           definition::testing::embedded(
               Block{hex_offset(address + 2), "16", "", count, "0x02", "-32"}) +
           definition::testing::math("X") + "</XDFAXIS></XDFFUNCTION>\n";
  };
  std::string xml =
      "<XDFFORMAT version=\"1.60\"><XDFHEADER><deftitle>source</deftitle>"
      "<CATEGORY index=\"0x0\" name=\"Fuel\" /></XDFHEADER>\n";
  // A table whose columns the moved function scales.
  xml +=
      "<XDFTABLE uniqueid=\"0x100\"><title>FN100 - Moved table</title>"
      "<description>Base fuel</description><CATEGORYMEM index=\"0\" category=\"1\" />"
      "<XDFAXIS id=\"x\"><indexcount>4</indexcount><embedinfo type=\"2\" linkobjid=\"0x200\" />" +
      definition::testing::math("X") + "</XDFAXIS><XDFAXIS id=\"y\"><indexcount>4</indexcount>" +
      definition::testing::math("X") + "</XDFAXIS><XDFAXIS id=\"z\">" +
      definition::testing::embedded(Block{hex_offset(s.table), "8", "4", "4"}) +
      "<units>ms</units>" + definition::testing::math("X/128") + "</XDFAXIS></XDFTABLE>\n";
  xml += function("0x200", "FN200 - Moved function", s.function, 3);
  xml += byte("0x401", "CONST1 - Read through the base", s.base + s.constant);
  xml += byte("0x402", "GONE - Its reader is gone", s.base + 0x30u);
  xml += function("0x300", "FN300 - Shape changed", s.reshaped, static_cast<int>(s.reshaped_rows));
  xml += byte("0x403", "TWIN - Its reader is twice in the target", s.base + 0x50u);
  xml += byte("0x404", "IDLE - Read by no code", s.base + 0x70u);
  return xml + "</XDFFORMAT>\n";
}

const Sibling SOURCE{0x6000, 0, 0x6000, 0x6040, 0x20, 0x6060, 3, true, 1};
// Its sibling: the code 0x23 bytes further on, RF0 another value, the items
// in another order at other offsets, the reader of base + 0x30 gone, the
// reshaped function a row longer and the twin reader there twice.
const Sibling TARGET{0x6800, 0x23, 0x6810, 0x6880, 0x28, 0x6860, 4, false, 2};

class PortDefinition : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ostrak-scan-port-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    testing::write_file(folder / "source.bin", SiblingImage(SOURCE).image());
    testing::write_file(folder / "target.bin", SiblingImage(TARGET).image());
    std::ofstream(folder / "source.xdf") << source_definition(SOURCE);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Ports the source's definition onto the image; its report.
  std::string port_onto(const std::string& image) {
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        run_scan({"ostrak-scan", "--force", "--xdf", (folder / "source.xdf").string(), "--xdf-from",
                  (folder / "source.bin").string(), "--write-xdf", (folder / "ported.xdf").string(),
                  (folder / image).string()},
                 out, err);
    EXPECT_EQ(status, 0) << err.str();
    return err.str();
  }

  // The written definition's items by title.
  std::map<std::string, definition::Item> written() const {
    const std::string bytes = testing::read_file(folder / "ported.xdf");
    const definition::ReadResult read = definition::read_definition("ported.xdf", bytes);
    EXPECT_EQ(read.error, "");
    std::map<std::string, definition::Item> items;
    for (const definition::Item& item : read.items) items.emplace(item.title, item);
    return items;
  }

  fs::path folder;
};

TEST_F(PortDefinition, MovesEachItemWhereTheSameCodeReadsItAndLeavesOutTheRest) {
  const std::string report = port_onto("target.bin");
  EXPECT_NE(report.find("  port     ported 3 of 7 items (1 table, 1 function, 1 constant); left "
                        "out: 1 read by no code found, 2 code not matched, 1 shape differs\n"),
            std::string::npos)
      << report;

  const std::string directives = testing::read_file(folder / "target.dir");
  for (const char* line : {
           "table       86880 04,04,01,07,0",       // the moved table
           "function    86810 03,02,02,02,00,0,0",  // the moved function
           "byte        86828",                     // read through RF0 at another offset
           "left out (code not matched): GONE - Its reader is gone (86030)",
           "left out (shape differs): FN300 - Shape changed (86060)",
           "left out (code not matched): TWIN - Its reader is twice in the target (86050)",
           "left out (read by no code found): IDLE - Read by no code (86070)",
       }) {
    EXPECT_NE(directives.find(line), std::string::npos) << line << "\n" << directives;
  }

  // The written definition: each ported item as it was, at the target's file
  // offsets, saying where it came from; the left-out ones are not there.
  const auto items = written();
  ASSERT_EQ(items.count("FN100 - Moved table"), 1u);
  const definition::Item& table = items.at("FN100 - Moved table");
  EXPECT_EQ(table.data.offset, 0x4880);
  EXPECT_EQ(table.data.equation, "X/128");
  EXPECT_EQ(table.data.units, "ms");
  EXPECT_EQ(table.categories, (std::vector<std::string>{"Fuel"}));
  EXPECT_EQ(table.description.rfind("Base fuel\nported from 0x86040, read at 0x8", 0), 0u)
      << table.description;
  const definition::Item& function = items.at("FN200 - Moved function");
  EXPECT_EQ(function.data.offset, 0x4810);
  EXPECT_EQ(function.y.offset, 0x4812);
  EXPECT_EQ(function.data.equation, "X/4");
  EXPECT_EQ(table.axis_links[0], function.id);  // the linked function came with it
  EXPECT_EQ(items.at("CONST1 - Read through the base").data.offset, 0x4828);
  for (const char* title : {"GONE - Its reader is gone", "FN300 - Shape changed",
                            "TWIN - Its reader is twice in the target", "IDLE - Read by no code"})
    EXPECT_EQ(items.count(title), 0u) << title;

  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"target"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

// A definition ported onto its own image (or a sibling it fits unchanged)
// stays where it is, the item no code reads with it; ported onto a sibling
// where the items moved, that item is left out (above).
TEST_F(PortDefinition, OntoItsOwnImageEveryItemStaysWhereItIs) {
  const std::string report = port_onto("source.bin");
  EXPECT_NE(report.find("ported 7 of 7 items (1 table, 2 functions, 4 constants), 1 of them read "
                        "by no matched code and kept where they were: the definition fits this "
                        "image unchanged\n"),
            std::string::npos)
      << report;
  ASSERT_EQ(written().count("IDLE - Read by no code"), 1u);
  EXPECT_EQ(written().at("IDLE - Read by no code").data.offset, 0x4070);
  for (const auto& [title, item] : written()) {
    if (item.description.find("ported from") == std::string::npos) continue;
    const std::string from = item.description.substr(item.description.find("0x8") + 3, 4);
    EXPECT_EQ(std::stoul(from, nullptr, 16) - 0x2000, static_cast<unsigned long>(item.data.offset))
        << title;
  }
}

TEST_F(PortDefinition, AnUnreadableSourceImageOrDefinitionEndsTheRun) {
  std::ofstream(folder / "broken.xdf") << "<XDFFORMAT><XDFCONSTANT>";
  struct Case {
    const char* definition;
    const char* source;
    const char* named;  // in the message
  };
  for (const Case& c : {Case{"source.xdf", "missing.bin", "missing.bin"},
                        Case{"broken.xdf", "source.bin", "broken.xdf: malformed XML"},
                        Case{"missing.xdf", "source.bin", "missing.xdf: cannot read"}}) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(
        run_scan({"ostrak-scan", "--force", "--xdf", (folder / c.definition).string(), "--xdf-from",
                  (folder / c.source).string(), (folder / "target.bin").string()},
                 out, err),
        1);
    EXPECT_NE(err.str().find(c.named), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(folder / "target.dir")) << c.definition;
  }
}

}  // namespace
}  // namespace ostrak::scan
