#!/usr/bin/env python3
"""Benchmark of ostrak on two full-size, generated workloads, and of ostrak-scan followed by
ostrak on a generated full 4-bank image.

Usage (from anywhere; Python 3 standard library and /usr/bin/time only):

    cmake -S . -B build && cmake --build build -j2 --target ostrak ostrak-scan
    python3 bench/bench.py                   # generate, run 5 rounds, print the table
    python3 bench/bench.py --runs 9          # more rounds
    python3 bench/bench.py --ostrak PATH     # another binary (default: build/ostrak)
    python3 bench/bench.py --scan PATH       # another scanner (default: build/ostrak-scan)
    python3 bench/bench.py --only-scan       # the scanner's workload alone
    python3 bench/bench.py --images DIR      # also scan and list every *.bin image in DIR
    python3 bench/bench.py --only-scan --port SOURCE.bin,DEF.xdf,TARGET.bin   # time a port too
    python3 bench/bench.py --work DIR        # scratch folder (default: bench/work/, gitignored)
    python3 bench/bench.py --generate-only   # write the workloads and stop
    python3 bench/bench.py --seed N          # another (still deterministic) workload

What it does:

1. Generates, from a fixed seed, two image + directive file pairs into the scratch folder:
   - "normal": all 16 banks loaded (16 x 0xE000 = 917,504 bytes). Each bank holds one `code`
     range of 8065 instruction streams (functions ending in RET, conditional and relative
     branches, DJNZ loops, short and long jumps and calls, ROMBNK long calls into other banks,
     0xFE signed and alternate-stack prefixes, all targets at instruction boundaries), followed
     by data ranges (word, byte, ascii, hex, table, function, ignore). 1,962 labels (the symbol
     table's room after the 38 predefined names) and 20,000 comments (`comment` and
     `commentl`, the comment store's limit).
   - "symbols": the worst case for the symbol table. Labels on all 256 register addresses
     0x00-0xFF, put last in the directive file so that every register lookup scans nearly the
     whole table; the other labels on jump and call targets; instructions favour register
     operands, jumps and calls go to labelled addresses, and word ranges hold named values.
     Code and word ranges dominate; 1,962 labels again.
   Both stay under the label pass's 50,000 references, so a clean run prints nothing on stderr.
2. Runs, interleaved (A, B, C, D, A, B, C, D, ...) after one untimed warm-up round:
   A `ostrak W`, B `ostrak -x W`, C `objdump -D -b binary -m i386 W.bin > file` (a mainstream
   disassembler on the same 917,504 bytes), D `cat W.lst > file` (the I/O floor).
   Wall time is measured around each command (perf_counter); peak memory is the maximum
   resident set size reported by `/usr/bin/time -v`.
3. The scanner's workload "scan": a 256 KiB image of four 64 KiB blocks (banks 0, 1, 8, 9, the
   first 8 KiB of each erased) with a reset jump, 40 vectors per bank, ROMBNK stubs between the
   banks, instruction streams and data ranges. Runs, interleaved, E `ostrak-scan --force W.bin`
   and F `ostrak W` on the directive file it wrote, timed without /usr/bin/time (whose own
   start would count; it measures the peak memory in the warm-up round); the target is E under
   50 ms. With
   --images DIR, every *.bin file of DIR is copied to the scratch folder and timed the same way.
   With --port SOURCE.bin,DEF.xdf,TARGET.bin (repeatable), the three files are copied there and
   P `ostrak-scan --force --xdf DEF --xdf-from SOURCE TARGET` (the definition of SOURCE ported
   onto TARGET) runs interleaved with E on TARGET alone; the target is P at most 3 times E.
4. Prints, per workload, the median wall time and max RSS of each command, the ratios
   ostrak/objdump and ostrak/floor, PASS/MISS against the targets (wall <= 0.1 x objdump,
   wall <= 4 x floor, max RSS <= 8 MiB), the listing sizes and a sanity line (exit status and
   stderr lines of every ostrak run). It only reports: the exit status is 0 whatever the
   figures, and non-zero only when the benchmark itself cannot run.

The benchmark is not part of the test suite.
"""

import argparse
import bisect
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

BANKS = 16
WINDOW = 0xE000          # bytes loaded per bank (offsets 0x2000-0xFFFF)
LABEL_ROOM = 2000 - 38   # symbol table capacity less the predefined names
COMMENTS = 20000         # comment store capacity
REF_LIMIT = 50000        # jump/call reference table capacity

TARGET_VS_OBJDUMP = 0.1
TARGET_VS_FLOOR = 4.0
TARGET_RSS_KIB = 8 * 1024

# ---------------------------------------------------------------------------
# The 8065 opcode table: opcode -> (mnemonic, length, flags)
# ---------------------------------------------------------------------------
MODE_MASK, ALT, DEST, WORDIMM, SIGNED, INVALID, SHIFT = 0x03, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80
DIRECT, IMMEDIATE, INDIRECT, INDEXED = 0, 1, 2, 3


