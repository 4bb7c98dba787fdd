#include "definition/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ostrak::definition {
namespace {

struct NameCase {
  std::string_view title;
  std::string_view name;
};

TEST(NameFromTitle, TakesTheLeadingIdentifierElseMakesTheTitleAName) {
  const NameCase cases[] = {
      {"FNPWFE - Performance Weighting Factor", "FNPWFE"},
      {"~FN1353E1 - Hego Bias Bank 1 (FN1355 / FN1353)", "FN1353E1"},
      {"(depreciated) FN2500 - Crank Spark", "FN2500"},
      {"2x~FN1327A - Injector Output Port", "FN1327A"},
      {"FNTQ_MAX / TQ_TRUNCATION - Gear Specific TQ Limit", "FNTQ_MAX_TQ_TRUNCATION"},
      {"SCP CAL_ID - Strategy & Cal Tag", "SCP_CAL_ID"},
      {"STRATEGY_IDENTIFIER", "STRATEGY_IDENTIFIER"},
      {"Clock Index - 3.0", "Clock_Index_3_0"},
      {"SCT Tune Assignment Code", "SCT_Tune_Assignment_Code"},
      {"Knock Sensor Absolute KNK Threshold (Decipha Knock)", "Knock_Sensor_Absolute_KNK_Thresho"},
      {"Idle RPM", "Idle_RPM"},
      {"  --Idle   RPM--  ", "Idle_RPM"},
      {"3rd Gear Slip", "_3rd_Gear_Slip"},
      {"FN_A_VERY_LONG_IDENTIFIER_OF_FORTY_CHARS - x", "FN_A_VERY_LONG_IDENTIFIER_OF_FORT"},
      {"A_32_CHARACTER_NAME_THEN_A_BLANK_ X", "A_32_CHARACTER_NAME_THEN_A_BLANK"},
      {"- * -", ""},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    const std::string name = name_from_title(c.title);
    EXPECT_EQ(name, c.name) << '"' << c.title << '"';
    EXPECT_LE(name.size(), NAME_LIMIT);
  }
}

TEST(NameSet, GivesTakenNamesANumberWithinTheLimit) {
  NameSet names;
  EXPECT_EQ(names.unique("VRS_MIN"), "VRS_MIN");
  EXPECT_EQ(names.unique("VRS_MIN"), "VRS_MIN_2");
  EXPECT_EQ(names.unique("VRS_MIN"), "VRS_MIN_3");
  EXPECT_EQ(names.unique("VRS_MIN_2"), "VRS_MIN_2_2");
  const std::string long_name(NAME_LIMIT, 'A');
  EXPECT_EQ(names.unique(long_name), long_name);
  EXPECT_EQ(names.unique(long_name), std::string(NAME_LIMIT - 2, 'A') + "_2");
  // A cut that would end in '_' drops it before the number.
  const std::string underscored = std::string(30, 'B') + "_CD";
  EXPECT_EQ(names.unique(underscored), underscored);
  EXPECT_EQ(names.unique(underscored), std::string(30, 'B') + "_2");
}

TEST(PlainText, KeepsPrintableAsciiOnOneLine) {
  const NameCase cases[] = {
      {"ECT [\xC2\xB0"
       "C]",
       "ECT [degC]"},
      {"a\r\n\tb   c ", "a b c"},
      {"x\x01y", "x y"},
      {"1 \xC2\x96 2", "1 - 2"},
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D", "\"quoted\""},
      {"bad \xFF byte, cut \xE2\x80", "bad ? byte, cut ?"},
      {"\xE6\x97\xA5", "?"},
      {"", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(plain_text(c.title), c.name) << '"' << c.title << '"';
}

TEST(Clip, CutsLongTextWithAnEllipsis) {
  EXPECT_EQ(clip("short", 10), "short");
  EXPECT_EQ(clip("exactly10!", 10), "exactly10!");
  EXPECT_EQ(clip("one two three four", 10), "one two...");
  EXPECT_EQ(clip("abcdef", 2), "ab");
}

TEST(DirectiveText, AddressesAreFiveHexDigits) {
  EXPECT_EQ(hex5(0x9FF0A), "9FF0A");
  EXPECT_EQ(hex5(0x0260F), "0260F");
}

}  // namespace
}  // namespace ostrak::definition
