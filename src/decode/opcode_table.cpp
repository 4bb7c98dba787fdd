/*
 * Describes each of the 256 opcode bytes as one row: length, operands, addressing, control flow,
 * operation, mnemonic, and what it does to its operands and to the flags. A row states only the
 * first group by hand; row() passes its operation, shape, operand count and width to uses_of() and
 * flag_effect_of(), which work out the operand accesses and the flag effect. The shape is looked
 * at before the operation in both helpers, because some shapes settle the answer alone.
 * Conditional branches and window selections add one more fact through a call chained on the
 * finished row. The helpers keep no state, so a row depends on nothing but its own arguments.
 */
#include "decode/opcode_table.h"

namespace ostrak {

namespace {

// Builds one operand's access record and drops the width of any direction the access does not
// include. Callers can therefore pass both widths and let the access decide, which the two- and
// three-operand arithmetic cases below depend on. signed_read is stored exactly as passed, with no
// check against the access, so it should be set only together with a read.
constexpr OperandUse use(Access access, int read_width, int write_width, bool signed_read = false) {
  // The casts are needed because brace initialization refuses to narrow an int silently. For
  // example, use(ACCESS_WRITE, 2, 4) yields a read width of 0 and a write width of 4, while
  // use(ACCESS_READ_WRITE, 2, 4) keeps both. A width of 0 thus means that the operand is not
  // accessed in that direction, provided callers give a real width for each direction they name.
  return {access, static_cast<std::uint8_t>((access & ACCESS_READ) != 0 ? read_width : 0),
          static_cast<std::uint8_t>((access & ACCESS_WRITE) != 0 ? write_width : 0), signed_read};
}

// How the listed operands are read and written, from what the row computes,
// its operand shape and count: the destination first, the operand the
// addressing mode shapes last.
constexpr std::array<OperandUse, 3> uses_of(Operation operation, OperandShape shape, int count,
                                            int width) {
  // Value-initialized, so an entry that no case below assigns keeps its default. The result has
  // three entries whatever the operand count; a one-operand row such as INCW fills the first and
  // leaves the other two at the default. The size also sets the limit for count: the loops below
  // index up to count - 1, so a row may not list more than three operands.
  std::array<OperandUse, 3> uses{};
  // The shape goes first because for several shapes it decides the accesses without regard to the
  // operation. Those cases return at once, and only SHAPE_GENERAL goes on to the switch on the
  // operation. A new shape whose operands should be described by their operation has to break here
  // as SHAPE_GENERAL does; otherwise it lands in the default and gets no uses.
  switch (shape) {
    // All shift operations are handled here, which is why OP_SHIFT_LEFT, OP_SHIFT_RIGHT and
    // OP_SHIFT_ARITH have no case in the second switch. A shift row given SHAPE_GENERAL would fall
    // into that switch's default and appear to touch nothing.
    case SHAPE_SHIFT:
      // The value shifted in place, and a count that is an immediate or a register byte.
      uses[0] = use(ACCESS_READ_WRITE, width, width);
      // The count is one byte wide whatever the width of the shifted value. SHRDW, with width 4,
      // reads and writes four bytes in its first operand but still reads only one byte here; using
      // width would claim three bytes that the instruction does not read.
      uses[1] = use(ACCESS_READ, 1, 0);
      return uses;
    // JNB and JB read the byte that holds the tested bit and write nothing. Their rows give a
    // width of 0, as they compute no value, so the 1 has to be written out here; passing width
    // would record a read of no bytes.
    case SHAPE_BIT_REL8:
      // The row counts a single operand, the tested byte. The branch displacement is part of the
      // instruction's three bytes but not of its operand count, so it gets no entry.
      uses[0] = use(ACCESS_READ, 1, 0);
      return uses;
    // DJNZ decrements its register byte in place, so the byte is both read and written. The result
    // equals what the OP_DECREMENT case below gives for width 1, but that case is reached only
    // with SHAPE_GENERAL, so the access has to be stated here as well.
    case SHAPE_REG_REL8:
      uses[0] = use(ACCESS_READ_WRITE, 1, 1);
      return uses;
    // The one shape that says nothing about how operands are used: the same layout serves loads,
    // stores, arithmetic and stack operations. The operation, the operand count and the width
    // decide in the switch below.
    case SHAPE_GENERAL:
      break;
    // Covers the shapes with no operand access to record: no operands at all, the relative and
    // long jumps and calls, and the ROMBNK shape. A nonzero operand count therefore does not
    // promise a filled entry: SJMP, CALL and ROMBNK each list one operand, a target or a bank, and
    // still return three default entries.
    default:
      return uses;
  }
  // Index of the operand shaped by the addressing mode, used by the PUSH and POP cases. It is -1
  // for a count of 0, and the cast to size_t would turn that into a huge index, so a SHAPE_GENERAL
  // row with OP_PUSH or OP_POP must list at least one operand. PUSHP and POPP list none, but they
  // have SHAPE_NONE and operations of their own, and have already returned above.
  const int last = count - 1;
  // From here on the widths come from the row: 1 for byte forms, 2 for word forms, 4 for NORM. For
  // operations whose result is wider than their input, the row holds the input width and the case
  // doubles it. The extending loads are the exception, as their rows hold the width of the result.
  switch (operation) {
    // A clear overwrites its operand without looking at the old value, so it is a pure write.
    // Grouping it with the one-operand operations below would make the previous contents seem to
    // matter: CLRW writes two bytes and reads none, whereas CPLW reads and writes two.
    case OP_CLEAR:
      uses[0] = use(ACCESS_WRITE, 0, width);
      break;
    // These four compute the new value from the old one in the same place, so one operand is both
    // source and destination at one width: INCW reads and writes two bytes, INCB one.
    case OP_COMPLEMENT:
    case OP_NEGATE:
    case OP_INCREMENT:
    // DJNZ also carries this operation but never arrives here, since its shape has already
    // returned. The rows that do are DECW and DECB.
    case OP_DECREMENT:
      uses[0] = use(ACCESS_READ_WRITE, width, width);
      break;
    // Extension happens in place and doubles the size, so the write reaches beyond the bytes that
    // were read. SEXB reads one byte and writes two; SEXW reads two and writes four. The final
    // true marks the read as signed, because the upper half is filled from the sign of the value.
    case OP_SIGN_EXTEND:
      uses[0] = use(ACCESS_READ_WRITE, width, 2 * width, true);
      break;
    // NORM has SHAPE_GENERAL although it sits next to the shifts in the table and also has a value
    // and a count. Its count is a result, not an input: with SHAPE_SHIFT the second operand would
    // be recorded as a byte read instead of a byte written.
    case OP_NORMALIZE:
      // The long value normalized in place, and the register the shift count goes to.
      uses[0] = use(ACCESS_READ_WRITE, 4, 4);
      // This is the only case in which two operands are written. Code that takes the first entry
      // as the sole destination would miss this byte.
      uses[1] = use(ACCESS_WRITE, 0, 1);
      break;
    // The two- and three-operand forms share these operations, and only the operand count tells
    // them apart. AND, ADD and SUBTRACT occur in both forms; OR, XOR and the carry and borrow
    // forms have two operands in the table and so always update their first operand in place.
    case OP_AND:
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_OR:
    case OP_XOR:
    // The carry that ADCW and SBBW take in is not an operand, so nothing in the returned entries
    // shows that these two depend on an earlier flag result.
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW:
      // With three operands the destination is separate from both sources and its old value is
      // unused; with two it is also the first source. AD3W gets read 0 and write 2, because use()
      // drops the read width for a pure write, while AD2W gets read 2 and write 2.
      uses[0] = use(count == 3 ? ACCESS_WRITE : ACCESS_READ_WRITE, width, width);
      // Each operand after the first is a plain source. With a count of 3 this fills entries 1 and
      // 2; with a count of 2 it fills entry 1 and leaves entry 2 at its default.
      for (int k = 1; k < count; ++k) uses[static_cast<std::size_t>(k)] = use(ACCESS_READ, width, 0);
      break;
    // Kept apart from the additive group because the product is twice as wide as its factors. The
    // signed forms are not marked in signed_read: their rows carry OPF_SIGNED, which is not passed
    // to this function, and one row serves both the plain and the signed mnemonic.
    case OP_MULTIPLY:
      // Only the write is doubled. ML3W writes a four-byte product and reads nothing from its
      // destination; ML2W reads a two-byte factor and writes four bytes back, so it also
      // overwrites the two bytes after the factor. The byte forms do the same with 1 and 2.
      uses[0] = use(count == 3 ? ACCESS_WRITE : ACCESS_READ_WRITE, width, 2 * width);
      // The factors keep the row's own width: ML3B reads one byte from each of its two sources,
      // even though its destination receives two.
      for (int k = 1; k < count; ++k) uses[static_cast<std::size_t>(k)] = use(ACCESS_READ, width, 0);
      break;
    // The reverse of multiplication in its widths: here the first operand is double-width on the
    // read as well. DIVW reads four bytes and writes four, a two-byte quotient and a two-byte
    // remainder; DIVB reads two and writes two.
    case OP_DIVIDE:
      // A double-width dividend; the quotient and the remainder go back in its place.
      uses[0] = use(ACCESS_READ_WRITE, 2 * width, 2 * width);
      // The divisor has the row's width, half that of the dividend: two bytes for DIVW, one for
      // DIVB. As with multiplication, signedness stays in the row's OPF_SIGNED flag.
      uses[1] = use(ACCESS_READ, width, 0);
      break;
    // A comparison subtracts without storing, so both operands are only read and no entry names a
    // destination. Its result is visible solely through flag_effect_of(), which puts it with the
    // arithmetic operations.
    case OP_COMPARE:
      uses[0] = use(ACCESS_READ, width, 0);
      uses[1] = use(ACCESS_READ, width, 0);
      break;
    // Unlike the two-operand arithmetic, a load does not depend on the old contents of its first
    // operand, so that entry is a pure write. LDW writes two bytes and reads two; LDB writes one
    // and reads one.
    case OP_LOAD:
      uses[0] = use(ACCESS_WRITE, 0, width);
      uses[1] = use(ACCESS_READ, width, 0);
      break;
    // The two operands differ in size here, so the row's single width cannot describe both. The
    // rows give 2, the size of the result; the byte-sized source is written out as 1. Using width
    // for the source would claim a second byte that is not read.
    case OP_LOAD_ZERO_EXTEND:
    case OP_LOAD_SIGN_EXTEND:
      uses[0] = use(ACCESS_WRITE, 0, 2);
      // The comparison yields true just for the sign-extending load. LDSBW and LDZBW then differ
      // in this one field: both read one byte and write two, but only the first treats the byte as
      // signed.
      uses[1] = use(ACCESS_READ, 1, 0, operation == OP_LOAD_SIGN_EXTEND);
      break;
    // The exception to the destination-first order: the first operand supplies the value and the
    // second, the one the addressing mode shapes, receives it. Code that looks for a destination
    // must therefore go by the access and not by the position. The same order explains the INVALID
    // rows at 0xC1 and 0xC5, where the immediate form would be, since an immediate cannot be
    // stored to.
    case OP_STORE:
      uses[0] = use(ACCESS_READ, width, 0);
      uses[1] = use(ACCESS_WRITE, 0, width);
      break;
    // Stack transfers are always words in this table, hence the literal 2, which agrees with the
    // width in the PUSHW rows. The entry describes the operand alone; the memory written on the
    // stack and the change of the stack pointer are not recorded.
    case OP_PUSH:
      // PUSHW lists one operand, so last is 0 and this sets the first entry. Addressing it through
      // last ties the access to the operand that the mode shapes and not to a fixed position.
      uses[static_cast<std::size_t>(last)] = use(ACCESS_READ, 2, 0);
      break;
    // The mirror of PUSH: the operand receives the word. There is no immediate form, so 0xCD, the
    // second slot of the POPW group, is INVALID, while the matching PUSHW slot 0xC9 is a real
    // instruction.
    case OP_POP:
      uses[static_cast<std::size_t>(last)] = use(ACCESS_WRITE, 0, 2);
      break;
    // SKP is the row that ends up here: it has the general shape and lists one operand, but it
    // neither reads nor writes it. An operation newly added with SHAPE_GENERAL also lands here
    // without any diagnostic until it gets a case above.
    default:
      break;
  }
  // Reached by all general-shape rows, including SKP with its three default entries.
  return uses;
}

// Classifies what an operation leaves in the flags. The operation alone is not enough: DJNZ and
// DECB both carry OP_DECREMENT, yet DECB changes the flags and DJNZ does not, so the shape has to
// be tested before the switch. With the order reversed, DJNZ would be reported as
// FLAGS_ARITHMETIC.
constexpr FlagEffect flag_effect_of(Operation operation, OperandShape shape) {
  // DJNZ counts down without touching the flags.
  if (shape == SHAPE_REG_REL8) return FLAGS_KEPT;
  // The result names a kind of effect, not a set of flag bits. Neither the width nor the
  // addressing mode matters, so ADDs of bytes and words, with two operands or three, fall into the
  // same class.
  switch (operation) {
    case OP_ADD:
    case OP_SUBTRACT:
    // The flags are the whole purpose of a comparison, and it sets them as a subtraction does. The
    // conditional branches test them afterwards, and since those rows are FLAGS_KEPT, several
    // branches in a row can test the result of one CMPW.
    case OP_COMPARE:
    case OP_NEGATE:
    case OP_INCREMENT:
    case OP_DECREMENT:
    // The carry and borrow forms both use and replace the carry. Only the replacing is expressed
    // by this class.
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW:
      return FLAGS_ARITHMETIC;
    // Separate from the arithmetic class although these also set flags from a result. Complement
    // belongs here and negate above, although uses_of() treats the two alike: a complement is a
    // bitwise operation, while a negation is a subtraction from zero.
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_COMPLEMENT:
    // Clearing and sign extension count as logical too, so they do change the flags. That sets
    // SEXB apart from LDSBW: both produce a sign-extended word, but the load falls through to the
    // default and keeps the flags.
    case OP_CLEAR:
    case OP_SIGN_EXTEND:
      return FLAGS_LOGICAL;
    // Shifts get a class of their own, shared by the left, right and arithmetic forms at byte,
    // word and double-word width. The shift count is not considered here, so the class is the same
    // for each count.
    case OP_SHIFT_LEFT:
    case OP_SHIFT_RIGHT:
    case OP_SHIFT_ARITH:
      return FLAGS_SHIFT;
    // After these the flags hold nothing that may be relied on. This differs from FLAGS_KEPT: a
    // branch that follows a multiplication cannot be matched with a comparison made before it,
    // whereas one that follows a load can.
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_NORMALIZE:
      return FLAGS_UNDEFINED;
    // This and the next two cases stand for single-purpose instructions, CLC, STC and CLRVT. Each
    // has its own class because the resulting value of the one flag it touches is known in
    // advance, unlike a carry that comes out of a calculation.
    case OP_CLEAR_CARRY:
      return FLAGS_CLEAR_CARRY;
    case OP_SET_CARRY:
      return FLAGS_SET_CARRY;
    case OP_CLEAR_TRAP:
      return FLAGS_CLEAR_TRAP;
    // POPP replaces the flags with a saved copy, so their new state depends on the stack and not
    // on any operand. Its counterpart PUSHP only reads them and is covered by the default.
    case OP_POP_FLAGS:
      return FLAGS_FROM_STACK;
    // Everything else leaves the flags alone: loads, stores, PUSHW and POPW, jumps, calls,
    // branches, window selection, NOP and the OP_NONE rows, INVALID among them. A new operation
    // that changes flags needs a case above, or an older comparison will seem to be still in
    // effect after it.
    default:
      return FLAGS_KEPT;
  }
}

// Turns the hand-written columns into a complete entry, so that the operand accesses and the flag
// effect cannot disagree with the operation and shape beside them. The operand count must be 0 to
// 3 and the width is given in bytes. The condition of a branch and the number of a selected window
// are not parameters here; the rows that need them chain tests() or selects_window() onto the
// result.
constexpr OpcodeEntry row(int length, int operand_count, AddressingMode mode, LengthRule rule,
                          OperandShape shape, ControlFlow flow, int flags, Operation operation,
                          int width, std::string_view mnemonic,
                          std::string_view prefixed_mnemonic = {}) {
  // The values are matched to the entry's members by position, so their order here must follow
  // that of OpcodeEntry. Lengths, counts and widths in the table are at most 5, 3 and 4 and fit
  // the narrow types easily. The flags arrive as an int because rows may combine them, as in
  // OPF_WORD_IMM|OPF_SIGNED, and the cast keeps only the low eight bits, so each OPF_ value has to
  // lie within them.
  return {static_cast<std::int8_t>(length),
          static_cast<std::int8_t>(operand_count),
          mode,
          rule,
          shape,
          flow,
          static_cast<std::uint8_t>(flags),
          operation,
          static_cast<std::uint8_t>(width),
          mnemonic,
          prefixed_mnemonic,
          uses_of(operation, shape, operand_count, width),
          flag_effect_of(operation, shape)};
}

// No instruction has this opcode; listed as one data byte.
constexpr OpcodeEntry INVALID =
    row(1, 0, MODE_DIRECT, LENGTH_FIXED, SHAPE_NONE, FLOW_STOP, 0, OP_NONE, 0, {});

}  // namespace

// Indexed by the opcode byte. Rows 0x40-0xBF come in groups of four whose
// offset in the group is the addressing mode.
// clang-format off
const std::array<OpcodeEntry, 256> OPCODE_TABLE = {{
    //         length, operands, mode, length rule, shape, flow, flags, operation, width, mnemonic, after 0xFE
    /* 0x00 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SKIP,              0,  "SKP"),
    /* 0x01 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_CLEAR,             2,  "CLRW"),
    /* 0x02 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_COMPLEMENT,        2,  "CPLW"),
    /* 0x03 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_NEGATE,            2,  "NEGW"),
    /* 0x04 */ INVALID,
    /* 0x05 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_DECREMENT,         2,  "DECW"),
    /* 0x06 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_SIGN_EXTEND,       2,  "SEXW"),
    /* 0x07 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_INCREMENT,         2,  "INCW"),
    /* 0x08 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_RIGHT,       2,  "SHRW"),
    /* 0x09 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_LEFT,        2,  "SHLW"),
    /* 0x0A */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_ARITH,       2,  "ASRW"),
    /* 0x0B */ INVALID,
    /* 0x0C */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_RIGHT,       4,  "SHRDW"),
    /* 0x0D */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_LEFT,        4,  "SHLDW"),
    /* 0x0E */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_ARITH,       4,  "ASRDW"),
    /* 0x0F */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_NORMALIZE,         4,  "NORM"),
    /* 0x10 */ row(2,  1,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_BANK,      FLOW_NEXT,    0,                        OP_NONE,              0,  "ROMBNK"),
    /* 0x11 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_CLEAR,             1,  "CLRB"),
    /* 0x12 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_COMPLEMENT,        1,  "CPLB"),
    /* 0x13 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_NEGATE,            1,  "NEGB"),
    /* 0x14 */ INVALID,
    /* 0x15 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_DECREMENT,         1,  "DECB"),
    /* 0x16 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_SIGN_EXTEND,       1,  "SEXB"),
    /* 0x17 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_DEST,                 OP_INCREMENT,         1,  "INCB"),
    /* 0x18 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_RIGHT,       1,  "SHRB"),
    /* 0x19 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_LEFT,        1,  "SHLB"),
    /* 0x1A */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_SHIFT,     FLOW_NEXT,    0,                        OP_SHIFT_ARITH,       1,  "ASRB"),
    /* 0x1B */ INVALID,
    /* 0x1C */ INVALID,
    /* 0x1D */ INVALID,
    /* 0x1E */ INVALID,
    /* 0x1F */ INVALID,
    /* 0x20 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x21 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x22 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x23 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x24 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x25 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x26 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x27 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_JUMP,    0,                        OP_NONE,              0,  "SJMP"),
    /* 0x28 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x29 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x2A */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x2B */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x2C */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x2D */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x2E */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x2F */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL11,     FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "SCALL",   "SCALLALT"),
    /* 0x30 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x31 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x32 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x33 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x34 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x35 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x36 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x37 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNB").tests(COND_BIT_CLEAR),
    /* 0x38 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x39 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x3A */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x3B */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x3C */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x3D */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x3E */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x3F */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_BIT_REL8,  FLOW_BRANCH,  0,                        OP_NONE,              0,  "JB").tests(COND_BIT_SET),
    /* 0x40 */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               2,  "AN3W"),
    /* 0x41 */ row(5,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_AND,               2,  "AN3W"),
    /* 0x42 */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               2,  "AN3W"),
    /* 0x43 */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               2,  "AN3W"),
    /* 0x44 */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               2,  "AD3W"),
    /* 0x45 */ row(5,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_ADD,               2,  "AD3W"),
    /* 0x46 */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               2,  "AD3W"),
    /* 0x47 */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               2,  "AD3W"),
    /* 0x48 */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          2,  "SB3W"),
    /* 0x49 */ row(5,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_SUBTRACT,          2,  "SB3W"),
    /* 0x4A */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          2,  "SB3W"),
    /* 0x4B */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          2,  "SB3W"),
    /* 0x4C */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          2,  "ML3W",    "SML3W"),
    /* 0x4D */ row(5,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM|OPF_SIGNED,  OP_MULTIPLY,          2,  "ML3W",    "SML3W"),
    /* 0x4E */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          2,  "ML3W",    "SML3W"),
    /* 0x4F */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          2,  "ML3W",    "SML3W"),
    /* 0x50 */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN3B"),
    /* 0x51 */ row(4,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN3B"),
    /* 0x52 */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN3B"),
    /* 0x53 */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN3B"),
    /* 0x54 */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD3B"),
    /* 0x55 */ row(4,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD3B"),
    /* 0x56 */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD3B"),
    /* 0x57 */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD3B"),
    /* 0x58 */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB3B"),
    /* 0x59 */ row(4,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB3B"),
    /* 0x5A */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB3B"),
    /* 0x5B */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB3B"),
    /* 0x5C */ row(4,  3,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML3B",    "SML3B"),
    /* 0x5D */ row(4,  3,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML3B",    "SML3B"),
    /* 0x5E */ row(4,  3,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML3B",    "SML3B"),
    /* 0x5F */ row(5,  3,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML3B",    "SML3B"),
    /* 0x60 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               2,  "AN2W"),
    /* 0x61 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_AND,               2,  "AN2W"),
    /* 0x62 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               2,  "AN2W"),
    /* 0x63 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               2,  "AN2W"),
    /* 0x64 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               2,  "AD2W"),
    /* 0x65 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_ADD,               2,  "AD2W"),
    /* 0x66 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               2,  "AD2W"),
    /* 0x67 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               2,  "AD2W"),
    /* 0x68 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          2,  "SB2W"),
    /* 0x69 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_SUBTRACT,          2,  "SB2W"),
    /* 0x6A */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          2,  "SB2W"),
    /* 0x6B */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          2,  "SB2W"),
    /* 0x6C */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          2,  "ML2W",    "SML2W"),
    /* 0x6D */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM|OPF_SIGNED,  OP_MULTIPLY,          2,  "ML2W",    "SML2W"),
    /* 0x6E */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          2,  "ML2W",    "SML2W"),
    /* 0x6F */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          2,  "ML2W",    "SML2W"),
    /* 0x70 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN2B"),
    /* 0x71 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN2B"),
    /* 0x72 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN2B"),
    /* 0x73 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_AND,               1,  "AN2B"),
    /* 0x74 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD2B"),
    /* 0x75 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD2B"),
    /* 0x76 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD2B"),
    /* 0x77 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD,               1,  "AD2B"),
    /* 0x78 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB2B"),
    /* 0x79 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB2B"),
    /* 0x7A */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB2B"),
    /* 0x7B */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT,          1,  "SB2B"),
    /* 0x7C */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML2B",    "SML2B"),
    /* 0x7D */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML2B",    "SML2B"),
    /* 0x7E */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML2B",    "SML2B"),
    /* 0x7F */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_MULTIPLY,          1,  "ML2B",    "SML2B"),
    /* 0x80 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                2,  "ORRW"),
    /* 0x81 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_OR,                2,  "ORRW"),
    /* 0x82 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                2,  "ORRW"),
    /* 0x83 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                2,  "ORRW"),
    /* 0x84 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               2,  "XRW"),
    /* 0x85 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_XOR,               2,  "XRW"),
    /* 0x86 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               2,  "XRW"),
    /* 0x87 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               2,  "XRW"),
    /* 0x88 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           2,  "CMPW"),
    /* 0x89 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_COMPARE,           2,  "CMPW"),
    /* 0x8A */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           2,  "CMPW"),
    /* 0x8B */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           2,  "CMPW"),
    /* 0x8C */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            2,  "DIVW",    "SDIVW"),
    /* 0x8D */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM|OPF_SIGNED,  OP_DIVIDE,            2,  "DIVW",    "SDIVW"),
    /* 0x8E */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            2,  "DIVW",    "SDIVW"),
    /* 0x8F */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            2,  "DIVW",    "SDIVW"),
    /* 0x90 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                1,  "ORRB"),
    /* 0x91 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                1,  "ORRB"),
    /* 0x92 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                1,  "ORRB"),
    /* 0x93 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_OR,                1,  "ORRB"),
    /* 0x94 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               1,  "XRB"),
    /* 0x95 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               1,  "XRB"),
    /* 0x96 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               1,  "XRB"),
    /* 0x97 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_XOR,               1,  "XRB"),
    /* 0x98 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           1,  "CMPB"),
    /* 0x99 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           1,  "CMPB"),
    /* 0x9A */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           1,  "CMPB"),
    /* 0x9B */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_COMPARE,           1,  "CMPB"),
    /* 0x9C */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            1,  "DIVB",    "SDIVB"),
    /* 0x9D */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            1,  "DIVB",    "SDIVB"),
    /* 0x9E */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            1,  "DIVB",    "SDIVB"),
    /* 0x9F */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_SIGNED,               OP_DIVIDE,            1,  "DIVB",    "SDIVB"),
    /* 0xA0 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              2,  "LDW"),
    /* 0xA1 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_LOAD,              2,  "LDW"),
    /* 0xA2 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              2,  "LDW"),
    /* 0xA3 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              2,  "LDW"),
    /* 0xA4 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         2,  "ADCW"),
    /* 0xA5 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_ADD_CARRY,         2,  "ADCW"),
    /* 0xA6 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         2,  "ADCW"),
    /* 0xA7 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         2,  "ADCW"),
    /* 0xA8 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   2,  "SBBW"),
    /* 0xA9 */ row(4,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_SUBTRACT_BORROW,   2,  "SBBW"),
    /* 0xAA */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   2,  "SBBW"),
    /* 0xAB */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   2,  "SBBW"),
    /* 0xAC */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_ZERO_EXTEND,  2,  "LDZBW"),
    /* 0xAD */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_ZERO_EXTEND,  2,  "LDZBW"),
    /* 0xAE */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_ZERO_EXTEND,  2,  "LDZBW"),
    /* 0xAF */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_ZERO_EXTEND,  2,  "LDZBW"),
    /* 0xB0 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              1,  "LDB"),
    /* 0xB1 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              1,  "LDB"),
    /* 0xB2 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              1,  "LDB"),
    /* 0xB3 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD,              1,  "LDB"),
    /* 0xB4 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         1,  "ADCB"),
    /* 0xB5 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         1,  "ADCB"),
    /* 0xB6 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         1,  "ADCB"),
    /* 0xB7 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_ADD_CARRY,         1,  "ADCB"),
    /* 0xB8 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   1,  "SBBB"),
    /* 0xB9 */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   1,  "SBBB"),
    /* 0xBA */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   1,  "SBBB"),
    /* 0xBB */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_SUBTRACT_BORROW,   1,  "SBBB"),
    /* 0xBC */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_SIGN_EXTEND,  2,  "LDSBW"),
    /* 0xBD */ row(3,  2,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_SIGN_EXTEND,  2,  "LDSBW"),
    /* 0xBE */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_SIGN_EXTEND,  2,  "LDSBW"),
    /* 0xBF */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_LOAD_SIGN_EXTEND,  2,  "LDSBW"),
    /* 0xC0 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_STORE,             2,  "STW"),
    /* 0xC1 */ INVALID,
    /* 0xC2 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_STORE,             2,  "STW"),
    /* 0xC3 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_STORE,             2,  "STW"),
    /* 0xC4 */ row(3,  2,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_STORE,             1,  "STB"),
    /* 0xC5 */ INVALID,
    /* 0xC6 */ row(3,  2,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_STORE,             1,  "STB"),
    /* 0xC7 */ row(4,  2,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    0,                        OP_STORE,             1,  "STB"),
    /* 0xC8 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_ALT_STACK,            OP_PUSH,              2,  "PUSHW",   "PUSHALT"),
    /* 0xC9 */ row(3,  1,  MODE_IMMEDIATE,  LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_WORD_IMM,             OP_PUSH,              2,  "PUSHW"),
    /* 0xCA */ row(2,  1,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_ALT_STACK,            OP_PUSH,              2,  "PUSHW",   "PUSHALT"),
    /* 0xCB */ row(3,  1,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_ALT_STACK,            OP_PUSH,              2,  "PUSHW",   "PUSHALT"),
    /* 0xCC */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_ALT_STACK,            OP_POP,               2,  "POPW",    "POPALT"),
    /* 0xCD */ INVALID,
    /* 0xCE */ row(2,  1,  MODE_INDIRECT,   LENGTH_FIXED,        SHAPE_GENERAL,   FLOW_NEXT,    OPF_ALT_STACK,            OP_POP,               2,  "POPW",    "POPALT"),
    /* 0xCF */ row(3,  1,  MODE_INDEXED,    LENGTH_LONG_OFFSET,  SHAPE_GENERAL,   FLOW_NEXT,    OPF_ALT_STACK,            OP_POP,               2,  "POPW",    "POPALT"),
    /* 0xD0 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNST").tests(COND_NO_STICKY),
    /* 0xD1 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JLEU").tests(COND_LESS_EQUAL_UNSIGNED),
    /* 0xD2 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JGT").tests(COND_GREATER),
    /* 0xD3 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNC").tests(COND_NO_CARRY),
    /* 0xD4 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNVT").tests(COND_NO_OVERFLOW_TRAP),
    /* 0xD5 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNV").tests(COND_NO_OVERFLOW),
    /* 0xD6 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JGE").tests(COND_GREATER_EQUAL),
    /* 0xD7 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JNE").tests(COND_NOT_EQUAL),
    /* 0xD8 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JST").tests(COND_STICKY),
    /* 0xD9 */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JGTU").tests(COND_GREATER_UNSIGNED),
    /* 0xDA */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JLE").tests(COND_LESS_EQUAL),
    /* 0xDB */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JC").tests(COND_CARRY),
    /* 0xDC */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JVT").tests(COND_OVERFLOW_TRAP),
    /* 0xDD */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JV").tests(COND_OVERFLOW),
    /* 0xDE */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JLT").tests(COND_LESS),
    /* 0xDF */ row(2,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REL8,      FLOW_BRANCH,  0,                        OP_NONE,              0,  "JE").tests(COND_EQUAL),
    /* 0xE0 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_REG_REL8,  FLOW_BRANCH,  0,                        OP_DECREMENT,         1,  "DJNZ").tests(COND_COUNT_NOT_ZERO),
    /* 0xE1 */ INVALID,
    /* 0xE2 */ INVALID,
    /* 0xE3 */ INVALID,
    /* 0xE4 */ INVALID,
    /* 0xE5 */ INVALID,
    /* 0xE6 */ INVALID,
    /* 0xE7 */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_LONG16,    FLOW_JUMP,    0,                        OP_NONE,              0,  "JUMP"),
    /* 0xE8 */ INVALID,
    /* 0xE9 */ INVALID,
    /* 0xEA */ INVALID,
    /* 0xEB */ INVALID,
    /* 0xEC */ INVALID,
    /* 0xED */ INVALID,
    /* 0xEE */ INVALID,
    /* 0xEF */ row(3,  1,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_LONG16,    FLOW_CALL,    OPF_ALT_STACK,            OP_NONE,              0,  "CALL",    "CALLALT"),
    /* 0xF0 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_RETURN,  OPF_ALT_STACK,            OP_NONE,              0,  "RET",     "RETALT"),
    /* 0xF1 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_RETURN,  OPF_ALT_STACK,            OP_NONE,              0,  "RETEI",   "RETEIALT"),
    /* 0xF2 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    OPF_ALT_STACK,            OP_PUSH_FLAGS,        0,  "PUSHP",   "PUSHPALT"),
    /* 0xF3 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    OPF_ALT_STACK,            OP_POP_FLAGS,         0,  "POPP",    "POPPALT"),
    /* 0xF4 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_SELECT_WINDOW,     0,  "BANK0").selects_window(0),
    /* 0xF5 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_SELECT_WINDOW,     0,  "BANK1").selects_window(1),
    /* 0xF6 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_SELECT_WINDOW,     0,  "BANK2").selects_window(2),
    /* 0xF7 */ INVALID,
    /* 0xF8 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_CLEAR_CARRY,       0,  "CLC"),
    /* 0xF9 */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_SET_CARRY,         0,  "STC"),
    /* 0xFA */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_DISABLE_INTERRUPTS, 0, "DI"),
    /* 0xFB */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_ENABLE_INTERRUPTS, 0,  "EI"),
    /* 0xFC */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_CLEAR_TRAP,        0,  "CLRVT"),
    /* 0xFD */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_SELECT_WINDOW,     0,  "BANK3").selects_window(3),
    /* 0xFE */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_NONE,              0,  "SIGN"),
    /* 0xFF */ row(1,  0,  MODE_DIRECT,     LENGTH_FIXED,        SHAPE_NONE,      FLOW_NEXT,    0,                        OP_NO_OPERATION,      0,  "NOP"),

}};
// clang-format on

}  // namespace ostrak
