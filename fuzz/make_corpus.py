#!/usr/bin/env python3
"""Writes the fuzzer's seed archives into the folder given as argument.

Python's zipfile is used here only as a tool that writes archives. Each seed
takes the fuzzer straight to one path of the engine: stored and deflated
data, data descriptors, the Info-ZIP "UT" extra field, a program stub in front
of the archive (offsets relative to the archive and absolute), UTF-8 and
code page 437 names, folders, attributes, an archive comment, data larger
than the reader's 16 KiB input buffer, and a few damaged archives.
"""
import io
import os
import random
import struct
import sys
import zipfile

DATE = (2021, 6, 15, 12, 30, 40)


def text(lines, seed):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "error", "warning", "info", "request", "done"]
    return "".join(
        f"{i:06d} {rng.choice(words)} {rng.choice(words)} id={rng.randrange(1 << 20)}\n"
        for i in range(lines)
    ).encode()


def archive(entries, comment=b"", stream=False):
    """entries: (ZipInfo or name, data, method) triples."""
    buffer = io.BytesIO()
    target = NonSeekable(buffer) if stream else buffer
    with zipfile.ZipFile(target, "w") as zf:
        for info, data, method in entries:
            if isinstance(info, str):
                info = zipfile.ZipInfo(info, DATE)
                if info.filename.endswith("/"):
                    info.external_attr = (0o40775 << 16) | 0x10
            info.compress_type = method
            zf.writestr(info, data)
        zf.comment = comment
    return buffer.getvalue()


class NonSeekable(io.RawIOBase):
    """A write-only stream: zipfile then follows each entry with a data descriptor."""

    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, data):
        return self.sink.write(data)

    def seekable(self):
        return False


def with_attributes(name, external):
    info = zipfile.ZipInfo(name, DATE)
    info.external_attr = external
    return info


def with_ut_extra(name, mtime, atime, ctime):
    info = zipfile.ZipInfo(name, DATE)
    payload = struct.pack("<BIII", 7, mtime, atime, ctime)
    # An unrelated block first, so that the scan has to step over it.
    info.extra = struct.pack("<HH", 0xCAFE, 3) + b"xyz" + struct.pack("<HH", 0x5455, len(payload)) + payload
    return info


def forced_zip64(entries, stream=False):
    """Entries written with force_zip64: sizes of all ones in the local
    headers, their values in a Zip64 extra field (and with stream=True a
    data descriptor with 64-bit sizes)."""
    buffer = io.BytesIO()
    target = NonSeekable(buffer) if stream else buffer
    with zipfile.ZipFile(target, "w") as zf:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = method
            with zf.open(info, "w", force_zip64=True) as f:
                f.write(data)
    return buffer.getvalue()


def with_zip64_end(data, all_ones=True):
    """The archive's end record preceded by a Zip64 end record and locator,
    as zip and zipfile write them past 65,535 entries; with all_ones the end
    record's count, directory size and offset say 'see the Zip64 record'."""
    end = data.rindex(b"PK\x05\x06")
    (_, _, _, count, _, cd_size, cd_offset, comment_length) = struct.unpack("<IHHHHIIH", data[end:end + 22])
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x032D, 45, 0, 0, count, count, cd_size, cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    if all_ones:
        count, cd_size, cd_offset = 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_offset, comment_length)
    return data[:end] + record + locator + eocd + data[end + 22:]


