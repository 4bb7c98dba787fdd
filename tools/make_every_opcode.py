#!/usr/bin/env python3
"""Writes the input of the golden case every_opcode: one instance of each of
the 256 opcodes at 0x82000 in address order, then, for each opcode that takes
the 0xFE prefix, one prefixed instance. Operand bytes are 0x30, 0x32, 0x34, ...
so every register is REG_30 or above and every index byte selects a short
offset. The lengths below come from the instruction-set groups, not from the
program, so the listing checks the program's table.

Run from anywhere: python3 tools/make_every_opcode.py
"""
import os

INVALID = {0x04, 0x0B, 0x14, 0xC1, 0xC5, 0xCD, 0xF7} | set(range(0x1B, 0x20)) \
    | set(range(0xE1, 0xE7)) | set(range(0xE8, 0xEF))
SIGNED_GROUPS = {0x4C, 0x5C, 0x6C, 0x7C, 0x8C, 0x9C}   # ML3W ML3B ML2W ML2B DIVW DIVB
ALT_STACK = set(range(0x28, 0x30)) | {0xC8, 0xCA, 0xCB, 0xCC, 0xCE, 0xCF, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3}
WORD_GROUPS = {0x40, 0x44, 0x48, 0x4C, 0x60, 0x64, 0x68, 0x6C, 0x80, 0x84, 0x88, 0x8C, 0xA0, 0xA4, 0xA8}


def length(op):
    if op in INVALID or op >= 0xF0:
        return 1
    if 0x40 <= op <= 0xBF:
        group, mode = op & 0xFC, op & 3
        base = 4 if op < 0x60 else 3
        return base + (mode == 3) + (mode == 1 and group in WORD_GROUPS)
    fixed = {0xC0: 3, 0xC2: 3, 0xC3: 4, 0xC4: 3, 0xC6: 3, 0xC7: 4, 0xC8: 2, 0xC9: 3, 0xCA: 2,
             0xCB: 3, 0xCC: 2, 0xCE: 2, 0xCF: 3, 0xE0: 3, 0xE7: 3, 0xEF: 3, 0x10: 2, 0x00: 2}
    if op in fixed:
        return fixed[op]
    if op < 0x20:
        return 3 if op in (0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x0F, 0x18, 0x19, 0x1A) else 2
    if op < 0x30 or 0xD0 <= op <= 0xDF:
        return 2
    return 3  # JNB, JB


def instance(op):
    return bytes([op]) + bytes(0x30 + 2 * i for i in range(length(op) - 1))


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data",
                        "every_opcode", "input")
    os.makedirs(here, exist_ok=True)
    code = b"".join(instance(op) for op in range(256))
    prefixed_at = 0x82000 + len(code)
    takes_prefix = [op for op in range(256) if op in ALT_STACK or (op & 0xFC) in SIGNED_GROUPS]
    code += b"".join(b"\xFE" + instance(op) for op in takes_prefix)
    end = 0x82000 + len(code)
    image = code + b"\xFF" * (0x400 - len(code))
    with open(os.path.join(here, "ecu.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(here, "ecu.dir"), "w") as f:
        f.write("; every opcode once, then every opcode that takes the 0xFE prefix once\n")
        f.write("bank8       00000\n")
        f.write("code        82000\n")
        f.write("commentl    %05X the prefixed instances\n" % prefixed_at)
        f.write("ignore      %05X\n" % end)


if __name__ == "__main__":
    main()
