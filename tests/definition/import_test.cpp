/*
 * Feeds small XDF definitions, built in memory, to the importer and checks the directive lines,
 * labels, comments, counts and warnings that come back. A typical test chains items onto an
 * XdfBuilder, imports its text against a 0x1000-byte image in bank 8, asserts that the import
 * succeeded and then compares whole lines of text. File offsets therefore reappear as listing
 * addresses with 0x82000 added, so an item at 0x100 is expected at 82100. The tests share no state
 * beyond that image size and a few helpers that pick lines, comments or counts out of an Import.
 * Several tests drive a table of cases through one loop, with the case's text attached to a
 * failure.
 */
#include "definition/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "definition/standalone.h"
#include "definition/text.h"
#include "definition/xdf_builder.h"

namespace ostrak::definition {
namespace {

using testing::bank8_layout;
using testing::Block;
using testing::XdfBuilder;

// File offsets 0 to 0xFFF lie in the image and map to 82000 through 82FFF. Several expectations
// depend on this edge: offset 0x1000 is the first one outside, and ranges that run past the end
// are cut at 82FFF.
constexpr std::uint32_t IMAGE_SIZE = 0x1000;

// Imports one definition from memory, so no file on disk is needed. The name "test.xdf" given here
// comes back in warnings about the file, and a test that compares those warnings relies on it.
ImportResult import_one(const XdfBuilder& xdf,
                        const ImageLayout& layout = bank8_layout(IMAGE_SIZE)) {
  return import_definition_texts({{"test.xdf", xdf.text()}}, layout);
}

// Cuts the text at its newlines and drops them, so that a whole listing can be compared as a
// vector and a failure shows which line differs. A blank line comes back as an empty string.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Keeps the importer's order, so the comparisons built on this also check that regions come out in
// the expected sequence, not just that they exist.
std::vector<std::string> region_lines(const Import& import) {
  std::vector<std::string> lines;
  for (const Region& region : import.regions) lines.push_back(region.line);
  return lines;
}

// Collects the comments filed under exactly this address, in the order the importer emitted them.
// A comment on a byte inside a larger item is filed at the item's start, so it must be looked up
// there.
std::vector<std::string> comment_texts(const Import& import, std::uint32_t address) {
  std::vector<std::string> texts;
  for (const Comment& comment : import.comments) {
    if (comment.address == address) texts.push_back(comment.text);
  }
  return texts;
}

// Matches on the start address alone; an address in the middle of a region gives null. The pointer
// refers into the import's own vector, so it is valid only while that import lives unchanged.
const Region* region_at(const Import& import, std::uint32_t start) {
  for (const Region& region : import.regions) {
    if (region.start == start) return &region;
  }
  return nullptr;
}

// The reason's numeric value is the index into the counter array. This is the count per reason;
// the count per kind of item is kept separately and read through counts.of().
int as_bytes(const Import& import, Reason reason) {
  return import.counts.as_bytes[static_cast<std::size_t>(reason)];
}

int skipped(const Import& import, Reason reason) {
  return import.counts.skipped[static_cast<std::size_t>(reason)];
}

// Covers a table, a function, constants and flags in one listing, to pin down how labels,
// comments, directives and the hex lines between them are interleaved.
TEST(DefinitionImport, EveryKindOfItemBecomesItsDirectiveLines) {
  XdfBuilder xdf;
  // Type flags 0x03 mean signed (0x01) and least significant byte first (0x02). The table has 2
  // rows of 3 one-byte columns and X/256, so its directive reads 03,02,01,08,1: columns, rows,
  // element size, scale 8 because 256 is 2 to the 8th, and signed.
  xdf.table("FNPWFE - Performance Weighting Factor",
            {.address = "0x100", .rows = "2", .cols = "3", .flags = "0x03"}, "X/256", "PWF")
      .function("FN100 - Transfer", {.address = "0x110", .bits = "16", .cols = "4", .major = "-32"},
                "X / 4",
                {.address = "0x112", .bits = "16", .cols = "4", .flags = "0x03", .major = "-32"},
                "X*2", "AD", "PSI")
      .constant("SPARK_ADD - Spark Adder", {.address = "0x120"}, "X/4", "deg")
      .constant("Idle RPM", {.address = "0x122", .bits = "16"}, "X*2")
      .flag("USE_ADDER - Use the adder", {.address = "0x120"}, "0x04")
      .flag("SW_B - Switch B", {.address = "0x130"}, "0x80");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  // Within an address the order is label, comments, directive. A hex line then follows at the
  // first byte after the region: the 6-byte table at 82100 ends at 82105, so hex starts at 82106.
  // The function at 82110 reads 04,02,02,02,-1,0,1: 4 rows, x and y of 2 bytes, scales 2 and -1, x
  // unsigned and y signed. The flag alone at 82130 gets a byte and a comment but no label.
  EXPECT_EQ(split_lines(standalone_directives(result.import, bank8_layout(IMAGE_SIZE))),
            (std::vector<std::string>{
                "; directives imported from definition files",
                "bank8       00000",
                "label       82100 FNPWFE",
                "commentl    82100 FNPWFE - Performance Weighting Factor [PWF] = X/256",
                "table       82100 03,02,01,08,1",
                "hex         82106",
                "label       82110 FN100",
                "commentl    82110 FN100 - Transfer: x [AD] = X / 4, y [PSI] = X*2",
                "function    82110 04,02,02,02,-1,0,1",
                "label       82120 SPARK_ADD",
                "commentl    82120 SPARK_ADD - Spark Adder [deg] = X/4",
                "commentl    82120 flag mask 0x04: USE_ADDER - Use the adder",
                "byte        82120",
                "hex         82121",
                "label       82122 Idle_RPM",
                "commentl    82122 Idle RPM = X*2",
                "word        82122",
                "hex         82124",
                "commentl    82130 flag mask 0x80: SW_B - Switch B",
                "byte        82130",
                "hex         82131",
            }));
  const Region* function = region_at(result.import, 0x82110);
  ASSERT_NE(function, nullptr);
  // Region ends are inclusive. Four rows of a 2-byte x and a 2-byte y take 16 bytes, so the
  // function runs from 82110 to 8211F.
  EXPECT_EQ(function->end, 0x8211Fu);
  EXPECT_EQ(function->kind, CMD_FUNCTION);
  // The first label belongs to a table and the third to a constant. Rank 0 marks the labels that
  // are kept first when their number is limited; see the test of labels_within.
  EXPECT_EQ(result.import.labels[0].rank, 0);
  EXPECT_EQ(result.import.labels[2].rank, 1);
  const ImportCounts& counts = result.import.counts;
  EXPECT_EQ(counts.of(ItemKind::TABLE).listed, 1);
  EXPECT_EQ(counts.of(ItemKind::FUNCTION).listed, 1);
  EXPECT_EQ(counts.of(ItemKind::CONSTANT).listed, 2);
  EXPECT_EQ(counts.of(ItemKind::FLAG).listed, 2);
  EXPECT_TRUE(result.import.warnings.empty());
}

// The file offset is the item's address plus the base offset, or minus it when subtract is 1. The
// offset may be written in decimal or hex, as the pair 256 and 0x100 shows.
TEST(DefinitionImport, BaseOffsetAddsOrSubtracts) {
  struct Case {
    std::string header;
    std::string address;
    std::uint32_t expected;
  };
  // In the subtracting cases 8192 is 0x2000, so address 0x2010 becomes file offset 0x10 and is
  // listed at 82010, while 0x2FF0 becomes 0xFF0, near the end of the image.
  const Case cases[] = {
      {"", "0x10", 0x82010},
      {"<BASEOFFSET offset=\"0\" subtract=\"0\" />", "0x10", 0x82010},
      {"<BASEOFFSET offset=\"256\" subtract=\"0\" />", "0x10", 0x82110},
      {"<BASEOFFSET offset=\"0x100\" subtract=\"0\" />", "0x10", 0x82110},
      // CPU addresses of an image whose file starts at address 0x2000.
      {"<BASEOFFSET offset=\"8192\" subtract=\"1\" />", "0x2010", 0x82010},
      {"<BASEOFFSET offset=\"8192\" subtract=\"1\" />", "0x2FF0", 0x82FF0},
  };
  for (const Case& c : cases) {
    XdfBuilder xdf;
    xdf.header(c.header).constant("K", {.address = c.address}, "X");
    const ImportResult result = import_one(xdf);
    ASSERT_TRUE(result.ok()) << result.error;
    // The expected line is built with region_line, so this checks the address arithmetic and
    // leaves the line's format to the tests that spell it out.
    EXPECT_EQ(region_lines(result.import),
              std::vector<std::string>{region_line(CMD_BYTE, c.expected)})
        << c.header << " " << c.address;
  }
}

// A scale of n stands for dividing the stored value by 2 to the n, so X/64 gives 06 and X*2 gives
// -1. Other equations leave the scale at 00, and the comment then says that the values are listed
// unscaled.
TEST(DefinitionImport, PowerOfTwoEquationsBecomeScalesOthersAComment) {
  struct Case {
    std::string equation;
    std::string line;
    // True where the equation is no power of two and the comment must carry the "(listed
    // unscaled)" note.
    bool unscaled;
  };
  // X / 0.5 is the same as X*2 and must give the same scale, -1. X * 512 and X/65536 sit on the
  // two ends of the accepted range, -9 and 16. X / 16383 is one short of 16384, which would be
  // scale 14, so it must not be rounded to it.
  const Case cases[] = {
      {"X", "table       82100 02,01,01,00,0", false},
      {"X/64", "table       82100 02,01,01,06,0", false},
      {"X / 64", "table       82100 02,01,01,06,0", false},
      {"X / 0.5", "table       82100 02,01,01,-1,0", false},
      {"X*2", "table       82100 02,01,01,-1,0", false},
      {"X * 512", "table       82100 02,01,01,-9,0", false},
      {"X/65536", "table       82100 02,01,01,16,0", false},
      {"X / 16383", "table       82100 02,01,01,00,0", true},
      {"255 - X", "table       82100 02,01,01,00,0", true},
  };
  for (const Case& c : cases) {
    XdfBuilder xdf;
    xdf.table("T1 - Table", {.address = "0x100", .rows = "1", .cols = "2"}, c.equation);
    const ImportResult result = import_one(xdf);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(region_lines(result.import), std::vector<std::string>{c.line}) << c.equation;
    // The comment repeats the equation as the definition writes it, spaces included, even where it
    // also became a scale.
    const std::string expected =
        "T1 - Table = " + c.equation + (c.unscaled ? " (listed unscaled)" : "");
    EXPECT_EQ(comment_texts(result.import, 0x82100), std::vector<std::string>{expected});
  }
}

// Each reason to list an item as bytes: the item becomes one byte range with
// its label and a comment that says why, and is counted under the reason.
TEST(DefinitionImport, ItemsTheListingCannotShowBecomeBytesWithTheReason) {
  // One item, or one overlapping pair, with the byte range it must turn into and the reason it is
  // counted under.
  struct Case {
    std::string what;
    XdfBuilder xdf;
    Reason reason;
    // Last address of the byte range, inclusive.
    std::uint32_t end;
    // Only the start of the expected comment; whatever follows it is not compared.
    std::string why;
    // Number of items counted under the reason. It is 2 in the overlap case, where both items lose
    // their own directive but share one byte range.
    int count = 1;
    std::uint32_t start = 0x82100;
  };
  std::vector<Case> cases;
  // The builder is taken by value so that the case keeps its own copy after the temporary that the
  // calls were chained on is gone.
  const auto add = [&cases](std::string what, XdfBuilder xdf, Reason reason, std::uint32_t end,
                            std::string why, int count = 1, std::uint32_t start = 0x82100) {
    cases.push_back({std::move(what), std::move(xdf), reason, end, std::move(why), count, start});
  };
  // A directive takes at most 99 rows or columns, so 100 is the first count refused. The 100 bytes
  // still get a range of their own, 82100 to 82163.
  add("100 rows", XdfBuilder().table("T", {.address = "0x100", .rows = "100", .cols = "1"}, "X"),
      Reason::TOO_LARGE, 0x82163, "listed as bytes: 100 rows of 1 columns");
  // 40 and 30 are each within 99, but their product, 1200, is above the limit of 1000 entries. The
  // end is 0x82100 + 0x4B0 - 1 = 825AF.
  add("1200 entries",
      XdfBuilder().table("T", {.address = "0x100", .rows = "40", .cols = "30"}, "X"),
      Reason::TOO_LARGE, 0x825AF, "listed as bytes: 40 rows of 30 columns");
  // Strides are given in bits, so -16 puts the rows 2 bytes apart, with x at even and y at odd
  // offsets. A hundred such rows take 200 bytes, up to 821C7.
  add("function of 100 rows",
      XdfBuilder().function("F", {.address = "0x100", .cols = "100", .major = "-16"}, "X",
                            {.address = "0x101", .cols = "100", .major = "-16"}, "X"),
      Reason::TOO_LARGE, 0x821C7, "listed as bytes: 100 rows: more than the 99 rows");
  add("table most significant byte first",
      XdfBuilder().table(
          "T", {.address = "0x100", .bits = "16", .rows = "2", .cols = "2", .flags = "0x00"}, "X"),
      Reason::MSB_FIRST, 0x82107,
      "listed as bytes: 16-bit values stored most significant byte first");
  // Type flags 0x01 have the signed bit but not the least-significant-byte-first bit 0x02, which
  // is what sends this word to bytes.
  add("word constant most significant byte first",
      XdfBuilder().constant("K", {.address = "0x100", .bits = "16", .flags = "0x01"}, "X"),
      Reason::MSB_FIRST, 0x82101, "listed as bytes: 16-bit values stored most significant");
  // A 1-byte x and a 2-byte y alternate with a stride of 24 bits. The layout itself is acceptable,
  // so the byte order of y alone decides; the message names the axis at fault.
  add("function y most significant byte first",
      XdfBuilder().function(
          "F", {.address = "0x100", .cols = "2", .major = "-24"}, "X",
          {.address = "0x101", .bits = "16", .cols = "2", .flags = "0x00", .major = "-24"}, "X"),
      Reason::MSB_FIRST, 0x82105, "listed as bytes: y: 16-bit values stored most significant");
  // 131072 is 2 to the 17th, one step above the top scale of 16. Such an item is listed as bytes,
  // unlike one whose equation is no power of two, which keeps its directive unscaled.
  add("table scale 17",
      XdfBuilder().table("T", {.address = "0x100", .rows = "1", .cols = "2"}, "X/131072"),
      Reason::SCALE, 0x82101, "listed as bytes: X/131072 is a scale of 17, outside -9..16");
  add("function x scale -10",
      XdfBuilder().function("F", {.address = "0x100", .cols = "2", .major = "-16"}, "X*1024",
                            {.address = "0x101", .cols = "2", .major = "-16"}, "X"),
      Reason::SCALE, 0x82103, "listed as bytes: x: X*1024 is a scale of -10, outside -9..16");
  add("32-bit constant", XdfBuilder().constant("K", {.address = "0x100", .bits = "32"}, "X"),
      Reason::ELEMENT_SIZE, 0x82103, "listed as bytes: 32-bit value");
  // With x and y in separate places the range covers the x values alone: three bytes at offsets
  // 0x100, 0x102 and 0x104, which gives the end 82104. The comment tells the reader where the y
  // values are.
  add("function whose y lies apart",
      XdfBuilder().function("F", {.address = "0x100", .cols = "3", .major = "-16"}, "X",
                            {.address = "0x200", .cols = "3", .major = "-16"}, "X"),
      Reason::LAYOUT, 0x82104,
      "listed as bytes: x and y values do not alternate row by row; its y values, at file "
      "offset 0x200, are not listed");
  // The stride is 4 bytes and y starts one byte into the 2-byte x. The last y occupies 0x105 and
  // 0x106, so the range must reach 82106, past the last x.
  add("function whose y overlaps its x",
      XdfBuilder().function("F", {.address = "0x100", .bits = "16", .cols = "2", .major = "-32"},
                            "X", {.address = "0x101", .bits = "16", .cols = "2", .major = "-32"},
                            "X"),
      Reason::LAYOUT, 0x82106, "listed as bytes: x and y values do not alternate row by row");
  // A stride of 64 bits leaves gaps after the 3-byte rows. The second row starts at 0x108 and ends
  // at 0x10A, and the range spans the gap as well.
  add("table with a row stride",
      XdfBuilder().table("T", {.address = "0x100", .rows = "2", .cols = "3", .major = "64"}, "X"),
      Reason::LAYOUT, 0x8210A, "listed as bytes: values not stored row after row");
  // Strides close to the 64-bit limit check that the extent is computed without wrapping around.
  // The range must come out cut at the image's last byte, 82FFF.
  add("table of enormous strides",
      XdfBuilder().table("T",
                         {.address = "0x100",
                          .rows = "2",
                          .cols = "3",
                          .major = "0x7FFFFFFFFFFFFFF",
                          .minor = "-0x7FFFFFFFFFFFFFF"},
                         "X"),
      Reason::LAYOUT, 0x82FFF, "listed as bytes: values not stored row after row");
  // 32 bytes from offset 0xFF0 would end at 0x100F. Only 0xFF0 to 0xFFF exist in the image, so the
  // item keeps those 16 bytes instead of being skipped.
  add("table past the end of the image",
      XdfBuilder().table("T", {.address = "0xFF0", .rows = "4", .cols = "8"}, "X"),
      Reason::OUTSIDE_IMAGE, 0x82FFF, "listed as bytes: only the first 16 of its 32 bytes lie in",
      1, 0x82FF0);
  // The table covers 82100 to 82107 and the word its last two bytes. Neither directive could stand
  // beside the other, so both become part of one byte range and the comment names the other item.
  add("a word inside a table",
      XdfBuilder()
          .table("T", {.address = "0x100", .rows = "2", .cols = "4"}, "X")
          .constant("K", {.address = "0x106", .bits = "16"}, "X"),
      Reason::OVERLAP, 0x82107, "listed as bytes: overlaps K at 82106", 2);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportResult result = import_one(c.xdf);
    ASSERT_TRUE(result.ok()) << result.error;
    // One region is expected even for the overlapping pair, whose second item lies inside the
    // first.
    ASSERT_EQ(result.import.regions.size(), 1u);
    EXPECT_EQ(result.import.regions[0].line, region_line(CMD_BYTE, c.start));
    EXPECT_EQ(result.import.regions[0].end, c.end);
    ASSERT_FALSE(result.import.labels.empty());
    EXPECT_EQ(result.import.labels[0].address, c.start);
    const std::vector<std::string> comments = comment_texts(result.import, c.start);
    // The first comment describes the item and the second gives the reason. The word in the
    // overlap case has its comments at 82106, so they do not add to the two found here.
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[1].substr(0, c.why.size()), c.why);
    EXPECT_EQ(as_bytes(result.import, c.reason), c.count);
    int total = 0;
    // Adds up the counts of the separate kinds and compares the sum with the count for the reason,
    // so an item counted twice or under a second kind would show.
    for (const KindCounts& kind : result.import.counts.kinds) total += kind.as_bytes;
    EXPECT_EQ(total, c.count);
  }
}

