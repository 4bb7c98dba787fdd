#pragma once

#include <optional>
#include <string_view>

namespace ostrak::definition {

// The listing's scale for an equation that only divides or multiplies X by a
// power of two: "X" 0, "X/64" and "X / 2^6" 6, "X*2" and "X / 0.5" -1,
// "X*0.25" 2. Blanks do not matter, and an empty equation is X. Empty for
// every other equation ("X/1000", "255 - X", "X / 1024 * Z").
std::optional<int> equation_scale(std::string_view equation);

}  // namespace ostrak::definition
