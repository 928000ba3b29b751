#!/usr/bin/env python3
"""Generates engine/base/veldspire_char_tables.cpp, the engine's own
character property tables, from the Unicode character database files that
Debian installs under /usr/share/unicode/ (package unicode-data).

The engine answers character questions as Unicode 5.1 did, for the Basic
Multilingual Plane only: characters assigned in a later version count as
unassigned (DerivedAge.txt tells which). Properties of the remaining
characters come from UnicodeData.txt and BidiMirroring.txt.

Tables written:
  char_type_level_1_index  256 offsets, one per high byte of a code point
  char_type_level_2_index  16-bit record indexes (the records of the 5.1
                           repertoire with today's properties number more
                           than 256); 256-entry blocks overlap where their
                           contents coincide
  char_type_data           property records: category bits (bit 30: has a
                           lower-case mapping), case offset, bidi class bit,
                           mirror offset
  stripped                 U+00C0..U+017F without their accents
  titlecase_table          the Latin title-case digraphs

The output depends only on the input files, so running the script again
reproduces it byte for byte. CI does not run it; the output is committed.

Usage: generate_char_tables.py [--unicode-dir DIR] [--output FILE]
"""

import argparse
import os
import sys

UNICODE_VERSION = (5, 1)

CATEGORIES = ["Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
              "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
              "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"]
BIDI_CLASSES = ["L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES",
                "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON"]
HAS_LOWER_CASE_BIT = 1 << 30

# Accent stripping of U+00C0..U+017F: the first code point of the canonical
# decomposition, except for these letters, whose base letter is given
# explicitly because they have no canonical decomposition.
STRIP_EXCEPTIONS = {
    0x00C6: 0x41, 0x00E6: 0x61,    # Æ æ
    0x00D0: 0x44, 0x00F0: 0x64,    # Ð ð
    0x00D8: 0x4F, 0x00F8: 0x6F,    # Ø ø
    0x0110: 0x44, 0x0111: 0x64,    # Đ đ
    0x0126: 0x48, 0x0127: 0x68,    # Ħ ħ
    0x0131: 0x69,                  # ı
    0x013F: 0x4C, 0x0140: 0x6C,    # Ŀ ŀ
    0x0141: 0x4C, 0x0142: 0x6C,    # Ł ł
    0x0149: 0x6E,                  # ŉ
    0x014A: 0x4E, 0x014B: 0x6E,    # Ŋ ŋ
    0x0166: 0x54, 0x0167: 0x74,    # Ŧ ŧ
    0x017F: 0x73,                  # ſ
}
# Characters of U+00C0..U+017F that keep their own code point.
STRIP_UNCHANGED = {0x00D7, 0x00DE, 0x00DF, 0x00F7, 0x00FE, 0x0132, 0x0133,
                   0x0138, 0x0152, 0x0153}


def fail(message):
    sys.exit("generate_char_tables: " + message)


def parse_version(text):
    return tuple(int(part) for part in text.strip().split("."))


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def assigned_in_version(unicode_dir):
    """The set of BMP code points assigned in UNICODE_VERSION or earlier."""
    assigned = set()
    for fields in read_lines(os.path.join(unicode_dir, "DerivedAge.txt")):
        if parse_version(fields[1]) > UNICODE_VERSION:
            continue
        first, _, last = fields[0].partition("..")
        first = int(first, 16)
        last = int(last, 16) if last else first
        assigned.update(range(first, min(last, 0xFFFF) + 1))
    return assigned


class CharInfo:
    __slots__ = ("category", "bidi", "upper", "lower", "decomposition")

    def __init__(self, category, bidi, upper, lower, decomposition):
        self.category = category
        self.bidi = bidi
        self.upper = upper
        self.lower = lower
        self.decomposition = decomposition


