#!/usr/bin/env python3
"""Writes examples/ecu.bin and examples/ecu.dir: a small made-up 8065 program.

Bank 8 is read from file offset 0x00000 (addresses 0x82000-0x8FFFF) and bank 1
from file offset 0x0E000 (addresses 0x12000 on). The program: reset code, a
main loop with calls and conditional jumps, a signed multiply with the 0xFE
prefix, a ROMBNK long call into bank 1, a text string, a word table, a lookup
table and a function.

Run from anywhere: python3 tools/make_example.py
"""
import os

BANK8 = 0x82000
BANK1 = 0x12000


class Assembler:
    """Two-pass assembler for the few 8065 forms the example needs."""

    def __init__(self, origin):
        self.origin = origin
        self.labels = {}
        self.items = []  # (address, function(labels) -> bytes, size)
        self.pc = origin

    def label(self, name):
        self.labels[name] = self.pc

    def emit(self, size, build):
        self.items.append((self.pc, build, size))
        self.pc += size

    def raw(self, *data):
        data = bytes(data)
        self.emit(len(data), lambda labels, a: data)

    def sjmp(self, target, call=False):
        def build(labels, a):
            off = (labels[target] - (a + 2)) & 0x7FF
            return bytes([(0x28 if call else 0x20) | (off >> 8), off & 0xFF])
        self.emit(2, build)

    def cond(self, opcode, target):
        self.emit(2, lambda labels, a: bytes([opcode, (labels[target] - (a + 2)) & 0xFF]))

    def djnz(self, reg, target):
        self.emit(3, lambda labels, a: bytes([0xE0, reg, (labels[target] - (a + 3)) & 0xFF]))

    def jb(self, reg, bit, target, set_=True):
        op = (0x38 if set_ else 0x30) | bit
        self.emit(3, lambda labels, a: bytes([op, reg, (labels[target] - (a + 3)) & 0xFF]))

    def long(self, opcode, target, target_bank_base=None):
        def build(labels, a):
            dest = labels[target] if isinstance(target, str) else target
            word = ((dest & 0xFFFF) - ((a + 3) & 0xFFFF)) & 0xFFFF
            return bytes([opcode, word & 0xFF, word >> 8])
        self.emit(3, build)

    def assemble(self):
        out = bytearray()
        for address, build, size in self.items:
            data = build(self.labels, address)
            assert len(data) == size
            out += data
        return bytes(out)


def bank8_code(far_routine):
    a = Assembler(BANK8)
    a.label("Reset")
    a.raw(0xFA)                          # DI
    a.raw(0xA1, 0x00, 0x02, 0x20)        # LDW Stack,#$0200
    a.raw(0x01, 0x30)                    # CLRW Rpm
    a.raw(0xB1, 0x10, 0x40)              # LDB Loop_Count,#$10
    a.sjmp("Init_IO", call=True)         # SCALL Init_IO
    a.raw(0xFB)                          # EI
    a.label("Main_Loop")
    a.raw(0xB0, 0x3A, 0x32)              # LDB Load,REG_3A
    a.raw(0x99, 0x80, 0x32)              # CMPB Load,#$80
    a.cond(0xD1, "Low_Load")             # JLEU Low_Load
    a.long(0xEF, "Scale_Load")           # CALL Scale_Load
    a.label("Low_Load")
    a.raw(0xFE, 0x6C, 0x32, 0x34)        # SML2W Temp_Word,Load
    a.raw(0x10, 0x01)                    # ROMBNK 1
    a.long(0xEF, far_routine)            # CALL Far_Routine (bank 1)
    a.jb(0x2A, 3, "Main_Loop", set_=False)  # JNB REG_2A,BIT_03,Main_Loop
    a.djnz(0x40, "Main_Loop")            # DJNZ Loop_Count,Main_Loop
    a.sjmp("Reset")                      # SJMP Reset
    a.label("Init_IO")
    a.raw(0xB1, 0x0F, 0x08)              # LDB Interrupt_Mask,#$0F
    a.raw(0xC8, 0x34)                    # PUSHW Temp_Word
    a.raw(0xB3, 0x30, 0x04, 0x36)        # LDB REG_36,$04[Rpm]
    a.raw(0xA3, 0x31, 0xB0, 0x20, 0x3C)  # LDW REG_3C,$20B0[Rpm]
    a.raw(0xCC, 0x34)                    # POPW Temp_Word
    a.raw(0xF0)                          # RET
    a.label("Scale_Load")
    a.raw(0x08, 0x02, 0x32)              # SHRW Load,#$02
    a.raw(0x44, 0x30, 0x32, 0x34)        # AD3W Temp_Word,Load,Rpm
    a.cond(0xD7, "Scale_Done")           # JNE Scale_Done
    a.raw(0x07, 0x30)                    # INCW Rpm
    a.label("Scale_Done")
    a.raw(0xF0)                          # RET
    return a


