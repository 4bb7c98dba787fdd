#!/usr/bin/env python3
"""Compares a tuning definition file (XDF) with one written from it.

    compare_definitions.py ORIGINAL WRITTEN [WRITTEN_AGAIN]

Every element of ORIGINAL must stand in WRITTEN unchanged: each child of the
root as a whole (its attributes, text and every element inside it) and each
child of the header (the writer may add categories there). The report counts
them by kind, lists those missing, counts the elements WRITTEN adds, and, with
a third file, says whether WRITTEN and WRITTEN_AGAIN are identical byte for
byte. Exit status 0 when nothing is missing (and the two writes are
identical), 1 otherwise.
"""

import collections
import re
import sys
import xml.etree.ElementTree as ET

# Character references XML 1.0 forbids (the editor writes some, such as
# "&#001;"): kept apart as characters of a private range so that they still
# compare.
FORBIDDEN = re.compile(r"&#(x[0-9A-Fa-f]+|[0-9]+);")


def text_of(raw):
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xfe\xff"):
        text = raw.decode("utf-16")
    elif raw.startswith(b"\xef\xbb\xbf"):
        text = raw[3:].decode("utf-8", "replace")
    elif len(raw) > 1 and raw[1] == 0:
        text = raw.decode("utf-16-le")
    elif len(raw) > 1 and raw[0] == 0:
        text = raw.decode("utf-16-be")
    else:
        text = raw.decode("utf-8", "replace")
    text = re.sub(r"^\s*<\?xml[^>]*\?>", "", text)

    def keep(match):
        number = match.group(1)
        value = int(number[1:], 16) if number[0] == "x" else int(number)
        if value < 0x20 and value not in (0x9, 0xA, 0xD):
            return chr(0xE000 + value)
        return match.group(0)

    return FORBIDDEN.sub(keep, text)


def load(path):
    with open(path, "rb") as file:
        return ET.fromstring(text_of(file.read()))


def canonical(element):
    attributes = "".join(f' {k}="{v}"' for k, v in sorted(element.attrib.items()))
    text = (element.text or "").strip()
    inner = "".join(canonical(child) for child in element)
    return f"<{element.tag}{attributes}>{text}{inner}</{element.tag}>"


def count_elements(element):
    return 1 + sum(count_elements(child) for child in element)


def parts(root):
    """The root's children but the header, and the header's children."""
    top, header = [], []
    for child in root:
        if child.tag == "XDFHEADER":
            header.extend(child)
        else:
            top.append(child)
    return top, header


def compare(original, written):
    missing = []
    found_elements = 0
    total_elements = 0
    kinds = collections.Counter()
    kinds_found = collections.Counter()
    written_top, written_header = parts(written)
    available = collections.Counter(canonical(e) for e in written_top + written_header)
    original_top, original_header = parts(original)
    for element in original_top + original_header:
        size = count_elements(element)
        total_elements += size
        kinds[element.tag] += 1
        form = canonical(element)
        if available[form] > 0:
            available[form] -= 1
            kinds_found[element.tag] += 1
            found_elements += size
        else:
            missing.append(form[:160])
    added = collections.Counter()
    for element in written_top + written_header:
        form = canonical(element)
        if available[form] > 0:
            available[form] -= 1
            added[element.tag] += 1
    return kinds, kinds_found, missing, added, found_elements, total_elements


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    original, written = load(argv[1]), load(argv[2])
    kinds, kinds_found, missing, added, found, total = compare(original, written)
    print(f"{argv[1]} -> {argv[2]}")
    print(f"  elements of the original, all depths: {total}, found unchanged: {found}")
    for kind in sorted(kinds):
        print(f"  {kind:<14} {kinds_found[kind]:>6} of {kinds[kind]:>6} unchanged")
    for form in missing[:20]:
        print(f"  missing: {form}")
    if len(missing) > 20:
        print(f"  ... and {len(missing) - 20} more missing")
    if added:
        print("  added by the writer: " +
              ", ".join(f"{count} {kind}" for kind, count in sorted(added.items())))
    status = 0 if not missing else 1
    if len(argv) == 4:
        with open(argv[2], "rb") as a, open(argv[3], "rb") as b:
            first, second = a.read(), b.read()
        same = first == second
        print(f"  {argv[2]} and {argv[3]}: " +
              (f"identical ({len(first)} bytes)" if same else "they differ"))
        if not same:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