// Overlap is transitive: the first and third tables do not touch, but the 24-byte one at 82100
// reaches 82117 and so joins both into 82100 to 8211F. The fourth starts at 82120, right after the
// range, and stays a table, since adjacent items do not overlap.
TEST(DefinitionImport, OverlappingItemsShareOneByteRangeWithEachLabelAndComment) {
  XdfBuilder xdf;
  xdf.table("FN2910A - Cylinder A", {.address = "0x100", .rows = "2", .cols = "8"}, "X")
      .table("X_FN291XX - Extended", {.address = "0x100", .rows = "3", .cols = "8"}, "X")
      .table("FN2911A - Cylinder B", {.address = "0x110", .rows = "2", .cols = "8"}, "X")
      .table("FN2912A - Cylinder C", {.address = "0x120", .rows = "2", .cols = "8"}, "X");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(region_lines(result.import),
            (std::vector<std::string>{"byte        82100", "table       82120 08,02,01,00,0"}));
  EXPECT_EQ(result.import.regions[0].end, 0x8211Fu);
  std::vector<std::string> labels;
  for (const Label& label : result.import.labels) labels.push_back(label.line);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"label       82100 FN2910A", "label       82100 X_FN291XX",
                                      "label       82110 FN2911A", "label       82120 FN2912A"}));
  // A member that starts inside the shared range keeps its label and comments at its own address,
  // here 82110, although the region line stands at 82100.
  EXPECT_EQ(comment_texts(result.import, 0x82110),
            (std::vector<std::string>{"FN2911A - Cylinder B = X",
                                      "listed as bytes: overlaps X_FN291XX at 82100"}));
  EXPECT_EQ(as_bytes(result.import, Reason::OVERLAP), 3);
  EXPECT_EQ(result.import.counts.of(ItemKind::TABLE).listed, 1);
}

