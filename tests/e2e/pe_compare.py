#!/usr/bin/python3
"""Independent readers of a program that morvane produced.

    pe_compare.py ORIGINAL PRODUCED INSERTED [--id N]

ORIGINAL is the program morvane started from (the engine, or the file given
with --engine-file), PRODUCED what it wrote, INSERTED the file it inserted.
The produced program must be the original with exactly one change: its
resource RCDATA (type 10) N (default 1), language 0, code page 0 holds the
inserted file byte for byte. Readers that share no code with morvane check
it:

- pefile parses the whole produced program without a warning that the
  original does not already cause (the content heuristic "Byte 0xNN makes up
  P% of the file" depends on the bytes inserted and only becomes a note);
- every resource of the original is in the produced program with the same
  type, name or id, language, code page and bytes, except RCDATA N language 0,
  which holds the inserted file; nothing else is added;
- our own walk of the produced resource directory: every table, name and data
  block inside the resource section, named entries before numbered ones,
  both in the order the Windows loader's binary search needs, no two data
  blocks overlapping, blocks aligned as the original's were;
- headers: Machine, Magic and every other field unchanged, except CheckSum
  (recomputed and verified by pefile when the original's was nonzero, 0 when
  it was 0), SizeOfImage, SizeOfInitializedData, the resource directory, and
  the fields that point into moved sections or at moved file bytes;
- sections before .rsrc identical (place and bytes), sections after it the
  same bytes at places moved by whole alignment units, the layout contiguous
  as the loader needs (each section's raw data its own, even where the
  original's sections shared theirs), SizeOfImage covering it, data directories, debug
  directory entries, the COFF symbol table and the bytes after the last
  section (overlay) following their sections or bytes;
- wrestool (icoutils) lists the same resources and extracts RCDATA N
  language 0 equal to the inserted file;
- 7-Zip (7zz -tPE) lists the sections and the resources under .rsrc/, the
  same as for the original, extracts .rsrc/0/RCDATA/N equal to the inserted
  file and reports no error or warning that it did not report for the
  original (such as "Checksum error");
- GNU objdump (BFD, the library of windres, ld and strip) reads the same
  sections as in the original (names resolved through the COFF string
  table, sizes, alignments, flags) and, with -p, the same resource tree
  (type, name, language, size, code page) plus the inserted resource,
  without complaint.

Prints "FAIL [PRODUCED] ..." lines and exits 1 when anything is wrong,
otherwise one "PASS" line (with notes) and exits 0. As a module:
compare(original, produced, inserted) returns a Report with .failures and
.notes. Needs Debian's python3-pefile, icoutils, 7zip and binutils.
"""

import array
import collections
import os
import re
import struct
import subprocess
import sys

import pefile

RT_NAMES = {
    1: "CURSOR", 2: "BITMAP", 3: "ICON", 4: "MENU", 5: "DIALOG", 6: "STRING",
    7: "FONTDIR", 8: "FONT", 9: "ACCELERATOR", 10: "RCDATA", 11: "MESSAGETABLE",
    12: "GROUP_CURSOR", 14: "GROUP_ICON", 16: "VERSION", 17: "DLGINCLUDE",
    19: "PLUGPLAY", 20: "VXD", 21: "ANICURSOR", 22: "ANIICON", 23: "HTML", 24: "MANIFEST",
}
RT_RCDATA = 10
DIRECTORY_RESOURCE = 2
DIRECTORY_SECURITY = 4
DIRECTORY_BASERELOC = 5
DIRECTORY_DEBUG = 6
DIRECTORY_NAMES = [
    "EXPORT", "IMPORT", "RESOURCE", "EXCEPTION", "SECURITY", "BASERELOC", "DEBUG",
    "ARCHITECTURE", "GLOBALPTR", "TLS", "LOAD_CONFIG", "BOUND_IMPORT", "IAT",
    "DELAY_IMPORT", "COM_DESCRIPTOR", "RESERVED",
]
# Header fields morvane may change; every other one must stay as it was.
CHANGING_OPTIONAL_FIELDS = {"CheckSum", "SizeOfImage", "SizeOfInitializedData"}
CHANGING_FILE_FIELDS = {"PointerToSymbolTable"}
# pefile's content heuristic: it depends on the bytes inserted, not on the
# structure.
CONTENT_WARNING = re.compile(r"^Byte 0x[0-9a-fA-F]{2} makes up [0-9.]+% of the file's contents")


class Report:
    def __init__(self, label):
        self.label = label
        self.failures = []
        self.notes = []
        # Names of the sections that the rewriter moved (after .rsrc).
        self.moved_sections = []

    def fail(self, message):
        self.failures.append(message)

    def note(self, message):
        self.notes.append(message)

    @property
    def ok(self):
        return not self.failures

    def lines(self):
        out = [f"FAIL [{self.label}] {message}" for message in self.failures]
        if not self.failures:
            extra = f" (notes: {'; '.join(self.notes)})" if self.notes else ""
            out.append(f"PASS [{self.label}]{extra}")
        return out


def describe_id(value):
    return repr(value) if isinstance(value, str) else str(value)


def describe_key(key):
    kind, name, language = key
    kind_text = RT_NAMES.get(kind, describe_id(kind)) if isinstance(kind, int) else repr(kind)
    return f"{kind_text} {describe_id(name)} language {language}"


def align_up(value, alignment):
    return value if alignment <= 1 else (value + alignment - 1) // alignment * alignment


def section_name(section):
    return section.Name.rstrip(b"\0").decode("latin-1")


def normalise_warning(text):
    return re.sub(r"0x[0-9a-fA-F]+|\d+", "#", text)


