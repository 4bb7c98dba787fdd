// The definition export: the scan's calibration finds and the imported items
// become a definition file whose import gives back the scan's lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/xdf_reader.h"
#include "definition/xdf_writer.h"
#include "scan/write/xdf_export.h"

namespace ostrak::scan {
namespace {

using definition::ItemKind;

// One 8061 bank: file offset 0 holds address 0x82000.
definition::ImageLayout one_bank() {
  definition::ImageLayout layout;
  layout.image_size = 0x2000;
  layout.spans.push_back({8, 0, 0x2000, 0x2000});
  return layout;
}

CalibrationItem item(CalibrationKind kind, std::uint32_t address, std::uint32_t size,
                     CommandParams params, std::string label, std::vector<std::uint32_t> readers) {
  CalibrationItem found;
  found.kind = kind;
  found.address = address;
  found.size = size;
  found.params = params;
  found.label = std::move(label);
  found.readers = std::move(readers);
  return found;
}

// A function of 4 rows (x signed word, y unsigned byte, y scaled by 1/16), a
// table of 3 rows by 5 signed bytes, a signed byte and a word constant.
Calibration finds() {
  Calibration calibration;
  calibration.items.push_back(item(CalibrationKind::FUNCTION, 0x82100, 12,
                                   FunctionParams{4, 2, 0, 1, 1, 4, 0}, "Func_82100",
                                   {0x82C00, 0x82D00}));
  calibration.items.push_back(item(CalibrationKind::TABLE, 0x82200, 15, TableParams{5, 3, 1, 0, 1},
                                   "Table_82200", {0x82C00}));
  CalibrationItem byte = item(CalibrationKind::BYTE, 0x82300, 1, {}, "Cal_82300", {0x82E00});
  byte.is_signed = true;
  calibration.items.push_back(byte);
  calibration.items.push_back(item(CalibrationKind::WORD, 0x82302, 2, {}, "Cal_82302", {}));
  return calibration;
}

ExportInput input_for(const definition::ImageLayout& layout, const Calibration& calibration,
                      const std::vector<PlannedLabel>& labels) {
  ExportInput input;
  input.image_name = "ecu.bin";
  input.layout = &layout;
  input.calibration = &calibration;
  input.labels = &labels;
  return input;
}

TEST(DefinitionExport, FindsBecomeItemsAtTheirFileOffsetsWithReadersAndCategories) {
  const definition::ImageLayout layout = one_bank();
  const Calibration calibration = finds();
  const std::vector<PlannedLabel> labels = {{0x82C00, "Sub_82C00"}, {0x82E00, "I_Timer"}};
  const DefinitionExport written = export_definition(input_for(layout, calibration, labels));
  ASSERT_EQ(written.file.items.size(), 4u);
  EXPECT_EQ(written.file.image_size, 0x2000u);

  const definition::Item& function = written.file.items[0];
  EXPECT_EQ(function.kind, ItemKind::FUNCTION);
  EXPECT_EQ(function.title, "Func_82100");
  EXPECT_EQ(function.description, "read by Sub_82C00, Sub_82D00");
  EXPECT_EQ(function.categories, (std::vector<std::string>{"Functions"}));
  EXPECT_EQ(function.data.offset, 0x100);
  EXPECT_EQ(function.data.element_bits, 16);
  EXPECT_TRUE(function.data.is_signed);
  EXPECT_EQ(function.data.cols, 4);
  EXPECT_EQ(function.data.equation, "X");
  EXPECT_EQ(function.y.offset, 0x102);
  EXPECT_EQ(function.y.element_bits, 8);
  EXPECT_FALSE(function.y.is_signed);
  EXPECT_EQ(function.y.equation, "X/16");
  EXPECT_EQ(function.y.major_stride_bits, -24);

  const definition::Item& table = written.file.items[1];
  EXPECT_EQ(table.kind, ItemKind::TABLE);
  EXPECT_EQ(table.data.offset, 0x200);
  EXPECT_EQ(table.data.rows, 3);
  EXPECT_EQ(table.data.cols, 5);
  EXPECT_TRUE(table.data.is_signed);

  // A reader the directive file names keeps that name.
  EXPECT_EQ(written.file.items[2].description, "read by I_Timer");
  EXPECT_EQ(written.file.items[2].data.element_bits, 8);
  EXPECT_TRUE(written.file.items[2].data.is_signed);
  EXPECT_EQ(written.file.items[3].data.element_bits, 16);
  EXPECT_EQ(written.file.items[3].categories, (std::vector<std::string>{"Constants"}));
}

// The written file imported again: the directive lines the scan writes for
// its finds, with their labels and scales.
TEST(DefinitionExport, ItsImportGivesBackTheScansLines) {
  const definition::ImageLayout layout = one_bank();
  const Calibration calibration = finds();
  const std::vector<PlannedLabel> labels;
  const DefinitionExport written = export_definition(input_for(layout, calibration, labels));
  const definition::ImportResult imported = definition::import_definition_texts(
      {{"written.xdf", definition::write_definition(written.file)}}, layout);
  ASSERT_TRUE(imported.ok()) << imported.error;
  std::vector<std::string> lines;
  for (const definition::Region& region : imported.import.regions) lines.push_back(region.line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "function    82100 04,02,01,00,04,1,0",
                       "table       82200 05,03,01,00,1",
                       "byte        82300",
                       "word        82302",
                   }));
  std::vector<std::string> names;
  for (const definition::Label& label : imported.import.labels) names.push_back(label.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Func_82100", "Table_82200", "Cal_82300", "Cal_82302"}));
  EXPECT_TRUE(imported.import.warnings.empty());
}

TEST(DefinitionExport, DefinitionFilesComeFirstAsTheyWereAndOutrankOverlappingFinds) {
  const definition::ImageLayout layout = one_bank();
  Calibration calibration = finds();
  // Outside the image's bank: no file offset.
  calibration.items.push_back(item(CalibrationKind::BYTE, 0x93000, 1, {}, "Cal_93000", {}));
  const std::string constant =
      "<XDFCONSTANT uniqueid=\"0x40\"><title>KFUEL - Fuel Trim</title>"
      "<description>kept</description><CATEGORYMEM index=\"0\" category=\"1\" />"
      "<EMBEDDEDDATA mmedaddress=\"0x206\" mmedelementsizebits=\"8\" />"
      "<units>%</units><MATH equation=\"X/128\" /></XDFCONSTANT>";
  const std::string xdf =
      "<XDFFORMAT><XDFHEADER><CATEGORY index=\"0x0\" name=\"Fuel\" /></XDFHEADER>" + constant +
      "</XDFFORMAT>";
  const definition::ImportResult imported =
      definition::import_definition_texts({{"given.xdf", xdf}}, layout);
  ASSERT_TRUE(imported.ok()) << imported.error;
  const std::vector<PlannedLabel> labels;
  ExportInput input = input_for(layout, calibration, labels);
  input.import = &imported.import;
  // The directive file's decision is the definition file's.
  CalibrationCounts counts;
  merge_calibration_regions(calibration, &imported.import, counts);
  input.fates = &counts.fates;
  const DefinitionExport written = export_definition(input);

  // The table at 0x82200-0x8220E holds the definition's byte: it gives way.
  ASSERT_EQ(written.file.items.size(), 3u);
  EXPECT_EQ(written.file.items[1].title, "Cal_82300");
  EXPECT_EQ(written.counts.imported, 1u);
  EXPECT_EQ(written.counts.found, 3u);
  EXPECT_EQ(written.counts.overlapped, 1u);
  EXPECT_EQ(written.counts.unplaced, 1u);
  EXPECT_EQ(export_summary(written),
            "0 tables, 1 function, 3 constants (1 from the definitions, 3 found in the code, 1 "
            "find left to the definitions, 1 find outside the image); no checksum steps: no "
            "checksum known");

  // The definition's text stands as it was; the finds follow its item, their
  // categories after its own, their ids after its ids.
  const std::string xml = definition::write_definition(written.file);
  EXPECT_EQ(xml.rfind("<XDFFORMAT><XDFHEADER><CATEGORY index=\"0x0\" name=\"Fuel\" />", 0), 0u)
      << xml;
  EXPECT_NE(xml.find("</XDFHEADER>" + constant), std::string::npos) << xml;
  EXPECT_NE(xml.find("<CATEGORY index=\"0x1\" name=\"Functions\" />"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<XDFFUNCTION uniqueid=\"0x41\""), std::string::npos) << xml;
  const definition::ReadResult read = definition::read_definition("written.xdf", xml);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.items.size(), 4u);
  EXPECT_EQ(read.items[0].categories, (std::vector<std::string>{"Fuel"}));
  EXPECT_EQ(read.items[0].data.equation, "X/128");
  EXPECT_EQ(read.items[1].title, "Func_82100");
  EXPECT_EQ(read.items[1].categories, (std::vector<std::string>{"Functions"}));
}

