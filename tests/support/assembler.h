#pragma once

// The tests' one assembler: every instruction form a test writes, its
// encoding written here once. It writes into any image that has
// put(address, bytes) (a bank's bytes, a traced image) or, made with an
// address alone, into bytes of its own (code()) placed there; every call
// returns the assembler, so that a routine reads as one chain.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace ostrak::testing_support {

// The conditional jumps with an 8-bit displacement, by their opcodes.
enum class Jump : std::uint8_t {
  JNST = 0xD0,
  JLEU = 0xD1,
  JGT = 0xD2,
  JNC = 0xD3,
  JNVT = 0xD4,
  JNV = 0xD5,
  JGE = 0xD6,
  JNE = 0xD7,
  JST = 0xD8,
  JGTU = 0xD9,
  JLE = 0xDA,
  JC = 0xDB,
  JVT = 0xDC,
  JV = 0xDD,
  JLT = 0xDE,
  JE = 0xDF,
};

class Assembler {
 public:
  template <class Image>
  Assembler(Image& image, std::uint32_t at)
      : write_([&image](std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
          image.put(address, bytes);
        }),
        start_(at),
        at_(at) {}
  explicit Assembler(std::uint32_t at = 0) : start_(at), at_(at) {}

  std::uint32_t here() const { return at_; }
  // The bytes written from where the assembler started, when it writes
  // into its own.
  const std::vector<std::uint8_t>& code() const { return code_; }

  Assembler& at(std::uint32_t address) {
    at_ = address;
    return *this;
  }
  Assembler& bytes(const std::vector<std::uint8_t>& bytes) {
    if (write_) {
      write_(at_, bytes);
    } else {
      const std::size_t from = at_ - start_;
      if (code_.size() < from + bytes.size()) code_.resize(from + bytes.size(), 0xFF);
      std::copy(bytes.begin(), bytes.end(), code_.begin() + static_cast<std::ptrdiff_t>(from));
    }
    at_ += static_cast<std::uint32_t>(bytes.size());
    return *this;
  }
  Assembler& bytes(std::initializer_list<std::uint8_t> list) {
    return bytes(std::vector<std::uint8_t>(list));
  }
  Assembler& word(std::uint32_t value) { return bytes({low(value), high(value)}); }

  Assembler& nop() { return bytes({0xFF}); }
  Assembler& di() { return bytes({0xFA}); }
  Assembler& ret() { return bytes({0xF0}); }
  Assembler& retei() { return bytes({0xF1}); }
  Assembler& rombnk(int bank) { return bytes({0x10, static_cast<std::uint8_t>(bank)}); }

  // LDW reg,#value; LDB reg,#value; CMPW reg,#value
  Assembler& ldw(std::uint8_t reg, std::uint32_t value) {
    return bytes({0xA1, low(value), high(value), reg});
  }
  Assembler& ldb(std::uint8_t reg, std::uint32_t value) { return bytes({0xB1, low(value), reg}); }
  Assembler& cmpw(std::uint8_t reg, std::uint32_t value) {
    return bytes({0x89, low(value), high(value), reg});
  }
  // LDB reg,[pointer]+: the auto-increment read an argument fetch uses.
  Assembler& ldb_next(std::uint8_t reg, std::uint8_t pointer) {
    return bytes({0xB2, static_cast<std::uint8_t>(pointer | 1), reg});
  }
  Assembler& pushw(std::uint8_t reg) { return bytes({0xC8, reg}); }
  Assembler& popw(std::uint8_t reg) { return bytes({0xCC, reg}); }

  // Jumps and calls to `target`, their displacements from the next instruction.
  Assembler& sjmp(std::uint32_t target) { return short_flow(0x20, target); }
  Assembler& scall(std::uint32_t target) { return short_flow(0x28, target); }
  Assembler& ljmp(std::uint32_t target) { return long_flow(0xE7, target); }
  Assembler& lcall(std::uint32_t target) { return long_flow(0xEF, target); }
  Assembler& jump(Jump condition, std::uint32_t target) {
    return bytes({static_cast<std::uint8_t>(condition), low(target - (at_ + 2))});
  }
  // DJNZ counter,target
  Assembler& djnz(std::uint8_t counter, std::uint32_t target) {
    return bytes({0xE0, counter, low(target - (at_ + 3))});
  }
  // A conditional jump to a place not yet written: `place` notes it, and
  // land(place) later aims it at where the assembler is then.
  Assembler& jump_later(Jump condition, std::uint32_t& place) {
    place = at_;
    return bytes({static_cast<std::uint8_t>(condition), 0});
  }
  Assembler& land(std::uint32_t place) {
    const std::uint8_t displacement = low(at_ - (place + 2));
    if (write_) {
      write_(place + 1, {displacement});
    } else {
      code_.at(place + 1 - start_) = displacement;
    }
    return *this;
  }

 private:
  static std::uint8_t low(std::uint32_t value) { return static_cast<std::uint8_t>(value); }
  static std::uint8_t high(std::uint32_t value) { return static_cast<std::uint8_t>(value >> 8); }

  Assembler& short_flow(std::uint8_t opcode, std::uint32_t target) {
    const std::uint32_t displacement = (target - (at_ + 2)) & 0x7FF;
    return bytes({static_cast<std::uint8_t>(opcode | displacement >> 8), low(displacement)});
  }
  Assembler& long_flow(std::uint8_t opcode, std::uint32_t target) {
    const std::uint32_t displacement = (target - (at_ + 3)) & 0xFFFF;
    return bytes({opcode, low(displacement), high(displacement)});
  }

  std::function<void(std::uint32_t, const std::vector<std::uint8_t>&)> write_;
  std::uint32_t start_;
  std::uint32_t at_;
  std::vector<std::uint8_t> code_;
};

}  // namespace ostrak::testing_support
