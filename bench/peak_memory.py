#!/usr/bin/env python3
"""Runs a command and prints its peak memory in MB: the peak resident set
(the kernel's own high-water mark, as /usr/bin/time reports it) and the peak
of its anonymous part, sampled from /proc every few milliseconds.

A program that maps its input counts the mapped pages it has read in its
resident set; they are clean page cache the kernel can drop at will. The
anonymous peak is what the program itself allocated (heap, stacks,
buffers), which is what must not grow with the archive.

    peak_memory.py COMMAND [ARG...]    prints "RSS_MB ANON_MB"
"""
import os
import subprocess
import sys
import time


def anon_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, ValueError):
        pass
    return 0


def main():
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peak_anon = 0
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        peak_anon = max(peak_anon, anon_kb(child.pid))
        time.sleep(0.002)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("peak_memory: %s exited with %d" % (sys.argv[1], code))
    print("%.1f %.1f" % (usage.ru_maxrss / 1024, peak_anon / 1024))


if __name__ == "__main__":
    main()
