/*
 * Runs instructions on sets of sources instead of values, so that a register or RAM byte can be
 * traced to the places it was computed from. stepping() must get an instruction while the machine
 * still holds the state before it: the interpreter then drives an OriginSemantics, which asks the
 * machine where pointers lead and updates the tracker's tables. A multiplication takes two
 * callbacks, as the semantics leaves the factors' origins pending and multiplied() judges them by
 * the bits the machine knows. After start_events() the tracker also records stores, the first
 * multiplication and the table read that follows it.
 */
#include "scan/calibration/origins.h"

#include <algorithm>

#include "scan/semantics/interpreter.h"

namespace ostrak::scan {

namespace {

// The origin stack stops growing here, so code that pushes in a loop cannot use up memory.
constexpr std::size_t STACK_DEPTH = 64;

}  // namespace

// Sources stay in the order they came, and a new one is dropped once MOST are held, so the first
// source survives later joins.
void Origin::add(const Source& source) {
  for (const Source& held : *this) {
    if (held == source) return;
  }
  if (count_ < MOST) sources_[count_++] = source;
}

Origin Origin::without(const Origin& other) const {
  Origin out;
  for (const Source& source : *this) {
    if (std::find(other.begin(), other.end(), source) == other.end()) out.add(source);
  }
  return out;
}

// The origins as a state the instructions run on: a value is its origin,
// never known (the machine keeps what is known), and an operation's result
// comes from both its operands.
class OriginSemantics {
 public:
  using Value = Origin;

  // The bank sits in the bits above a 16-bit address, because the two are joined by OR: 0x80000
  // and 0x2345 give 0x82345.
  OriginSemantics(OriginTracker& tracker, std::uint32_t bank) : t_(tracker), bank_(bank) {}

  Value constant(std::uint32_t, int) const { return {}; }
  Value unknown() const { return {}; }
  Value unknown_like(const Value& value) const { return value; }
  Value known_result(Operation, std::uint32_t, int, const Value& a, const Value& b) const {
    Value out = a;
    // The sources of `a` go in first, so when both together exceed MOST, it is sources of `b` that
    // are lost.
    out.add(b);
    return out;
  }
  Bits known(const Value&, int) const { return {}; }
  Value combine(Operation, const Value& a, const Value& b, int) const {
    Value out = a;
    out.add(b);
    return out;
  }

  Value read_register(std::uint8_t reg, int width) const {
    return t_.origin_of(register_address(reg), width);
  }
  void write_register(std::uint8_t reg, int width, const Value& value) {
    write(register_address(reg), width, value);
  }
  Value load(const Operand& op, int width) {
    std::uint16_t address = 0;
    const bool known = pointed(op, address);
    if (known) note_cell(read_register(op.reg, 2));
    if (!known) {
      // Data read at an unknown place past a known start (a table's cell, a
      // function taken from a list) comes from the item there: the index
      // picked the place, not the value.
      const Value index = read_register(op.reg, 2);
      note_cell(index);
      const PointerHint hint = t_.machine_.hint(op.reg);
      // Without a known start there is no item to name, so the pointer's own origin stands for the
      // value.
      if (hint.start == 0) return index;
      Value item;
      item.add(Source{t_.rom_source(bank_ | hint.start), true});
      return item;
    }
    // Low addresses are RAM whatever the data bank, so they are tested before the bank is joined
    // in.
    if (address < Machine::RAM_SIZE) return t_.origin_of(address, width);
    if (t_.machine_.window_ram(bank_ | address)) return t_.window_origin(bank_ | address, width);
    Value out;
    out.add(Source{t_.rom_source(bank_ | address), true});
    return out;
  }
  void store(const Operand& op, int width, const Value& value) {
    std::uint16_t address = 0;
    // A store through an unknown pointer changes no origin, since the bytes it reaches cannot be
    // told.
    if (!pointed(op, address)) return;
    if (address < Machine::RAM_SIZE) {
      write(address, width, value);
    } else if (t_.machine_.window_ram(bank_ | address)) {
      t_.write_window(bank_ | address, width, value);
    }
  }
  Value load_at(const Value&, int) {
    // The address is ignored: a pop takes the newest entry of the tracker's own stack, and with
    // nothing on it the value has no origin.
    if (t_.stack_.empty()) return {};
    Value out = t_.stack_.back();
    t_.stack_.pop_back();
    return out;
  }
  void store_at(const Value&, int, const Value& value) {
    if (t_.stack_.size() < STACK_DEPTH) t_.stack_.push_back(value);
  }
  Value pushed(const Value& value, const Operand&) const { return value; }
  Flags& flags() { return flags_; }
  void select_window(int) {}
  void observe_compare(const Value&, const Value&, std::uint8_t, const Operand&, int) {}
  void observe_multiply(const Value& a, const Value& b, int, bool) {
    // The origins are at hand here and the machine's known bits only in multiplied(), so the
    // factors wait there in operand order.
    t_.pending_factors_ = {a, b};
    t_.pending_multiply_ = true;
  }
  // The cell's read: through a pointer computed from the row.
  void note_cell(const Value& pointer) {
    OriginEvents& events = t_.events_;
    // The first matching read after a multiplication by a known factor is kept, and later ones
    // must not replace it.
    if (!t_.collecting_ || !events.by_known || events.read_indexed) return;
    // One shared source is enough, as the pointer may have gained others when a column or a base
    // was added to the product.
    const bool from_row = std::any_of(pointer.begin(), pointer.end(), [&](const Source& source) {
      return std::find(events.factor.begin(), events.factor.end(), source) != events.factor.end();
    });
    if (!from_row) return;
    events.read_indexed = true;
    events.index = pointer;
  }
  std::uint8_t stack_register(bool alternate) const {
    const CpuModel& cpu = t_.machine_.cpu();
    return alternate ? cpu.alternate_stack_register : cpu.stack_register;
  }