def patch_all(data, old, new):
    assert data.count(old) >= 1
    return data.replace(old, new)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1234)
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    seeds = {}

    seeds["stored"] = archive([("a.txt", b"hello, world\n", stored), ("empty", b"", stored),
                               ("dir/", b"", stored), ("dir/b.bin", bytes(range(256)), stored)])
    seeds["deflated"] = archive([("log/one.log", text(40, 1), deflated),
                                 ("log/two.log", text(25, 2), deflated),
                                 ("zero.txt", b"", deflated)])
    seeds["descriptor"] = archive([("streamed.txt", text(30, 3), deflated),
                                   ("streamed.bin", bytes(rng.randrange(256) for _ in range(300)), stored)],
                                  stream=True)
    seeds["ut-extra"] = archive([(with_ut_extra("times.txt", 1600000000, 1600000100, 0x7FFFFFFF), b"t\n", stored),
                                 (with_ut_extra("negative.txt", 0x80000000, 0, 5), b"n\n", deflated)])
    body = archive([("inside/program.txt", text(10, 4), deflated), ("x", b"x", stored)])
    stub = b"MZ" + bytes(rng.randrange(256) for _ in range(700))
    # Plain concatenation: offsets count from the archive's start.
    seeds["stub-relative"] = stub + body
    # zipfile appending to a non-archive: offsets count from the file's start.
    appended = io.BytesIO(stub)
    appended.seek(0, 2)
    with zipfile.ZipFile(appended, "a") as zf:
        zf.writestr(zipfile.ZipInfo("after-stub.txt", DATE), text(8, 5), compress_type=deflated)
    seeds["stub-absolute"] = appended.getvalue()
    seeds["utf8"] = archive([("naïve/ünïcödé.txt", "ü\n".encode(), deflated),
                             ("日本/名前.txt", b"jp\n", stored)])
    # A code page 437 name: written as ASCII placeholders, then patched to
    # high bytes with the UTF-8 flag left clear.
    cp437 = archive([("caf#.txt", b"cafe\n", stored), ("#ber/#.txt", b"uber\n", stored)])
    cp437 = patch_all(cp437, b"caf#.txt", b"caf\x82.txt")
    seeds["cp437"] = patch_all(cp437, b"#ber/#.txt", b"\x81ber/\xe1.txt")
    seeds["attributes"] = archive([
        (with_attributes("readonly-dos.txt", 0x01), b"r\n", stored),
        (with_attributes("hidden-system.txt", 0x06 | 0x20), b"h\n", stored),
        (with_attributes("unix-755.sh", (0o100755 << 16)), b"#!/bin/sh\n", stored),
        (with_attributes("setuid-bit27.bin", (0o104755 << 16)), b"s\n", stored),
        (with_attributes("unix-dir/", (0o40755 << 16) | 0x10), b"", stored),
        (with_attributes("Mixed/Case/Name.TXT", 0x20), b"m\n", deflated)])
    seeds["comment"] = archive([("c.txt", b"comment below\n", deflated)],
                               comment=b"an archive comment, PK\x05\x06 inside it too")
    seeds["empty"] = archive([])
    seeds["large"] = archive([("random.bin", bytes(rng.randrange(256) for _ in range(16500)), stored),
                              ("text.log", text(800, 6), deflated)])
    good = archive([("crc.txt", b"the CRC-32 of this entry is wrong\n", stored)])
    crc = struct.pack("<I", zipfile.crc32(b"the CRC-32 of this entry is wrong\n"))
    seeds["bad-crc"] = patch_all(good, crc, b"\xde\xad\xbe\xef")
    seeds["truncated-data"] = seeds["deflated"][:60] + seeds["deflated"][200:]
    seeds["dot-names"] = archive([("./dot.txt", b".\n", stored), ("a\\back\\slash.txt", b"\\\n", stored),
                                  ("..\\up.txt", b"up\n", stored), ("../up2.txt", b"up\n", stored),
                                  ("/abs.txt", b"abs\n", stored), ("c:drive.txt", b"c\n", stored)])

    # Zip64: extra fields in local headers (seekable and streamed), the end
    # record and its locator (also behind a stub, where the locator's offset
    # does not lead to the record), and beside ordinary end record fields.
    seeds["zip64-extra"] = forced_zip64([("big/one.txt", text(30, 7), deflated), ("two.bin", bytes(range(200)), stored)])
    seeds["zip64-stream"] = forced_zip64([("s.txt", text(20, 8), deflated)], stream=True)
    small = archive([("a.txt", b"zip64 end\n", stored), ("dir/", b"", stored), ("dir/b.log", text(12, 9), deflated)])
    seeds["zip64-end"] = with_zip64_end(small)
    seeds["zip64-end-stub"] = stub + with_zip64_end(small)
    seeds["zip64-end-ordinary-fields"] = with_zip64_end(small, all_ones=False)
    seeds["zip64-both"] = with_zip64_end(seeds["zip64-extra"])

    for name, data in seeds.items():
        with open(os.path.join(out, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