def build_opcodes():
    t = {}
    for op, m, ln, fl in [
            (0x00, "SKP", 2, 0), (0x01, "CLRW", 2, 8), (0x02, "CPLW", 2, 8), (0x03, "NEGW", 2, 8),
            (0x05, "DECW", 2, 8), (0x06, "SEXW", 2, 8), (0x07, "INCW", 2, 8),
            (0x08, "SHRW", 3, 0x80), (0x09, "SHLW", 3, 0x80), (0x0A, "ASRW", 3, 0x80),
            (0x0C, "SHRDW", 3, 0x80), (0x0D, "SHLDW", 3, 0x80), (0x0E, "ASRDW", 3, 0x80),
            (0x0F, "NORM", 3, 0), (0x10, "ROMBNK", 2, 1), (0x11, "CLRB", 2, 8),
            (0x12, "CPLB", 2, 8), (0x13, "NEGB", 2, 8), (0x15, "DECB", 2, 8),
            (0x16, "SEXB", 2, 8), (0x17, "INCB", 2, 8), (0x18, "SHRB", 3, 0x80),
            (0x19, "SHLB", 3, 0x80), (0x1A, "ASRB", 3, 0x80)]:
        t[op] = (m, ln, fl)
    for i in range(8):
        t[0x20 + i] = ("SJMP", 2, 0)
        t[0x28 + i] = ("SCALL", 2, ALT)
        t[0x30 + i] = ("JNB", 3, 0)
        t[0x38 + i] = ("JB", 3, 0)
    groups = ["AN3W", "AD3W", "SB3W", "ML3W", "AN3B", "AD3B", "SB3B", "ML3B",
              "AN2W", "AD2W", "SB2W", "ML2W", "AN2B", "AD2B", "SB2B", "ML2B",
              "ORRW", "XRW", "CMPW", "DIVW", "ORRB", "XRB", "CMPB", "DIVB",
              "LDW", "ADCW", "SBBW", "LDZBW", "LDB", "ADCB", "SBBB", "LDSBW"]
    for g, m in enumerate(groups):
        base = 4 if m[2] == "3" else 3
        word = m.endswith("W") and m not in ("LDZBW", "LDSBW")
        signed = m[:2] in ("ML", "DI")
        for mode in range(4):
            ln = base + (1 if mode == INDEXED else 0) + (1 if mode == IMMEDIATE and word else 0)
            fl = mode | (WORDIMM if mode == IMMEDIATE and word else 0) | (SIGNED if signed else 0)
            t[0x40 + 4 * g + mode] = (m, ln, fl)
    for op, m, ln, fl in [
            (0xC0, "STW", 3, 0), (0xC2, "STW", 3, 2), (0xC3, "STW", 4, 3),
            (0xC4, "STB", 3, 0), (0xC6, "STB", 3, 2), (0xC7, "STB", 4, 3),
            (0xC8, "PUSHW", 2, 4), (0xC9, "PUSHW", 3, 0x11), (0xCA, "PUSHW", 2, 6),
            (0xCB, "PUSHW", 3, 7), (0xCC, "POPW", 2, 4), (0xCE, "POPW", 2, 6),
            (0xCF, "POPW", 3, 7), (0xE0, "DJNZ", 3, 0), (0xE7, "JUMP", 3, 0),
            (0xEF, "CALL", 3, 4), (0xF0, "RET", 1, 4), (0xF1, "RETEI", 1, 4),
            (0xF2, "PUSHP", 1, 4), (0xF3, "POPP", 1, 4), (0xF4, "BANK0", 1, 0),
            (0xF5, "BANK1", 1, 0), (0xF6, "BANK2", 1, 0), (0xF8, "CLC", 1, 0),
            (0xF9, "STC", 1, 0), (0xFA, "DI", 1, 0), (0xFB, "EI", 1, 0),
            (0xFC, "CLRVT", 1, 0), (0xFD, "BANK3", 1, 0), (0xFE, "SIGN", 1, 0),
            (0xFF, "NOP", 1, 0)]:
        t[op] = (m, ln, fl)
    for i in range(16):
        t[0xD0 + i] = ("Jcc", 2, 0)
    return t


OPCODES = build_opcodes()
BY_MNEMONIC = {}
for _op, (_m, _ln, _fl) in OPCODES.items():
    BY_MNEMONIC.setdefault(_m, []).append(_op)

# ---------------------------------------------------------------------------
# Words for names and comments
# ---------------------------------------------------------------------------
VERBS = ["Calc", "Get", "Set", "Update", "Check", "Filter", "Scale", "Lookup", "Init", "Clear",
         "Read", "Write", "Limit", "Interp", "Test", "Handle", "Sched", "Adapt", "Store", "Load"]
NOUNS = ["Spark", "Fuel", "Rpm", "Load", "Map", "Ect", "Act", "Tps", "Egr", "Idle", "Knock",
         "Inj_Pw", "Dwell", "Baro", "Vss", "O2", "Purge", "Fan", "Ac", "Trans", "Tq", "Keep_Alive",
         "Hso", "Hsi", "Adc", "Timer", "Crank", "Cam", "Boost", "Lambda", "Diag", "Dtc"]
SUFFIX = ["", "_Adv", "_Base", "_Corr", "_Tbl", "_Filt", "_Lim", "_Hi", "_Lo", "_Ramp", "_Mult"]
COMMENT_PHRASES = [
    "load the base value from the calibration table", "scale by the rpm factor",
    "clip to the upper limit", "skip when the engine is cranking", "save the previous sample",
    "rate filter", "interpolate between the two cells", "high byte holds the integer part",
    "alternate stack for the interrupt handler", "wait for the converter",
    "set the output compare slot", "clear the pending flag", "enable interrupts again",
    "signed multiply", "table pointer in the index register", "count the loop down",
    "far call through ROMBNK", "return with carry set on error", "fuel pulse width in ticks",
    "spark advance in quarter degrees", "coolant temperature, 0.5 degC per bit",
    "throttle position filtered", "keep-alive memory checksum", "idle speed target",
    "knock retard decays here", "fault code latched", "timer overflow counted",
    "next cylinder", "low nibble only", "default when the sensor fails"]


def make_text(rng, lo, hi):
    """A comment of lo to hi characters made of whole phrases."""
    n = rng.randrange(lo, hi)
    text = rng.choice(COMMENT_PHRASES)
    while len(text) < n:
        nxt = rng.choice(COMMENT_PHRASES)
        if len(text) + 2 + len(nxt) > hi:
            break
        text += "; " + nxt
    return text[:hi]


def make_name(rng, used, prefix=""):
    while True:
        name = prefix + rng.choice(VERBS) + "_" + rng.choice(NOUNS) + rng.choice(SUFFIX)
        if rng.random() < 0.5 or name in used:
            name += "_%d" % rng.randrange(1, 100)
        name = name[:33]
        if name not in used:
            used.add(name)
            return name


# ---------------------------------------------------------------------------
# Code generation
# ---------------------------------------------------------------------------
# An instruction is a list [address, length, bytes or None, kind, extra]; branch kinds get
# their bytes once every target is known.
BRANCH_KINDS = ("cond", "jbit", "djnz", "sjmp", "scall", "jump", "call", "farcall")


class Profile:
    def __init__(self, symbols):
        self.symbols = symbols
        if symbols:
            # worst case: register operands everywhere, few immediates, jumps to named targets
            self.mode_weights = [70, 4, 13, 13]
            self.branch_rate = 0.14
            self.branch_weights = {"cond": 20, "jbit": 6, "djnz": 3, "sjmp": 18, "scall": 18,
                                   "jump": 12, "call": 18, "farcall": 5}
        else:
            self.mode_weights = [42, 28, 14, 16]
            self.branch_rate = 0.145
            self.branch_weights = {"cond": 44, "jbit": 14, "djnz": 4, "sjmp": 13, "scall": 9,
                                   "jump": 6, "call": 8, "farcall": 2}
        self.bk = list(self.branch_weights)
        self.bw = [self.branch_weights[k] for k in self.bk]


