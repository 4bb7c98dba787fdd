#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/dispatch/record_starts.h"
#include "scan/trace/dispatch/register_constants.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// Hands the dispatch sites the tracer finds to the resolver of their kind:
// the pushed constants first, then the new sites in the order found, then
// every site that runs again, until nothing new turns up.
class Dispatcher {
 public:
  Dispatcher(TraceState& trace, CodeTrial& trial);

  // Resolves the sites found since the last call and what those find in
  // turn; true when code was added.
  bool resolve();
  // Resolves what waits for the rest of the code to be known, and what that
  // finds in turn; true when code was added.
  bool finish();

  // The tables found. Each ends where the code reads a table of bytes from
  // one of its words on: those words were the first bytes of that table (a
  // task list, then the masks its tasks use); or where records begin that
  // the code walks with a pointer. What they led to stays.
  std::vector<PointerTable> take_tables();
  bool resolved(std::uint32_t user) const { return outcome_.resolved.contains(user); }

 private:
  struct Rerun {
    DispatchSite site;
    SiteProgress progress;
  };

  DispatchResolver& resolver(DispatchSite::Kind kind) {
    return *resolvers_[static_cast<std::size_t>(kind)];
  }
  bool pass();

  TraceState& trace_;
  DispatchOutcome outcome_;
  RegisterConstants constants_;
  RecordStarts records_;
  std::array<std::unique_ptr<DispatchResolver>, DispatchSite::KINDS> resolvers_;  // by kind
  std::vector<Rerun> reruns_;
  std::size_t next_pushed_ = 0;
  std::size_t next_site_ = 0;
};

}  // namespace ostrak::scan