def read_unicode_data(unicode_dir, assigned):
    info = {}
    range_start = None
    path = os.path.join(unicode_dir, "UnicodeData.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                fail("unexpected line in UnicodeData.txt: " + line)
            code = int(fields[0], 16)
            name = fields[1]
            # A case form assigned only in a later version does not exist.
            upper = int(fields[12], 16) if fields[12] else None
            lower = int(fields[13], 16) if fields[13] else None
            if upper is not None and upper not in assigned:
                upper = None
            if lower is not None and lower not in assigned:
                lower = None
            decomposition = []
            if fields[5] and not fields[5].startswith("<"):
                decomposition = [int(x, 16) for x in fields[5].split()]
            entry = CharInfo(fields[2], fields[4], upper, lower, decomposition)
            if name.endswith(", First>"):
                range_start = code
                continue
            codes = [code]
            if name.endswith(", Last>"):
                if range_start is None:
                    fail("range end without start at %04X" % code)
                codes = range(range_start, code + 1)
                range_start = None
            for c in codes:
                if c <= 0xFFFF and c in assigned:
                    info[c] = entry
    return info


def read_mirroring(unicode_dir, assigned):
    mirror = {}
    for fields in read_lines(os.path.join(unicode_dir, "BidiMirroring.txt")):
        source, target = int(fields[0], 16), int(fields[1], 16)
        if source in assigned and target in assigned:
            mirror[source] = target
    return mirror


def titlecase_letters(info):
    """The title-case digraphs of the Latin Extended-B block; their case
    forms follow from their neighbours, so they use plain records."""
    return [c for c in range(0x01C4, 0x01F4)
            if c in info and info[c].category == "Lt"]


def build_records(info, mirror, titlecase):
    """Gives the record list and the record index of every BMP code point."""
    records = [(1 << bit, 0, 1, 0) for bit in range(len(CATEGORIES))]
    record_index = {record: i for i, record in enumerate(records)}
    per_code = [0] * 0x10000
    plain_unassigned = CATEGORIES.index("Cn")
    for c in range(0x10000):
        entry = info.get(c)
        if entry is None:
            per_code[c] = plain_unassigned
            continue
        if entry.category not in CATEGORIES:
            fail("unknown category %s at %04X" % (entry.category, c))
        if entry.bidi not in BIDI_CLASSES:
            fail("bidi class %s at %04X is not one of this version's"
                 % (entry.bidi, c))
        category_bits = 1 << CATEGORIES.index(entry.category)
        case_offset = 0
        if c not in titlecase:
            if entry.lower is not None and entry.lower != c:
                category_bits |= HAS_LOWER_CASE_BIT
                case_offset = entry.lower - c
                if entry.upper is not None and entry.upper != c:
                    fail("%04X has both case forms" % c)
            elif entry.upper is not None and entry.upper != c:
                case_offset = c - entry.upper
        mirror_offset = mirror[c] - c if c in mirror else 0
        record = (category_bits, case_offset,
                  1 << BIDI_CLASSES.index(entry.bidi), mirror_offset)
        index = record_index.get(record)
        if index is None:
            index = len(records)
            records.append(record)
            record_index[record] = index
        per_code[c] = index
    if len(records) > 0x10000:
        fail("%d records do not fit the second level" % len(records))
    return records, per_code


def pack_blocks(per_code):
    """Lays the 256 blocks of 256 record indexes out in one array, letting a
    block reuse an identical stretch already laid out or overlap the tail of
    the array with its head."""
    level2 = []
    level1 = []
    for high in range(256):
        block = per_code[high * 256:(high + 1) * 256]
        start = find_sub(level2, block)
        if start < 0:
            overlap = 0
            for size in range(min(len(level2), 255), 0, -1):
                if level2[-size:] == block[:size]:
                    overlap = size
                    break
            start = len(level2) - overlap
            level2.extend(block[overlap:])
        level1.append(start)
    if len(level2) > 0xFFFF:
        fail("second level too long for 16-bit offsets")
    return level1, level2


def find_sub(haystack, needle):
    n = len(needle)
    first = needle[0]
    i = 0
    limit = len(haystack) - n
    while i <= limit:
        try:
            i = haystack.index(first, i, limit + 1)
        except ValueError:
            return -1
        if haystack[i:i + n] == needle:
            return i
        i += 1
    return -1


def build_stripped(info):
    table = []
    for c in range(0x00C0, 0x0180):
        entry = info.get(c)
        if c in STRIP_EXCEPTIONS:
            if entry is not None and entry.decomposition:
                fail("%04X has a decomposition; drop its exception" % c)
            table.append(STRIP_EXCEPTIONS[c])
        elif c in STRIP_UNCHANGED:
            table.append(c)
        else:
            if entry is None or not entry.decomposition:
                fail("%04X has no canonical decomposition" % c)
            base = entry.decomposition[0]
            while base in info and info[base].decomposition:
                base = info[base].decomposition[0]
            table.append(base)
    return table


def format_numbers(values, per_line, width=0):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join(str(v).rjust(width) for v in chunk) + ",")
    return "\n".join(lines)