ALU_GROUPS = {  # mnemonic: weight among the four-mode groups
    "LDW": 22, "LDB": 14, "AD2W": 6, "AD3W": 4, "SB2W": 4, "SB3W": 2, "AN2W": 3, "AN2B": 3,
    "ORRW": 2, "ORRB": 3, "CMPW": 7, "CMPB": 6, "ML2W": 2, "ML3W": 2, "ML2B": 1, "ML3B": 1,
    "DIVW": 1, "DIVB": 1, "LDZBW": 4, "LDSBW": 1, "ADCW": 1, "ADCB": 1, "SBBW": 1, "SBBB": 1,
    "AD2B": 2, "SB2B": 2, "AD3B": 1, "SB3B": 1, "AN3W": 1, "AN3B": 1, "XRW": 1, "XRB": 1}
ALU_NAMES = list(ALU_GROUPS)
ALU_W = [ALU_GROUPS[k] for k in ALU_NAMES]
OTHER = [  # (kind, weight)
    ("alu", 60), ("st", 8), ("unary", 8), ("shift", 4), ("push", 3), ("pop", 3), ("misc", 2),
    ("norm", 0.3)]
OTHER_K = [k for k, _ in OTHER]
OTHER_W = [w for _, w in OTHER]
SFRS = [0x02, 0x03, 0x06, 0x08, 0x09, 0x0A, 0x0C, 0x0E, 0x10, 0x11, 0x12, 0x14, 0x16, 0x18, 0x1C]


class CodeGen:
    def __init__(self, rng, profile):
        self.rng = rng
        self.p = profile

    # registers: mostly RAM word variables, sometimes special function registers
    def wreg(self):
        r = self.rng.random()
        if r < 0.06:
            return self.rng.choice(SFRS) & 0xFE
        if r < 0.08:
            return self.rng.choice((0x20, 0x22))
        return self.rng.randrange(0x24, 0x100, 2)

    def breg(self):
        r = self.rng.random()
        if r < 0.08:
            return self.rng.choice(SFRS)
        return self.rng.randrange(0x24, 0x100)

    def ptr(self, auto):
        if auto and self.rng.random() < 0.3:
            return 0x01      # Zero as index with a long offset: an absolute address
        return self.rng.randrange(0x24, 0x100, 2) | (1 if auto else 0)

    def alu(self):
        rng = self.rng
        m = rng.choices(ALU_NAMES, ALU_W)[0]
        mode = rng.choices((DIRECT, IMMEDIATE, INDIRECT, INDEXED), self.p.mode_weights)[0]
        op = BY_MNEMONIC[m][0] + mode
        name, ln, fl = OPCODES[op]
        word = m.endswith("W")
        reg = self.wreg if word else self.breg
        nops = 3 if m[2] == "3" else 2
        out = [op]
        if mode == DIRECT:
            out.append(reg())
        elif mode == IMMEDIATE:
            if fl & WORDIMM:
                v = rng.choice((rng.randrange(0x10000), rng.randrange(0x100), 0x2000 + rng.randrange(0xE000)))
                out += [v & 0xFF, v >> 8]
            else:
                out.append(rng.randrange(0x100))
        elif mode == INDIRECT:
            out.append(self.ptr(rng.random() < 0.3))
        else:
            if rng.random() < 0.45:
                out += [self.ptr(True), rng.randrange(0x100), rng.randrange(0x20, 0x100)]
            else:
                out += [self.ptr(False), rng.randrange(0x100)]
        if nops == 3:
            out.append(reg())
        out.append(reg())
        prefix = (fl & SIGNED) and rng.random() < 0.4
        data = bytes(([0xFE] if prefix else []) + out)
        return data

    def plain(self):
        """One non-branch instruction (bytes)."""
        rng = self.rng
        k = rng.choices(OTHER_K, OTHER_W)[0]
        if k == "alu":
            return self.alu()
        if k == "st":
            op = rng.choice((0xC0, 0xC2, 0xC3, 0xC4, 0xC6, 0xC7))
            src = self.wreg() if op < 0xC4 else self.breg()
            if op & 3 == 0:
                return bytes([op, self.breg(), src])
            if op & 3 == 2:
                return bytes([op, self.ptr(rng.random() < 0.3), src])
            if rng.random() < 0.4:
                return bytes([op, self.ptr(True), rng.randrange(0x100), rng.randrange(0x20, 0x100), src])
            return bytes([op, self.ptr(False), rng.randrange(0x100), src])
        if k == "unary":
            op = rng.choice((0x01, 0x01, 0x05, 0x07, 0x07, 0x11, 0x11, 0x15, 0x17, 0x17,
                             0x02, 0x03, 0x06, 0x12, 0x13, 0x16, 0x00))
            return bytes([op, self.wreg() if op < 0x10 else self.breg()])
        if k == "shift":
            op = rng.choice((0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x18, 0x19, 0x1A))
            cnt = rng.randrange(1, 16) if rng.random() < 0.8 else self.wreg() | 0x20
            return bytes([op, cnt, self.wreg() if op < 0x18 else self.breg()])
        if k == "push":
            op = rng.choice((0xC8, 0xC8, 0xC9, 0xCA, 0xCB))
            pre = [0xFE] if op != 0xC9 and rng.random() < 0.08 else []
            if op == 0xC8:
                return bytes(pre + [op, self.wreg()])
            if op == 0xC9:
                v = rng.randrange(0x10000)
                return bytes([op, v & 0xFF, v >> 8])
            if op == 0xCA:
                return bytes(pre + [op, self.ptr(False)])
            return bytes(pre + [op, self.ptr(False), rng.randrange(0x100)])
        if k == "pop":
            op = rng.choice((0xCC, 0xCC, 0xCE, 0xCF))
            pre = [0xFE] if rng.random() < 0.08 else []
            if op == 0xCC:
                return bytes(pre + [op, self.wreg()])
            if op == 0xCE:
                return bytes(pre + [op, self.ptr(False)])
            return bytes(pre + [op, self.ptr(False), rng.randrange(0x100)])
        if k == "misc":
            op = rng.choice((0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xF2, 0xF3, 0xF4, 0xF5, 0xFF))
            if op in (0xF2, 0xF3) and rng.random() < 0.1:
                return bytes([0xFE, op])
            return bytes([op])
        return bytes([0x0F, self.wreg(), self.wreg()])  # NORM

    def branch(self, kind):
        """A branch placeholder: (length, kind, extra)."""
        rng = self.rng
        if kind == "cond":
            return 2, kind, rng.randrange(0xD0, 0xE0)
        if kind == "jbit":
            return 3, kind, (rng.randrange(0x30, 0x40), self.breg())
        if kind == "djnz":
            return 3, kind, self.breg()
        if kind == "sjmp":
            return 2, kind, None
        if kind == "scall":
            alt = rng.random() < 0.05
            return (3 if alt else 2), kind, alt
        if kind == "jump":
            return 3, kind, None
        if kind == "call":
            alt = rng.random() < 0.05
            return (4 if alt else 3), kind, alt
        alt = rng.random() < 0.05     # farcall: ROMBNK n, then CALL
        return (4 if alt else 3), kind, alt

    def code_range(self, start, end, fn_size):
        """Instructions filling [start, end) exactly; returns (instrs, function entries)."""
        rng = self.rng
        instrs = []
        entries = []
        a = start
        while a < end:
            if end - a < 24:
                # the rest of the range: erased bytes, listed as NOP
                instrs.append([a, 1, b"\xFF", "plain", None])
                a += 1
                continue
            entries.append(a)
            body = int(rng.expovariate(1.0 / fn_size)) + 12
            fn_end = min(end, a + body)
            while a < fn_end - 8:
                if rng.random() < self.p.branch_rate:
                    kind = rng.choices(self.p.bk, self.p.bw)[0]
                    if kind == "farcall":
                        instrs.append([a, 2, None, "rombnk", None])
                        a += 2
                    ln, kind, extra = self.branch(kind)
                    instrs.append([a, ln, None, kind, extra])
                    a += ln
                else:
                    data = self.plain()
                    instrs.append([a, len(data), data, "plain", None])
                    a += len(data)
            # function end: RET (sometimes on the alternate stack, sometimes RETEI)
            r = rng.random()
            data = b"\xF0" if r < 0.9 else (b"\xFE\xF0" if r < 0.95 else b"\xF1")
            if a + len(data) > end:
                data = b"\xF0"
            instrs.append([a, len(data), data, "plain", None])
            a += len(data)
            # short padding between functions, as linkers leave it
            while a < end and rng.random() < 0.2 and a < fn_end:
                instrs.append([a, 1, b"\xFF", "plain", None])
                a += 1
        # the loop may overshoot by the last instruction's length only when a range is tiny
        assert a == end or instrs[-1][0] + instrs[-1][1] == a
        return instrs, entries


