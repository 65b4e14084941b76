#!/usr/bin/env python3
"""Writes the source trees the benchmark archives are made from.

    make_data.py text   DIR MEGABYTES   log-like text in several files
    make_data.py random DIR MEGABYTES   incompressible bytes in several files
    make_data.py small  DIR COUNT       COUNT small text files in 100 folders
    make_data.py tiny   DIR COUNT       COUNT tiny text files (20 to 400 bytes) in 66 folders

Everything is derived from fixed seeds, so the archives are the same from
one machine to the next.
"""
import os
import random
import sys

LEVELS = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
WORDS = ("request served from cache upstream timeout retry session opened closed user "
         "login logout payment queued worker started finished connection reset by peer "
         "slow query index rebuilt disk usage threshold exceeded").split()
PATHS = ["/api/v1/items", "/api/v1/users", "/static/app.js", "/health", "/login", "/api/v2/orders"]


def log_lines(rng, count):
    """Lines that compress about as well as a service's logs do."""
    lines = []
    for _ in range(count):
        lines.append(
            "2024-03-%02d %02d:%02d:%02d.%03d %-5s [worker-%d] %s %s %s status=%d bytes=%d id=%08x\n"
            % (rng.randrange(1, 29), rng.randrange(24), rng.randrange(60), rng.randrange(60),
               rng.randrange(1000), rng.choice(LEVELS), rng.randrange(16), rng.choice(PATHS),
               " ".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 6))),
               rng.choice(WORDS), rng.choice([200, 200, 200, 304, 404, 500]),
               rng.randrange(100000), rng.getrandbits(32)))
    return "".join(lines).encode()


def text_tree(root, megabytes):
    rng = random.Random(1)
    files = 8
    per_file = megabytes * 1024 * 1024 // files
    os.makedirs(os.path.join(root, "logs"), exist_ok=True)
    for n in range(files):
        with open(os.path.join(root, "logs", "service-%d.log" % n), "wb") as out:
            written = 0
            while written < per_file:
                chunk = log_lines(rng, 20000)[: per_file - written]
                out.write(chunk)
                written += len(chunk)


def random_tree(root, megabytes):
    rng = random.Random(2)
    files = 4
    per_file = megabytes * 1024 * 1024 // files
    os.makedirs(os.path.join(root, "blobs"), exist_ok=True)
    for n in range(files):
        with open(os.path.join(root, "blobs", "blob-%d.bin" % n), "wb") as out:
            for _ in range(per_file // (1 << 20)):
                out.write(rng.randbytes(1 << 20))


def small_tree(root, count):
    rng = random.Random(3)
    pool = log_lines(rng, 4000)
    for n in range(count):
        folder = os.path.join(root, "tree", "d%03d" % (n % 100))
        os.makedirs(folder, exist_ok=True)
        size = rng.randrange(100, 6000)
        start = rng.randrange(len(pool) - size)
        with open(os.path.join(folder, "f%05d.txt" % n), "wb") as out:
            out.write(pool[start:start + size])


def tiny_tree(root, count):
    rng = random.Random(4)
    pool = log_lines(rng, 2000)
    for n in range(count):
        # Consecutive files share a folder, as a tree zipped by a tool is.
        folder = os.path.join(root, "tree", "d%02d" % (n * 66 // count))
        os.makedirs(folder, exist_ok=True)
        size = rng.randrange(20, 400)
        start = rng.randrange(len(pool) - size)
        with open(os.path.join(folder, "f%05d.txt" % n), "wb") as out:
            out.write(pool[start:start + size])


def main():
    kind, root, amount = sys.argv[1], sys.argv[2], int(sys.argv[3])
    {"text": text_tree, "random": random_tree, "small": small_tree, "tiny": tiny_tree}[kind](root, amount)


if __name__ == "__main__":
    main()
