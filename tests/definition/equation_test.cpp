/*
 * Checks equation_scale, which gives n when an equation amounts to X / 2^n and no value for
 * anything else.
 */
#include "definition/equation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace ostrak::definition {
namespace {

struct ScaleCase {
  std::string_view equation;
  // The exponent of the divisor: X / 64 gives 6, X * 64 gives -6, and X / 0.25 equals X * 4, so
  // -2.
  std::optional<int> scale;
};

TEST(EquationScale, PowersOfTwoBecomeScalesAndAnythingElseNone) {
  // Empty text counts as plain X. Zero and negative divisors have no scale, and neither has 2^99,
  // although it is a power of two.
  const ScaleCase cases[] = {
      {"X", 0},
      {"", 0},
      {"  X ", 0},
      {"X/64", 6},
      {"X / 64", 6},
      {"X/ 64", 6},
      {"X/2^6", 6},
      {"X / 2^-1", -1},
      {"X/1", 0},
      {"X / 65536", 16},
      {"X / 4194304", 22},
      {"X / 0.5", -1},
      {"X / 0.25", -2},
      {"X / 0.03125", -5},
      {"X/.5", -1},
      {"X / 0.50", -1},
      {"X*2", -1},
      {"X * 64", -6},
      {"64 * X", -6},
      {"X*0.5", 1},
      {"X * 0.0625", 4},
      {"(X)/256", 8},
      {"(X / 256)", 8},
      {"x/8", 3},
      {"X / 1000", std::nullopt},
      {"X / 16383", std::nullopt},
      {"X / 12800", std::nullopt},
      {"X / 0.3", std::nullopt},
      {"X / 0", std::nullopt},
      {"X / 0.0", std::nullopt},
      {"255 - X", std::nullopt},
      {"X / 1024 * Z", std::nullopt},
      {"(X / 256) + 0.5", std::nullopt},
      {"1 / (X / 128)", std::nullopt},
      {"X/-2", std::nullopt},
      {"Y/2", std::nullopt},
      {"X/2^", std::nullopt},
      {"X/2^99", std::nullopt},
      {"X / 1.2.5", std::nullopt},
      {"X / 1234567890123456789012", std::nullopt},
      {"X / 0.0000000000000000000001", std::nullopt},
  };
  for (const ScaleCase& c : cases) {
    // The quotes in the message make leading and trailing blanks of a failing equation visible.
    EXPECT_EQ(equation_scale(c.equation), c.scale) << '"' << c.equation << '"';
  }
}

}  // namespace
}  // namespace ostrak::definition
