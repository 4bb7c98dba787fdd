#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/lookup_calls.h"

// The items the code picks at run time, and the tables that go together: a
// call that takes a table from a list of words (or from an array) at an index
// that also picks each axis's scaler from a list goes with the scalers at the
// table's place; tables of one size lying end to end are a family a
// definition scales alike.
namespace ostrak::scan {

class LookupFamilies {
 public:
  // A find of a call, as the lookup calls made it: the list or array of
  // functions it was taken from, and its place there.
  void note(std::uint32_t site, const LookupFind& find);
  // After the last note: a list ends where the next list the code reads
  // begins, and each list of functions is known by its first function.
  void close();

  // An axis's input as the call's run named it (the first function of its
  // list, where the scaler comes from one), for the table at its place: the
  // function at the table's place where both lists are as long, none where
  // they are not; a scaler not taken from a list serves every table.
  LookupInput paired(const LookupInput& input, std::uint32_t site, std::uint32_t table) const;
  // The tables after `first` of the array a call reads, each with the
  // scalers at its place: as many as a list the scalers come from holds.
  // Tables in `read` (call, table) the call reads by themselves.
  std::vector<TableInputs> array_tables(
      const TableInputs& first, const Calibration& calibration,
      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& read) const;
  // Whether a call reads its table as the first of an array.
  bool heads_array(std::uint32_t site, std::uint32_t table) const;
  // Whether a call takes the function from a list or an array.
  bool listed(std::uint32_t function) const;

 private:
  static constexpr std::uint32_t AMBIGUOUS = 0xFFFFFFFF;
  // The items a call takes from a list, by their place in it (0: none found
  // there); `list` AMBIGUOUS where the call reads from two lists.
  struct Listed {
    std::uint32_t list = 0;
    CalibrationKind kind = CalibrationKind::FUNCTION;
    std::vector<std::uint32_t> items;
  };
  // The list the function heads, with a usable place; null where none.
  const Listed* scalers_of(const LookupInput& input) const;

  std::map<std::uint32_t, Listed> listed_at_;       // by call
  std::map<std::uint32_t, Listed> function_lists_;  // by the first function of the list
  std::map<std::uint32_t, std::uint32_t> arrays_;   // call -> the first table of its array
};

// The inputs of the tables whose calls tell none (or that no call reads), in
// a run of tables of one size lying end to end: an axis's scaler where two or
// more of the run's tables whose calls tell agree on one, none of them taken
// from a list (each of those goes with its own table). Their `site` is 0.
std::vector<TableInputs> neighbour_inputs(const Calibration& calibration,
                                          const LookupFamilies& families);

}  // namespace ostrak::scan