def decode_length(mem, i):
    """Total length of the instruction at mem[i], by the rules the program uses."""
    op = mem[i]
    pre = 0
    if op == 0xFE and OPCODES.get(mem[i + 1], ("", 1, INVALID))[2] & (SIGNED | ALT):
        pre, op = 1, mem[i + 1]
    m, ln, fl = OPCODES.get(op, ("", 1, INVALID))
    assert not fl & INVALID, "invalid opcode %02X generated" % op
    long_off = (fl & MODE_MASK) == INDEXED and mem[i + pre + 1] & 1
    return ln + (1 if long_off else 0) + pre


def check_stream(instrs):
    """Decodes the generated bytes again and checks every instruction boundary."""
    for ins in instrs:
        data = ins[2] + b"\0\0"
        assert decode_length(data, 0) == ins[1] == len(ins[2]), (hex(ins[0]), ins[2].hex())


def pick_in(rng, sorted_list, lo, hi, exclude=None):
    i = bisect.bisect_left(sorted_list, lo)
    j = bisect.bisect_right(sorted_list, hi)
    if i >= j:
        return None
    for _ in range(4):
        v = sorted_list[rng.randrange(i, j)]
        if v != exclude:
            return v
    return sorted_list[rng.randrange(i, j)]


def resolve(rng, bank_code, named, profile, bank_ids=None):
    """Fills the bytes of every branch. bank_code[b] = (instrs, starts, entries) for every bank b
    of bank_ids (default: all 16); far calls go to the other banks of bank_ids."""
    refs = 0
    bank_ids = list(range(BANKS)) if bank_ids is None else bank_ids
    named_entries = {}
    for b in bank_ids:
        nmset = set(named[b])
        e = [x for x in bank_code[b][2] if x in nmset] if profile.symbols else []
        named_entries[b] = e or bank_code[b][2]
    for b in bank_ids:
        instrs, starts, entries = bank_code[b]
        nm = named[b]
        entries = named_entries[b]
        others = [x for x in bank_ids if x != b]
        pending_far = None
        for ins in instrs:
            a, ln, data, kind, extra = ins
            if kind == "plain":
                continue
            if kind == "rombnk":
                tb = rng.choice(others)
                pending_far = tb
                ins[2] = bytes([0x10, tb])
                continue
            n = a + ln
            prefer = nm if profile.symbols else None

            def near(lo, hi, pool_first=None):
                t = None
                if pool_first is not None:
                    t = pick_in(rng, pool_first, lo, hi)
                if t is None:
                    t = pick_in(rng, starts, lo, hi)
                return t

            if kind in ("cond", "jbit", "djnz"):
                if kind == "djnz":
                    t = near(n - 128, a - 1, prefer) or near(n - 128, n + 127)
                else:
                    t = near(n - 128, n + 127, prefer)
                off = (t - n) & 0xFF
                if kind == "cond":
                    ins[2] = bytes([extra, off])
                elif kind == "jbit":
                    ins[2] = bytes([extra[0], extra[1], off])
                else:
                    ins[2] = bytes([0xE0, extra, off])
            elif kind in ("sjmp", "scall"):
                pool = entries if kind == "scall" else prefer
                t = near(n - 1024, n + 1023, pool)
                off = (t - n) & 0x7FF
                base = 0x20 if kind == "sjmp" else 0x28
                body = [base | (off >> 8), off & 0xFF]
                ins[2] = bytes(([0xFE] if kind == "scall" and extra else []) + body)
            elif kind in ("jump", "call"):
                if kind == "call":
                    t = entries[rng.randrange(len(entries))]
                elif profile.symbols and nm:
                    t = nm[rng.randrange(len(nm))]
                else:
                    # mostly near jumps inside a function, some far within the bank
                    t = near(n - 600, n + 600) if rng.random() < 0.7 else starts[rng.randrange(len(starts))]
                w = ((t & 0xFFFF) - (n & 0xFFFF)) & 0xFFFF
                op = 0xE7 if kind == "jump" else 0xEF
                ins[2] = bytes(([0xFE] if kind == "call" and extra else []) + [op, w & 0xFF, w >> 8])
            elif kind == "farcall":
                tb = pending_far
                tentries = named_entries[tb]
                t = tentries[rng.randrange(len(tentries))]
                w = ((t & 0xFFFF) - (n & 0xFFFF)) & 0xFFFF
                ins[2] = bytes(([0xFE] if extra else []) + [0xEF, w & 0xFF, w >> 8])
            assert len(ins[2]) == ln, (kind, ln, ins[2])
            refs += 1
            if kind != "farcall":
                pending_far = None
    return refs


