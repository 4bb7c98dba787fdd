#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "image/memory.h"
#include "scan/model/trace_types.h"

// The tasks of a program: what the reset entry, each interrupt and the
// dispatchers' tables of code addresses (the main loop's task lists) run,
// each with the routines it calls in turn. The definition export files an
// item under the tasks that read it, so that a person browses tens of
// categories rather than one per routine.
namespace ostrak::scan {

struct TaskInput {
  const DisasmMemory* memory = nullptr;
  const TraceResult* trace = nullptr;
  const std::vector<Entry>* entries = nullptr;
};

// A call instruction and the routine it calls.
struct RoutineCall {
  std::uint32_t site = 0;
  std::uint32_t target = 0;
};

// The calls between routines, and where tasks start.
struct TaskGraph {
  std::vector<std::uint32_t> roots;   // the tasks' starts
  std::vector<std::uint32_t> starts;  // routine starts besides them (call targets)
  std::vector<RoutineCall> calls;
};

// The reset entry, the interrupt vectors' targets and the traced code
// addresses of the dispatchers' tables start tasks; the traced calls lead to
// routines.
TaskGraph task_graph(const TaskInput& input);

class TaskMap {
 public:
  explicit TaskMap(const TaskGraph& graph);

  // The tasks (their start addresses, ascending) that run the routine that
  // holds the address: a routine starts at a call's target, an entry or a
  // table's code address, and runs to the next one in its bank.
  std::vector<std::uint32_t> tasks_of(std::uint32_t address) const;

 private:
  std::uint32_t routine_of(std::uint32_t address) const;

  std::vector<std::uint32_t> starts_;                          // ascending
  std::map<std::uint32_t, std::vector<std::uint32_t>> tasks_;  // by routine, ascending
};

}  // namespace ostrak::scan
