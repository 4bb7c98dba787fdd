#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "scan/model/trace_types.h"
#include "scan/trace/state/trace_findings.h"

namespace ostrak::scan {

// Traces an address as a guess (see trace_guess.h); true when it is code now.
// `led_by_code` when traced code leads there (a dispatch), not only a word
// in a gap: one arm of a branch in it may then run into junk.
class CodeTrial {
 public:
  virtual bool try_code(std::uint32_t address, bool led_by_code) = 0;

 protected:
  ~CodeTrial() = default;
};

// How far a resolver that runs a site again has gone with it: the register
// constants that arrived up to `seen` were tried with the data bank
// `bank_bits`, so they need no second look while that bank stays.
struct SiteProgress {
  std::uint32_t seen = 0;
  std::uint32_t bank_bits = 0;
  bool valid = false;
};

// What the resolvers found: the tables of code addresses, and the sites that
// led to code.
struct DispatchOutcome {
  std::vector<PointerTable> tables;
  std::set<std::uint32_t> resolved;
};

// One way the code has of going to an address it computed. Each resolver
// takes the sites of one kind and tries, as guesses, the code they may reach.
class DispatchResolver {
 public:
  virtual ~DispatchResolver() = default;
  // Whether the site is run again on every later pass (its register may get
  // more constants, the data bank may change), or run once when found.
  virtual bool reruns() const = 0;
  // Tries what the site may reach; true when code was added.
  virtual bool run(const DispatchSite& site, SiteProgress& progress) = 0;
  // Runs what the resolver kept for the end of the trace, when the code is
  // known; true when code was added.
  virtual bool run_late() { return false; }
};

}  // namespace ostrak::scan