# ---------------------------------------------------------------------------
# Data generation
# ---------------------------------------------------------------------------
def data_items(rng, start, end, profile, word_values):
    """Data ranges filling [start, end): list of (address, keyword, args, bytes)."""
    items = []
    a = start
    ign = rng.randrange(0x200, 0x900)
    stop = end - ign
    if profile.symbols:
        kinds, weights = ["word", "byte", "ascii", "hex", "table", "function", "ignore"], \
                         [80, 3, 3, 3, 4, 4, 1]
    else:
        kinds, weights = ["word", "byte", "ascii", "hex", "table", "function", "ignore"], \
                         [22, 14, 10, 14, 20, 16, 4]
    while a < stop:
        room = stop - a
        k = rng.choices(kinds, weights)[0]
        args = ""
        if k == "word":
            n = rng.randrange(32, 256) if profile.symbols else rng.randrange(4, 48)
            vals = []
            for _ in range(n):
                if word_values and (profile.symbols or rng.random() < 0.6):
                    vals.append(word_values[rng.randrange(len(word_values))])
                else:
                    vals.append(rng.randrange(0x10000))
            data = b"".join(bytes([v & 0xFF, v >> 8]) for v in vals)
        elif k == "byte":
            data = bytes(rng.randrange(0x100) for _ in range(rng.randrange(1, 16)))
        elif k == "ascii":
            data = make_text(rng, 8, 80).upper().encode("ascii")
        elif k == "hex":
            data = bytes(rng.randrange(0x100) for _ in range(rng.randrange(8, 96)))
        elif k == "ignore":
            data = b"\xFF" * rng.randrange(16, 256)
        elif k == "table":
            cols, rows = rng.randrange(1, 13), rng.randrange(1, 17)
            eb, scale, sign = rng.choice((1, 1, 2)), rng.randrange(0, 9), rng.randrange(2)
            data = bytes(rng.randrange(0x100) for _ in range(cols * rows * eb))
            args = "%02d,%02d,%02d,%02d,%d" % (cols, rows, eb, scale, sign)
        else:
            rows, xb, yb = rng.randrange(2, 33), rng.choice((1, 2)), rng.choice((1, 2))
            xs, ys, xsg, ysg = rng.randrange(0, 9), rng.randrange(0, 9), rng.randrange(2), rng.randrange(2)
            data = bytearray()
            x = 0
            for _ in range(rows):
                x = min(x + rng.randrange(1, 9), (1 << (8 * xb)) - 1)
                data += x.to_bytes(xb, "little") + rng.randrange(1 << (8 * yb)).to_bytes(yb, "little")
            data = bytes(data)
            args = "%02d,%02d,%02d,%02d,%02d,%d,%d" % (rows, xb, yb, xs, ys, xsg, ysg)
        if len(data) > room:
            k, args, data = "byte", "", bytes(rng.randrange(0x100) for _ in range(room))
        if k in ("table", "function") and rng.random() < 0.3 and len(data) + 2 <= room:
            data += bytes(rng.randrange(0x100) for _ in range(rng.randrange(1, 3)))
        items.append((a, k, args, data))
        a += len(data)
    items.append((a, "ignore", "", b"\xFF" * (end - a)))
    return items


