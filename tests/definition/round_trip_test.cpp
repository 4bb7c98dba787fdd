// Imports definitions for a small image, writes the directive file, and runs
// the built ostrak on it: every line the import writes must be read without a
// message, and the listing must show the items as tables, functions and data.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/standalone.h"
#include "definition/xdf_builder.h"
#include "support/process.h"

namespace ostrak::definition {
namespace {

namespace fs = std::filesystem;
using testing::Block;
using testing::XdfBuilder;

constexpr std::uint32_t BANK_BYTES = 0x1000;

// Bank 8 from file offset 0 and bank 1 from file offset 0x1000, each 4 KiB
// from its address 0x2000.
ImageLayout two_banks() {
  ImageLayout layout;
  layout.image_size = 2 * BANK_BYTES;
  layout.spans.push_back({8, 0, BANK_BYTES, 0x2000});
  layout.spans.push_back({1, BANK_BYTES, BANK_BYTES, 0x2000});
  return layout;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Listed {
  int status = -1;
  std::string err;
  std::string listing;
};

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrak-definition-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the image and the directive file made from the import, runs ostrak.
  Listed list(const Import& import, const ImageLayout& layout) {
    {
      std::ofstream image(folder_ / "rom.bin", std::ios::binary);
      for (std::uint32_t i = 0; i < layout.image_size; ++i)
        image.put(static_cast<char>(i * 7 + i / 256));
      std::ofstream directives(folder_ / "rom.dir", std::ios::binary);
      directives << standalone_directives(import, layout);
    }
    const testing_support::Outcome listed =
        testing_support::run_program(OSTRAK_BINARY, {(folder_ / "rom").string()});
    Listed run;
    run.status = listed.status;
    run.err = listed.err;
    run.listing = read_file(folder_ / "rom.lst");
    return run;
  }

  fs::path folder_;
};

TEST_F(RoundTrip, EveryItemKindIsListedWithoutAMessage) {
  XdfBuilder xdf;
  xdf.table("FNPWFE - Performance Weighting Factor",
            {.address = "0x100", .rows = "2", .cols = "3", .flags = "0x03"}, "X/256", "PWF")
      .table("FN200 - Wide table", {.address = "0x200", .bits = "16", .rows = "9", .cols = "11"},
             "X / 0.5")
      .function("FN100 - Transfer", {.address = "0x110", .bits = "16", .cols = "4", .major = "-32"},
                "X / 4",
                {.address = "0x112", .bits = "16", .cols = "4", .flags = "0x03", .major = "-32"},
                "X*2")
      .function("FN101 - Same bytes, other units",
                {.address = "0x110", .bits = "16", .cols = "4", .major = "-32"}, "X / 1000",
                {.address = "0x112", .bits = "16", .cols = "4", .major = "-32"}, "X")
      .constant("SPARK_ADD - Spark Adder", {.address = "0x120"}, "X/4", "deg")
      .constant("Idle RPM", {.address = "0x1122", .bits = "16"}, "X*2")
      .flag("USE_ADDER - Use the adder", {.address = "0x120"}, "0x04")
      .flag("IN_TABLE - inside", {.address = "0x102"}, "0x01")
      .flag("SW_B - Switch B", {.address = "0x1130", .bits = "16"}, "0x8000")
      // Listed as bytes: too many rows, byte order, scale, layout, overlap, past the end.
      .table("T_ROWS", {.address = "0x400", .rows = "120", .cols = "1"}, "X")
      .table("T_MSB", {.address = "0x500", .bits = "16", .rows = "2", .cols = "2", .flags = "0x00"},
             "X")
      .table("T_SCALE", {.address = "0x510", .rows = "1", .cols = "4"}, "X/4194304")
      .function("F_APART", {.address = "0x520", .cols = "3", .major = "-16"}, "X",
                {.address = "0x600", .cols = "3", .major = "-16"}, "X")
      .table("T_BIG", {.address = "0x700", .rows = "4", .cols = "8"}, "X")
      .constant("K_IN_BIG", {.address = "0x705", .bits = "16"}, "X")
      .table("T_END", {.address = "0x1FF0", .rows = "4", .cols = "8"}, "X");
  const ImportResult result = import_definition_texts({{"rom.xdf", xdf.text()}}, two_banks());
  ASSERT_TRUE(result.ok()) << result.error;
  const Listed run = list(result.import, two_banks());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* expected : {
           "table 3,2,1,8,1  ;#cols, #rows, #bytes/entry, scale, sign",
           "table 11,9,2,-1,0  ;#cols, #rows, #bytes/entry, scale, sign",
           "func  4,2,2,2,-1,0,1  ;#rows, #bytes/x, #bytes/y, xscale, yscale, xsign, ysign",
           "82100               FNPWFE",
           "12122               Idle_RPM",
           ";also FN101 - Same bytes, other units",
           ";flag at 82102 mask 0x01: IN_TABLE - inside",
           ";flag mask 0x8000: SW_B - Switch B",
           ";listed as bytes: overlaps K_IN_BIG at 82705",
           ";listed as bytes: only the first 16 of its 32 bytes lie in the image's banks",
       }) {
    EXPECT_NE(run.listing.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(run.listing.find("not aligned"), std::string::npos);
}

// Definitions made at random, items crossing, overlapping and running out of
// the image: whatever they say, ostrak reads the result without a message.
TEST_F(RoundTrip, RandomDefinitionsAlwaysGiveADirectiveFileOstrakReads) {
  const char* equations[] = {"X",        "X/64",      "X / 0.5",  "X*2",
                             "X / 1000", "X/4194304", "X * 1024", "255 - X"};
  const char* flags[] = {"0x00", "0x01", "0x02", "0x03", ""};
  const char* bits[] = {"8", "16", "16", "32"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto address = [&] { return std::to_string(pick(0, 2 * BANK_BYTES + 0x100)); };
    XdfBuilder xdf;
    if (seed % 2 == 0) xdf.base_offset("8192", "1");
    for (int i = 0; i < 250; ++i) {
      const std::string title = "ITEM" + std::to_string(pick(0, 60)) + " - random item";
      Block block{.address = address(),
                  .bits = bits[pick(0, 3)],
                  .rows = std::to_string(pick(0, 110)),
                  .cols = std::to_string(pick(1, 12)),
                  .flags = flags[pick(0, 4)]};
      if (seed % 2 == 0) block.address = std::to_string(std::stoi(block.address) + 8192);
      switch (pick(0, 3)) {
        case 0:
          xdf.table(title, block, equations[pick(0, 7)]);
          break;
        case 1: {
          Block y = block;
          const int x_bytes = block.bits == "8" ? 1 : 2;
          y.address = std::to_string(std::stoi(block.address) + (pick(0, 9) == 0 ? 5 : x_bytes));
          y.bits = bits[pick(0, 2)];
          block.rows = "";
          y.rows = "";
          xdf.function(title, block, equations[pick(0, 7)], y, equations[pick(0, 7)]);
          break;
        }
        case 2:
          block.rows = "";
          block.cols = pick(0, 5) == 0 ? "3" : "";
          xdf.constant(title, block, equations[pick(0, 7)]);
          break;
        default:
          xdf.flag(title, {.address = block.address, .bits = block.bits == "16" ? "16" : "8"},
                   "0x" + std::to_string(pick(1, 80)));
          break;
      }
    }
    const ImportResult result = import_definition_texts({{"random.xdf", xdf.text()}}, two_banks());
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_FALSE(result.import.regions.empty());
    const Listed run = list(result.import, two_banks());
    EXPECT_EQ(run.status, 0) << "seed " << seed;
    EXPECT_EQ(run.err, "") << "seed " << seed;
    EXPECT_EQ(run.listing.find("not aligned"), std::string::npos) << "seed " << seed;
  }
}

}  // namespace
}  // namespace ostrak::definition