// An item without an address, with no rows, or starting outside the image yields no region but is
// still counted, both by reason and by kind. K_OK shows that the skipped items do not stop the
// import.
TEST(DefinitionImport, ItemsThatCannotBePlacedAreSkippedAndCounted) {
  XdfBuilder xdf;
  xdf.table("T_NONE - no address", {.address = ""}, "X")
      .constant("K_EMPTY - no rows", {.address = "0x100", .rows = "0"}, "X")
      .constant("K_FAR - past the image", {.address = "0x2000"}, "X")
      .function("F_NONE", {.address = "", .cols = "2"}, "X", {.address = "", .cols = "2"}, "X")
      .flag("FLAG_NONE", {.address = ""}, "0x01")
      .flag("FLAG_FAR", {.address = "0x1000"}, "0x01")
      .constant("K_OK", {.address = "0x10"}, "X");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(region_lines(result.import), std::vector<std::string>{"byte        82010"});
  EXPECT_EQ(skipped(result.import, Reason::NO_ADDRESS), 3);
  EXPECT_EQ(skipped(result.import, Reason::EMPTY), 1);
  EXPECT_EQ(skipped(result.import, Reason::OUTSIDE_IMAGE), 2);
  EXPECT_EQ(result.import.counts.of(ItemKind::CONSTANT).skipped, 2);
  EXPECT_EQ(result.import.counts.of(ItemKind::FLAG).skipped, 2);
  // Only the two items outside the image are reported one by one. Those with no address or no rows
  // appear in the counts alone.
  EXPECT_EQ(result.import.warnings,
            (std::vector<std::string>{
                "\"K_FAR - past the image\" (constant at file offset 0x2000) lies outside the "
                "image's banks: skipped",
                "\"FLAG_FAR\" (flag) lies outside the image's banks: skipped"}));
}