# ---------------------------------------------------------------------------
# One workload
# ---------------------------------------------------------------------------
def generate(path_base, seed, symbols):
    rng = random.Random(seed)
    profile = Profile(symbols)
    gen = CodeGen(rng, profile)
    used_names = set()
    image = bytearray(BANKS * WINDOW)

    # 1. code of every bank: one code range from 0x2000 to a data boundary
    bank_code = []
    code_end = []
    for b in range(BANKS):
        base = b << 16
        frac = rng.uniform(0.68, 0.76) if not symbols else rng.uniform(0.70, 0.76)
        end = base + 0x2000 + int(WINDOW * frac)
        instrs, entries = gen.code_range(base + 0x2000, end, 340 if not symbols else 420)
        starts = [i[0] for i in instrs]
        bank_code.append((instrs, starts, entries))
        code_end.append(instrs[-1][0] + instrs[-1][1])

    # 2. labels
    labels = []  # (address, name)
    if symbols:
        regs = list(range(0x100))
        budget = LABEL_ROOM - len(regs)
        # every function entry named where the budget allows, then further jump targets
        all_entries = [e for bc in bank_code for e in bc[2]]
        if len(all_entries) > budget:
            named_all = sorted(rng.sample(all_entries, budget))
        else:
            extra_pool = [s for bc in bank_code for s in bc[1][::7]]
            extra_pool = sorted(set(extra_pool) - set(all_entries))
            named_all = sorted(all_entries + rng.sample(extra_pool, budget - len(all_entries)))
        named = [[x for x in named_all if x >> 16 == b] for b in range(BANKS)]
        for x in named_all:
            labels.append((x, make_name(rng, used_names)))
        reg_labels = [(r, make_name(rng, used_names, "R_")) for r in regs]
    else:
        named = [[] for _ in range(BANKS)]
        reg_labels = []

    refs = resolve(rng, bank_code, named, profile)
    for bc in bank_code:
        check_stream(bc[0])
    if refs >= REF_LIMIT:
        sys.exit("generator: %d references exceed the label pass's table" % refs)

    # 3. data of every bank
    bank0_named = [x for x, _ in labels if x < 0x10000]
    word_values = (list(range(0x100)) + bank0_named) if symbols else None
    data = []
    for b in range(BANKS):
        if not symbols:
            word_values = [e & 0xFFFF for e in bank_code[b][2]]
        data.append(data_items(rng, code_end[b], (b << 16) + 0x10000, profile, word_values))

    if not symbols:
        # 40 named RAM variables, the rest of the room on function entries and data starts
        ram = sorted(rng.sample(range(0x24, 0x100, 2), 40))
        reg_labels_first = [(r, make_name(rng, used_names, "V_")) for r in ram]
        cands = [e for bc in bank_code for e in bc[2]] + \
                [a for items in data for (a, k, _, _) in items if k != "ignore"]
        pick = sorted(rng.sample(cands, LABEL_ROOM - len(ram)))
        labels = reg_labels_first + [(x, make_name(rng, used_names)) for x in pick]

    # 4. the image
    for b in range(BANKS):
        off = b * WINDOW - 0x2000
        for ins in bank_code[b][0]:
            a = (ins[0] & 0xFFFF) + off
            image[a:a + ins[1]] = ins[2]
        for (a, k, args, d) in data[b]:
            a = (a & 0xFFFF) + off
            image[a:a + len(d)] = d

    # 5. comments: at instruction starts and data range starts, at most one `comment` each
    points = []
    for b in range(BANKS):
        points += bank_code[b][1]
        points += [a for (a, k, _, _) in data[b]]
    chosen = rng.sample(points, COMMENTS * 3 // 4)
    comments = []  # (address, keyword, text)
    for a in chosen:
        if len(comments) >= COMMENTS:
            break
        r = rng.random()
        if r < 0.55:
            comments.append((a, "comment", make_text(rng, 8, 60)))
        elif r < 0.85:
            comments.append((a, "commentl", make_text(rng, 10, 90)))
        else:
            comments.append((a, "commentl", make_text(rng, 10, 90)))
            if len(comments) < COMMENTS:
                comments.append((a, "comment", ";" + make_text(rng, 8, 50)))
    while len(comments) < COMMENTS:
        comments.append((rng.choice(points), "commentl", make_text(rng, 10, 90)))

    # 6. the directive file: banks, labels, then per bank commands and comments by address
    lines = ["; generated benchmark workload (%s), seed %d" % ("symbols" if symbols else "normal", seed),
             "// do not edit: bench/bench.py writes it anew on every run"]
    for b in range(BANKS):
        lines.append("bank%c       %05X" % (chr(0x30 + b), b * WINDOW))
    lines.append("org         02000")
    for a, name in sorted(labels):
        lines.append("label       %05X %s" % (a, name))
    per = []  # (address, order, line)
    for b in range(BANKS):
        per.append(((b << 16) + 0x2000, 1, "code        %05X" % ((b << 16) + 0x2000)))
        for (a, k, args, d) in data[b]:
            per.append((a, 1, ("%-12s%05X %s" % (k, a, args)).rstrip()))
    for a, kw, text in comments:
        per.append((a, 2 if kw == "commentl" else 3, "%-12s%05X %s" % (kw, a, text)))
    per.sort(key=lambda x: (x[0], x[1]))
    lines += [p[2] for p in per]
    lines += ["label       %05X %s" % (a, name) for a, name in reg_labels]
    for ln in lines:
        assert len(ln) <= 199, ln

    with open(path_base + ".bin", "wb") as f:
        f.write(image)
    with open(path_base + ".dir", "w") as f:
        f.write("\n".join(lines) + "\n")
    ncmd = sum(1 for p in per if p[1] == 1)
    return {"labels": len(labels) + len(reg_labels), "comments": len(comments),
            "commands": ncmd, "refs": refs, "image": len(image),
            "instructions": sum(len(bc[0]) for bc in bank_code),
            "code_bytes": sum(code_end[b] - ((b << 16) + 0x2000) for b in range(BANKS)),
            "sha": hashlib.sha256(bytes(image) + "\n".join(lines).encode()).hexdigest()[:12]}


# ---------------------------------------------------------------------------
# The scanner's workload: a full 4-bank image as real ones are laid out
# ---------------------------------------------------------------------------
SCAN_BANKS = (0, 1, 8, 9)   # block order in the file
SCAN_FAR = (0, 1, 9)        # banks reached from bank 8 by ROMBNK
SCAN_TARGET_S = 0.050       # a 256 KiB image is scanned in under 50 ms


def le16(value):
    return bytes([value & 0xFF, (value >> 8) & 0xFF])


def rel16(next_address, target):
    return le16((target - next_address) & 0xFFFF)


def generate_scan_image(path_base, seed):
    """Writes path_base.bin: 256 KiB, four 64 KiB blocks (banks 0, 1, 8, 9, the first 8 KiB of
    each erased). Bank 8 starts NOP, DI and a long jump to its main routine; its 40 vectors lead
    to ROMBNK n; JUMP stubs into routines of banks 0, 1 and 9, whose own vectors lead back to
    bank 8. Each bank holds instruction streams (functions, branches, calls, far calls) and then
    data ranges, as the listing workloads do."""
    rng = random.Random(seed)
    profile = Profile(False)
    gen = CodeGen(rng, profile)
    bank_code = {}
    code_end = {}
    for b in SCAN_BANKS:
        base = b << 16
        end = base + 0x2000 + int(WINDOW * rng.uniform(0.66, 0.74))
        instrs, entries = gen.code_range(base + 0x2200, end, 340)
        bank_code[b] = (instrs, [i[0] for i in instrs], entries)
        code_end[b] = instrs[-1][0] + instrs[-1][1]
    refs = resolve(rng, bank_code, {b: [] for b in SCAN_BANKS}, profile, list(SCAN_BANKS))
    for b in SCAN_BANKS:
        check_stream(bank_code[b][0])

    image = bytearray(b"\xFF" * (len(SCAN_BANKS) * 0x10000))

    def put(bank, offset, data):
        at = SCAN_BANKS.index(bank) * 0x10000 + offset
        image[at:at + len(data)] = data

    for b in SCAN_BANKS:
        for ins in bank_code[b][0]:
            put(b, ins[0] & 0xFFFF, ins[2])
        words = [e & 0xFFFF for e in bank_code[b][2]]
        for (a, k, args, d) in data_items(rng, code_end[b], (b << 16) + 0x10000, profile, words):
            put(b, a & 0xFFFF, d)
    main = bank_code[8][2][0] & 0xFFFF
    put(8, 0x2000, b"\xFF\xFA\xE7" + rel16(0x2005, main))
    for k in range(40):
        far = SCAN_FAR[k % 3]
        stub = 0x2060 + 5 * k
        put(8, 0x2010 + 2 * k, le16(stub))
        handler = rng.choice(bank_code[far][2]) & 0xFFFF
        put(8, stub, bytes([0x10, far, 0xE7]) + rel16(stub + 5, handler))
    for far in SCAN_FAR:
        put(far, 0x2000, b"\x27\xFE" if far == 1 else b"\xFF\xFA\x27\xFE")
        for k in range(40):
            put(far, 0x2010 + 2 * k, le16(0x2060))
        back = rng.choice(bank_code[8][2]) & 0xFFFF
        put(far, 0x2060, bytes([0x10, 8, 0xE7]) + rel16(0x2065, back))
    with open(path_base + ".bin", "wb") as f:
        f.write(image)
    return {"image": len(image), "refs": refs,
            "instructions": sum(len(bank_code[b][0]) for b in SCAN_BANKS),
            "code_bytes": sum(code_end[b] - ((b << 16) + 0x2200) for b in SCAN_BANKS),
            "sha": hashlib.sha256(bytes(image)).hexdigest()[:12]}


# ---------------------------------------------------------------------------
# Running
# ---------------------------------------------------------------------------
def timed(argv, stdout_path, stderr_path, time_path):
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        t0 = time.perf_counter()
        rc = subprocess.run(["/usr/bin/time", "-v", "-o", time_path] + argv,
                            stdout=out, stderr=err).returncode
        wall = time.perf_counter() - t0
    rss = None
    with open(time_path) as f:
        for line in f:
            if "Maximum resident set size" in line:
                rss = int(line.rsplit(":", 1)[1])
    return wall, rss, rc


def fmt_kib(k):
    return "%.2f MiB" % (k / 1024.0)


def verdict(ok):
    return "PASS" if ok else "MISS"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=5, help="timed rounds (default 5)")
    ap.add_argument("--ostrak", default=os.path.join(REPO, "build", "ostrak"))
    ap.add_argument("--work", default=os.path.join(REPO, "bench", "work"))
    ap.add_argument("--seed", type=int, default=8065)
    ap.add_argument("--generate-only", action="store_true")
    ap.add_argument("--scan", default=os.path.join(REPO, "build", "ostrak-scan"))
    ap.add_argument("--only-scan", action="store_true", help="skip the two listing workloads")
    ap.add_argument("--images", help="a folder of *.bin images to scan and list as well")
    ap.add_argument("--port", action="append", default=[],
                    help="SOURCE.bin,DEF.xdf,TARGET.bin: time porting DEF onto TARGET (repeatable)")
    args = ap.parse_args()

    os.makedirs(args.work, exist_ok=True)
    scan_info = generate_scan_image(os.path.join(args.work, "scan"), args.seed + 2)
    print("generated scan     scan.bin %d bytes, %d instructions in %d code bytes, %d jump/call "
          "references, sha %s" % (scan_info["image"], scan_info["instructions"],
                                  scan_info["code_bytes"], scan_info["refs"], scan_info["sha"]))
    if args.only_scan:
        if args.generate_only:
            return 0
        return run_scan_bench(args)
    workloads = [("normal", False), ("symbols", True)]
    info = {}
    for name, sym in workloads:
        t0 = time.perf_counter()
        info[name] = generate(os.path.join(args.work, name), args.seed + (1 if sym else 0), sym)
        i = info[name]
        print("generated %-8s %s.bin %d bytes, %d instructions in %d code bytes, %d commands, "
              "%d labels, %d comments, %d jump/call references, sha %s (%.1f s)"
              % (name, name, i["image"], i["instructions"], i["code_bytes"], i["commands"],
                 i["labels"], i["comments"], i["refs"], i["sha"], time.perf_counter() - t0))
    if args.generate_only:
        return 0

    ostrak = os.path.abspath(args.ostrak)
    if not os.access(ostrak, os.X_OK):
        sys.exit("no ostrak binary at %s (build it, or give --ostrak PATH)" % ostrak)
    objdump = shutil.which("objdump")
    if not objdump:
        sys.exit("objdump not found (apt-get install binutils)")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time not found (apt-get install time)")

    w = args.work
    cmds = {}
    for name, _ in workloads:
        base = os.path.join(w, name)
        cmds[name] = [
            ("A", "ostrak", [ostrak, base], base + ".out"),
            ("B", "ostrak -x", [ostrak, "-x", base], base + ".out-x"),
            ("C", "objdump -D -b binary -m i386", [objdump, "-D", "-b", "binary", "-m", "i386",
                                                   base + ".bin"], base + ".objdump"),
            ("D", "cat listing (floor)", ["cat", base + ".lst"], base + ".cat"),
        ]
    results = {(n, c[0]): [] for n, _ in workloads for c in cmds[n]}
    sanity = {n: {"runs": 0, "bad_rc": 0, "stderr_lines": 0, "first": None, "short_load": 0}
              for n, _ in workloads}
    for rnd in range(args.runs + 1):          # round 0 warms the caches and is not counted
        for name, _ in workloads:
            for key, label, argv, out in cmds[name]:
                err, tfile = out + ".err", out + ".time"
                wall, rss, rc = timed(argv, out, err, tfile)
                if key in ("A", "B"):
                    s = sanity[name]
                    s["runs"] += 1
                    with open(err, "rb") as f:
                        errlines = f.read().splitlines()
                    if rc != 0:
                        s["bad_rc"] += 1
                    with open(out, "rb") as f:
                        full = f.read().count(b"Read %d bytes" % WINDOW)
                    if full != BANKS:
                        s["short_load"] += 1
                    s["stderr_lines"] += len(errlines)
                    if errlines and s["first"] is None:
                        s["first"] = errlines[0].decode(errors="replace")
                elif rc != 0:
                    sys.exit("%s failed with status %d" % (" ".join(argv), rc))
                if rnd > 0:
                    results[(name, key)].append((wall, rss))
        sys.stderr.write("round %d/%d done\n" % (rnd, args.runs) if rnd else "warm-up done\n")

    print()
    print("ostrak %s, %d timed rounds, interleaved A B C D, medians" % (ostrak, args.runs))
    for name, _ in workloads:
        base = os.path.join(w, name)
        i = info[name]
        med = {}
        print()
        print("workload %s: %d bytes, %d labels, %d comments, %d commands, %d references"
              % (name, i["image"], i["labels"], i["comments"], i["commands"], i["refs"]))
        print("  %-4s %-30s %12s %12s" % ("", "command", "wall (s)", "max RSS"))
        for key, label, argv, out in cmds[name]:
            rs = results[(name, key)]
            wall = statistics.median(r[0] for r in rs)
            rss = statistics.median(r[1] for r in rs)
            med[key] = (wall, rss)
            print("  %-4s %-30s %12.3f %12s" % (key, label, wall, fmt_kib(rss)))
        objd, floor = med["C"][0], med["D"][0]
        for key in ("A", "B"):
            wall, rss = med[key]
            print("  %s %-10s vs objdump %6.3fx (target <= %.1fx) %s | vs floor %6.2fx "
                  "(target <= %.0fx) %s | RSS %s (target <= 8 MiB) %s"
                  % (key, "ostrak" if key == "A" else "ostrak -x", wall / objd, TARGET_VS_OBJDUMP,
                     verdict(wall <= TARGET_VS_OBJDUMP * objd), wall / floor, TARGET_VS_FLOOR,
                     verdict(wall <= TARGET_VS_FLOOR * floor), fmt_kib(rss),
                     verdict(rss <= TARGET_RSS_KIB)))
        sizes = []
        for ext in (".lst", ".asm", ".jc"):
            p = base + ext
            if os.path.exists(p):
                with open(p, "rb") as f:
                    nl = f.read().count(b"\n")
                sizes.append("%s%s %d bytes, %d lines" % (name, ext, os.path.getsize(p), nl))
        print("  listing: " + "; ".join(sizes))
        s = sanity[name]
        ok = s["bad_rc"] == 0 and s["stderr_lines"] == 0 and s["short_load"] == 0
        print("  sanity: %s: %d ostrak runs, %d with non-zero exit status, %d without all %d banks "
              "read in full, %d stderr lines%s"
              % ("OK" if ok else "CHECK", s["runs"], s["bad_rc"], s["short_load"], BANKS,
                 s["stderr_lines"],
                 (" (first: %s)" % s["first"]) if s["first"] else ""))
    print()
    return run_scan_bench(args)


