# SPDX-License-Identifier: MIT
"""The stack a message can use inside the library: the frames of the deepest
call path from log_printf, summed.

The library is compiled with -fstack-usage (a .su file per source: each
function's frame in bytes) and -fcallgraph-info (a .ci file per source: the
calls each function makes). Calls into other libraries (the C library's
vsnprintf, say) end a path; their frames are not known here and not counted.
"""

import glob
import os
import re
import subprocess

import symbols

SU_LINE = re.compile(r"^(.*?:\d+:\d+):.*\t(\d+)\t(\S+)$")
NODE_LINE = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"( shape : ellipse)? \}$')
EDGE_LINE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')


class StackPath:
    def __init__(self, frames, qualifiers, leaves):
        self.frames = frames  # [(function, bytes)], outermost first
        self.qualifiers = qualifiers  # set of .su qualifiers on the path
        self.leaves = leaves  # calls out of the library made along the path

    @property
    def total(self):
        return sum(size for _, size in self.frames)


def _demangle(names):
    out = subprocess.run(
        [symbols.TOOL_PREFIX + "c++filt"], input="\n".join(names), capture_output=True,
        text=True, check=True).stdout
    return dict(zip(names, (symbols.short_function_name(n) for n in out.splitlines())))


# Where a message enters the library: log_printf, or on 32-bit ARM, where
# log_printf is a leaf in assembly that takes no stack, the variadic rest it
# branches to.
ENTRIES = ("log_printf", "log_printf_unfiltered")


def deepest_path(object_folder, entries=ENTRIES):
    """The deepest path from the first of entries compiled into
    object_folder (searched recursively for .su and .ci files) through the
    functions compiled there."""
    frame_at = {}  # "file:line:col" -> (bytes, qualifier)
    for path in glob.glob(os.path.join(object_folder, "**", "*.su"), recursive=True):
        for line in open(path, encoding="utf-8"):
            match = SU_LINE.match(line.rstrip("\n"))
            if match:
                frame_at[match.group(1)] = (int(match.group(2)), match.group(3))
    frames = {}  # node title -> (bytes, qualifier), functions defined here
    calls = {}  # node title -> callee titles in order
    for path in glob.glob(os.path.join(object_folder, "**", "*.ci"), recursive=True):
        for line in open(path, encoding="utf-8"):
            node = NODE_LINE.match(line.strip())
            if node and not node.group(3):
                location = node.group(2).rsplit("\\n", 1)[-1]
                if location in frame_at:
                    frames[node.group(1)] = frame_at[location]
                continue
            edge = EDGE_LINE.match(line.strip())
            if edge:
                callees = calls.setdefault(edge.group(1), [])
                if edge.group(2) not in callees:
                    callees.append(edge.group(2))
    entry = next((e for e in entries if e in frames), None)
    if entry is None:
        return None

    best = {}

    def deepest(title, visiting):
        if title in best:
            return best[title]
        visiting.add(title)
        path = []
        for callee in calls.get(title, []):
            if callee in frames and callee not in visiting:
                candidate = deepest(callee, visiting)
                if sum(frames[t][0] for t in candidate) > sum(frames[t][0] for t in path):
                    path = candidate
        visiting.discard(title)
        best[title] = [title] + path
        return best[title]

    titles = deepest(entry, set())
    mangled = [t.rsplit(":", 1)[-1] for t in titles]
    leaves = []
    for title in titles:
        leaves += [c for c in calls.get(title, []) if c not in frames and c not in leaves]
    names = _demangle(mangled + [c.lstrip("*") for c in leaves])
    return StackPath(
        [(names[m], frames[t][0]) for m, t in zip(mangled, titles)],
        {frames[t][1] for t in titles},
        [names[c.lstrip("*")] for c in leaves])
