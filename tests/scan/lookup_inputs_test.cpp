#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "scan/program_runs.h"
#include "scan/run_scan.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using testing::Assembler;
using testing::BankBytes;

// An 8061 image of three interrupt handlers (whose code the images built on
// it write), a start-up that sets the stack and waits, and two lookup
// routines: a function's (input R34, the (x, y) word pairs at R32, the result
// in R38) and a table's (at R38, R34 columns, the row in R33, the column in
// R31).
class LookupImage {
 public:
  static constexpr std::uint8_t STACK = 0x10;
  static constexpr std::uint8_t FLAGS = 0x2C;  // nothing sets its signed bit
  static constexpr std::uint32_t FUNCTION_LOOKUP = 0x2100;
  static constexpr std::uint32_t TABLE_LOOKUP = 0x2140;
  static constexpr std::uint32_t HANDLERS[] = {0x2200, 0x2280, 0x2300};

  LookupImage() {
    Assembler(bank, 0x2000).nop().di().sjmp(0x2040);
    for (std::uint32_t k = 0; k < 8; ++k) bank.put_word(0x2010 + 2 * k, HANDLERS[k % 3]);
    Assembler start(bank, 0x2040);
    start.ldw(STACK, 0x0F00);
    start.sjmp(start.here());
    Assembler lookup(bank, FUNCTION_LOOKUP);
    testing::function_lookup_body(lookup, FLAGS);
    lookup.ret();
    Assembler(bank, TABLE_LOOKUP)
        .bytes({0x5C, 0x33, 0x34, 0x36})  // ML3B R36,R34,R33
        .bytes({0xAC, 0x31, 0x3A})        // LDZBW R3A,R31
        .bytes({0x64, 0x3A, 0x36})        // AD2W R36,R3A
        .bytes({0x64, 0x36, 0x38})        // AD2W R38,R36
        .bytes({0xB2, 0x38, 0x30})        // LDB R30,[R38]
        .ret();
  }

  std::vector<std::uint8_t> image() const {
    std::vector<std::uint8_t> bytes = bank.bytes();
    bytes.resize(0x8000);
    return bytes;
  }

  BankBytes bank;
};

// An 8061 image whose interrupt handlers look up scaling functions and feed
// their results to table lookups: through registers (one result times 256),
// through a RAM word another handler writes, beside a raw RAM input; one
// table is read by two calls with different inputs.
class AxesImage : public LookupImage {
 public:
  static constexpr std::uint32_t FUNC_Y = 0x6000;
  static constexpr std::uint32_t FUNC_X = 0x600C;
  static constexpr std::uint32_t FUNC_Z = 0x6018;
  static constexpr std::uint32_t TABLE_A = 0x6040;
  static constexpr std::uint32_t TABLE_B = 0x6060;

  AxesImage() {
    // Rows from Y's result through a register, columns from X's times 256.
    Assembler first(bank, HANDLERS[0]);
    look_up(first, FUNC_Y, 0x150).bytes({0xA0, 0x38, 0x3C});  // LDW R3C,R38
    look_up(first, FUNC_X, 0x152).bytes({0xB0, 0x38, 0x31});  // LDB R31,R38
    first.bytes({0xB0, 0x3C, 0x33});                          // LDB R33,R3C
    call_table(first, TABLE_A).retei();

    // Z's result put away in RAM...
    Assembler second(bank, HANDLERS[1]);
    look_up(second, FUNC_Z, 0x154).bytes({0xC3, 0x01, 0x60, 0x01, 0x38});  // STW R38,[0160]
    second.retei();

    // ...read back as table B's row, with a raw RAM word as its column; and
    // table A read again with other inputs.
    Assembler third(bank, HANDLERS[2]);
    third.bytes({0xA3, 0x01, 0x60, 0x01, 0x32});  // LDW R32,[0160]
    third.bytes({0xA3, 0x01, 0x70, 0x01, 0x30});  // LDW R30,[0170]
    call_table(third, TABLE_B);
    third.bytes({0xA3, 0x01, 0x72, 0x01, 0x32});  // LDW R32,[0172]
    third.bytes({0xA3, 0x01, 0x74, 0x01, 0x30});  // LDW R30,[0174]
    call_table(third, TABLE_A).retei();

    for (const std::uint32_t function : {FUNC_Y, FUNC_X, FUNC_Z}) {
      std::uint32_t at = function;
      for (const std::uint32_t word : {0xFFFF, 0x10, 0x8000, 0x20, 0x0000, 0x30}) {
        bank.put_word(at, word);
        at += 2;
      }
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
      bank.put(TABLE_A + k, {static_cast<std::uint8_t>(k)});
      bank.put(TABLE_B + k, {static_cast<std::uint8_t>(0x40 + k)});
    }
  }

