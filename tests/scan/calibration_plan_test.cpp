#include "scan/plan/calibration_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/plan/range_plan.h"

namespace ostrak::scan {
namespace {

CalibrationItem constant(std::uint32_t address, std::string label) {
  CalibrationItem item;
  item.kind = CalibrationKind::BYTE;
  item.address = address;
  item.size = 1;
  item.label = std::move(label);
  return item;
}

// A definition's names at the scan's finds: a name the scan would give itself
// (the definition came from a scan) is the scan's own, written once with the
// scan's priority; another name stands alone. The definition's other names
// keep their turns as if the scan's were not among them.
TEST(CalibrationNames, DefinitionNamesAtFindsAreWrittenOnce) {
  Calibration calibration;
  calibration.items = {constant(0x86020, "Cal_86020"), constant(0x86030, "Cal_86030")};
  CalibrationCounts counts;
  merge_calibration_regions(calibration, nullptr, counts);
  const std::vector<PlannedRange> ranges;
  const TraceResult trace;
  const LineStarts starts(ranges, trace);

  std::vector<PlannedLabel> labels = {
      {0x85000, "DEF_A", Priority::SHARED, 0, "definition constant"},
      {0x86020, "Cal_86020", Priority::SHARED, 1, "definition constant"},
      {0x86030, "MY_BYTE", Priority::SHARED, 2, "definition constant"},
      {0x85010, "DEF_B", Priority::SHARED, 3, "definition constant"},
  };
  std::vector<PlannedComment> comments;
  add_calibration_names(calibration, counts.fates, starts, labels, labels, comments);

  ASSERT_EQ(labels.size(), 4u);
  const auto at = [&](const std::string& name) -> const PlannedLabel& {
    for (const PlannedLabel& label : labels) {
      if (label.name == name) return label;
    }
    ADD_FAILURE() << name;
    return labels.front();
  };
  EXPECT_EQ(at("Cal_86020").priority, Priority::LOW);
  EXPECT_EQ(at("Cal_86020").what, "calibration constant names");
  EXPECT_EQ(at("MY_BYTE").priority, Priority::SHARED);
  EXPECT_EQ(at("MY_BYTE").what, "definition constant");
  EXPECT_EQ(at("DEF_A").rank, 0u);
  EXPECT_EQ(at("MY_BYTE").rank, 1u);
  EXPECT_EQ(at("DEF_B").rank, 2u);
}

}  // namespace
}  // namespace ostrak::scan
