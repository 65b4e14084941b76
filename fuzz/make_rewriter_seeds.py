#!/usr/bin/env python3
"""Writes the rewriter fuzzer's seed programs into the folder given first.

Each seed is a small PE32 or PE32+ image built here byte by byte, for one
path of the rewriter: a resource section between other sections with a
discardable .reloc after it (which must move when the resources grow), a
debug directory whose file offset must follow its data, a COFF symbol table
pointer into an overlay, a CheckSum to recompute, named types and ids,
RCDATA 1 already present (in language 0 and in another), an empty resource
section, a resource section that is the last section, alignments of 0x1000
in the file, a section alignment below a page (addresses equal to file
offsets), and programs the rewriter must refuse (no .rsrc, a certificate
table). The engine programs are copied too when they are built:

    make_rewriter_seeds.py OUT_DIR [SOURCE_ROOT]
"""
import os
import shutil
import struct
import sys

IMAGE_SCN_CNT_CODE = 0x00000020
IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040
IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080
IMAGE_SCN_MEM_DISCARDABLE = 0x02000000
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_READ = 0x40000000
IMAGE_SCN_MEM_WRITE = 0x80000000

CODE = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ
RDATA = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ
DATA = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE
BSS = IMAGE_SCN_CNT_UNINITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE
RELOC = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_DISCARDABLE

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def resource_section(resources, rva):
    """A resource section at `rva` holding (type, id, language, code page,
    bytes) tuples; a type or id is a number or a str (a name). Laid out as
    linkers do: directories, then names, then data entries, then data."""
    def key(name):
        return (0, name.upper(), 0) if isinstance(name, str) else (1, "", name)

    tree = {}
    for type_, id_, language, code_page, data in resources:
        tree.setdefault(type_, {}).setdefault(id_, []).append((language, code_page, data))

    # Sizes first: every directory is 16 bytes and 8 per entry.
    directories = 16 + 8 * len(tree)
    for ids in tree.values():
        directories += 16 + 8 * len(ids)
        for languages in ids.values():
            directories += 16 + 8 * len(languages)
    names = {}
    string_area = b""
    for type_, ids in tree.items():
        for name in [type_] + list(ids):
            if isinstance(name, str) and name not in names:
                names[name] = directories + len(string_area)
                encoded = name.encode("utf-16-le")
                string_area += struct.pack("<H", len(name)) + encoded
    string_area += b"\0" * (align(len(string_area), 4) - len(string_area))
    entries_at = directories + len(string_area)
    entry_count = len(resources)
    data_at = entries_at + 16 * entry_count

    out = bytearray(data_at)
    out[directories:directories + len(string_area)] = string_area
    data_area = bytearray()
    cursor = [0, 0]  # next directory, next data entry

    def name_field(name):
        return 0x80000000 | names[name] if isinstance(name, str) else name

    def directory(children):
        at = cursor[0]
        cursor[0] += 16 + 8 * len(children)
        named = sum(1 for c in children if isinstance(c, str))
        struct.pack_into("<IIHHHH", out, at, 0, 0x5F5E1000, 4, 0, named, len(children) - named)
        return at

    def ordered(children):
        return sorted(children, key=key)

    root_types = ordered(tree)
    root = directory(root_types)
    for t, type_ in enumerate(root_types):
        ids = ordered(tree[type_])
        id_dir = directory(ids)
        struct.pack_into("<II", out, root + 16 + 8 * t, name_field(type_), 0x80000000 | id_dir)
        for n, id_ in enumerate(ids):
            languages = sorted(tree[type_][id_], key=lambda entry: entry[0])
            language_dir = directory([l for l, _, _ in languages])
            struct.pack_into("<II", out, id_dir + 16 + 8 * n, name_field(id_), 0x80000000 | language_dir)
            for k, (language, code_page, data) in enumerate(languages):
                entry = entries_at + 16 * cursor[1]
                cursor[1] += 1
                struct.pack_into("<II", out, language_dir + 16 + 8 * k, language, entry)
                struct.pack_into("<IIII", out, entry, rva + data_at + len(data_area), len(data), code_page, 0)
                data_area += data
                data_area += b"\0" * (align(len(data_area), 8) - len(data_area))
    assert cursor[0] == directories
    return bytes(out + data_area)


