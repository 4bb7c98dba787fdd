#pragma once

#include "scan/trace/dispatch/dispatch_resolver.h"

namespace ostrak::scan {

// A return into a constant the code pushed: the constant is the code address.
class PushedAddress final : public DispatchResolver {
 public:
  explicit PushedAddress(CodeTrial& trial) : trial_(trial) {}

  bool reruns() const override { return false; }
  bool run(const DispatchSite& site, SiteProgress& progress) override;

 private:
  CodeTrial& trial_;
};

}  // namespace ostrak::scan