def run_scan_bench(args):
    """E ostrak-scan then F ostrak, interleaved, on the generated image and on every image of
    --images; prints medians and a sanity line (F's status and stderr)."""
    scan = os.path.abspath(args.scan)
    ostrak = os.path.abspath(args.ostrak)
    for binary in (scan, ostrak):
        if not os.access(binary, os.X_OK):
            sys.exit("no binary at %s (build it, or give --scan / --ostrak PATH)" % binary)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time not found (apt-get install time)")
    images = [os.path.join(args.work, "scan.bin")]
    if args.images:
        folder = os.path.join(args.work, "images")
        os.makedirs(folder, exist_ok=True)
        for name in sorted(os.listdir(args.images)):
            if name.endswith(".bin"):
                shutil.copyfile(os.path.join(args.images, name), os.path.join(folder, name))
                images.append(os.path.join(folder, name))
    results = {image: {"E": [], "F": [], "rss": {}, "bad": 0, "stderr": 0, "report": []}
               for image in images}

    def direct(argv, out, err):
        """Wall time of a run without /usr/bin/time, whose own start would count."""
        with open(out, "wb") as o, open(err, "wb") as e:
            t0 = time.perf_counter()
            rc = subprocess.run(argv, stdout=o, stderr=e).returncode
            return time.perf_counter() - t0, rc

    for rnd in range(args.runs + 1):
        for image in images:
            base = image[:-len(".bin")]
            out = base + ".bench"
            r = results[image]
            e_argv, f_argv = [scan, "--force", image], [ostrak, base]
            if rnd == 0:  # the warm-up round measures the peak memory
                r["rss"]["E"] = timed(e_argv, out, out + ".err-e", out + ".time")[1]
                r["rss"]["F"] = timed(f_argv, out, out + ".err-f", out + ".time")[1]
            wall_e, rc_e = direct(e_argv, out, out + ".err-e")
            wall_f, rc_f = direct(f_argv, out, out + ".err-f")
            with open(out + ".err-f", "rb") as f:
                r["stderr"] += len(f.read().splitlines())
            r["bad"] += (rc_e != 0) + (rc_f != 0)
            with open(out + ".err-e") as f:
                r["report"] = [line.strip() for line in f
                               if line.strip().split(" ")[0] in ("cpu", "banks", "traced",
                                                                 "found", "written")]
            if rnd > 0:
                r["E"].append(wall_e)
                r["F"].append(wall_f)
        sys.stderr.write("scan round %d/%d done\n" % (rnd, args.runs) if rnd else
                         "scan warm-up done\n")
    print("ostrak-scan %s, %d timed rounds, interleaved E F, medians" % (scan, args.runs))
    for image in images:
        r = results[image]
        e = statistics.median(r["E"])
        f = statistics.median(r["F"])
        print()
        print("image %s: %d bytes" % (os.path.basename(image), os.path.getsize(image)))
        print("  E ostrak-scan %8.3f s %10s  (target <= %.3f s) %s"
              % (e, fmt_kib(r["rss"]["E"]), SCAN_TARGET_S, verdict(e <= SCAN_TARGET_S)))
        print("  F ostrak      %8.3f s %10s" % (f, fmt_kib(r["rss"]["F"])))
        for line in r["report"]:
            print("    " + line)
        ok = r["bad"] == 0 and r["stderr"] == 0
        print("  sanity: %s: %d runs with non-zero exit status, %d ostrak stderr lines"
              % ("OK" if ok else "CHECK", r["bad"], r["stderr"]))
    for triple in args.port:
        run_port_bench(args, scan, triple)
    return 0