 private:
  std::uint16_t register_address(std::uint8_t reg) const {
    return static_cast<std::uint16_t>(
        t_.machine_.cpu().register_address(reg, t_.machine_.window()));
  }
  // Where an indirect or indexed operand points, as the machine knows it.
  bool pointed(const Operand& op, std::uint16_t& address) const {
    const Bits pointer = t_.machine_.read(register_address(op.reg), 2, 0);
    if (!pointer.full(2)) return false;
    std::uint32_t offset = 0;
    // A one-byte index is signed and the sum wraps at 16 bits: pointer 0x2000 with index 0xFE
    // gives 0x1FFE, and 0xFFF0 with a word index of 0x20 gives 0x0010.
    if (op.kind == OPERAND_INDEXED)
      offset =
          op.size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(op.value)) : op.value;
    address = static_cast<std::uint16_t>(pointer.value + offset);
    return true;
  }
  void write(std::uint16_t address, int width, const Value& value) {
    // Each byte takes the origin of the whole value; bytes past the end of RAM have no entry in
    // bytes_ and are skipped.
    for (int k = 0; k < width; ++k) {
      const auto at = static_cast<std::uint16_t>(address + k);
      if (at < Machine::RAM_SIZE) t_.write_byte(at, value);
    }
    if (t_.collecting_) t_.stores_.push_back({address, value});
  }

  OriginTracker& t_;
  std::uint32_t bank_;
  Flags flags_;
};

static_assert(SemanticState<OriginSemantics>);

// The machine and the items are held by reference, so both must outlive the tracker, and the items
// must stay sorted for the search in rom_source().
OriginTracker::OriginTracker(const Machine& machine, const std::vector<CalibrationItem>& items)
    : machine_(machine), items_(items), bytes_(Machine::RAM_SIZE) {}

std::uint32_t OriginTracker::rom_source(std::uint32_t address) const {
  // Finds the last item that starts at or before the address. With an item at 0x82000 of size
  // 0x10, 0x8200F is named 0x82000 and 0x82010 keeps its own address; an item of size 0 still
  // covers its first byte.
  auto it = std::upper_bound(
      items_.begin(), items_.end(), address,
      [](std::uint32_t a, const CalibrationItem& item) { return a < item.address; });
  if (it == items_.begin()) return address;
  --it;
  return address < it->address + std::max<std::uint32_t>(it->size, 1) ? it->address : address;
}

Origin OriginTracker::window_origin(std::uint32_t address, int width) const {
  Origin out;
  for (int k = 0; k < width; ++k) {
    const auto at = window_bytes_.find(address + static_cast<std::uint32_t>(k));
    if (at != window_bytes_.end()) {
      out.add(at->second);
    } else {
      // Named by where the read began, not by this byte, so an unwritten word counts as one source
      // instead of two.
      out.add(Source{address, false});
    }
  }
  return out;
}

void OriginTracker::write_window(std::uint32_t address, int width, const Origin& origin) {
  for (int k = 0; k < width; ++k) {
    Origin merged;
    // The old origin has to be read before the entry is replaced; an unwritten byte contributes
    // itself as a source.
    if (merging_) merged = window_origin(address + static_cast<std::uint32_t>(k), 1);
    merged.add(origin);
    window_bytes_[address + static_cast<std::uint32_t>(k)] = merged;
  }
  if (collecting_) stores_.push_back({address, origin});
}

