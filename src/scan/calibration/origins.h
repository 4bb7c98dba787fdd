#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/machine.h"

// Where the values the machine runs on came from: beside the machine's known
// bits, each register and RAM byte carries the places its value was computed
// from (the RAM words it held before the run, the ROM it was read from). The
// instructions run on these origins by the one interpreter, a step ahead of
// the machine, whose known values give the addresses pointers reach. Known
// values come from nowhere: a base register or a column count is no input.
namespace ostrak::scan {

// A place a value came from: RAM as it was before the run (where the read
// that took it began), or ROM read at an address.
// Held in four bytes: an origin holds several, and every byte the machine
// writes copies one.
struct Source {
  Source() = default;
  Source(std::uint32_t at, bool in_rom, bool is_result = false)
      : where(at & WHERE_BITS), rom(in_rom), result(is_result) {}

  static constexpr std::uint32_t WHERE_BITS = 0x3FFFFFFF;
  std::uint32_t where : 30 = 0;  // 20-bit for ROM
  bool rom : 1 = false;
  bool result : 1 = false;  // a function lookup's result, named by the function
  bool operator==(const Source& other) const {
    return std::bit_cast<std::uint32_t>(*this) == std::bit_cast<std::uint32_t>(other);
  }
};
static_assert(sizeof(Source) == 4);

// A small set of sources; a value computed from many is known by its first.
class Origin {
 public:
  static constexpr std::size_t MOST = 6;
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  const Source& operator[](std::size_t k) const { return sources_[k]; }
  const Source* begin() const { return sources_.data(); }
  const Source* end() const { return sources_.data() + count_; }
  void add(const Source& source);
  void add(const Origin& other) {
    // An origin holds no source twice: added to none, it stays as it is.
    if (count_ == 0) {
      *this = other;
      return;
    }
    for (const Source& source : other) add(source);
  }
  // The sources of this that `other` does not hold.
  Origin without(const Origin& other) const;

 private:
  std::array<Source, MOST> sources_{};
  std::uint8_t count_ = 0;
};

// A value the callee of a run multiplied by a number the machine knew (a
// table's column count), and the read through a pointer the machine did not
// know that followed (the table's cell).
struct OriginEvents {
  bool multiplied = false;
  bool by_known = false;  // one factor known
  Origin factor;          // the unknown factor of the first such multiplication
  bool read_indexed = false;
  Origin index;  // the pointer of the first read through an unknown pointer after it
};

// A write of a value the run saw: where (a register or RAM byte address) and
// from what.
struct OriginStore {
  std::uint32_t address = 0;  // 20-bit in the bank window
  Origin origin;
};

// Follows the origins of the values of the machine it observes. It keeps
// what its run saw until clear().
class OriginTracker final : public MachineObserver {
 public:
  // ROM read inside one of `items` (ascending, disjoint) is named by the
  // item's start.
  OriginTracker(const Machine& machine, const std::vector<CalibrationItem>& items);

  // Forgets every origin: each byte comes from itself again.
  void clear();
  // The events and stores are collected from here on.
  void start_events() {
    events_ = {};
    stores_.clear();
    collecting_ = true;
  }

  // Values computed from ROM in [first, last) come from there alone: a
  // function lookup's result, named by the function's start.
  void name_results(std::uint32_t first, std::uint32_t last);
  // The registers' origins, and after a call that may not run, each
  // register's results of `functions` from before joined to what the call
  // left (the results of the other arm of a branch).
  std::vector<Origin> register_origins() const;
  void join_results(const std::vector<Origin>& before, const std::vector<std::uint32_t>& functions);
  // Whether the next steps may not run at all (an arm of a branch run in a
  // straight line): what they write joins what was there.
  void set_merging(bool merging) { merging_ = merging; }

  void stepping(const DecodedInstruction& in, std::uint32_t data_bank) override;
  void multiplied(const Bits& a, const Bits& b, int width, bool is_signed) override;

  // The origin of a register or RAM value now.
  Origin origin_of(std::uint16_t address, int width) const;
  const OriginEvents& events() const { return events_; }
  const std::vector<OriginStore>& stores() const { return stores_; }

 private:
  friend class OriginSemantics;

  struct Byte {
    Origin origin;
    bool written = false;
  };
  void write_byte(std::uint16_t address, const Origin& origin);

  // A value of RAM in the bank window, and a write there.
  Origin window_origin(std::uint32_t address, int width) const;
  void write_window(std::uint32_t address, int width, const Origin& origin);

  std::uint32_t rom_source(std::uint32_t address) const;

  const Machine& machine_;
  const std::vector<CalibrationItem>& items_;
  std::vector<Byte> bytes_;
  std::map<std::uint32_t, Origin> window_bytes_;  // RAM of the bank window written in the run
  std::vector<std::uint16_t> touched_;
  std::vector<Origin> stack_;
  std::array<Origin, 2> pending_factors_{};
  bool pending_multiply_ = false;
  OriginEvents events_;
  std::vector<OriginStore> stores_;
  bool collecting_ = false;
  bool merging_ = false;
};

}  // namespace ostrak::scan