// The base offset 0x8000 moves all 30 constants past the 0x1000-byte image. Twenty warnings name
// single items, the next sums up the other 10, and the last points to the likely cause in the
// file, which makes 22.
TEST(DefinitionImport, MostItemsOutsideTheImageSuggestAWrongBaseOffset) {
  XdfBuilder wrong;
  wrong.header("<BASEOFFSET offset=\"0x8000\" subtract=\"0\" />");
  for (int i = 0; i < 30; ++i) wrong.constant("K", {.address = std::to_string(i)}, "X");
  const ImportResult result = import_one(wrong);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.import.warnings.size(), 22u);
  EXPECT_EQ(result.import.warnings[20], "... and 10 more items outside the image's banks");
  EXPECT_EQ(result.import.warnings[21],
            "test.xdf: 30 of its 30 items with an address lie outside the image's banks: check "
            "its base offset and the bank layout");
}

// Items that cover the same bytes in the same shape merge instead of overlapping. The first title
// gives the label, and later ones are kept as comments that begin with "also".
TEST(DefinitionImport, IdenticalItemsBecomeOneDirectiveWithTheFirstTitlesLabel) {
  XdfBuilder xdf;
  xdf.function("MAF - Transfer in counts",
               {.address = "0x100", .bits = "16", .cols = "2", .major = "-32"}, "X/64",
               {.address = "0x102", .bits = "16", .cols = "2", .major = "-32"}, "X/1024")
      .function("MAF_V - Transfer in volts",
                {.address = "0x100", .bits = "16", .cols = "2", .major = "-32"}, "X/12800",
                {.address = "0x102", .bits = "16", .cols = "2", .major = "-32"}, "X/1024")
      .table("T_WIDE - too fine", {.address = "0x120", .rows = "1", .cols = "2"}, "X/4194304")
      .table("T_FINE - listable", {.address = "0x120", .rows = "1", .cols = "2"}, "X/256")
      .constant("K1 - first title", {.address = "0x130"}, "X")
      .constant("K1B - second title", {.address = "0x130"}, "X/2");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  // The merged function takes its scales from MAF, 06 and 10, since X/12800 is no power of two.
  // For the table the label comes from T_WIDE, but its scale would be 22, so the directive is
  // taken from T_FINE with scale 8. The two constants differ in their equation alone, which a byte
  // directive does not show.
  EXPECT_EQ(region_lines(result.import),
            (std::vector<std::string>{"function    82100 02,02,02,06,10,0,0",
                                      "table       82120 02,01,01,08,0", "byte        82130"}));
  std::vector<std::string> names;
  for (const Label& label : result.import.labels) names.push_back(label.name);
  EXPECT_EQ(names, (std::vector<std::string>{"MAF", "T_WIDE", "K1"}));
  EXPECT_EQ(comment_texts(result.import, 0x82100),
            (std::vector<std::string>{
                "MAF - Transfer in counts: x = X/64, y = X/1024",
                "also MAF_V - Transfer in volts: x = X/12800 (listed unscaled), y = X/1024"}));
  EXPECT_EQ(comment_texts(result.import, 0x82120),
            (std::vector<std::string>{"T_WIDE - too fine = X/4194304 (not listed this way: "
                                      "X/4194304 is a scale of 22, outside -9..16)",
                                      "also T_FINE - listable = X/256"}));
  const ImportCounts& counts = result.import.counts;
  EXPECT_EQ(counts.of(ItemKind::FUNCTION).listed, 1);
  EXPECT_EQ(counts.of(ItemKind::FUNCTION).merged, 1);
  EXPECT_EQ(counts.of(ItemKind::TABLE).listed, 1);
  EXPECT_EQ(counts.of(ItemKind::TABLE).merged, 1);
  EXPECT_EQ(counts.of(ItemKind::CONSTANT).merged, 1);
}

