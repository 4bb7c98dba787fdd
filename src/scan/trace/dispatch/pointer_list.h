#pragma once

#include <cstdint>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/dispatch/register_constants.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// A return into a word the code read through a pointer it got elsewhere:
// every word constant loaded into that register in the same bank points at a
// list (or at records) of code addresses, read in the data bank. The entries
// `stride` bytes apart (one when the pointer does not move) are tried while
// each is code.
class PointerList final : public DispatchResolver {
 public:
  PointerList(TraceMap& map, CodeTrial& trial, RegisterConstants& constants,
              DispatchOutcome& outcome)
      : map_(map), trial_(trial), constants_(constants), outcome_(outcome) {}

  bool reruns() const override { return true; }
  bool run(const DispatchSite& site, SiteProgress& progress) override;

 private:
  bool run_list(const DispatchSite& site, std::uint32_t base);

  TraceMap& map_;
  CodeTrial& trial_;
  RegisterConstants& constants_;
  DispatchOutcome& outcome_;
};

}  // namespace ostrak::scan
