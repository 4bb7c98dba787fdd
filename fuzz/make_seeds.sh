#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets: fuzz/corpus-directives/,
# fuzz/corpus-run/, fuzz/corpus-scan/ and fuzz/corpus-definition/. They hold the golden test inputs and the example, and
# generated seeds: directive files that use every keyword with edge values,
# and small images whose code ranges start at every opcode, plain and behind
# the 0xFE prefix, with data ranges of every kind and the end of the memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dirs=$root/fuzz/corpus-directives
runs=$root/fuzz/corpus-run
mkdir -p "$dirs" "$runs"
n=0
for dir in "$root"/tests/data/*/input "$root"/examples; do
  for d in "$dir"/*.dir; do
    [ -f "$d" ] || continue
    n=$((n + 1))
    cp "$d" "$dirs/seed-$n"
    image=${d%.dir}.bin
    {
      cat "$d"
      printf '\n\0IMAGE\0\n'
      if [ -f "$image" ]; then head -c 65536 "$image"; fi
    } > "$runs/seed-$n"
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# bytes B1 B2 ...: writes the given byte values (decimal or 0x..) to stdout.
bytes() {
  local fmt='' one b
  for b in "$@"; do
    printf -v one '\\x%02x' "$((b))"
    fmt+=$one
  done
  printf "$fmt"
}

# seed NAME DIRECTIVES [IMAGE]: a directive seed, and a run seed with the
# image (none: directive text alone).
seed() {
  cp "$2" "$dirs/gen-$1"
  if [ -n "${3:-}" ]; then
    { cat "$2"; printf '\n\0IMAGE\0\n'; cat "$3"; } > "$runs/gen-$1"
  else
    cp "$2" "$runs/gen-$1"
  fi
  n=$((n + 1))
}

# Every keyword, every bank character, names and comments at their limits.
{
  printf '; every keyword\n// and both comment forms\n\n \t \n'
  for c in 0 1 2 3 4 5 6 7 8 9 ':' ';' '<' '=' '>' '?'; do printf 'bank%s       %05X\n' "$c" 0; done
  printf 'org         0ffff\norg         02000\n'
  printf 'label       00030 %s\n' 123456789012345678901234567890123
  printf 'label       00032  \tEmpty\nlabel       82000 Start  trailing words\nlabel       82000 Again\n'
  printf 'label       FFFFF End\nlabel       00004 Four\nlabel       12000 Low_Bank\n'
  printf 'comment     82000 ;kept\ncomment     82000 gets a semicolon\ncomment     82001  blank first\n'
  printf 'commentl    82000 line before\ncommentl    82000 second line\ncommentl    FFFFF last\n'
  printf 'comment     82002 %0181d\n' 0
  printf 'code        82000\nignore      82010\nhex         82020\nbytes       82030\nbyte        82038\n'
  printf 'words       82040\nword        82048\nascii       82050\n'
  printf 'table       82060 04,03,01,01,0\nfunction    82080 04,01,02,00,08,0,1\n'
  printf 'ignore      82090\ncode        8fff0 lower-case digits, text after them\nword        FFFFE\n'
} > "$work/keywords.dir"
seed keywords "$work/keywords.dir"

# Table and function parameters at and past their edges; the lines the
# parser refuses go into seeds of their own, after a valid prefix, so that
# each reaches the listing stage or its own error.
{
  printf 'bank8       00000\n'
  a=$((0x82000))
  for p in '00,00,00,00,0' '99,99,04,99,1' '-9,-9,-9,-9,1' '+9,+1,02,-9,0' '01,01,03,+9,1' \
    '02,05,02,16,x'; do
    printf 'table       %05X %s\n' "$a" "$p"; a=$((a + 0x100))
  done
  for p in '00,00,00,00,00,0,0' '99,04,04,99,99,1,1' '-9,-9,-9,-9,-9,0,0' '05,01,02,+8,-8,1,0' \
    '02,03,01,00,00,9,9' '03,02,02,16,16,1,1' '03,01,01,00,00,1' '03,01,01,00,01' \
    '50,02,02,-1,+1,1,1'; do
    printf 'function    %05X %s\n' "$a" "$p"; a=$((a + 0x100))
  done
  printf 'table       83000 01,99,02,16,1\ntable       83100 30,03,01,00,0\ncode        84000\n'
  printf 'ignore      84100\n'
} > "$work/params.dir"
pattern=()
for i in $(seq 0 8191); do pattern+=($(((i * 73 + i / 256) % 256))); done
bytes "${pattern[@]}" > "$work/params.bin"
seed params "$work/params.dir" "$work/params.bin"

# Lines the parser refuses or warns about, each after a valid prefix.
prefix='bank8       00000\ncode        82000\nignore      82200\nlabel       82004 Here\n'
i=0
while IFS= read -r bad; do
  i=$((i + 1))
  printf "$prefix%s\n" "$bad" > "$work/bad-$i.dir"
  seed "bad-$i" "$work/bad-$i.dir" "$work/params.bin"
done <<'LINES'
table       82100 01,100,01,00,0
table       82100 0 ,01,01,00,0
table       82100 01
function    82100 99,01,01,00,00,0,2
function    82100 01,01
code        8200
code        8200G
label       82000
commentl    82000
CODE        82000
bank10      00000
bankA       00000
 ;not a comment line
code        100000
table       82100 03,02,01,00
table       82100 03,02,01
function    82100 03,01,01,00,00,0
function    82100 03,01,01,00,00,
function    82100 03,01,01,00
LINES

# Lines of odd shape: CR LF ends, tabs, blank lines, and last a line of 250
# characters, read as two.
{
  printf 'hex         82100\r\nbyte        82200\t\t\n\n\t\n;\n//x\nignore      82300\n'
  printf 'code        82000 %0232d\n' 0
} > "$work/shapes.dir"
seed shapes "$work/shapes.dir" "$work/params.bin"

# Ranges with equal starts, a start past the memory, starts across banks.
{
  printf 'bank1       00000\nbank2       00000\ncode        1F000\ncode        22000\nignore      22100\n'
  printf 'byte        1F000\nhex         00000\nignore      00000\nword        2FFFF\n'
} > "$work/starts.dir"
seed starts "$work/starts.dir" "$work/params.bin"

# Code ranges of eight bytes, one per opcode, plain and behind the prefix,
# with operand bytes that select long offsets, auto-increment, register
# shift counts and backward and forward jumps.
: > "$work/opcodes.bin"
: > "$work/prefixed.bin"
{ printf 'bank8       00000\n'; } > "$work/opcodes.dir"
{ printf 'bank8       00000\n'; } > "$work/prefixed.dir"
for op in $(seq 0 255); do
  bytes "$op" 0x31 0x80 0x7f 0x05 0x34 0x12 0xff >> "$work/opcodes.bin"
  bytes 0xfe "$op" 0x23 0xfe 0x10 0x02 0x40 0x00 >> "$work/prefixed.bin"
  printf 'code        %05X\n' $((0x82000 + op * 8)) >> "$work/opcodes.dir"
  printf 'code        %05X\n' $((0x82000 + op * 8)) >> "$work/prefixed.dir"
done
printf 'ignore      82800\n' | tee -a "$work/opcodes.dir" >> "$work/prefixed.dir"
seed opcodes "$work/opcodes.dir" "$work/opcodes.bin"
seed prefixed "$work/prefixed.dir" "$work/prefixed.bin"

# One code range over all opcodes in a row, with labels on jump targets and
# ROMBNK before calls into other banks.
{
  printf 'bank8       00000\nbank1       00000\ncode        82000\ncode        12000\n'
  printf 'label       82010 Target\nlabel       12000 Far\ncomment     82003 ;inline\n'
  printf 'commentl    82001 inside an instruction\nignore      82300\nignore      12300\n'
} > "$work/flow.dir"
{
  bytes 0x10 0x01 0xef 0x00 0x20 0x10 0x08 0x28 0x00 0xe7 0xfd 0xff 0xd7 0xf0 0x30 0x31 0xf0
  bytes 0x38 0x20 0x80 0xe0 0x30 0xf0 0xfe 0xef 0x00 0x00 0xfe 0x4f 0x31 0x00 0x10 0x32 0x34
  bytes 0x10 0x0f 0xef 0xff 0xff 0x10 0x02 0x27 0xff 0xf0
  for op in $(seq 0 255); do bytes "$op" 0x20; done
} > "$work/flow.bin"
seed flow "$work/flow.dir" "$work/flow.bin"

# Data ranges of every kind over patterned bytes, words that name labels.
{
  printf 'bank8       00000\nlabel       82000 Data_Start\nlabel       00030 Reg_30\n'
  printf 'word        82000\nascii       82010\nhex         82030\nbyte        82045\n'
  printf 'table       82050 03,04,02,02,1\nfunction    82070 03,02,02,-2,+3,1,0\n'
  printf 'table       82090 05,02,01,-9,0\nfunction    820A0 02,04,04,09,-9,0,1\nignore      820C0\n'
} > "$work/data.dir"
{
  bytes 0x00 0x20 0x30 0x00 0x00 0x80 0xff 0xff 0x01 0x00 0x02 0x00 0x00 0x00 0x34 0x12
  printf 'Text with "quotes" and\ttabs\x01\x7f\x80 end'
  for i in $(seq 0 191); do bytes $(((i * 37 + 11) % 256)); done
} > "$work/data.bin"
seed data "$work/data.dir" "$work/data.bin"

# The end of the memory: bank 15 filled to its last byte, where a prefixed
# seven-byte multiply, a word and a table start in the last bytes.
{
  printf 'bank?       00000\ncode        FFFF9\nword        FFFFF\nhex         F2000\n'
  printf 'table       FFFF0 04,02,02,00,0\nfunction    FFFF4 02,02,02,00,00,0,0\n'
  printf 'code        FFFF8\n'
} > "$work/end.dir"
{ head -c $((0xDFF9)) /dev/zero; bytes 0xfe 0x4f 0x31 0x00 0x10 0x32 0x34; } > "$work/end.bin"
seed end "$work/end.dir" "$work/end.bin"

# Scanner seeds: the first byte picks the form (bits 0-1: as it is, four
# stripped banks, four whole banks; bit 2: --cpu, bit 3: 8065), the rest is
# the image or the block that is repeated. A reset jump, vectors, ROMBNK far
# calls, a call with argument bytes, a pushed-address dispatch, text, fill.
scans=$root/fuzz/corpus-scan
mkdir -p "$scans"
scan_block() {
  bytes 0xff 0xfa 0xe7 0x5b 0x00 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff
  for i in $(seq 0 39); do bytes 0x60 0x20; done
  bytes 0x10 0x00 0xef 0x20 0x10 0x10 0x09 0xe7 0x40 0x30 0xef 0x08 0x00 0x12 0x34 0xc9 0x70
  bytes 0x20 0xa2 0x30 0x32 0xc8 0x32 0xf0 0xcc 0x30 0xb2 0x31 0x34 0xc8 0x30 0xf0 0x27 0xfe
  printf 'Copyright text in the image'
  head -c 64 /dev/zero | tr '\0' '\377'
}
for form in 0 1 2 4 5 14; do
  { bytes "$form"; scan_block; } > "$scans/gen-form-$form"
done
{ bytes 0; bytes 0xff 0xfa 0x20 0x1c; head -c 12 /dev/zero; for i in $(seq 0 7); do bytes 0x30 0x20; done
  bytes 0xa1 0x00 0x01 0x10 0x28 0x02 0x27 0xfa 0xf0; } > "$scans/gen-8061"
bytes 0 > "$scans/gen-empty"
bytes 2 0x10 0x01 0xe7 0x00 0x00 0x10 0x09 0xef 0xfe 0xff > "$scans/gen-rombnk"

# Definition files for fuzz_definition: every kind of item, both base offset
# forms, items that are listed as bytes, and XML the reader refuses.
defs=$root/fuzz/corpus-definition
mkdir -p "$defs"
cat > "$defs/gen-kinds" <<'XML'
<XDFFORMAT version="1.70">
<XDFHEADER><BASEOFFSET offset="0" subtract="0" /><DEFAULTS datasizeinbits="8" lsbfirst="1" /></XDFHEADER>
<XDFTABLE><title>FNPWFE - Performance Weighting Factor</title><XDFAXIS id="z"><EMBEDDEDDATA mmedtypeflags="0x03" mmedaddress="0x12100" mmedelementsizebits="8" mmedrowcount="8" mmedcolcount="8" mmedmajorstridebits="0" mmedminorstridebits="0" /><units>PWF</units><MATH equation="X/256"><VAR id="X" /></MATH></XDFAXIS></XDFTABLE>
<XDFFUNCTION><title>FN100 - Transfer</title><XDFAXIS id="x"><EMBEDDEDDATA mmedtypeflags="0x02" mmedaddress="0x12068" mmedelementsizebits="16" mmedcolcount="7" mmedmajorstridebits="-32" /><MATH equation="X / 0.5" /></XDFAXIS><XDFAXIS id="y"><EMBEDDEDDATA mmedtypeflags="0x02" mmedaddress="0x1206A" mmedelementsizebits="16" mmedcolcount="7" mmedmajorstridebits="-32" /><MATH equation="X*2" /></XDFAXIS></XDFFUNCTION>
<XDFCONSTANT><title>K &#176;C &#001;</title><EMBEDDEDDATA mmedtypeflags="0x01" mmedaddress="0x12200" mmedelementsizebits="16" /><MATH equation="255 - X" /></XDFCONSTANT>
<XDFFLAG><title>F</title><EMBEDDEDDATA mmedaddress="0x12200" mmedelementsizebits="8" /><mask>0x04</mask></XDFFLAG>
<XDFTABLE><title>T_ROWS</title><XDFAXIS id="z"><EMBEDDEDDATA mmedaddress="0x12104" mmedrowcount="132" mmedcolcount="1" /><MATH equation="X/4194304" /></XDFAXIS></XDFTABLE>
</XDFFORMAT>
XML
cat > "$defs/gen-subtract" <<'XML'
<XDFFORMAT><XDFHEADER><BASEOFFSET offset="8192" subtract="1" /></XDFHEADER>
<XDFCONSTANT><title>A</title><EMBEDDEDDATA mmedaddress="0x2010" mmedelementsizebits="32" /></XDFCONSTANT>
<XDFFUNCTION><title>B</title><XDFAXIS id="x"><EMBEDDEDDATA mmedaddress="0x3000" mmedcolcount="100" /></XDFAXIS><XDFAXIS id="y"><EMBEDDEDDATA mmedaddress="0x3005" mmedcolcount="99" /></XDFAXIS></XDFFUNCTION>
</XDFFORMAT>
XML
printf '<XDFFORMAT><XDFTABLE><title>x</XDFFORMAT>' > "$defs/gen-malformed"
printf '<html/>' > "$defs/gen-other"
printf 'XDF\001\000\000\000' > "$defs/gen-binary"

echo "seeds: $n"