// A flag adds a comment. It needs a byte or word directive of its own only where no other item
// covers its address.
TEST(DefinitionImport, FlagsAreCommentsAtTheirByteOrAtTheItemThatHoldsThem) {
  XdfBuilder xdf;
  xdf.table("T - table", {.address = "0x100", .rows = "2", .cols = "2"}, "X")
      .flag("IN_TABLE - inside", {.address = "0x102"}, "0x01")
      .flag("AT_TABLE - at its start", {.address = "0x100"}, "0x02")
      .flag("WIDE - alone", {.address = "0x110", .bits = "16"}, "0x8000")
      .flag("TWO_A - first", {.address = "0x120"}, "0x01")
      .flag("TWO_B - second", {.address = "0x120"}, "0x02")
      .constant("K - after", {.address = "0x131"}, "X")
      .flag("WIDE_B - before a constant", {.address = "0x130", .bits = "16"}, "0x0100")
      .constant("W - word", {.address = "0x140", .bits = "16"}, "X")
      .flag("HIGH - high byte", {.address = "0x141"}, "0x80");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  // WIDE stands alone and gets a word for its 16 bits. WIDE_B is just as wide, but K claims its
  // second byte at 82131, so it is cut to one byte at 82130.
  EXPECT_EQ(region_lines(result.import),
            (std::vector<std::string>{"table       82100 02,02,01,00,0", "word        82110",
                                      "byte        82120", "byte        82130", "byte        82131",
                                      "word        82140"}));
  // The flag at 82102 lies inside the table, where no separate line can stand, so its comment
  // moves to the table's start and states the real address. A flag at the start itself needs no
  // address in its text.
  EXPECT_EQ(comment_texts(result.import, 0x82100),
            (std::vector<std::string>{"T - table = X", "flag at 82102 mask 0x01: IN_TABLE - inside",
                                      "flag mask 0x02: AT_TABLE - at its start"}));
  EXPECT_EQ(comment_texts(result.import, 0x82110),
            std::vector<std::string>{"flag mask 0x8000: WIDE - alone"});
  EXPECT_EQ(comment_texts(result.import, 0x82120),
            (std::vector<std::string>{"flag mask 0x01: TWO_A - first",
                                      "flag mask 0x02: TWO_B - second"}));
  EXPECT_EQ(
      comment_texts(result.import, 0x82140),
      (std::vector<std::string>{"W - word = X", "flag at 82141 mask 0x80: HIGH - high byte"}));
  EXPECT_EQ(result.import.counts.of(ItemKind::FLAG).listed, 7);
  // Flags that share a byte do not name it, because one label could not stand for both.
  for (const Label& label : result.import.labels)
    EXPECT_EQ(label.name.find("TWO"), std::string::npos);
}