# --- Resources as pefile reads them -------------------------------------

def entry_id(entry):
    if entry.name is not None:
        return str(entry.name)
    return entry.id


def pefile_resources(pe, report, who):
    """{(type, name, language): (code page, bytes)} as pefile parses them."""
    resources = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return resources
    for type_entry in root.entries:
        kind = entry_id(type_entry)
        if not hasattr(type_entry, "directory"):
            report.fail(f"{who}: resource type {describe_id(kind)} is not a directory")
            continue
        for name_entry in type_entry.directory.entries:
            name = entry_id(name_entry)
            if not hasattr(name_entry, "directory"):
                report.fail(f"{who}: resource {describe_id(kind)}/{describe_id(name)} is not a directory")
                continue
            for language_entry in name_entry.directory.entries:
                key = (kind, name, entry_id(language_entry))
                if not hasattr(language_entry, "data"):
                    report.fail(f"{who}: {describe_key(key)} has no data entry")
                    continue
                data = language_entry.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                if len(blob) != data.Size:
                    report.fail(f"{who}: {describe_key(key)} data at RVA 0x{data.OffsetToData:X} "
                                f"size {data.Size} reaches past the file's bytes ({len(blob)} read)")
                if key in resources:
                    report.fail(f"{who}: {describe_key(key)} appears twice")
                resources[key] = (data.CodePage, blob)
    return resources


# --- Our own walk of the resource directory ------------------------------

class Image:
    """The file bytes with the section table, for RVA reads."""

    def __init__(self, pe, data):
        self.data = data
        self.sections = [(s.VirtualAddress, max(s.Misc_VirtualSize, s.SizeOfRawData),
                          s.PointerToRawData, s.SizeOfRawData) for s in pe.sections]

    def read(self, rva, size):
        for address, virtual_size, pointer, raw_size in self.sections:
            if address <= rva and rva + size <= address + virtual_size:
                offset = rva - address
                if offset + size > raw_size:
                    return None
                return self.data[pointer + offset:pointer + offset + size]
        return None


def walk_resource_directory(pe, data, report, who):
    """Structure checks the Windows loader relies on. Returns data blocks
    {key: (rva, size)}."""
    blocks = {}
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[DIRECTORY_RESOURCE]
    if directory.VirtualAddress == 0:
        return blocks
    base = directory.VirtualAddress
    image = Image(pe, data)
    section = next((s for s in pe.sections
                    if s.VirtualAddress <= base < s.VirtualAddress + max(s.Misc_VirtualSize, 1)), None)
    if section is None:
        report.fail(f"{who}: the resource directory RVA 0x{base:X} lies in no section")
        return blocks
    limit = section.VirtualAddress + section.Misc_VirtualSize
    raw_limit = section.VirtualAddress + section.SizeOfRawData
    if base + directory.Size > limit:
        report.fail(f"{who}: the resource directory (RVA 0x{base:X} size {directory.Size}) "
                    f"reaches past its section {section_name(section)} (end 0x{limit:X})")

    def read(offset, size, what):
        if offset + size > limit - base:
            report.fail(f"{who}: {what} at resource offset 0x{offset:X} reaches past the section")
            return None
        chunk = image.read(base + offset, size)
        if chunk is None:
            report.fail(f"{who}: {what} at resource offset 0x{offset:X} lies past the section's raw data")
        return chunk

    visited = set()

    def read_name(offset, where):
        head = read(offset, 2, f"name of {where}")
        if head is None:
            return None
        if offset % 2:
            report.fail(f"{who}: name of {where} at odd resource offset 0x{offset:X}")
        length = struct.unpack("<H", head)[0]
        body = read(offset + 2, 2 * length, f"name of {where}")
        if body is None:
            return None
        return body.decode("utf-16-le", "replace")

    def walk(offset, level, path):
        where = "/".join(describe_id(p) for p in path) or "root"
        if offset in visited:
            report.fail(f"{who}: resource table {where} at offset 0x{offset:X} is reached twice (a loop or shared table)")
            return
        visited.add(offset)
        if offset % 4:
            report.fail(f"{who}: resource table {where} at offset 0x{offset:X} is not 4-byte aligned")
        head = read(offset, 16, f"resource table {where}")
        if head is None:
            return
        named, numbered = struct.unpack_from("<HH", head, 12)
        entries = read(offset + 16, 8 * (named + numbered), f"entries of resource table {where}")
        if entries is None:
            return
        previous_name = previous_id = None
        for index in range(named + numbered):
            name_field, target = struct.unpack_from("<II", entries, 8 * index)
            if index < named:
                if not name_field & 0x80000000:
                    report.fail(f"{who}: table {where}: entry {index} counted as named holds id {name_field}")
                    continue
                name = read_name(name_field & 0x7FFFFFFF, f"entry {index} of {where}")
                if name is None:
                    continue
                if previous_name is not None:
                    upper = (previous_name.upper(), name.upper())
                    lower = (previous_name.lower(), name.lower())
                    if not (upper[0] < upper[1] or lower[0] < lower[1]):
                        report.fail(f"{who}: table {where}: named entries {previous_name!r} and "
                                    f"{name!r} out of order (the loader's binary search misses them)")
                previous_name = name
                key = name
            else:
                if name_field & 0x80000000:
                    report.fail(f"{who}: table {where}: entry {index} counted as numbered has a name")
                    continue
                if previous_id is not None and name_field <= previous_id:
                    report.fail(f"{who}: table {where}: ids {previous_id} and {name_field} out of order "
                                f"(the loader's binary search misses them)")
                previous_id = name_field
                key = name_field
            is_table = bool(target & 0x80000000)
            if level < 2:
                if not is_table:
                    report.fail(f"{who}: {where}/{describe_id(key)} should be a table, is a data entry")
                    continue
                walk(target & 0x7FFFFFFF, level + 1, path + [key])
                continue
            if is_table:
                report.fail(f"{who}: {where}/{describe_id(key)} should be a data entry, is a table")
                continue
            full = tuple(path + [key])
            if target % 4:
                report.fail(f"{who}: data entry of {describe_key(full)} at offset 0x{target:X} is not 4-byte aligned")
            entry = read(target, 16, f"data entry of {describe_key(full)}")
            if entry is None:
                continue
            rva, size, _, _ = struct.unpack("<IIII", entry)
            if not (section.VirtualAddress <= rva and rva + size <= limit):
                report.fail(f"{who}: {describe_key(full)} data (RVA 0x{rva:X} size {size}) lies outside "
                            f"the resource section (0x{section.VirtualAddress:X}-0x{limit:X})")
            elif rva + size > raw_limit:
                report.fail(f"{who}: {describe_key(full)} data (RVA 0x{rva:X} size {size}) lies past the "
                            f"resource section's raw data (ends at RVA 0x{raw_limit:X})")
            blocks[full] = (rva, size)

    walk(0, 0, [])
    return blocks