PORT_TARGET = 3.0           # a port takes at most 3 times a scan of the target


def run_port_bench(args, scan, triple):
    """P (the port of a definition onto its target) and E (the scan of the target alone),
    interleaved; prints medians, the ratio and the port's report line."""
    parts = triple.split(",")
    if len(parts) != 3:
        sys.exit("--port takes SOURCE.bin,DEF.xdf,TARGET.bin, not %s" % triple)
    folder = os.path.join(args.work, "port")
    os.makedirs(folder, exist_ok=True)
    source, definition, target = (os.path.join(folder, os.path.basename(p)) for p in parts)
    for given, copy in zip(parts, (source, definition, target)):
        shutil.copyfile(given, copy)
    out = os.path.join(folder, "port.dir")
    p_argv = [scan, "--force", "--xdf", definition, "--xdf-from", source, "-o", out, target]
    e_argv = [scan, "--force", "-o", out, target]
    walls = {"P": [], "E": []}
    report, bad = [], 0
    for rnd in range(args.runs + 1):
        for key, argv in (("P", p_argv), ("E", e_argv)):
            with open(out + ".out", "wb") as o, open(out + ".err", "wb") as e:
                t0 = time.perf_counter()
                rc = subprocess.run(argv, stdout=o, stderr=e).returncode
                wall = time.perf_counter() - t0
            bad += rc != 0
            if key == "P":
                with open(out + ".err") as f:
                    report = [line.strip() for line in f if line.strip().startswith("port")]
            if rnd > 0:
                walls[key].append(wall)
    p, e = statistics.median(walls["P"]), statistics.median(walls["E"])
    print()
    print("port %s onto %s (%s), medians of %d"
          % (os.path.basename(source), os.path.basename(target), os.path.basename(definition),
             args.runs))
    print("  P port         %8.3f s" % p)
    print("  E scan alone   %8.3f s" % e)
    print("  P / E %.2fx (target <= %.0fx) %s" % (p / e, PORT_TARGET, verdict(p <= PORT_TARGET * e)))
    for line in report:
        print("    " + line)
    print("  sanity: %s: %d runs with non-zero exit status" % ("OK" if bad == 0 else "CHECK", bad))


if __name__ == "__main__":
    sys.exit(main())