// Labels must be unique because several items may begin with the same name. Long titles and units
// are cut to the limits for labels, comments and lines.
TEST(DefinitionImport, NamesAreUniqueAndEveryLineStaysWithinTheLimits) {
  const std::string long_title =
      "LONG_NAME_OF_FORTY_CHARACTERS_ABCDEFGHIJ - " + std::string(300, 'w');
  XdfBuilder xdf;
  xdf.constant("VRS_MIN - (1 of 2)", {.address = "0x100"}, "X")
      .constant("VRS_MIN - (2 of 2)", {.address = "0x101"}, "X")
      .constant("", {.address = "0x102"}, "X")
      .constant(long_title, {.address = "0x103"}, "X", std::string(50, 'u'))
      .flag(long_title, {.address = "0x103"}, "0x01");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  std::vector<std::string> names;
  for (const Label& label : result.import.labels) names.push_back(label.name);
  // A repeated name gets a numbered suffix, an untitled item is named after its kind and address,
  // and the 40-character name is cut to its first 33 characters.
  EXPECT_EQ(names, (std::vector<std::string>{"VRS_MIN", "VRS_MIN_2", "Constant_82102",
                                             "LONG_NAME_OF_FORTY_CHARACTERS_ABC"}));
  EXPECT_EQ(comment_texts(result.import, 0x82102),
            std::vector<std::string>{"(untitled constant) = X"});
  for (const Comment& comment : result.import.comments) {
    EXPECT_LE(comment.line.size(), LINE_LIMIT);
    EXPECT_FALSE(comment.text.empty());
  }
  const std::vector<std::string> long_comments = comment_texts(result.import, 0x82103);
  ASSERT_EQ(long_comments.size(), 2u);
  // The three dots count towards the limit: a cut text is exactly TEXT_LIMIT long, dots included.
  EXPECT_EQ(long_comments[0].size(), TEXT_LIMIT);
  EXPECT_EQ(long_comments[0].substr(TEXT_LIMIT - 3), "...");
}

// A reference to character 1 is not allowed in XML 1.0, yet it must not make the file unreadable.
// Character 150 is a dash in Windows-1252 and the degree sign is 176; both are turned into plain
// ASCII, "-" and "deg".
TEST(DefinitionImport, ReadsFilesThatBreakXmlCharacterRules) {
  XdfBuilder xdf;
  xdf.header("<description>line&#013;&#010;odd &#001; char</description>")
      .table("ECT &#150; Temp", {.address = "0x100", .rows = "1", .cols = "2"}, "X", "&#176;C");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(comment_texts(result.import, 0x82100),
            std::vector<std::string>{"ECT - Temp [degC] = X"});
}