def overlapping_pairs(blocks):
    pairs = set()
    ordered = sorted((rva, rva + size, key) for key, (rva, size) in blocks.items() if size)
    for i, (start, end, key) in enumerate(ordered):
        for other_start, other_end, other_key in ordered[i + 1:]:
            if other_start >= end:
                break
            pairs.add(frozenset((key, other_key)))
    return pairs


# --- External readers ----------------------------------------------------

WRESTOOL_LINE = re.compile(
    r"^--type=(?:'(?P<tname>[^']*)'|(?P<tid>\d+)) --name=(?:'(?P<nname>[^']*)'|(?P<nid>\d+))"
    r"(?: --language=(?P<lang>\d+))? \[.*size=(?P<size>\d+)\]$")


def run(args, timeout=300):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def wrestool_listing(path):
    result = run(["wrestool", "-l", path])
    if result.returncode != 0:
        return None, result.stderr.decode(errors="replace").strip()
    listing = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        match = WRESTOOL_LINE.match(line)
        if not match:
            return None, f"unexpected line {line!r}"
        kind = match["tname"] if match["tname"] is not None else int(match["tid"])
        name = match["nname"] if match["nname"] is not None else int(match["nid"])
        language = int(match["lang"]) if match["lang"] is not None else None
        listing.setdefault((kind, name, language), []).append(int(match["size"]))
    return listing, None


def without_languages(entries, leave_out):
    counted = collections.Counter()
    for path, sizes in entries:
        if path in leave_out:
            continue
        parts = path.split("/")
        if parts[0] == ".rsrc" and len(parts) > 2 and parts[1].isdigit() and (
                len(parts) == 4 or parts[2].endswith(".txt")):
            del parts[1]
        counted[("/".join(parts),) + sizes] += 1
    return counted


def sevenzip_listing(path):
    """(entries [(path, (size, packed))], errors and warnings text) of 7zz -tPE."""
    result = run(["7zz", "l", "-tPE", "-slt", path])
    text = result.stdout.decode(errors="replace")
    problems = []
    if result.returncode != 0:
        problems.append(f"exit {result.returncode}: {result.stderr.decode(errors='replace').strip()}")
    entries = []
    body = text.split("\n----------\n", 1)
    head = body[0]
    for line in head.splitlines() + result.stderr.decode(errors="replace").splitlines():
        if re.match(r"^(WARNING|ERROR|ERRORS|WARNINGS|Warnings|Errors)\b", line) or "Can not open" in line:
            problems.append(line.strip())
    if len(body) == 2:
        for block in body[1].split("\n\n"):
            fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
            if "Path" in fields:
                entries.append((fields["Path"], (fields.get("Size", ""), fields.get("Packed Size", ""))))
            for line in block.splitlines():
                if re.match(r"^(WARNING|ERROR|ERRORS|WARNINGS|Warnings|Errors)\b", line):
                    problems.append(line.strip())
    return entries, problems


# --- The comparison ------------------------------------------------------

def load(path, report, who):
    try:
        with open(path, "rb") as f:
            data = f.read()
        return pefile.PE(data=data), data
    except (OSError, pefile.PEFormatError) as error:
        report.fail(f"{who} {path}: pefile cannot read it: {error}")
        return None, None


def resource_section_index(pe):
    rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[DIRECTORY_RESOURCE].VirtualAddress
    for index, section in enumerate(pe.sections):
        if rva and section.VirtualAddress <= rva < section.VirtualAddress + max(section.Misc_VirtualSize, 1):
            return index
    for index, section in enumerate(pe.sections):
        if section_name(section) == ".rsrc":
            return index
    return None


def compare_headers(original, produced, report):
    for header_name, changing in (("FILE_HEADER", CHANGING_FILE_FIELDS),
                                  ("OPTIONAL_HEADER", CHANGING_OPTIONAL_FIELDS)):
        left, right = getattr(original, header_name), getattr(produced, header_name)
        for field in left.__keys__:
            name = field[0]
            if name in changing:
                continue
            a, b = getattr(left, name), getattr(right, name)
            if a != b:
                shown = (f"0x{a:X} -> 0x{b:X}" if isinstance(a, int) else f"{a!r} -> {b!r}")
                report.fail(f"{header_name}.{name} changed: {shown}")
    if original.DOS_HEADER.e_lfanew != produced.DOS_HEADER.e_lfanew:
        report.fail("the PE header moved (e_lfanew changed)")