// Items are filed under the tasks that run their readers: the ones that read
// the most items get a category each, the rest share one.
TEST(DefinitionExport, FindsAreFiledUnderTheTasksThatReadThem) {
  const definition::ImageLayout layout = one_bank();
  Calibration calibration;
  // An interrupt at 0x83E00 calls 0x83C00, which reads a function and a
  // constant; 44 tasks of a task list read a constant each, task 0x82A00 two
  // more.
  TaskGraph graph;
  graph.roots = {0x83E00};
  graph.starts = {0x83C00};
  graph.calls = {{0x83E10, 0x83C00}};
  calibration.items.push_back(item(CalibrationKind::FUNCTION, 0x82100, 12,
                                   FunctionParams{4, 2, 0, 1, 1, 4, 0}, "Func_82100", {0x83C00}));
  for (std::uint32_t k = 0; k < 44; ++k) {
    const std::uint32_t task = 0x82A00 + 0x10 * k;
    graph.roots.push_back(task);
    calibration.items.push_back(
        item(CalibrationKind::BYTE, 0x82300 + k, 1, {}, "Cal_" + std::to_string(k), {task + 4}));
  }
  for (std::uint32_t k = 0; k < 3; ++k) {
    calibration.items.push_back(
        item(CalibrationKind::BYTE, 0x82400 + k, 1, {}, "Extra", {k < 2 ? 0x82A00u : 0x83C00u}));
  }
  const TaskMap tasks(graph);
  const std::vector<PlannedLabel> labels = {{0x83E00, "I_Timer"}};
  ExportInput input = input_for(layout, calibration, labels);
  input.tasks = &tasks;
  const DefinitionExport written = export_definition(input);
  ASSERT_EQ(written.file.items.size(), 48u);
  EXPECT_EQ(written.file.items[0].categories,
            (std::vector<std::string>{"Functions", "Task I_Timer"}));
  EXPECT_EQ(written.file.items[0].description, "read by Sub_83C00");
  EXPECT_EQ(written.file.items[1].categories,
            (std::vector<std::string>{"Constants", "Task Sub_82A00"}));
  // 45 tasks read items: 40 categories, the last of those that read one
  // item each (by address) share one.
  EXPECT_EQ(written.file.items[44].categories,
            (std::vector<std::string>{"Constants", "Other tasks"}));
  EXPECT_EQ(written.counts.task_categories, 41u);
  ASSERT_EQ(written.file.categories.size(), 43u);
  EXPECT_EQ(written.file.categories[0], "Functions");
  EXPECT_EQ(written.file.categories[1], "Constants");
  EXPECT_EQ(written.file.categories[2], "Task Sub_82A00");
  EXPECT_EQ(written.file.categories.back(), "Other tasks");
}

}  // namespace
}  // namespace ostrak::scan
