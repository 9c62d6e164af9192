# SPDX-License-Identifier: MIT
"""Names the function a guest address of an armhf process falls in.

The client copies its /proc/self/maps (under qemu-arm: the guest's
addresses and the files they map) before the first message; each file's
symbols come from arm-linux-gnueabihf-nm, read from the file's separate
debug symbols (/usr/lib/debug/.build-id, libc6-dbg:armhf for the C library)
when they are installed, else from its own symbol table, else from its
dynamic symbols. An address in no function is named by its section (the
PLT, say).
"""

import bisect
import functools
import os
import re
import subprocess

TOOL_PREFIX = "arm-linux-gnueabihf-"
DEBUG_ROOT = "/usr/lib/debug/.build-id"
FUNCTION_TYPES = set("TtWwi")
# "address [size] type name", the name demangled
NM_LINE = re.compile(r"^([0-9a-f]+) (?:([0-9a-f]+) )?(\S) (.*)$")


def short_object_name(path):
    """"libc", "libqzdynlog", "ld.so", "client", ... from a file's path."""
    base = os.path.basename(path)
    if base.startswith("ld-linux"):
        return "ld.so"
    if base.startswith("icount_"):
        return "client"
    return re.sub(r"\.so(\.[0-9.]*)?$", "", base)


def short_function_name(name):
    """A demangled name without its namespace in the library, arguments and
    clone suffixes: "dynlog::(anonymous namespace)::append_line(char const*,
    ...) [clone .constprop.0]" is "append_line"."""
    name = re.sub(r" \[clone [^\]]*\]", "", name)
    name = name.replace("(anonymous namespace)::", "").replace("dynlog::", "")
    if name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[i], 0)
            if depth == 0:
                name = name[:i]
                break
    # Template arguments say little in a table.
    out, depth = [], 0
    for c in name:
        if c == "<":
            if depth == 0:
                out.append("<>")
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0:
            out.append(c)
    name = "".join(out)
    # A template function's return type comes first.
    if " " in name and not name.startswith("operator"):
        name = name.rsplit(" ", 1)[-1]
    return name


def _run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def _debug_file(path):
    notes = _run([TOOL_PREFIX + "readelf", "-n", path])
    match = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", notes)
    if match:
        candidate = os.path.join(DEBUG_ROOT, match.group(1), match.group(2) + ".debug")
        if os.path.exists(candidate):
            return candidate
    return None


def _nm_functions(path, dynamic):
    args = [TOOL_PREFIX + "nm", "--defined-only", "-n", "-S", "-C"]
    if dynamic:
        args.append("-D")
    out = subprocess.run(args + [path], capture_output=True, text=True).stdout
    functions = []
    for line in out.splitlines():
        match = NM_LINE.match(line)
        if match and match.group(3) in FUNCTION_TYPES and not match.group(4).startswith("$"):
            size = int(match.group(2), 16) if match.group(2) else 0
            name = re.sub(r"@.*$", "", match.group(4))  # no symbol version
            functions.append((int(match.group(1), 16), size, name, match.group(3)))
    return functions


class ObjectSymbols:
    """The functions and sections of one file, by address in the file."""

    def __init__(self, path):
        source = _debug_file(path) or path
        functions = _nm_functions(source, dynamic=False) or _nm_functions(path, dynamic=True)
        # Of the names at one address, the public one: global before local,
        # without the C library's internal "__GI_" prefix, the shortest.
        by_start = {}
        for start, size, name, kind in functions:
            rank = (kind not in "TW", name.startswith("__GI_"), len(name))
            if start not in by_start or rank < by_start[start][0]:
                by_start[start] = (rank, size, name)
        self.starts = sorted(by_start)
        self.entries = [by_start[s][1:] for s in self.starts]
        self.entry_of_name = {}
        for start, _, name, _ in functions:
            self.entry_of_name.setdefault(name, start)
        self.sections = []
        for line in _run([TOOL_PREFIX + "readelf", "-SW", path]).splitlines():
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+\S+\s+([0-9a-f]+)", line)
            if match and int(match.group(2), 16):
                start = int(match.group(2), 16)
                self.sections.append((start, start + int(match.group(3), 16), match.group(1)))

    def name(self, address):
        section = next((name for start, end, name in self.sections if start <= address < end), "?")
        if section in (".plt", ".iplt"):
            return "PLT"
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0:
            size, name = self.entries[i]
            # A symbol without a size reaches to the next one.
            end = self.starts[i] + size if size else (
                self.starts[i + 1] if i + 1 < len(self.starts) else address + 1)
            if address < end:
                return short_function_name(name)
        return section


@functools.lru_cache(maxsize=None)
def object_symbols(path):
    return ObjectSymbols(path)


class AddressNames:
    """Names the addresses of one run, from its copy of the memory map."""

    def __init__(self, maps_text):
        self.code = []  # (start, end, load base, path) of each executable mapping
        bases = {}
        for line in maps_text.splitlines():
            fields = line.split()
            if len(fields) < 6 or not fields[5].startswith("/"):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            path = fields[5]
            base = start - int(fields[2], 16)
            bases[path] = min(bases.get(path, base), base)
            if "x" in fields[1]:
                self.code.append((start, end, path))
        self.code = [(s, e, bases[p], p) for s, e, p in self.code]

    def name(self, pc):
        """(object, function) of a guest address."""
        for start, end, base, path in self.code:
            if start <= pc < end:
                return short_object_name(path), object_symbols(path).name(pc - base)
        return "[no file]", "?"

    def offset(self, pc):
        """A guest address as an offset in its object."""
        for start, end, base, _ in self.code:
            if start <= pc < end:
                return pc - base
        return pc

    def entries(self, object_name, function_names):
        """Guest addresses of the named functions of one object."""
        found = set()
        for _, _, base, path in self.code:
            if short_object_name(path) != object_name:
                continue
            symbols = object_symbols(path)
            for name in function_names:
                if name in symbols.entry_of_name:
                    found.add(base + symbols.entry_of_name[name])
        return found
