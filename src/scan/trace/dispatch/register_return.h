#pragma once

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/dispatch/register_constants.h"

namespace ostrak::scan {

// A return into a register the code got elsewhere (pushed and returned
// into): every word constant loaded into that register in the same bank is
// itself a code address.
class RegisterReturn final : public DispatchResolver {
 public:
  RegisterReturn(CodeTrial& trial, RegisterConstants& constants, DispatchOutcome& outcome)
      : trial_(trial), constants_(constants), outcome_(outcome) {}

  bool reruns() const override { return true; }
  bool run(const DispatchSite& site, SiteProgress& progress) override;

 private:
  CodeTrial& trial_;
  RegisterConstants& constants_;
  DispatchOutcome& outcome_;
};

}  // namespace ostrak::scan
