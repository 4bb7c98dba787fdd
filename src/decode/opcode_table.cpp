#include "decode/opcode_table.h"

#include <cstddef>

namespace ostrak {

namespace {

constexpr OpcodeEntry row(int length, int operand_count, std::uint8_t flags,
                          const char (&mnemonic)[7]) {
  OpcodeEntry entry{
      static_cast<std::int8_t>(length), static_cast<std::int8_t>(operand_count), flags, {}};
  for (std::size_t i = 0; i < entry.mnemonic.size(); ++i) entry.mnemonic[i] = mnemonic[i];
  return entry;
}

// No instruction has this opcode; listed as one data byte.
constexpr OpcodeEntry INVALID = row(1, 0, OPF_INVALID, "      ");

}  // namespace

// Indexed by the opcode byte. Rows 0x40-0xBF come in groups of four whose
// offset in the group is the addressing mode.
const std::array<OpcodeEntry, 256> OPCODE_TABLE = {{
    row(2, 1, 0x00, "SKP   "),  // 0x00
    row(2, 1, 0x08, "CLRW  "),  // 0x01
    row(2, 1, 0x08, "CPLW  "),  // 0x02
    row(2, 1, 0x08, "NEGW  "),  // 0x03
    INVALID,                    // 0x04
    row(2, 1, 0x08, "DECW  "),  // 0x05
    row(2, 1, 0x08, "SEXW  "),  // 0x06
    row(2, 1, 0x08, "INCW  "),  // 0x07
    row(3, 2, 0x80, "SHRW  "),  // 0x08
    row(3, 2, 0x80, "SHLW  "),  // 0x09
    row(3, 2, 0x80, "ASRW  "),  // 0x0A
    INVALID,                    // 0x0B
    row(3, 2, 0x80, "SHRDW "),  // 0x0C
    row(3, 2, 0x80, "SHLDW "),  // 0x0D
    row(3, 2, 0x80, "ASRDW "),  // 0x0E
    row(3, 2, 0x00, "NORM  "),  // 0x0F
    row(2, 1, 0x01, "ROMBNK"),  // 0x10
    row(2, 1, 0x08, "CLRB  "),  // 0x11
    row(2, 1, 0x08, "CPLB  "),  // 0x12
    row(2, 1, 0x08, "NEGB  "),  // 0x13
    INVALID,                    // 0x14
    row(2, 1, 0x08, "DECB  "),  // 0x15
    row(2, 1, 0x08, "SEXB  "),  // 0x16
    row(2, 1, 0x08, "INCB  "),  // 0x17
    row(3, 2, 0x80, "SHRB  "),  // 0x18
    row(3, 2, 0x80, "SHLB  "),  // 0x19
    row(3, 2, 0x80, "ASRB  "),  // 0x1A
    INVALID,                    // 0x1B
    INVALID,                    // 0x1C
    INVALID,                    // 0x1D
    INVALID,                    // 0x1E
    INVALID,                    // 0x1F
    row(2, 1, 0x00, "SJMP  "),  // 0x20
    row(2, 1, 0x00, "SJMP  "),  // 0x21
    row(2, 1, 0x00, "SJMP  "),  // 0x22
    row(2, 1, 0x00, "SJMP  "),  // 0x23
    row(2, 1, 0x00, "SJMP  "),  // 0x24
    row(2, 1, 0x00, "SJMP  "),  // 0x25
    row(2, 1, 0x00, "SJMP  "),  // 0x26
    row(2, 1, 0x00, "SJMP  "),  // 0x27
    row(2, 1, 0x04, "SCALL "),  // 0x28
    row(2, 1, 0x04, "SCALL "),  // 0x29
    row(2, 1, 0x04, "SCALL "),  // 0x2A
    row(2, 1, 0x04, "SCALL "),  // 0x2B
    row(2, 1, 0x04, "SCALL "),  // 0x2C
    row(2, 1, 0x04, "SCALL "),  // 0x2D
    row(2, 1, 0x04, "SCALL "),  // 0x2E
    row(2, 1, 0x04, "SCALL "),  // 0x2F
    row(3, 1, 0x00, "JNB   "),  // 0x30
    row(3, 1, 0x00, "JNB   "),  // 0x31
    row(3, 1, 0x00, "JNB   "),  // 0x32
    row(3, 1, 0x00, "JNB   "),  // 0x33
    row(3, 1, 0x00, "JNB   "),  // 0x34
    row(3, 1, 0x00, "JNB   "),  // 0x35
    row(3, 1, 0x00, "JNB   "),  // 0x36
    row(3, 1, 0x00, "JNB   "),  // 0x37
    row(3, 1, 0x00, "JB    "),  // 0x38
    row(3, 1, 0x00, "JB    "),  // 0x39
    row(3, 1, 0x00, "JB    "),  // 0x3A
    row(3, 1, 0x00, "JB    "),  // 0x3B
    row(3, 1, 0x00, "JB    "),  // 0x3C
    row(3, 1, 0x00, "JB    "),  // 0x3D
    row(3, 1, 0x00, "JB    "),  // 0x3E
    row(3, 1, 0x00, "JB    "),  // 0x3F
    row(4, 3, 0x00, "AN3W  "),  // 0x40
    row(5, 3, 0x11, "AN3W  "),  // 0x41
    row(4, 3, 0x02, "AN3W  "),  // 0x42
    row(5, 3, 0x03, "AN3W  "),  // 0x43
    row(4, 3, 0x00, "AD3W  "),  // 0x44
    row(5, 3, 0x11, "AD3W  "),  // 0x45
    row(4, 3, 0x02, "AD3W  "),  // 0x46
    row(5, 3, 0x03, "AD3W  "),  // 0x47
    row(4, 3, 0x00, "SB3W  "),  // 0x48
    row(5, 3, 0x11, "SB3W  "),  // 0x49
    row(4, 3, 0x02, "SB3W  "),  // 0x4A
    row(5, 3, 0x03, "SB3W  "),  // 0x4B
    row(4, 3, 0x20, "ML3W  "),  // 0x4C
    row(5, 3, 0x31, "ML3W  "),  // 0x4D
    row(4, 3, 0x22, "ML3W  "),  // 0x4E
    row(5, 3, 0x23, "ML3W  "),  // 0x4F
    row(4, 3, 0x00, "AN3B  "),  // 0x50
    row(4, 3, 0x01, "AN3B  "),  // 0x51
    row(4, 3, 0x02, "AN3B  "),  // 0x52
    row(5, 3, 0x03, "AN3B  "),  // 0x53
    row(4, 3, 0x00, "AD3B  "),  // 0x54
    row(4, 3, 0x01, "AD3B  "),  // 0x55
    row(4, 3, 0x02, "AD3B  "),  // 0x56
    row(5, 3, 0x03, "AD3B  "),  // 0x57
    row(4, 3, 0x00, "SB3B  "),  // 0x58
    row(4, 3, 0x01, "SB3B  "),  // 0x59
    row(4, 3, 0x02, "SB3B  "),  // 0x5A
    row(5, 3, 0x03, "SB3B  "),  // 0x5B
    row(4, 3, 0x20, "ML3B  "),  // 0x5C
    row(4, 3, 0x21, "ML3B  "),  // 0x5D
    row(4, 3, 0x22, "ML3B  "),  // 0x5E
    row(5, 3, 0x23, "ML3B  "),  // 0x5F
    row(3, 2, 0x00, "AN2W  "),  // 0x60
    row(4, 2, 0x11, "AN2W  "),  // 0x61
    row(3, 2, 0x02, "AN2W  "),  // 0x62
    row(4, 2, 0x03, "AN2W  "),  // 0x63
    row(3, 2, 0x00, "AD2W  "),  // 0x64
    row(4, 2, 0x11, "AD2W  "),  // 0x65
    row(3, 2, 0x02, "AD2W  "),  // 0x66
    row(4, 2, 0x03, "AD2W  "),  // 0x67
    row(3, 2, 0x00, "SB2W  "),  // 0x68
    row(4, 2, 0x11, "SB2W  "),  // 0x69
    row(3, 2, 0x02, "SB2W  "),  // 0x6A
    row(4, 2, 0x03, "SB2W  "),  // 0x6B
    row(3, 2, 0x20, "ML2W  "),  // 0x6C
    row(4, 2, 0x31, "ML2W  "),  // 0x6D
    row(3, 2, 0x22, "ML2W  "),  // 0x6E
    row(4, 2, 0x23, "ML2W  "),  // 0x6F
    row(3, 2, 0x00, "AN2B  "),  // 0x70
    row(3, 2, 0x01, "AN2B  "),  // 0x71
    row(3, 2, 0x02, "AN2B  "),  // 0x72
    row(4, 2, 0x03, "AN2B  "),  // 0x73
    row(3, 2, 0x00, "AD2B  "),  // 0x74
    row(3, 2, 0x01, "AD2B  "),  // 0x75
    row(3, 2, 0x02, "AD2B  "),  // 0x76
    row(4, 2, 0x03, "AD2B  "),  // 0x77
    row(3, 2, 0x00, "SB2B  "),  // 0x78
    row(3, 2, 0x01, "SB2B  "),  // 0x79
    row(3, 2, 0x02, "SB2B  "),  // 0x7A
    row(4, 2, 0x03, "SB2B  "),  // 0x7B
    row(3, 2, 0x20, "ML2B  "),  // 0x7C
    row(3, 2, 0x21, "ML2B  "),  // 0x7D
    row(3, 2, 0x22, "ML2B  "),  // 0x7E
    row(4, 2, 0x23, "ML2B  "),  // 0x7F
    row(3, 2, 0x00, "ORRW  "),  // 0x80
    row(4, 2, 0x11, "ORRW  "),  // 0x81
    row(3, 2, 0x02, "ORRW  "),  // 0x82
    row(4, 2, 0x03, "ORRW  "),  // 0x83
    row(3, 2, 0x00, "XRW   "),  // 0x84
    row(4, 2, 0x11, "XRW   "),  // 0x85
    row(3, 2, 0x02, "XRW   "),  // 0x86
    row(4, 2, 0x03, "XRW   "),  // 0x87
    row(3, 2, 0x00, "CMPW  "),  // 0x88
    row(4, 2, 0x11, "CMPW  "),  // 0x89
    row(3, 2, 0x02, "CMPW  "),  // 0x8A
    row(4, 2, 0x03, "CMPW  "),  // 0x8B
    row(3, 2, 0x20, "DIVW  "),  // 0x8C
    row(4, 2, 0x31, "DIVW  "),  // 0x8D
    row(3, 2, 0x22, "DIVW  "),  // 0x8E
    row(4, 2, 0x23, "DIVW  "),  // 0x8F
    row(3, 2, 0x00, "ORRB  "),  // 0x90
    row(3, 2, 0x01, "ORRB  "),  // 0x91
    row(3, 2, 0x02, "ORRB  "),  // 0x92
    row(4, 2, 0x03, "ORRB  "),  // 0x93
    row(3, 2, 0x00, "XRB   "),  // 0x94
    row(3, 2, 0x01, "XRB   "),  // 0x95
    row(3, 2, 0x02, "XRB   "),  // 0x96
    row(4, 2, 0x03, "XRB   "),  // 0x97
    row(3, 2, 0x00, "CMPB  "),  // 0x98
    row(3, 2, 0x01, "CMPB  "),  // 0x99
    row(3, 2, 0x02, "CMPB  "),  // 0x9A
    row(4, 2, 0x03, "CMPB  "),  // 0x9B
    row(3, 2, 0x20, "DIVB  "),  // 0x9C
    row(3, 2, 0x21, "DIVB  "),  // 0x9D
    row(3, 2, 0x22, "DIVB  "),  // 0x9E
    row(4, 2, 0x23, "DIVB  "),  // 0x9F
    row(3, 2, 0x00, "LDW   "),  // 0xA0
    row(4, 2, 0x11, "LDW   "),  // 0xA1
    row(3, 2, 0x02, "LDW   "),  // 0xA2
    row(4, 2, 0x03, "LDW   "),  // 0xA3
    row(3, 2, 0x00, "ADCW  "),  // 0xA4
    row(4, 2, 0x11, "ADCW  "),  // 0xA5
    row(3, 2, 0x02, "ADCW  "),  // 0xA6
    row(4, 2, 0x03, "ADCW  "),  // 0xA7
    row(3, 2, 0x00, "SBBW  "),  // 0xA8
    row(4, 2, 0x11, "SBBW  "),  // 0xA9
    row(3, 2, 0x02, "SBBW  "),  // 0xAA
    row(4, 2, 0x03, "SBBW  "),  // 0xAB
    row(3, 2, 0x00, "LDZBW "),  // 0xAC
    row(3, 2, 0x01, "LDZBW "),  // 0xAD
    row(3, 2, 0x02, "LDZBW "),  // 0xAE
    row(4, 2, 0x03, "LDZBW "),  // 0xAF
    row(3, 2, 0x00, "LDB   "),  // 0xB0
    row(3, 2, 0x01, "LDB   "),  // 0xB1
    row(3, 2, 0x02, "LDB   "),  // 0xB2
    row(4, 2, 0x03, "LDB   "),  // 0xB3
    row(3, 2, 0x00, "ADCB  "),  // 0xB4
    row(3, 2, 0x01, "ADCB  "),  // 0xB5
    row(3, 2, 0x02, "ADCB  "),  // 0xB6
    row(4, 2, 0x03, "ADCB  "),  // 0xB7
    row(3, 2, 0x00, "SBBB  "),  // 0xB8
    row(3, 2, 0x01, "SBBB  "),  // 0xB9
    row(3, 2, 0x02, "SBBB  "),  // 0xBA
    row(4, 2, 0x03, "SBBB  "),  // 0xBB
    row(3, 2, 0x00, "LDSBW "),  // 0xBC
    row(3, 2, 0x01, "LDSBW "),  // 0xBD
    row(3, 2, 0x02, "LDSBW "),  // 0xBE
    row(4, 2, 0x03, "LDSBW "),  // 0xBF
    row(3, 2, 0x00, "STW   "),  // 0xC0
    INVALID,                    // 0xC1
    row(3, 2, 0x02, "STW   "),  // 0xC2
    row(4, 2, 0x03, "STW   "),  // 0xC3
    row(3, 2, 0x00, "STB   "),  // 0xC4
    INVALID,                    // 0xC5
    row(3, 2, 0x02, "STB   "),  // 0xC6
    row(4, 2, 0x03, "STB   "),  // 0xC7
    row(2, 1, 0x04, "PUSHW "),  // 0xC8
    row(3, 1, 0x11, "PUSHW "),  // 0xC9
    row(2, 1, 0x06, "PUSHW "),  // 0xCA
    row(3, 1, 0x07, "PUSHW "),  // 0xCB
    row(2, 1, 0x04, "POPW  "),  // 0xCC
    INVALID,                    // 0xCD
    row(2, 1, 0x06, "POPW  "),  // 0xCE
    row(3, 1, 0x07, "POPW  "),  // 0xCF
    row(2, 1, 0x00, "JNST  "),  // 0xD0
    row(2, 1, 0x00, "JLEU  "),  // 0xD1
    row(2, 1, 0x00, "JGT   "),  // 0xD2
    row(2, 1, 0x00, "JNC   "),  // 0xD3
    row(2, 1, 0x00, "JNVT  "),  // 0xD4
    row(2, 1, 0x00, "JNV   "),  // 0xD5
    row(2, 1, 0x00, "JGE   "),  // 0xD6
    row(2, 1, 0x00, "JNE   "),  // 0xD7
    row(2, 1, 0x00, "JST   "),  // 0xD8
    row(2, 1, 0x00, "JGTU  "),  // 0xD9
    row(2, 1, 0x00, "JLE   "),  // 0xDA
    row(2, 1, 0x00, "JC    "),  // 0xDB
    row(2, 1, 0x00, "JVT   "),  // 0xDC
    row(2, 1, 0x00, "JV    "),  // 0xDD
    row(2, 1, 0x00, "JLT   "),  // 0xDE
    row(2, 1, 0x00, "JE    "),  // 0xDF
    row(3, 1, 0x00, "DJNZ  "),  // 0xE0
    INVALID,                    // 0xE1
    INVALID,                    // 0xE2
    INVALID,                    // 0xE3
    INVALID,                    // 0xE4
    INVALID,                    // 0xE5
    INVALID,                    // 0xE6
    row(3, 1, 0x00, "JUMP  "),  // 0xE7
    INVALID,                    // 0xE8
    INVALID,                    // 0xE9
    INVALID,                    // 0xEA
    INVALID,                    // 0xEB
    INVALID,                    // 0xEC
    INVALID,                    // 0xED
    INVALID,                    // 0xEE
    row(3, 1, 0x04, "CALL  "),  // 0xEF
    row(1, 0, 0x04, "RET   "),  // 0xF0
    row(1, 0, 0x04, "RETEI "),  // 0xF1
    row(1, 0, 0x04, "PUSHP "),  // 0xF2
    row(1, 0, 0x04, "POPP  "),  // 0xF3
    row(1, 0, 0x00, "BANK0 "),  // 0xF4
    row(1, 0, 0x00, "BANK1 "),  // 0xF5
    row(1, 0, 0x00, "BANK2 "),  // 0xF6
    INVALID,                    // 0xF7
    row(1, 0, 0x00, "CLC   "),  // 0xF8
    row(1, 0, 0x00, "STC   "),  // 0xF9
    row(1, 0, 0x00, "DI    "),  // 0xFA
    row(1, 0, 0x00, "EI    "),  // 0xFB
    row(1, 0, 0x00, "CLRVT "),  // 0xFC
    row(1, 0, 0x00, "BANK3 "),  // 0xFD
    row(1, 0, 0x00, "SIGN  "),  // 0xFE
    row(1, 0, 0x00, "NOP   "),  // 0xFF
}};

// Pairs 0-5 rename the signed multiply and divide rows, pairs 6-13 the
// alternate-stack rows.
const std::array<PrefixedMnemonic, 14> PREFIXED_MNEMONICS = {{
    {"DIVB  ", "SDIVB   "},
    {"DIVW  ", "SDIVW   "},
    {"ML2B  ", "SML2B   "},
    {"ML2W  ", "SML2W   "},
    {"ML3B  ", "SML3B   "},
    {"ML3W  ", "SML3W   "},
    {"CALL  ", "CALLALT "},
    {"POPP  ", "POPPALT "},
    {"POPW  ", "POPALT  "},
    {"PUSHW ", "PUSHALT "},
    {"PUSHP ", "PUSHPALT"},
    {"RET   ", "RETALT  "},
    {"RETEI ", "RETEIALT"},
    {"SCALL ", "SCALLALT"},
}};

std::optional<std::string_view> find_alternate(std::string_view mnemonic) {
  for (const PrefixedMnemonic& pair : PREFIXED_MNEMONICS) {
    if (pair.plain == mnemonic) return pair.alternate;
  }
  return std::nullopt;
}

}  // namespace ostrak
