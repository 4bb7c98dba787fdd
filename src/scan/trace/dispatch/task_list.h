#pragma once

#include <cstdint>
#include <vector>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// A return on the alternate stack, whose pointer the code set to a list in
// the image: each return takes the next word of the list, a task of the
// code's bank. Nothing bounds the list but the code, so it is read once the
// rest of the code is known: up to the next such list, while each word is
// a code address that is code, or can be made code, where nothing else lies.
class TaskList final : public DispatchResolver {
 public:
  TaskList(TraceMap& map, CodeTrial& trial, DispatchOutcome& outcome)
      : map_(map), trial_(trial), outcome_(outcome) {}

  bool reruns() const override { return false; }
  bool run(const DispatchSite& site, SiteProgress& progress) override;
  bool run_late() override;

 private:
  bool run_list(const DispatchSite& site, std::uint32_t bound);

  TraceMap& map_;
  CodeTrial& trial_;
  DispatchOutcome& outcome_;
  std::vector<DispatchSite> sites_;  // kept for the end of the trace
};

}  // namespace ostrak::scan