def bank1_code():
    a = Assembler(BANK1)
    a.raw(0xFF, 0xFF, 0xFF, 0xFF)        # NOP padding before the routine
    a.label("Far_Routine")
    a.raw(0xA0, 0x30, 0x3E)              # LDW REG_3E,Rpm
    a.raw(0x64, 0x32, 0x3E)              # AD2W REG_3E,Load
    a.raw(0xF0)                          # RET
    return a


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    far = bank1_code()
    far_bytes = far.assemble()
    code = bank8_code(far.labels["Far_Routine"])
    code_bytes = code.assemble()
    assert len(code_bytes) <= 0x80

    bank8 = bytearray(b"\xFF" * 0xE000)
    bank8[0:len(code_bytes)] = code_bytes
    text = b"ENGINE CONTROL DEMO \"REV 1.02\"\x00\x7E~ok"
    bank8[0x80:0x80 + len(text)] = text
    # Word table: register pointers (named) and routine addresses.
    words = [0x0030, 0x0032, code.labels["Init_IO"] & 0xFFFF, code.labels["Scale_Load"] & 0xFFFF,
             0x1234]
    for i, w in enumerate(words):
        bank8[0xB0 + 2 * i:0xB2 + 2 * i] = bytes([w & 0xFF, w >> 8])
    # Lookup table: 4 columns x 3 rows of unsigned bytes, scale 1, then two spare bytes.
    table = [0, 16, 32, 48, 10, 30, 50, 70, 200, 220, 240, 255, 0xAA, 0x55]
    bank8[0xC0:0xC0 + len(table)] = bytes(table)
    # Function: 4 rows of (1-byte x, 2-byte signed y at scale 8), last row first in the listing.
    rows = [(0, -256), (64, -128), (128, 384), (255, 1000)]
    func = bytearray()
    for x, y in rows:
        func += bytes([x]) + (y & 0xFFFF).to_bytes(2, "little")
    bank8[0xD0:0xD0 + len(func)] = func
    bank8[0xE0:0xEB] = bytes([0x12, 0x34, 0x56, 0x20, 0x41, 0x42, 0x7F, 0x80, 0x43, 0x44, 0x45])
    bank8[0xEB:0xEE] = bytes([0x01, 0x02, 0x03])

    bank1 = bytearray(b"\x00" * 0x40)
    bank1[0:len(far_bytes)] = far_bytes
    image = bytes(bank8) + bytes(bank1)

    labels = dict(code.labels)
    labels["Far_Routine"] = far.labels["Far_Routine"]
    d = []
    d.append("; Directive file of the example image: columns 0-11 keyword, 12-16 address")
    d.append("// lines beginning with ';' or '//' are comments")
    d.append("bank8       00000")
    d.append("bank1       0E000")
    d.append("org         02000")
    d.append("label       00030 Rpm")
    d.append("label       00032 Load")
    d.append("label       00034 Temp_Word")
    d.append("label       00040 Loop_Count")
    # Label lines are found by a forward-only walk: give labels in address order.
    d.append("label       12004 Far_Routine")
    for name in ["Reset", "Main_Loop", "Init_IO", "Scale_Load"]:
        d.append(f"label       {labels[name]:05X} {name}")
    d.append("label       82080 Banner_Text")
    d.append("label       820B0 Pointer_Table")
    d.append("label       820C0 Load_Table")
    d.append("label       820D0 Temp_Function")
    d.append("code        82000")
    d.append("commentl    82000 Reset entry: interrupts off, stack set")
    d.append(f"comment     82001 ;stack at $0200")
    d.append(f"commentl    {labels['Main_Loop']:05X} Main loop: scale the load, call bank 1")
    d.append(f"comment     {labels['Low_Load']:05X} signed multiply (0xFE prefix)")
    d.append(f"comment     {labels['Low_Load'] + 4:05X} the next CALL goes to bank 1")
    d.append(f"ignore      {BANK8 + len(code_bytes):05X}")
    d.append("ascii       82080")
    d.append("word        820B0")
    d.append("table       820C0 04,03,01,01,0")
    d.append("function    820D0 04,01,02,00,08,0,1")
    d.append("hex         820E0")
    d.append("byte        820EB")
    d.append("bytes       820EC")
    d.append("words       820EE")
    d.append("ignore      820F0 rest of bank 8 is erased flash")
    d.append("code        12000")
    d.append("commentl    12004 Far routine, reached through ROMBNK 1")
    d.append("comment     12007 ;add the load")
    d.append(f"ignore      {BANK1 + len(far_bytes):05X}")
    with open(os.path.join(root, "examples", "ecu.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(root, "examples", "ecu.dir"), "w") as f:
        f.write("\n".join(d) + "\n")


if __name__ == "__main__":
    main()