// With DEFAULTS the table takes its 16 bits, sign and byte order from the header, hence 02 for the
// element size and 1 for signed.
TEST(DefinitionImport, DefaultsApplyWhereAnItemSaysNothing) {
  XdfBuilder with_defaults;
  with_defaults.header("<DEFAULTS datasizeinbits=\"16\" signed=\"1\" lsbfirst=\"1\" />")
      .table("T", {.address = "0x100", .bits = "", .rows = "1", .cols = "2", .flags = ""}, "X");
  ImportResult result = import_one(with_defaults);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(region_lines(result.import),
            std::vector<std::string>{"table       82100 02,01,02,00,1"});

  // Without DEFAULTS, no type flags mean unsigned, most significant byte first.
  XdfBuilder without;
  without.table("T", {.address = "0x100", .bits = "16", .rows = "1", .cols = "2", .flags = ""},
                "X");
  result = import_one(without);
  ASSERT_TRUE(result.ok()) << result.error;
  // Without a default for the byte order the 16-bit values count as most significant byte first,
  // which no table directive can show.
  EXPECT_EQ(as_bytes(result.import, Reason::MSB_FIRST), 1);
}

// Files share one pool of items and names, in the order given. The second file's constant merges
// into the first's at the same address, while its table, also called K, has to become K_2.
TEST(DefinitionImport, SeveralFilesMergeAndKeepNamesUnique) {
  XdfBuilder first;
  first.constant("K - one", {.address = "0x100"}, "X");
  XdfBuilder second;
  second.constant("K - again", {.address = "0x100"}, "X")
      .table("K - other", {.address = "0x110", .rows = "1", .cols = "2"}, "X");
  const ImportResult result = import_definition_texts(
      {{"a.xdf", first.text()}, {"b.xdf", second.text()}}, bank8_layout(IMAGE_SIZE));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(region_lines(result.import),
            (std::vector<std::string>{"byte        82100", "table       82110 02,01,01,00,0"}));
  ASSERT_EQ(result.import.labels.size(), 2u);
  EXPECT_EQ(result.import.labels[1].name, "K_2");
  EXPECT_EQ(result.import.counts.of(ItemKind::CONSTANT).merged, 1);
}

// One unreadable file fails the whole import, even when a good one comes before it, and the
// message starts with the name of the file at fault.
TEST(DefinitionImport, UnreadableFilesAreErrorsThatNameTheFile) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Strings with zero bytes in them are given an explicit length, 9 and 17 here, because a plain
  // literal would be cut at the first zero. Errors are compared by their beginning, so some cases
  // leave the column or the end of the message open.
  const Case cases[] = {
      {"", "bad.xdf: empty file, not a definition file"},
      {std::string("XDF\x01\x00\x00\x00\x10\x20", 9),
       "bad.xdf: a definition file in the binary format: only XML definition files are read; "
       "the tuning editor saves the definition as XML on request"},
      {"<XDFFORMAT><XDFTABLE></XDFFORMAT>", "bad.xdf: malformed XML at line 1, column "},
      {"<XDFFORMAT>\n<title>a < b</title>\n</XDFFORMAT>",
       "bad.xdf: malformed XML at line 2, column "},
      {"<html><body/></html>",
       "bad.xdf: not a definition file: its root element is <html>, not <XDFFORMAT>"},
      {"just some text", "bad.xdf: malformed XML at line 1, column 15: No document element found"},
      // The editor's password-protected form: the rest is encrypted.
      {std::string("\x05\x22\x97\x00\x8C\x11<XDFFORMAT>", 17),
       "bad.xdf: a password-protected definition file: open it in the tuning editor and save an "
       "unprotected copy (XML)"},
      // Its old text format, also after a byte order mark and with CR LF.
      {"XDF\r\n1.50\r\n\r\n%%HEADER%%\r\n000005 Title  \"T\"\r\n%%END%%\r\n",
       "bad.xdf: a definition file in the tuning editor's old text format (XDF, %%HEADER%% ... "
       "%%END%%): only XML definition files are read; open it in the tuning editor and save it "
       "as XML"},
      {"\xEF\xBB\xBFXDF\n%%HEADER%%\n%%END%%\n", "bad.xdf: a definition file in the tuning "},
  };
  for (const Case& c : cases) {
    const ImportResult result = import_definition_texts(
        {{"good.xdf", XdfBuilder().text()}, {"bad.xdf", c.bytes}}, bank8_layout(IMAGE_SIZE));
    EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << c.bytes;
    EXPECT_TRUE(result.import.regions.empty());
  }
  // This goes through the function that reads from disk, so the message ends with the system's own
  // text for a missing file.
  const ImportResult missing =
      import_definitions({"/nonexistent-folder/none.xdf"}, bank8_layout(IMAGE_SIZE));
  EXPECT_EQ(missing.error, "/nonexistent-folder/none.xdf: cannot read: No such file or directory");
}