def format_hex16(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join("0x%04X" % v for v in chunk) + ",")
    return "\n".join(lines)


def category_comment(bits):
    names = [CATEGORIES[b] for b in range(len(CATEGORIES)) if bits & (1 << b)]
    if bits & HAS_LOWER_CASE_BIT:
        names.append("lower-case mapping")
    return " ".join(names)


def database_version(unicode_dir):
    """The version named in the first line of DerivedAge.txt, such as
    "# DerivedAge-15.0.0.txt"."""
    with open(os.path.join(unicode_dir, "DerivedAge.txt"), encoding="utf-8") as f:
        first = f.readline().strip()
    prefix = "# DerivedAge-"
    if not first.startswith(prefix) or not first.endswith(".txt"):
        fail("DerivedAge.txt does not name its version")
    return first[len(prefix):-len(".txt")]


def render(records, level1, level2, stripped, titlecase, source_version):
    out = []
    out.append("// Character property tables of the Basic Multilingual Plane as of")
    out.append("// Unicode %d.%d. Generated by scripts/generate_char_tables.py from the"
               % UNICODE_VERSION)
    out.append("// Unicode %s character database; do not edit by hand." % source_version)
    out.append("")
    out.append('#include "base/veldspire_char.h"')
    out.append("")
    out.append("namespace VeldspireCore {")
    out.append("")
    out.append("const uint16_t char_type_level_1_index[256] = {")
    out.append(format_numbers(level1, 12, 5))
    out.append("};")
    out.append("")
    out.append("const uint16_t char_type_level_2_index[%d] = {" % len(level2))
    out.append(format_numbers(level2, 24, 3))
    out.append("};")
    out.append("")
    out.append("const TCharTypeData char_type_data[%d] = {" % len(records))
    for i, (category, case_offset, bidi, mirror_offset) in enumerate(records):
        out.append("    {0x%08X, %d, 0x%05X, %d},  // %d: %s, %s" % (
            category, case_offset, bidi, mirror_offset, i,
            category_comment(category),
            BIDI_CLASSES[bidi.bit_length() - 1]))
    out.append("};")
    out.append("")
    out.append("const uint16_t stripped[192] = {")
    out.append(format_hex16(stripped, 12))
    out.append("};")
    out.append("")
    out.append("const uint16_t titlecase_table[%d] = {" % len(titlecase))
    out.append(format_hex16(titlecase, 12))
    out.append("};")
    out.append("")
    out.append("}  // namespace VeldspireCore")
    out.append("")
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--unicode-dir", default="/usr/share/unicode")
    parser.add_argument("--output", default=os.path.join(
        here, "..", "engine", "base", "veldspire_char_tables.cpp"))
    args = parser.parse_args()

    assigned = assigned_in_version(args.unicode_dir)
    info = read_unicode_data(args.unicode_dir, assigned)
    mirror = read_mirroring(args.unicode_dir, assigned)
    titlecase = titlecase_letters(info)
    records, per_code = build_records(info, mirror, set(titlecase))
    level1, level2 = pack_blocks(per_code)
    stripped = build_stripped(info)
    text = render(records, level1, level2, stripped, titlecase,
                  database_version(args.unicode_dir))
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("%s: %d records, %d second-level entries"
          % (os.path.normpath(args.output), len(records), len(level2)))


if __name__ == "__main__":
    main()
