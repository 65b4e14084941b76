#!/usr/bin/env python3
"""Writes a stored (uncompressed) zip of pseudo-random bytes for the
conversion benchmark: entries of at most 64 MiB, about SIZE_MB MiB in all.
The bytes come from a seeded generator, so the same recipe makes the same
archive; stored random data keeps the archive as large as its content and
takes seconds to make.

    make_zip_for_convert.py SIZE_MB OUTPUT.zip
    make_zip_for_convert.py --check PROGRAM.exe ZIP
        fails unless RCDATA 1 of the program (language 0, else the first)
        holds exactly the zip's bytes
"""
import mmap
import random
import struct
import sys
import zipfile

DATE = (2021, 6, 15, 12, 30, 40)
ENTRY = 64 << 20
CHUNK = 4 << 20


def rcdata1(image):
    """(offset, length) of RCDATA 1 in a PE32 or PE32+ image, as the engine
    finds it (extractor/pe_resource.cpp)."""
    u16 = lambda at: struct.unpack_from("<H", image, at)[0]
    u32 = lambda at: struct.unpack_from("<I", image, at)[0]
    if image[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = u32(0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    count, optional_size = u16(pe + 6), u16(pe + 20)
    optional = pe + 24
    directories = {0x10B: 96, 0x20B: 112}[u16(optional)]
    rva, size = struct.unpack_from("<II", image, optional + directories + 16)
    sections = [struct.unpack_from("<IIII", image, optional + optional_size + 40 * i + 8)
                for i in range(count)]

    def offset(address, length):
        for _virtual_size, start, raw_size, raw in sections:
            if start <= address < start + raw_size and address + length <= start + raw_size:
                return raw + address - start
        raise ValueError("RVA %#x (+%d) lies in no section's raw data" % (address, length))

    base = offset(rva, 16)

    def find(directory, number):
        named, numbered = u16(base + directory + 12), u16(base + directory + 14)
        found = None
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                continue
            if number is not None and name == number:
                return target
            if number is None and (name == 0 or found is None):
                found = target
                if name == 0:
                    return target
        if found is None:
            raise ValueError("no resource entry %s" % number)
        return found

    ids = find(0, 10) & 0x7FFFFFFF
    languages = find(ids, 1) & 0x7FFFFFFF
    entry = find(languages, None)
    data_rva, data_size = struct.unpack_from("<II", image, base + entry)
    return offset(data_rva, data_size), data_size


def check(program, zip_path):
    with open(program, "rb") as p, open(zip_path, "rb") as z:
        image = mmap.mmap(p.fileno(), 0, access=mmap.ACCESS_READ)
        at, length = rcdata1(image)
        expected = z.seek(0, 2)
        if length != expected:
            sys.exit("%s: RCDATA 1 holds %d bytes, %s has %d" % (program, length, zip_path, expected))
        z.seek(0)
        while length > 0:
            n = min(length, CHUNK)
            if image[at:at + n] != z.read(n):
                sys.exit("%s: RCDATA 1 differs from %s near byte %d" % (program, zip_path, at))
            at += n
            length -= n


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        check(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) != 3:
        sys.exit("usage: make_zip_for_convert.py SIZE_MB OUTPUT.zip")
    total = int(sys.argv[1]) << 20
    rng = random.Random(20240601)
    with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_STORED) as zf:
        index = 0
        while total > 0:
            size = min(total, ENTRY)
            info = zipfile.ZipInfo("data/part-%04d.bin" % index, DATE)
            info.compress_type = zipfile.ZIP_STORED
            info.file_size = size
            with zf.open(info, "w") as entry:
                left = size
                while left > 0:
                    n = min(left, CHUNK)
                    entry.write(rng.randbytes(n))
                    left -= n
            total -= size
            index += 1


if __name__ == "__main__":
    main()