def fast_checksum(pe, data):
    """The PE CheckSum the way pefile and imagehlp's CheckSumMappedFile
    compute it (32-bit sums with end-around carry, folded to 16 bits, plus the
    file length), written with array sums: pefile's own loop takes seconds
    on a file of 20 MB."""
    field = pe.OPTIONAL_HEADER.get_file_offset() + 64
    padded = data + b"\0" * (-len(data) % 4)
    words = array.array("I")
    words.frombytes(padded)
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words) - words[field // 4]
    while total >> 32:
        total = (total & 0xFFFFFFFF) + (total >> 32)
    total = (total & 0xFFFF) + (total >> 16)
    total = (total + (total >> 16)) & 0xFFFF
    return total + len(data)


# pefile's own verify_checksum runs on files up to this size; above it only
# fast_checksum (which agrees with it on every file tried) would be too slow.
PEFILE_CHECKSUM_LIMIT = 4 << 20


def compare_checksum(original, produced, pdata, report):
    before = original.OPTIONAL_HEADER.CheckSum
    after = produced.OPTIONAL_HEADER.CheckSum
    if before == 0:
        if after != 0:
            report.fail(f"CheckSum is 0x{after:08X}; the original's was 0, so it must stay 0")
        return
    if after == 0:
        report.fail("CheckSum is 0; the original's was nonzero, so it must be recomputed")
        return
    computed = fast_checksum(produced, pdata)
    if after != computed:
        report.fail(f"CheckSum 0x{after:08X} does not verify: the file's sum is 0x{computed:08X}")
    if len(pdata) <= PEFILE_CHECKSUM_LIMIT and produced.verify_checksum() != (after == computed):
        report.fail(f"pefile's verify_checksum ({produced.verify_checksum()}) and ours disagree "
                    f"on CheckSum 0x{after:08X}")
    if original.OPTIONAL_HEADER.CheckSum != fast_checksum(original, original.__data__):
        report.note("the original's CheckSum did not verify")


def compare_sections(original, produced, odata, pdata, report):
    """Section table and bytes. Returns [(start, end, delta)]: the RVA ranges
    of the original's sections that moved, and by how much."""
    moves = []
    o_index = resource_section_index(original)
    p_index = resource_section_index(produced)
    if o_index is None:
        report.fail("the original has no resource section")
        return moves
    if p_index is None:
        report.fail("no section holds the resource directory")
        return moves
    osecs, psecs = list(original.sections), list(produced.sections)
    if len(osecs) != len(psecs):
        report.fail(f"{len(psecs)} sections; the original has {len(osecs)}: "
                    f"{[section_name(s) for s in osecs]} -> {[section_name(s) for s in psecs]}")
        return moves
    o_rsrc, p_rsrc = osecs[o_index], psecs[p_index]
    if p_rsrc.Name != o_rsrc.Name:
        report.fail(f"the resource section is named {section_name(p_rsrc)!r}, was {section_name(o_rsrc)!r}")
    if p_rsrc.VirtualAddress != o_rsrc.VirtualAddress:
        report.fail(f"the resource section moved from RVA 0x{o_rsrc.VirtualAddress:X} to 0x{p_rsrc.VirtualAddress:X}")
    if p_rsrc.Characteristics != o_rsrc.Characteristics:
        report.fail(f"the resource section's Characteristics changed: 0x{o_rsrc.Characteristics:08X} -> "
                    f"0x{p_rsrc.Characteristics:08X}")
    if p_index != o_index:
        report.note(f"the resource section went from position {o_index + 1} to {p_index + 1}")
    others_o = [s for i, s in enumerate(osecs) if i != o_index]
    others_p = [s for i, s in enumerate(psecs) if i != p_index]
    for position, (a, b) in enumerate(zip(others_o, others_p)):
        name = section_name(a)
        if a.Name != b.Name:
            report.fail(f"section {position + 1} other than .rsrc is {section_name(b)!r}, was {name!r}")
            continue
        for field in ("Misc_VirtualSize", "SizeOfRawData", "Characteristics", "PointerToRelocations",
                      "PointerToLinenumbers", "NumberOfRelocations", "NumberOfLinenumbers"):
            if getattr(a, field) != getattr(b, field):
                report.fail(f"section {name}: {field} changed: {getattr(a, field)} -> {getattr(b, field)}")
        before = a.VirtualAddress < o_rsrc.VirtualAddress
        if not a.SizeOfRawData and a.PointerToRawData != b.PointerToRawData:
            report.fail(f"section {name} holds no file data (SizeOfRawData 0), yet its PointerToRawData "
                        f"changed from 0x{a.PointerToRawData:X} to 0x{b.PointerToRawData:X} (the PE format "
                        f"wants 0 for such a section)")
        elif before and a.SizeOfRawData and a.PointerToRawData != b.PointerToRawData:
            report.fail(f"section {name} before the resource section moved in the file: "
                        f"0x{a.PointerToRawData:X} -> 0x{b.PointerToRawData:X}")
        if before and a.VirtualAddress != b.VirtualAddress:
            report.fail(f"section {name} before the resource section moved: RVA 0x{a.VirtualAddress:X} -> "
                        f"0x{b.VirtualAddress:X}")
        old = odata[a.PointerToRawData:a.PointerToRawData + a.SizeOfRawData] if a.SizeOfRawData else b""
        new = pdata[b.PointerToRawData:b.PointerToRawData + b.SizeOfRawData] if b.SizeOfRawData else b""
        if old != new:
            first = next((i for i in range(min(len(old), len(new))) if old[i] != new[i]), min(len(old), len(new)))
            report.fail(f"section {name}: bytes differ from the original's (first at section offset 0x{first:X}; "
                        f"{len(old)} -> {len(new)} bytes)")
        delta = b.VirtualAddress - a.VirtualAddress
        if delta:
            report.moved_sections.append(name)
            moves.append((a.VirtualAddress, a.VirtualAddress + max(a.Misc_VirtualSize, a.SizeOfRawData), delta))
            if delta % produced.OPTIONAL_HEADER.SectionAlignment:
                report.fail(f"section {name} moved by 0x{delta:X}, not a multiple of SectionAlignment")
    # Each section gets its own copy of raw data the original's sections
    # shared: the produced layout is held to the rules all the same.
    if check_layout(original, Report("x"), "original", quiet=True, shared_raw_data=True):
        check_layout(produced, report, "produced")
    return moves


def check_layout(pe, report, who, quiet=False, shared_raw_data=False):
    """Contiguous ascending sections, aligned raw data, SizeOfImage. Returns
    True when the layout is sound (used to hold the produced program to the
    rules only when its original followed them). With shared_raw_data,
    sections whose raw data overlap in the file (which the loader accepts,
    and morvane writes apart) do not make the layout unsound."""
    sound = True
    header = pe.OPTIONAL_HEADER
    section_alignment, file_alignment = header.SectionAlignment, header.FileAlignment
    expected = align_up(header.SizeOfHeaders, section_alignment)
    raw_ranges = []
    for section in pe.sections:
        name = section_name(section)
        if section.VirtualAddress != expected:
            sound = False
            if not quiet:
                report.fail(f"{who}: section {name} at RVA 0x{section.VirtualAddress:X}, the loader "
                            f"expects the previous one to end there: 0x{expected:X}")
        expected = align_up(section.VirtualAddress + max(section.Misc_VirtualSize, 1), section_alignment)
        if section.SizeOfRawData:
            if section.PointerToRawData % file_alignment or section.SizeOfRawData % file_alignment:
                sound = False
                if not quiet:
                    report.fail(f"{who}: section {name} raw data (0x{section.PointerToRawData:X}, "
                                f"{section.SizeOfRawData}) not aligned to FileAlignment 0x{file_alignment:X}")
            raw_ranges.append((section.PointerToRawData, section.PointerToRawData + section.SizeOfRawData, name))
    if header.SizeOfImage != expected:
        sound = False
        if not quiet:
            report.fail(f"{who}: SizeOfImage 0x{header.SizeOfImage:X}, the sections end at 0x{expected:X}")
    raw_ranges.sort()
    size = len(pe.__data__)
    for i, (start, end, name) in enumerate(raw_ranges):
        if start < header.SizeOfHeaders:
            sound = False
            if not quiet:
                report.fail(f"{who}: section {name} raw data at 0x{start:X} overlaps the headers")
        if end > size:
            sound = False
            if not quiet:
                report.fail(f"{who}: section {name} raw data ends at 0x{end:X}, past the file's end 0x{size:X}")
        if i and start < raw_ranges[i - 1][1] and not shared_raw_data:
            sound = False
            if not quiet:
                report.fail(f"{who}: sections {raw_ranges[i - 1][2]} and {name} overlap in the file")
    return sound


def moved(value, moves):
    for start, end, delta in moves:
        if start <= value < end:
            return value + delta
    return value


def compare_directories(original, produced, moves, report):
    old = original.OPTIONAL_HEADER.DATA_DIRECTORY
    new = produced.OPTIONAL_HEADER.DATA_DIRECTORY
    rsrc = original.sections[resource_section_index(original)]
    rsrc_start = rsrc.VirtualAddress
    rsrc_end = rsrc_start + max(rsrc.Misc_VirtualSize, rsrc.SizeOfRawData)
    for index, (a, b) in enumerate(zip(old, new)):
        name = DIRECTORY_NAMES[index] if index < len(DIRECTORY_NAMES) else str(index)
        if index == DIRECTORY_RESOURCE:
            if b.VirtualAddress != a.VirtualAddress:
                report.fail(f"the RESOURCE directory moved: 0x{a.VirtualAddress:X} -> 0x{b.VirtualAddress:X}")
            continue
        if index == DIRECTORY_SECURITY:
            if a.VirtualAddress or a.Size:
                if b.VirtualAddress or b.Size:
                    report.fail("the original's signature (SECURITY directory) is kept, but it cannot "
                                "match the changed program")
            elif b.VirtualAddress or b.Size:
                report.fail(f"a SECURITY directory appeared: 0x{b.VirtualAddress:X}, {b.Size}")
            continue
        if a.VirtualAddress and rsrc_start <= a.VirtualAddress < rsrc_end:
            report.note(f"the {name} directory lies in the resource section")
            continue
        want = moved(a.VirtualAddress, moves) if a.VirtualAddress else 0
        if (b.VirtualAddress, b.Size) != (want, a.Size):
            report.fail(f"the {name} directory is (0x{b.VirtualAddress:X}, {b.Size}), want "
                        f"(0x{want:X}, {a.Size}) (original 0x{a.VirtualAddress:X})")


def compare_relocations(original, produced, moves, report):
    def entries(pe):
        found = []
        for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
            for entry in block.entries:
                if entry.type:
                    found.append((entry.rva, entry.type))
        return found

    old, new = entries(original), entries(produced)
    for rva, _ in old:
        if moved(rva, moves) != rva:
            report.fail(f"a base relocation targets RVA 0x{rva:X}, in a section that moved")
            break
    if old != new:
        report.fail(f"the base relocations differ ({len(old)} -> {len(new)} entries)")


def compare_debug(original, produced, odata, pdata, moves, report):
    old = getattr(original, "DIRECTORY_ENTRY_DEBUG", [])
    new = getattr(produced, "DIRECTORY_ENTRY_DEBUG", [])
    if len(old) != len(new):
        report.fail(f"{len(new)} debug directory entries, the original has {len(old)}")
        return
    for number, (a, b) in enumerate(zip(old, new)):
        a, b = a.struct, b.struct
        if (a.Type, a.SizeOfData) != (b.Type, b.SizeOfData):
            report.fail(f"debug entry {number}: type/size ({a.Type}, {a.SizeOfData}) -> ({b.Type}, {b.SizeOfData})")
            continue
        want = moved(a.AddressOfRawData, moves) if a.AddressOfRawData else 0
        if b.AddressOfRawData != want:
            report.fail(f"debug entry {number}: AddressOfRawData 0x{b.AddressOfRawData:X}, want 0x{want:X}")
        if a.PointerToRawData:
            before = odata[a.PointerToRawData:a.PointerToRawData + a.SizeOfData]
            after = pdata[b.PointerToRawData:b.PointerToRawData + b.SizeOfData]
            if before != after:
                report.fail(f"debug entry {number} (type {a.Type}): PointerToRawData 0x{b.PointerToRawData:X} "
                            f"does not point at the original's data (was at 0x{a.PointerToRawData:X})")


def symbol_table(pe, data):
    pointer = pe.FILE_HEADER.PointerToSymbolTable
    count = pe.FILE_HEADER.NumberOfSymbols
    if not pointer:
        return None
    strings = pointer + 18 * count
    if strings + 4 > len(data):
        return data[pointer:]
    size = struct.unpack_from("<I", data, strings)[0]
    return data[pointer:strings + max(size, 4)]


def compare_tail(original, produced, odata, pdata, report):
    old_symbols, new_symbols = symbol_table(original, odata), symbol_table(produced, pdata)
    if old_symbols is not None:
        if new_symbols is None:
            report.fail("the COFF symbol table is gone (PointerToSymbolTable is 0): long section names "
                        "like /4 no longer resolve")
        elif old_symbols != new_symbols:
            report.fail(f"PointerToSymbolTable 0x{produced.FILE_HEADER.PointerToSymbolTable:X} does not point "
                        f"at the original's symbol and string tables (were at "
                        f"0x{original.FILE_HEADER.PointerToSymbolTable:X}, {len(old_symbols)} bytes)")
    elif produced.FILE_HEADER.PointerToSymbolTable:
        report.fail("a COFF symbol table pointer appeared")
    old_start = original.get_overlay_data_start_offset()
    new_start = produced.get_overlay_data_start_offset()
    old_tail = odata[old_start:] if old_start is not None else b""
    new_tail = pdata[new_start:] if new_start is not None else b""
    security = original.OPTIONAL_HEADER.DATA_DIRECTORY[DIRECTORY_SECURITY]
    if security.VirtualAddress and old_start is not None:
        # The certificate table is a file range; it goes with the signature.
        begin = security.VirtualAddress - old_start
        if 0 <= begin <= len(old_tail):
            old_tail = old_tail[:begin] + old_tail[begin + security.Size:]
    if old_tail != new_tail:
        report.fail(f"the bytes after the last section differ: {len(old_tail)} -> {len(new_tail)} bytes")


def compare_resources(original, produced, pdata, inserted_bytes, resource_id, report):
    old = pefile_resources(original, report, "original")
    new = pefile_resources(produced, report, "pefile")
    target = (RT_RCDATA, resource_id, 0)
    expected = dict(old)
    if target in old:
        report.note(f"the original's {describe_key(target)} ({len(old[target][1])} bytes) was replaced")
    expected[target] = (0, inserted_bytes)
    for key in sorted(set(expected) | set(new), key=lambda k: repr(k)):
        if key not in new:
            report.fail(f"pefile: {describe_key(key)} is missing")
        elif key not in expected:
            report.fail(f"pefile: {describe_key(key)} was added ({len(new[key][1])} bytes)")
        else:
            (old_page, old_bytes), (new_page, new_bytes) = expected[key], new[key]
            if old_page != new_page:
                report.fail(f"pefile: {describe_key(key)} code page {new_page}, want {old_page}")
            if old_bytes != new_bytes:
                what = "the inserted file" if key == target else "the original's"
                first = next((i for i in range(min(len(old_bytes), len(new_bytes)))
                              if old_bytes[i] != new_bytes[i]), min(len(old_bytes), len(new_bytes)))
                report.fail(f"pefile: {describe_key(key)} holds {len(new_bytes)} bytes that differ from "
                            f"{what} ({len(old_bytes)} bytes) from byte {first}")
    new_blocks = walk_resource_directory(produced, pdata, report, "resource walk")
    old_blocks = walk_resource_directory(original, original.__data__, Report("x"), "original")
    if set(new_blocks) != set(new):
        report.fail(f"our walk finds {len(new_blocks)} resources, pefile {len(new)}")
    old_pairs = overlapping_pairs(old_blocks)
    for pair in overlapping_pairs(new_blocks) - old_pairs:
        keys = sorted(pair, key=repr)
        report.fail(f"resource data of {' and '.join(describe_key(k) for k in keys)} overlap")
    for key, (rva, _) in new_blocks.items():
        old_rva = old_blocks.get(key, (None,))[0]
        original_aligned = old_rva is None or old_rva % 4 == 0
        if rva % 4 and original_aligned:
            report.fail(f"resource data of {describe_key(key)} at RVA 0x{rva:X} is not 4-byte aligned")
    return old


def compare_with_wrestool(original_path, produced_path, inserted_bytes, resource_id, report):
    old, problem = wrestool_listing(original_path)
    if old is None:
        report.note(f"wrestool cannot list the original: {problem}")
    new, problem = wrestool_listing(produced_path)
    if new is None:
        report.fail(f"wrestool -l fails: {problem}")
        return
    target = (RT_RCDATA, resource_id, 0)
    if old is not None:
        expected = dict(old)
        expected[target] = [len(inserted_bytes)]
        if expected != new:
            missing = sorted((describe_key(k) for k in set(expected) - set(new)))
            added = sorted((describe_key(k) for k in set(new) - set(expected)))
            sizes = sorted(f"{describe_key(k)} {expected[k]} -> {new[k]}" for k in set(new) & set(expected)
                           if new[k] != expected[k])
            report.fail(f"wrestool -l disagrees: missing {missing[:5]}, added {added[:5]}, sizes {sizes[:5]}")
    result = run(["wrestool", "-x", "--raw", f"--type={RT_RCDATA}", f"--name={resource_id}", "--language=0",
                  produced_path])
    if result.returncode != 0:
        report.fail(f"wrestool -x exits {result.returncode}: {result.stderr.decode(errors='replace').strip()}")
    elif result.stdout != inserted_bytes:
        report.fail(f"wrestool -x --type=10 --name={resource_id} --language=0 gives {len(result.stdout)} bytes "
                    f"that differ from the inserted file's {len(inserted_bytes)}")


def compare_with_7zip(original_path, produced_path, inserted_bytes, resource_id, report):
    old, old_problems = sevenzip_listing(original_path)
    new, new_problems = sevenzip_listing(produced_path)
    # 7-Zip puts resources under language folders only when the program has
    # more than one language; without them, every resource is language 0
    # here, as the inserted one is.
    paths = [path for path, _ in new]
    target_path = f".rsrc/0/RCDATA/{resource_id}"
    if target_path not in paths and f".rsrc/RCDATA/{resource_id}" in paths:
        target_path = f".rsrc/RCDATA/{resource_id}"
    if not any(path.startswith(".rsrc/") for path in paths):
        report.fail(f"7zz l -tPE lists no .rsrc/ entry: {paths[:10]} {new_problems}")
    extra = [p for p in new_problems if p not in old_problems]
    if extra:
        report.fail(f"7zz l -tPE reports {extra} (the original: {old_problems})")
    sizes = [entry_sizes for path, entry_sizes in new if path == target_path]
    if len(sizes) != 1:
        report.fail(f"7zz l -tPE lists {target_path} {len(sizes)} times")
    elif sizes[0][0] != str(len(inserted_bytes)):
        report.fail(f"7zz lists {target_path} with size {sizes[0][0]}, the file has {len(inserted_bytes)}")
    # 7-Zip names a section by its header name and shows the resource
    # section only through its resources, under a language folder only when
    # the program has more than one language: compared without it.
    expected = without_languages(old, {f".rsrc/0/RCDATA/{resource_id}", f".rsrc/RCDATA/{resource_id}",
                                       original_path})
    got = without_languages(new, {target_path, produced_path})
    if expected != got:
        missing = sorted((expected - got).elements())
        added = sorted((got - expected).elements())
        report.fail(f"7zz l -tPE disagrees with the original's listing: missing {missing[:5]}, "
                    f"added {added[:5]}")
    result = run(["7zz", "e", "-tPE", "-so", produced_path, target_path])
    if result.returncode != 0:
        report.fail(f"7zz e {target_path} exits {result.returncode}: {result.stderr.decode(errors='replace').strip()[:300]}")
    elif result.stdout != inserted_bytes:
        report.fail(f"7zz e {target_path} gives {len(result.stdout)} bytes that differ from the inserted "
                    f"file's {len(inserted_bytes)}")


OBJDUMP_ENTRY = re.compile(r"^[0-9a-f]+ (?P<indent> +)Entry: (?:ID: (?:0x)?(?P<id>[0-9a-f]+)|"
                           r"name: \[val: [0-9a-f]+ len \d+\]: (?P<name>.*)), Value: 0x[0-9a-f]+$")
OBJDUMP_LEAF = re.compile(r"^[0-9a-f]+ +Leaf: Addr: 0x[0-9a-f]+, Size: 0x(?P<size>[0-9a-f]+), "
                          r"Codepage: (?P<page>\d+)$")
OBJDUMP_SECTION = re.compile(r"^ *\d+ (?P<name>\S+) +(?P<size>[0-9a-f]+) +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +"
                             r"(?P<align>2\*\*\d+)$")


def objdump_view(path):
    """GNU objdump's (BFD's) reading: the section table with long names
    resolved through the COFF string table, and the resource tree that
    `objdump -p` prints: {(type, name, language): (size, code page)}."""
    problems = []
    headers = run(["objdump", "-h", path])
    sections = []
    lines = headers.stdout.decode(errors="replace").splitlines()
    for number, line in enumerate(lines):
        match = OBJDUMP_SECTION.match(line)
        if match:
            flags = lines[number + 1].strip() if number + 1 < len(lines) else ""
            sections.append((match["name"], int(match["size"], 16), match["align"], flags))
    if headers.returncode != 0:
        problems.append(f"objdump -h exits {headers.returncode}: {headers.stderr.decode(errors='replace').strip()[:300]}")
    private = run(["objdump", "-p", path])
    text = private.stdout.decode(errors="replace")
    if private.returncode != 0:
        problems.append(f"objdump -p exits {private.returncode}: {private.stderr.decode(errors='replace').strip()[:300]}")
    for line in private.stderr.decode(errors="replace").splitlines():
        if line.strip():
            problems.append(f"objdump -p says: {line.strip()}")
    resources = {}
    path_ids = []
    in_tree = False
    for line in text.splitlines():
        if line.startswith("The .rsrc Resource Directory section"):
            in_tree = True
            continue
        if not in_tree:
            continue
        if "Corrupt" in line or "WARNING" in line or "ERROR" in line.upper().split(":")[0]:
            problems.append(f"objdump -p says: {line.strip()}")
        match = OBJDUMP_ENTRY.match(line)
        if match:
            # "010   Entry" for a type, two more spaces for each level below.
            level = (len(match["indent"]) - 2) // 2
            value = match["name"] if match["name"] is not None else int(match["id"], 16)
            path_ids[level:] = [value]
            continue
        match = OBJDUMP_LEAF.match(line)
        if match and len(path_ids) == 3:
            key = tuple(path_ids)
            if key in resources:
                problems.append(f"objdump -p lists {describe_key(key)} twice")
            resources[key] = (int(match["size"], 16), int(match["page"]))
    return sections, resources, problems


def compare_with_objdump(original_path, produced_path, inserted_bytes, resource_id, report):
    old_sections, old_resources, old_problems = objdump_view(original_path)
    new_sections, new_resources, new_problems = objdump_view(produced_path)
    extra = [problem for problem in new_problems if problem not in old_problems]
    if extra:
        report.fail(f"objdump: {extra[:5]}")
    if not new_resources:
        report.fail("objdump -p shows no resource tree")
        return
    target = (RT_RCDATA, resource_id, 0)
    expected = dict(old_resources)
    expected[target] = (len(inserted_bytes), 0)
    if expected != new_resources:
        missing = sorted(describe_key(k) for k in set(expected) - set(new_resources))
        added = sorted(describe_key(k) for k in set(new_resources) - set(expected))
        changed = sorted(f"{describe_key(k)} {expected[k]} -> {new_resources[k]}"
                         for k in set(expected) & set(new_resources) if expected[k] != new_resources[k])
        report.fail(f"objdump -p resource tree disagrees: missing {missing[:5]}, added {added[:5]}, "
                    f"changed {changed[:5]}")

    def without_rsrc_size(sections):
        return [(name, None if name == ".rsrc" else size, align, flags)
                for name, size, align, flags in sections]

    old_view, new_view = without_rsrc_size(old_sections), without_rsrc_size(new_sections)
    if [s[0] for s in old_view] != [s[0] for s in new_view]:
        report.fail(f"objdump -h names the sections {[s[0] for s in new_view]}, the original's "
                    f"{[s[0] for s in old_view]}")
    else:
        for (name, size, align, flags), (_, new_size, new_align, new_flags) in zip(old_view, new_view):
            if (size, align, flags) != (new_size, new_align, new_flags):
                report.fail(f"objdump -h reads section {name} as size {new_size}, {new_align}, {new_flags!r}; "
                            f"the original's as size {size}, {align}, {flags!r}")


def compare(original_path, produced_path, inserted_path, resource_id=1, label=None, external=True):
    report = Report(label or os.path.basename(produced_path))
    original, odata = load(original_path, report, "original")
    produced, pdata = load(produced_path, report, "produced")
    if original is None or produced is None:
        return report
    with open(inserted_path, "rb") as f:
        inserted_bytes = f.read()

    if produced.FILE_HEADER.Machine != original.FILE_HEADER.Machine:
        report.fail(f"Machine 0x{produced.FILE_HEADER.Machine:04X}, was 0x{original.FILE_HEADER.Machine:04X}")
    if produced.OPTIONAL_HEADER.Magic != original.OPTIONAL_HEADER.Magic:
        report.fail(f"Magic 0x{produced.OPTIONAL_HEADER.Magic:03X}, was 0x{original.OPTIONAL_HEADER.Magic:03X}")

    old_warnings = {normalise_warning(w) for w in original.get_warnings()}
    inherited = []
    for warning in produced.get_warnings():
        if CONTENT_WARNING.match(warning):
            continue
        if normalise_warning(warning) in old_warnings:
            inherited.append(warning)
        else:
            report.fail(f"pefile warns: {warning}")
    if inherited:
        report.note(f"pefile warnings the original has too: {inherited}")

    compare_headers(original, produced, report)
    compare_checksum(original, produced, pdata, report)
    moves = compare_sections(original, produced, odata, pdata, report)
    compare_directories(original, produced, moves, report)
    compare_relocations(original, produced, moves, report)
    compare_debug(original, produced, odata, pdata, moves, report)
    compare_tail(original, produced, odata, pdata, report)
    compare_resources(original, produced, pdata, inserted_bytes, resource_id, report)
    if external:
        compare_with_wrestool(original_path, produced_path, inserted_bytes, resource_id, report)
        compare_with_7zip(original_path, produced_path, inserted_bytes, resource_id, report)
        compare_with_objdump(original_path, produced_path, inserted_bytes, resource_id, report)
    return report


def main(argv):
    args = list(argv[1:])
    resource_id = 1
    if "--id" in args:
        at = args.index("--id")
        resource_id = int(args[at + 1])
        del args[at:at + 2]
    if len(args) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    report = compare(*args, resource_id=resource_id)
    for line in report.lines():
        print(line)
    return 0 if report.ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
