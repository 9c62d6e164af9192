#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts the walks of docs/line-walks.md: how often following a value
through the calls that pass it on enters each file.

    scripts/line_walks.py [DOCUMENT]

A walk is a fenced block whose info string is "walk NAME". Each line is a
call, "function @ file", indented two blanks deeper than the call it is made
from; the first line is where the value enters. A call counts as a stop; a
stop in another file than its caller's enters that file, and the walk
returns to the caller's file afterwards (a return to a file already left).
The script prints, per walk, the stops, the entries of each file entered
more than once, and the returns; it fails when a walk's line cannot be read.
"""

import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "..", "docs", "line-walks.md")
CALL = re.compile(r"^(?P<indent> *)(?P<function>\S.*?) @ (?P<file>\S+)$")


def walks(text):
    """{name: [(depth, function, file)]} of the document's walk blocks."""
    found = {}
    name = None
    for line in text.splitlines():
        if name is None:
            m = re.match(r"^```walk (\S+)$", line)
            if m:
                name = m.group(1)
                found[name] = []
            continue
        if line.startswith("```"):
            name = None
            continue
        m = CALL.match(line)
        if not m or len(m.group("indent")) % 2:
            raise ValueError(f"walk {name}: cannot read {line!r}")
        found[name].append((len(m.group("indent")) // 2, m.group("function"), m.group("file")))
    return found


def count(calls):
    """(stops, {file: entries}, returns) of one walk."""
    entries = collections.Counter()
    returns = 0
    stack = []
    for depth, _function, file in calls:
        del stack[depth:]
        if len(stack) != depth:
            raise ValueError(f"a call two levels below its caller: {_function}")
        if not stack or stack[-1] != file:
            entries[file] += 1
            if stack:
                returns += 1
        stack.append(file)
    return len(calls), entries, returns


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    with open(path, encoding="utf-8") as f:
        found = walks(f.read())
    for name, calls in found.items():
        stops, entries, returns = count(calls)
        most = max(entries.values()) if entries else 0
        again = ", ".join(f"{file} {n}" for file, n in entries.most_common() if n > 1) or "none"
        print(f"{name}: {stops} stops, {len(entries)} files, at most {most} entries of a file "
              f"(entered more than once: {again}), {returns} returns to a file already left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