// UTF-16 without a byte order mark is text, not the binary format.
TEST(DefinitionImport, Utf16WithoutAByteOrderMarkIsRead) {
  XdfBuilder builder;
  builder.constant("K - one", {.address = "0x100"}, "X");
  const std::string text = builder.text();
  // The definition is plain ASCII, so putting a zero byte before or after each character makes
  // valid UTF-16 in either byte order. The many zero bytes are what could be mistaken for binary
  // content.
  for (const bool big_endian : {false, true}) {
    std::string wide;
    for (const char c : text) {
      wide += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    const ImportResult result =
        import_definition_texts({{"wide.xdf", wide}}, bank8_layout(IMAGE_SIZE));
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(region_lines(result.import), (std::vector<std::string>{"byte        82100"}));
  }
}

// Counts no image holds refuse their item, each counted and named; they are
// never taken as they stand (a table of 99999999 rows) nor made -1.
TEST(DefinitionImport, ItemsWithAbsurdCountsAreSkippedAndCounted) {
  XdfBuilder xdf;
  // The table T_HUGE fails on a single count. T_WIDE has two plausible counts, but their product,
  // 2048 times 2048 or 4194304 values, is refused.
  xdf.table("T_HUGE - rows", {.address = "0x100", .rows = "99999999", .cols = "2"}, "X")
      .table("T_WIDE - cells", {.address = "0x100", .rows = "2048", .cols = "2048"}, "X")
      .function("F_NEG - x count", {.address = "0x200", .cols = "-5", .major = "-16"}, "X",
                {.address = "0x201", .cols = "3", .major = "-16"}, "X")
      .constant("K_NEG - rows", {.address = "0x300", .rows = "-1"}, "X")
      .flag("FLAG_HUGE", {.address = "0x310", .cols = "0x7FFFFFFF"}, "0x01")
      .constant("K_OK", {.address = "0x10"}, "X");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(region_lines(result.import), std::vector<std::string>{"byte        82010"});
  // The five are two tables, a function, a constant and a flag. K_OK is imported in spite of them.
  EXPECT_EQ(skipped(result.import, Reason::COUNTS), 5);
  EXPECT_EQ(result.import.counts.of(ItemKind::TABLE).skipped, 2);
  EXPECT_EQ(result.import.counts.of(ItemKind::FLAG).skipped, 1);
  // The warning names the attribute and the value it was read as, so the hex count 0x7FFFFFFF
  // appears in decimal. When only the product is too large, both counts are given instead.
  EXPECT_EQ(result.import.warnings,
            (std::vector<std::string>{
                "\"T_HUGE - rows\" (table): mmedrowcount 99999999: no image holds that many "
                "values: skipped",
                "\"T_WIDE - cells\" (table): 2048 rows of 2048 columns: no image holds that many "
                "values: skipped",
                "\"F_NEG - x count\" (function): mmedcolcount -5: no image holds that many values: "
                "skipped",
                "\"K_NEG - rows\" (constant): mmedrowcount -1: no image holds that many values: "
                "skipped",
                "\"FLAG_HUGE\" (flag): mmedcolcount 2147483647: no image holds that many values: "
                "skipped"}));
  const std::vector<std::string> report = report_lines(result.import.counts);
  EXPECT_EQ(report.back(), "definitions: skipped: 5 with counts no image holds");
}

// When there is room for 3 of 4 labels, the two of rank 0 are taken first and the remaining place
// goes to the lowest address, K_LOW before K_MID. The result is back in address order, not in
// order of rank.
TEST(DefinitionImport, LabelsWithinALimitKeepTablesAndFunctionsFirst) {
  const std::vector<Label> labels = {{0x050, "K_LOW", 1, ""},
                                     {0x100, "K_MID", 1, ""},
                                     {0x200, "T_A", 0, ""},
                                     {0x300, "T_B", 0, ""}};
  std::vector<std::string> kept;
  for (const Label& label : labels_within(labels, 3)) kept.push_back(label.name);
  EXPECT_EQ(kept, (std::vector<std::string>{"K_LOW", "T_A", "T_B"}));
  // A limit above the number of labels keeps them all.
  EXPECT_EQ(labels_within(labels, 10).size(), 4u);
}

// The three tables end in three different ways: T is listed, T2 is identical and merges into it,
// and T3 has 100 rows, one too many.
TEST(DefinitionImport, ReportCountsEachKindAndReason) {
  XdfBuilder xdf;
  xdf.table("T", {.address = "0x100", .rows = "1", .cols = "2"}, "X")
      .table("T2", {.address = "0x100", .rows = "1", .cols = "2"}, "X")
      .table("T3", {.address = "0x110", .rows = "100", .cols = "1"}, "X")
      .constant("K", {.address = ""}, "X");
  const ImportResult result = import_one(xdf);
  ASSERT_TRUE(result.ok()) << result.error;
  // Kinds that do not occur and outcomes with a count of zero are left out, so there is no line
  // for functions or flags. The kinds come first, then the reasons for bytes, then the reasons for
  // skipping.
  EXPECT_EQ(
      report_lines(result.import.counts),
      (std::vector<std::string>{
          "definitions: tables: 3 found, 1 listed, 1 merged into identical ones, 1 listed as bytes",
          "definitions: constants: 1 found, 1 skipped",
          "definitions: listed as bytes: 1 more than 99 rows or columns or 1000 entries",
          "definitions: skipped: 1 without an address"}));
}

}  // namespace
}  // namespace ostrak::definition
