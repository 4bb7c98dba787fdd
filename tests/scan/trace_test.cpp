#include "scan/trace.h"

#include <gtest/gtest.h>

namespace ostrak::scan {
namespace {

TEST(Trace, NoEntryTracesNothing) {
  DisasmMemory memory;
  TraceInput input;
  input.memory = &memory;
  const TraceResult result = trace_code(input);
  EXPECT_EQ(result.instructions, 0u);
}

}  // namespace
}  // namespace ostrak::scan