 private:
  static Assembler& look_up(Assembler& code, std::uint32_t function, std::uint32_t input) {
    code.bytes({0xA3, 0x01, static_cast<std::uint8_t>(input), static_cast<std::uint8_t>(input >> 8),
                0x34});  // LDW R34,[input]
    return code.ldw(0x32, function).lcall(FUNCTION_LOOKUP);
  }
  static Assembler& call_table(Assembler& code, std::uint32_t table) {
    return code.ldw(0x38, table).bytes({0xB1, 0x04, 0x34}).lcall(TABLE_LOOKUP);  // LDB R34,#4
  }
};

class LookupInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ostrak-scan-inputs-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    testing::write_file(folder / "ecu.bin", AxesImage().image());
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string scan(std::initializer_list<std::string> more = {}) {
    std::vector<std::string> args{"ostrak-scan"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back((folder / "ecu.bin").string());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_scan(args, out, err), 0) << err.str();
    return err.str();
  }

  fs::path folder;
};

TEST_F(LookupInputs, SaysWhatPicksEachTablesRowsAndColumnsAndWhereEachFunctionsResultGoes) {
  const std::string report = scan();
  const std::string directives = testing::read_file(folder / "ecu.dir");
  for (const char* line : {
           // through a RAM word written elsewhere, and a raw RAM word
           "commentl    86060 rows: Func_86018 of [0154]; columns: [0170]\n",
           // two calls of one table with different inputs: each is kept
           "commentl    86040 calls differ: at 82",
           "rows: Func_86000 of [0150]; columns: Func_8600C of [0152] / at 82",
           "rows: [0172]; columns: [0174]\n",
           "commentl    86018 input [0154]; output to [0160], rows of Table_86060\n",
           "commentl    86000 input [0150]\n",
           // the RAM words named where the listing shows them
           "label       00154 In_0154\n",
           "label       00160 Out_86018\n",
       }) {
    EXPECT_NE(directives.find(line), std::string::npos) << line << "\n" << directives;
  }
  EXPECT_NE(report.find("  calib    inputs: tables with both axes 1, one 0, none 1; functions "
                        "with a known input 3 of 3\n"),
            std::string::npos)
      << report;
  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

// The uniqueid of the item titled `title`, and the link of a table's axis.
std::string id_of(const std::string& xdf, const std::string& title) {
  const std::size_t at = xdf.find("<title>" + title + "</title>");
  const std::size_t id = xdf.rfind("uniqueid=\"", at);
  if (at == std::string::npos || id == std::string::npos) return {};
  return xdf.substr(id + 10, xdf.find('"', id + 10) - id - 10);
}

std::string axis_link(const std::string& xdf, const std::string& table, const char* axis) {
  const std::size_t at = xdf.find("<title>" + table + "</title>");
  const std::size_t end = xdf.find("</XDFTABLE>", at);
  const std::size_t start = xdf.find(std::string("<XDFAXIS id=\"") + axis + "\"", at);
  if (at == std::string::npos || start > end) return {};
  const std::size_t axis_end = xdf.find("</XDFAXIS>", start);
  const std::size_t link = xdf.find("linkobjid=\"", start);
  if (link > axis_end) return {};
  return xdf.substr(link + 11, xdf.find('"', link + 11) - link - 11);
}

TEST_F(LookupInputs, TheWrittenDefinitionLinksATablesAxisToItsScalerAndKeepsTheLinkWhenReadAgain) {
  scan({"--write-xdf", (folder / "ecu.xdf").string()});
  const std::string xdf = testing::read_file(folder / "ecu.xdf");
  const std::string scaler = id_of(xdf, "Func_86018");
  ASSERT_FALSE(scaler.empty()) << xdf;
  EXPECT_EQ(axis_link(xdf, "Table_86060", "y"), scaler) << xdf;
  EXPECT_EQ(axis_link(xdf, "Table_86060", "x"), "");  // a raw RAM word: no function
  EXPECT_EQ(axis_link(xdf, "Table_86040", "y"), "");  // its calls differ
  EXPECT_NE(xdf.find("rows: Func_86018 of [0154]; columns: [0170]"), std::string::npos);

  // Read again and written again: the links stay, to the same items.
  fs::rename(folder / "ecu.xdf", folder / "first.xdf");
  scan({"--force", "--xdf", (folder / "first.xdf").string(), "--write-xdf",
        (folder / "again.xdf").string()});
  const std::string again = testing::read_file(folder / "again.xdf");
  EXPECT_EQ(axis_link(again, "Table_86060", "y"), id_of(again, "Func_86018")) << again;
}

// Tables and scalers the code picks at run time: a table from a list with
// its row's and column's scalers from lists read at the same index; an
// array of tables read at the index of a list of scalers; a row scaler on
// the side of a calibration switch the code takes; and a run of tables of
// one size read with one pair of scalers, but one no call reads.
class FamilyImage : public LookupImage {
 public:
  static constexpr std::uint8_t INDEX = 0x26;
  static constexpr std::uint32_t X_LIST = 0x6100;  // three words each, end to end
  static constexpr std::uint32_t Y_LIST = 0x6106;
  static constexpr std::uint32_t TABLE_LIST = 0x610C;
  static constexpr std::uint32_t SWITCH = 0x6120;
  static constexpr std::uint32_t FUNCTIONS = 0x6200;      // 12 bytes each
  static constexpr std::uint32_t LISTED_TABLES = 0x6300;  // 16 bytes each
  static constexpr std::uint32_t ARRAY = 0x6400;
  static constexpr std::uint32_t SWITCHED = 0x6500;
  static constexpr std::uint32_t RUN = 0x6600;  // tables of 4 x 3 bytes

  static constexpr std::uint32_t function(std::uint32_t k) { return FUNCTIONS + 12 * k; }
  // Functions 0-2 are X_LIST's, 3-5 Y_LIST's; 7 scales the run's rows, 8 its
  // columns; 9 and 10 lie on the switch's sides; 11-13 scale the array's rows.

  FamilyImage() {
    // One index picks the table and both its scalers from three lists.
    Assembler lists(bank, HANDLERS[0]);
    read_index(lists);
    listed_scaler(lists, X_LIST, 0x150).bytes({0xB0, 0x38, 0x31});            // LDB R31,R38
    listed_scaler(lists, Y_LIST, 0x152).bytes({0xB0, 0x38, 0x33});            // LDB R33,R38
    lists.bytes({0xA3, INDEX | 1, low(TABLE_LIST), high(TABLE_LIST), 0x38});  // LDW R38,LIST[R26]
    lists.ldb(0x34, 4).lcall(TABLE_LOOKUP).retei();

    // The array at half the index times a table's size; its columns by
    // X_LIST, its rows by an array of functions at that index.
    Assembler array(bank, HANDLERS[1]);
    read_index(array);
    listed_scaler(array, X_LIST, 0x150).bytes({0xB0, 0x38, 0x31});
    array
        .bytes({0xA0, INDEX, 0x32})                                   // LDW R32,R26
        .bytes({0x08, 0x01, 0x32})                                    // SHRW R32,#1
        .bytes({0x6D, 0x0C, 0x00, 0x32})                              // ML2W R32,#12 (R32:R34)
        .bytes({0x65, low(function(11)), high(function(11)), 0x32});  // AD2W R32,#function
    input(array, 0x154).lcall(FUNCTION_LOOKUP).bytes({0xB0, 0x38, 0x33});
    array
        .bytes({0xA0, INDEX, 0x3A})                           // LDW R3A,R26
        .bytes({0x08, 0x01, 0x3A})                            // SHRW R3A,#1
        .bytes({0x6D, 0x10, 0x00, 0x3A})                      // ML2W R3A,#16
        .bytes({0x45, low(ARRAY), high(ARRAY), 0x3A, 0x38});  // AD3W R38,R3A,#ARRAY
    array.ldb(0x34, 4).lcall(TABLE_LOOKUP).retei();

    // A switch in ROM picks the row scaler; three tables of the run read alike.
    Assembler third(bank, HANDLERS[2]);
    third.bytes({0xB3, 0x01, low(SWITCH), high(SWITCH), 0x3C});  // LDB R3C,SWITCH
    const std::uint32_t test = third.here();
    third.bytes({0x39, 0x3C, 0x00});  // JB R3C,1,other side
    scaler(third, function(9), 0x156).bytes({0xB0, 0x38, 0x33});
    const std::uint32_t jump = third.here();
    third.bytes({0x20, 0x00});  // SJMP past the other side
    const std::uint32_t other = third.here();
    scaler(third, function(10), 0x156).bytes({0xB0, 0x38, 0x33});
    const std::uint32_t joined = third.here();
    bank.put(test + 2, {low(other - (test + 3))});
    bank.put(jump + 1, {low(joined - (jump + 2))});
    third.bytes({0xB3, 0x01, 0x58, 0x01, 0x31});  // LDB R31,[0158]
    third.ldw(0x38, SWITCHED).ldb(0x34, 4).lcall(TABLE_LOOKUP);
    for (const std::uint32_t table : {RUN, RUN + 12, RUN + 36}) {
      scaler(third, function(8), 0x15C).bytes({0xB0, 0x38, 0x31});
      scaler(third, function(7), 0x15A).bytes({0xB0, 0x38, 0x33});
      third.ldw(0x38, table).ldb(0x34, 4).lcall(TABLE_LOOKUP);
    }
    third.retei();

    bank.put_word(TABLE_LIST + 6, 0);
    bank.put(SWITCH, {0x00});  // the switch's bit 1 clear: the first side
    for (std::uint32_t k = 0; k < 3; ++k) {
      bank.put_word(X_LIST + 2 * k, function(k));
      bank.put_word(Y_LIST + 2 * k, function(3 + k));
      bank.put_word(TABLE_LIST + 2 * k, LISTED_TABLES + 16 * k);
    }
    // Three tables each, four in the run, whose third no call reads.
    for (const std::uint32_t tables : {LISTED_TABLES, ARRAY, SWITCHED, RUN}) {
      for (std::uint32_t k = 0; k < 48; ++k)
        bank.put(tables + k, {static_cast<std::uint8_t>(k * 5 % 97)});
    }
    for (std::uint32_t k = 0; k < 14; ++k) {
      std::uint32_t at = function(k);
      for (const std::uint32_t word : {0xFFFFu, 0x10 + k, 0x8000u, 0x20 + k, 0x0000u, 0x30 + k}) {
        bank.put_word(at, word);
        at += 2;
      }
    }
  }

 private:
  static std::uint8_t low(std::uint32_t value) { return static_cast<std::uint8_t>(value); }
  static std::uint8_t high(std::uint32_t value) { return static_cast<std::uint8_t>(value >> 8); }
  static void read_index(Assembler& code) {
    code.bytes({0xA3, 0x01, 0x80, 0x01, INDEX});  // LDW R26,[0180]
  }
  static Assembler& input(Assembler& code, std::uint32_t ram) {
    return code.bytes({0xA3, 0x01, low(ram), high(ram), 0x34});  // LDW R34,[ram]
  }
  static Assembler& scaler(Assembler& code, std::uint32_t function, std::uint32_t ram) {
    return input(code, ram).ldw(0x32, function).lcall(FUNCTION_LOOKUP);
  }
  static Assembler& listed_scaler(Assembler& code, std::uint32_t list, std::uint32_t ram) {
    input(code, ram).bytes({0xA3, INDEX | 1, low(list), high(list), 0x32});  // LDW R32,LIST[R26]
    return code.lcall(FUNCTION_LOOKUP);
  }
};

TEST(LookupInputsOfFamilies, EachTableOfAListOrArrayGoesWithTheScalersAtItsPlace) {
  const fs::path folder =
      fs::temp_directory_path() / ("ostrak-scan-families-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  testing::write_file(folder / "ecu.bin", FamilyImage().image());
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_scan({"ostrak-scan", (folder / "ecu.bin").string()}, out, err), 0) << err.str();
  const std::string directives = testing::read_file(folder / "ecu.dir");
  const testing::Outcome listed = testing::run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  fs::remove_all(folder);
  for (const char* line : {
           // the list's tables with the scalers at their places
           "commentl    86300 rows: Func_86224 of [0152]; columns: Func_86200 of [0150]\n",
           "commentl    86310 rows: Func_86230; columns: Func_8620C\n",
           "commentl    86320 rows: Func_8623C; columns: Func_86218\n",
           // the array's, with the array of functions' at their places
           "commentl    86400 rows: Func_86284 of [0154]; columns: Func_86200 of [0150]\n",
           "commentl    86410 rows: Func_86290; columns: Func_8620C\n",
           "commentl    86420 rows: Func_8629C; columns: Func_86218\n",
           // the switch's side the image takes
           "commentl    86500 rows: Func_8626C of [0156]; columns: [0158]\n",
           "commentl    86618 rows: Func_86254 of [015A]; columns: Func_86260 of [015C] (as the "
           "tables beside it)\n",
       }) {
    EXPECT_NE(directives.find(line), std::string::npos) << line << "\n" << directives;
  }
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

}  // namespace
}  // namespace ostrak::scan
