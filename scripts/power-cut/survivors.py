#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts what a power cut kept of the client's log file.

survivors.py HOW CONSOLE FILE any|errors

CONSOLE holds the client's "returned <N> <ms>" lines; FILE is the log file
read out of the image after the journal's replay (absent: nothing
survived). Prints "power cut (HOW): N lines written, M survived, last
survivor T ms before the cut", the cut being the last line the console
shows returned. With "errors", fails unless every ERROR line that
log_printf returned from survived.
"""
import os
import re
import sys

ERROR_EVERY = 60  # power_cut_client.c's kErrorEvery
RETURNED = re.compile(rb"^returned ([0-9]+) ([0-9]+)\r?$")
LINE = re.compile(rb"\t *(ERROR|INFO): n=([0-9]+) t=([0-9]+)$")


def main(argv):
    how, console, file, rule = argv[1:5]
    returned = []
    with open(console, "rb") as f:
        for text in f:
            m = RETURNED.match(text.rstrip(b"\n"))
            if m:
                returned.append((int(m.group(1)), int(m.group(2))))
    if not returned:
        print(f"power cut ({how}): the client returned from no line", file=sys.stderr)
        return 1
    last_n, last_ms = returned[-1]
    survived = {}
    nul_bytes = 0
    if os.path.exists(file):
        data = open(file, "rb").read()
        nul_bytes = data.count(b"\0")
        for text in data.split(b"\n"):
            m = LINE.search(text)
            if m:
                survived[int(m.group(2))] = int(m.group(3))
    written = last_n + 1
    if survived:
        last = max(survived)
        before = f"{last_ms - survived[last]} ms"
    else:
        before = f"none; the cut came {last_ms} ms after the first line, that is"
    print(f"power cut ({how}): {written} lines written, {len(survived)} survived, "
          f"last survivor {before} before the cut"
          + (f" ({nul_bytes} NUL bytes in the file)" if nul_bytes else ""))
    if rule == "errors":
        lost = [n for n in range(0, last_n + 1, ERROR_EVERY) if n not in survived]
        if lost:
            print(f"power cut ({how}): FAILED: {len(lost)} of {last_n // ERROR_EVERY + 1} ERROR "
                  f"lines lost, the first n={lost[0]}", file=sys.stderr)
            return 1
        print(f"power cut ({how}): all {last_n // ERROR_EVERY + 1} ERROR lines survived")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