def checksum(image, at):
    """The PE checksum: the folded sum of 16-bit words, CheckSum as zero,
    plus the length of the file."""
    length = len(image)
    image = bytearray(image)
    image[at:at + 4] = b"\0\0\0\0"
    if len(image) % 2:
        image += b"\0"
    total = sum(struct.unpack("<%dH" % (len(image) // 2), image))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + length


def build(plus, sections, file_alignment=0x200, section_alignment=0x1000, with_checksum=False,
          overlay=b"", symbols=False, certificate=False, stub_extra=b""):
    """sections: dicts with name, chars, and either data (bytes), a
    make(context) callable returning bytes of a size given by `size`, or
    resources (a list for resource_section). Optional vsize, raw (False for
    no raw data)."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    stub = (b"\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x01\x4c\xcd\x21"
            b"This program cannot be run in DOS mode.\r\r\n$" + stub_extra)
    stub += b"\0" * (align(64 + len(stub), 8) - 64 - len(stub))
    pe_offset = 64 + len(stub)
    struct.pack_into("<I", dos, 0x3C, pe_offset)
    optional_size = 240 if plus else 224
    headers = pe_offset + 24 + optional_size + 40 * len(sections)
    size_of_headers = align(headers, file_alignment)

    # Sizes of the contents, to place every section before building any.
    sizes = []
    for s in sections:
        if "resources" in s:
            sizes.append(len(resource_section(s["resources"], 0)))
        elif "make" in s:
            sizes.append(s["size"])
        else:
            sizes.append(len(s["data"]))
    va = align(headers, section_alignment)
    raw = size_of_headers
    places = []
    for s, size in zip(sections, sizes):
        vsize = s.get("vsize", size)
        has_raw = s.get("raw", True) and size > 0
        raw_size = align(size, file_alignment) if has_raw else 0
        places.append({"va": va, "vsize": vsize, "raw": raw if has_raw else 0, "raw_size": raw_size, "size": size})
        va = align(va + vsize, section_alignment)
        raw += raw_size
    size_of_image = va
    overlay_at = raw
    context = {"places": places, "names": [s["name"] for s in sections], "overlay_at": overlay_at}

    contents = []
    for s, place in zip(sections, places):
        if "resources" in s:
            body = resource_section(s["resources"], place["va"])
        elif "make" in s:
            body = s["make"](context, place)
        else:
            body = s["data"]
        assert len(body) == place["size"], s["name"]
        contents.append(body)

    directories = [(0, 0)] * 16
    for s, place, body in zip(sections, places, contents):
        for index, offset, size in s.get("directories", []):
            directories[index] = (place["va"] + offset, size if size is not None else len(body))
    if certificate:
        directories[4] = (overlay_at, len(overlay))

    file_header = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x8664 if plus else 0x14C, len(sections), 0x5F5E1000,
                              overlay_at if symbols else 0, 2 if symbols else 0, optional_size,
                              0x0022 if plus else 0x0102)
    code = [p for s, p in zip(sections, places) if s["chars"] & IMAGE_SCN_CNT_CODE]
    entry = code[0]["va"] if code else 0
    common = struct.pack("<HBBIIIII", 0x20B if plus else 0x10B, 2, 40, sum(p["raw_size"] for p in code),
                         0x200, 0, entry, code[0]["va"] if code else 0)
    if plus:
        optional = common + struct.pack("<Q", 0x140000000)
    else:
        optional = common + struct.pack("<II", places[1]["va"] if len(places) > 1 else 0, 0x400000)
    optional += struct.pack("<IIHHHHHHIIII", section_alignment, file_alignment, 6, 0, 0, 0, 6, 0, 0,
                            size_of_image, size_of_headers, 0)
    optional += struct.pack("<HH", 2, 0x8160 if plus else 0x8140)
    optional += struct.pack("<QQQQ" if plus else "<IIII", 0x100000, 0x1000, 0x100000, 0x1000)
    optional += struct.pack("<II", 0, 16)
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == optional_size

    table = b""
    for s, place in zip(sections, places):
        name = s["name"].encode()[:8].ljust(8, b"\0")
        table += struct.pack("<8sIIIIIIHHI", name, place["vsize"], place["va"], place["raw_size"], place["raw"],
                             0, 0, 0, 0, s["chars"])
    image = bytearray(bytes(dos) + stub + file_header + optional + table)
    image += b"\0" * (size_of_headers - len(image))
    for place, body in zip(places, contents):
        if place["raw_size"]:
            assert len(image) == place["raw"]
            image += body + b"\0" * (place["raw_size"] - len(body))
    image += overlay
    if with_checksum:
        at = pe_offset + 24 + 64
        struct.pack_into("<I", image, at, checksum(image, at))
    return bytes(image)


def text_section(size=0x180):
    body = bytes([0x55, 0x89, 0xE5, 0x31, 0xC0, 0x5D, 0xC3]) + bytes(range(256)) * 2
    return {"name": ".text", "chars": CODE, "data": body[:size]}


def rdata_with_debug():
    """A .rdata holding a debug directory of one CodeView entry whose data
    (an RSDS record) follows it: AddressOfRawData and PointerToRawData point
    at it."""
    payload = b"RSDS" + bytes(range(16)) + struct.pack("<I", 1) + b"C:\\build\\selvik.pdb\0"
    strings = b"constant data\0" * 4
    size = 28 + len(payload) + len(strings)

    def make(context, place):
        entry = struct.pack("<IIHHIIII", 0, 0x5F5E1000, 0, 0, 2, len(payload), place["va"] + 28, place["raw"] + 28)
        return entry + payload + strings

    return {"name": ".rdata", "chars": RDATA, "make": make, "size": size, "directories": [(6, 0, 28)]}


def reloc_section():
    # One block for the first page, two entries (HIGHLOW/DIR64 and padding).
    body = struct.pack("<IIHH", 0x1000, 12, 0x3004, 0)
    return {"name": ".reloc", "chars": RELOC, "data": body, "directories": [(5, 0, None)]}


def rsrc(resources):
    return {"name": ".rsrc", "chars": RDATA, "resources": resources, "directories": [(2, 0, None)]}


def sample_resources():
    icon = bytes(40) + bytes(range(64))
    version = b"\x34\x00\x34\x00\x00\x00VS_VERSION_INFO".ljust(0x34, b"\0")
    manifest = b'<?xml version="1.0"?><assembly xmlns="urn:schemas-microsoft-com:asm.v1"/>'
    return [
        (RT_ICON, 1, 0x409, 0, icon),
        (RT_GROUP_ICON, "MAINICON", 0x409, 0, b"\0\0\1\0\1\0" + bytes(14)),
        (RT_RCDATA, 1, 0x409, 1252, b"PK\x05\x06" + bytes(18)),
        (RT_RCDATA, 2, 0, 0, b"second"),
        ("ZIPDATA", "MAIN", 0x407, 0, b"named type, named id"),
        (RT_VERSION, 1, 0x409, 0, version),
        (RT_MANIFEST, 1, 0x409, 0, manifest),
    ]


def main():
    out = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    os.makedirs(out, exist_ok=True)
    seeds = {}
    overlay = b"overlay after the sections\0" + bytes(range(200))
    symbols = struct.pack("<8sIhHBB", b".file\0\0\0", 0, -2, 0, 0x67, 0) * 2 + struct.pack("<I", 4)
    data = {"name": ".data", "chars": DATA, "data": b"initialised data\0" * 8}
    bss = {"name": ".bss", "chars": BSS, "data": b"", "vsize": 0x400, "raw": False}

    for plus in (False, True):
        kind = "pe64" if plus else "pe32"
        # The usual MinGW order: the resources before the relocations.
        seeds[kind + "-full"] = build(plus, [text_section(), rdata_with_debug(), data, bss,
                                             rsrc(sample_resources()), reloc_section()],
                                      with_checksum=True, overlay=overlay)
        seeds[kind + "-rsrc-last"] = build(plus, [text_section(), data, rsrc(sample_resources()[:3])])
        seeds[kind + "-empty-rsrc"] = build(plus, [text_section(), rsrc([]), reloc_section()])
        seeds[kind + "-rcdata1-neutral"] = build(plus, [text_section(), rsrc([
            (RT_RCDATA, 1, 0, 0, b"PK\x05\x06" + bytes(18)),
            (RT_RCDATA, 1, 0x409, 0, b"english"),
            (RT_RCDATA, "ARCHIVE", 0, 0, b"by name")]), reloc_section()], with_checksum=True)
        seeds[kind + "-no-rsrc"] = build(plus, [text_section(), data, reloc_section()])

    seeds["pe32-symbols-overlay"] = build(False, [text_section(), rdata_with_debug(), rsrc(sample_resources()[:2])],
                                          overlay=symbols, symbols=True)
    seeds["pe64-file-align-4k"] = build(True, [text_section(), rdata_with_debug(), rsrc(sample_resources()),
                                               reloc_section()], file_alignment=0x1000, with_checksum=True)
    # Below a page, the loader wants every address equal to its file offset.
    seeds["pe32-section-align-512"] = build(False, [text_section(), data, rsrc(sample_resources()), reloc_section()],
                                            section_alignment=0x200)
    seeds["pe32-only-rsrc"] = build(False, [rsrc([(RT_RCDATA, 1, 0, 0, b"x")])])
    seeds["pe64-certificate"] = build(True, [text_section(), rsrc(sample_resources()[:1])],
                                      overlay=bytes(16), certificate=True)
    seeds["pe32-big-stub"] = build(False, [text_section(), rsrc(sample_resources()), reloc_section()],
                                   stub_extra=b"Rich" + bytes(120))

    for name, image in seeds.items():
        with open(os.path.join(out, name + ".exe"), "wb") as f:
            f.write(image)
    for built in ("build/win32/apps/selvik.exe", "build/win64/apps/selvik64.exe",
                  "build/win64/apps/selvik64-sample.exe"):
        path = os.path.join(root, built)
        if os.path.isfile(path):
            shutil.copyfile(path, os.path.join(out, "engine-" + os.path.basename(path)))


if __name__ == "__main__":
    main()