void OriginTracker::name_results(std::uint32_t first, std::uint32_t last) {
  // What the function's input came from is the function's, not the result's.
  Origin named;
  named.add(Source{first, true, true});
  auto rename = [&](Origin& origin) {
    // A single source inside the range replaces the whole origin, including the sources that came
    // from the function's arguments.
    if (std::any_of(origin.begin(), origin.end(), [&](const Source& source) {
          return source.rom && source.where >= first && source.where < last;
        }))
      origin = named;
  };
  for (const std::uint16_t address : touched_) rename(bytes_[address].origin);
  for (auto& [address, origin] : window_bytes_) rename(origin);
  for (Origin& origin : stack_) rename(origin);
}

std::vector<Origin> OriginTracker::register_origins() const {
  std::vector<Origin> out(CpuModel::REGISTER_FILE_SIZE);
  for (std::uint16_t k = 0; k < out.size(); ++k) out[k] = origin_of(k, 1);
  return out;
}

void OriginTracker::join_results(const std::vector<Origin>& before,
                                 const std::vector<std::uint32_t>& functions) {
  for (std::uint16_t k = 0; k < before.size(); ++k) {
    Origin now = origin_of(k, 1);
    bool joined = false;
    for (const Source& source : before[k]) {
      // Only results of the listed functions are carried over; other earlier sources of the
      // register stay overwritten.
      if (!source.result ||
          std::find(functions.begin(), functions.end(), source.where) == functions.end())
        continue;
      now.add(source);
      joined = true;
    }
    // Registers that gained nothing are left alone, since write_byte() would mark them as written.
    if (joined) write_byte(k, now);
  }
}

void OriginTracker::clear() {
  window_bytes_.clear();
  // Resetting just the bytes written since the last clear avoids a pass over the whole of RAM.
  for (const std::uint16_t address : touched_) bytes_[address] = {};
  touched_.clear();
  stack_.clear();
  pending_multiply_ = false;
  events_ = {};
  stores_.clear();
  collecting_ = false;
}

void OriginTracker::stepping(const DecodedInstruction& in, std::uint32_t data_bank) {
  OriginSemantics state(*this, data_bank);
  // Dropped at each step, so that multiplied() cannot pair its bits with the factors of an earlier
  // instruction.
  pending_multiply_ = false;
  switch (in.row->flow) {
    case FLOW_CALL:
      call(in, state);
      return;
    case FLOW_RETURN:
      ret(in, state);
      break;
    default:
      break;
  }
  execute(in, state);
}

void OriginTracker::multiplied(const Bits& a, const Bits& b, int width, bool) {
  if (!pending_multiply_ || !collecting_ || events_.multiplied) return;
  // Only the first multiplication counts: the row by the column count, the
  // one the machine knows, or where it knows both or neither, the one that
  // comes from nowhere (a count the code loads).
  events_.multiplied = true;
  int factor = -1;
  // The factor kept is the one the machine does not know: with `a` known as 16 and `b` unknown,
  // index 1 is chosen.
  if (a.full(width) != b.full(width)) {
    factor = a.full(width) ? 1 : 0;
  } else if (pending_factors_[0].empty() != pending_factors_[1].empty()) {
    factor = pending_factors_[0].empty() ? 1 : 0;
  }
  // When neither test tells the factors apart, `multiplied` stays set and `by_known` false, so no
  // table read is noted until the events are started again.
  if (factor < 0) return;
  events_.by_known = true;
  events_.factor = pending_factors_[static_cast<std::size_t>(factor)];
}

Origin OriginTracker::origin_of(std::uint16_t address, int width) const {
  Origin out;
  for (int k = 0; k < width; ++k) {
    const auto at = static_cast<std::uint16_t>(address + k);
    if (at >= Machine::RAM_SIZE) break;
    if (bytes_[at].written) {
      out.add(bytes_[at].origin);
    } else if (!machine_.read(at, 1, 0).full(1)) {
      // A byte the machine knows from the start (a base register) came from
      // nowhere that matters.
      out.add(Source{address, false});
    }
  }
  return out;
}

void OriginTracker::write_byte(std::uint16_t address, const Origin& origin) {
  Byte& byte = bytes_[address];
  if (merging_) {
    // This must come before the byte changes, as origin_of() looks at its present origin and
    // `written` flag.
    Origin merged = origin_of(address, 1);
    merged.add(origin);
    byte.origin = merged;
  } else {
    byte.origin = origin;
  }
  // The flag keeps each address in touched_ once, which clear() and name_results() rely on to find
  // the written bytes.
  if (!byte.written) touched_.push_back(address);
  byte.written = true;
}

}  // namespace ostrak::scan
