# SPDX-License-Identifier: MIT
"""The table, the budget check and the budget file, from the counted runs."""

import collections
import math

import symbols
from case_table import FLOOR_TITLES, ROWS

ALLOCATION_FUNCTIONS = ("malloc", "calloc", "realloc", "memalign", "aligned_alloc",
                        "posix_memalign", "valloc", "pvalloc")
# Margin of a budget written by --write-budget over today's count.
BUDGET_MARGIN = 0.015
LIBRARY = "libqzdynlog"


class CaseResult:
    """A case's counts, named: functions, allocations, system calls."""

    def __init__(self, raw, marks):
        self.case = raw["case"]
        self.count = raw["typical"] - marks
        self.first = raw["first"] - marks
        self.spread = {c - marks: n for c, n in raw["spread"].items()}
        n = raw["typical_messages"]
        self.syscalls = raw["syscalls"]
        names = symbols.AddressNames(raw["maps"])
        self.functions = collections.Counter()
        # (object, function) -> {offset in its object: executions per message}
        self.instructions = collections.defaultdict(dict)
        for pc, executions in raw["pcs"].items():
            where = names.name(pc)
            self.functions[where] += executions / n
            self.instructions[where][names.offset(pc)] = executions / n
        entries = names.entries("libc", ALLOCATION_FUNCTIONS)
        self.allocations = sum(raw["pcs"].get(e, 0) for e in entries) / n
        later = max(sum(raw["spread"].values()), 1)
        self.later_allocations = sum(raw["later_pcs"].get(e, 0) for e in entries) / later


def number(value):
    return f"{value:,.0f}" if abs(value - round(value)) < 0.05 else f"{value:,.1f}"


def function_label(obj, function):
    return function if obj == LIBRARY else f"{function} ({obj})"


def top_functions(result, limit):
    ranked = sorted(result.functions.items(), key=lambda kv: -kv[1])
    return ", ".join(f"{function_label(*name)} {number(n)}" for name, n in ranked[:limit])


def syscall_text(result):
    if not result.syscalls:
        return "none"
    return ", ".join(f"{name} {number(n)}" for name, n in sorted(result.syscalls.items()))


def read_budget(path):
    budget = {}
    for line in open(path, encoding="utf-8"):
        fields = line.split("#", 1)[0].split()
        if fields:
            budget[fields[0]] = [int(x) for x in fields[1:]]
    return budget


def print_table(results, budget, stack):
    print("| case | ARM instructions per message | floor | floor's count | over the floor | goal "
          "| holds | budget | system calls per message | heap allocations per message "
          "| where the instructions go (top functions) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for row in ROWS:
        result = results.get(row.case)
        if result is None:
            continue
        floor = results.get(row.floor)
        floor_count = floor.count if floor else None
        goal, holds = "—", "—"
        if row.goal and floor_count is not None:
            goal, holds = row.goal[0], "yes" if row.goal[1](result.count, floor_count) else "no"
        limit = budget.get(row.case, [None])[0]
        print(f"| {row.title} | {number(result.count)} | {FLOOR_TITLES[row.floor]} "
              f"| {number(floor_count) if floor else '—'} "
              f"| {number(result.count - floor_count) if floor else '—'} | {goal} | {holds} "
              f"| {number(limit) if limit is not None else '—'} | {syscall_text(result)} "
              f"| {number(result.allocations)} | {top_functions(result, 6)} |")
    if stack:
        frames = " → ".join(f"{name} {size:,}" for name, size in stack.frames)
        limit = budget.get("stack", [None])[0]
        print()
        print(f"Stack on the deepest message path in the library: {stack.total:,} bytes "
              f"({frames}; frames {', '.join(sorted(stack.qualifiers))}"
              f"{'; budget ' + format(limit, ',') if limit is not None else ''}), "
              f"plus the frames of the C library functions it calls "
              f"({', '.join(stack.leaves)}).")


def print_spread(results):
    print()
    print("Messages off their case's typical count, after the first (which pays lazy binding "
          "and first-use work; one a second formats a new time stamp):")
    for row in ROWS:
        result = results.get(row.case)
        if result is None:
            continue
        others = sorted((c, n) for c, n in result.spread.items() if c != result.count)
        text = ", ".join(f"{n} at {number(c)}" for c, n in others)
        print(f"- {row.case}: first {number(result.first)}; {text or 'no other'}")


def print_details(results):
    for row in ROWS:
        result = results.get(row.case)
        if result is None:
            continue
        print()
        print(f"{row.case} ({number(result.count)}):")
        for (obj, function), n in sorted(result.functions.items(), key=lambda kv: -kv[1]):
            print(f"  {n:8.1f}  {obj:22} {function}")


def print_annotated(results, function):
    """Executions per message of each instruction of the functions whose
    name contains function, by offset in their object (as objdump -d
    numbers them), for tuning."""
    for row in ROWS:
        result = results.get(row.case)
        if result is None:
            continue
        for (obj, name), offsets in sorted(result.instructions.items()):
            if function not in name:
                continue
            print()
            print(f"{row.case}: {obj} {name} ({number(result.functions[(obj, name)])}):")
            for offset, n in sorted(offsets.items()):
                print(f"  {offset:8x}  {n:6.1f}")


def check_budget(results, budget, stack):
    """Lines saying which counts exceed their budget; empty when all hold."""
    failures = []
    for case, limits in budget.items():
        if case == "stack":
            if stack is None:
                failures.append("stack: not measured (no .su and .ci files in the build)")
            elif stack.total > limits[0]:
                failures.append(f"stack: {stack.total:,} bytes, budget {limits[0]:,}")
            continue
        result = results.get(case)
        if result is None:
            failures.append(f"{case}: not measured")
            continue
        if result.count > limits[0]:
            failures.append(f"{case}: {number(result.count)} instructions, budget {limits[0]:,}")
        allowed = limits[1] if len(limits) > 1 else 0
        if max(result.allocations, result.later_allocations) > allowed:
            failures.append(f"{case}: {number(result.later_allocations)} heap allocations per "
                            f"message, budget {allowed}")
    return failures


# A call may take 4 KiB of its caller's stack on armhf; the library's own
# frames get 1.5 KiB of it, the C library's frames below them the rest.
STACK_LIMIT_BYTES = 1536


def write_budget(path, results):
    with open(path, "w", encoding="utf-8") as out:
        out.write("# ARM instructions per message of each case of libqzdynlog, and heap\n"
                  "# allocations per message, that the armhf build may not exceed\n"
                  "# (bench/icount/run.sh --check). Counts are deterministic; the margin over\n"
                  f"# the count measured when this was written is {BUDGET_MARGIN:.1%}.\n"
                  "# case                 instructions  allocations\n")
        for row in ROWS:
            if row.library and row.case in results:
                limit = math.ceil(results[row.case].count * (1 + BUDGET_MARGIN))
                out.write(f"{row.case:24} {limit:>11}  {row.allocations:>11}\n")
        # The stack's budget is a fixed limit, not a measure.
        out.write("# bytes of stack on the deepest message path in the library's own frames. A\n"
                  "# call may take 4 KiB of its caller's stack on armhf: this leaves 2.5 KiB for\n"
                  "# the C library's frames below them (vsnprintf's are the deepest: a whole\n"
                  "# call was measured at 1.4 to 2.4 KiB)\n")
        out.write(f"{'stack':24} {STACK_LIMIT_BYTES:>11}\n")
