#include "scan/trace.h"

namespace ostrak::scan {

TraceResult trace_code(const TraceInput& /*input*/) {
  TraceResult result;
  result.marks.assign(MEMORY_SIZE, 0);
  return result;
}

}  // namespace ostrak::scan
