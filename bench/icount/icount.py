#!/usr/bin/env python3
"""Counts the ARM instructions each case of the armhf build costs per
message, under qemu-arm, and prints one Markdown table (bench/icount/run.sh
builds the clients and calls this).

    icount.py BUILD_FOLDER [--check] [--write-budget] [--budget FILE] [--details]
              [--messages N] [--jobs N] [--singlestep] [--cases a,b,...]

Each case is one run of a client that logs N messages, each between two
marks; the count of a message is the instructions executed from one mark to
the other on the logging thread, less the marks' own (the "nothing" case).
A case's count is that of its typical message (the count most of its
messages have): the first message also pays lazy binding and first-use work,
and one a second formats a new time stamp. The count is the same on any
machine for the same build, loaded or not; kernel time is not in it, and the
system calls are listed beside it.
"""

import argparse
import collections
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import stack_use  # noqa: E402
import symbols  # noqa: E402
import trace_count  # noqa: E402

# The marks alone; its count is taken off every case.
MARKS_CASE = "nothing"
CLIENT_OF_CASE = {"spdlog_file": "icount_spdlog_client"}
DEFAULT_CLIENT = "icount_client"
ALLOCATION_FUNCTIONS = ("malloc", "calloc", "realloc", "memalign", "aligned_alloc",
                        "posix_memalign", "valloc", "pvalloc")
# Margin of a budget written by --write-budget over today's count.
BUDGET_MARGIN = 0.015
LIBRARY = "libqzdynlog"
DEFAULT_BUDGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "budget.txt")


class Row:
    """One line of the table: a case, its floor and its goal."""

    def __init__(self, case, title, floor, goal=None, library=True):
        self.case = case
        self.title = title
        self.floor = floor
        self.goal = goal  # (text, holds(count, floor count)) or None
        self.library = library  # a case of libqzdynlog (budgeted, no allocation)


def at_most(limit):
    return (f"≤ {limit:,}", lambda count, floor: count <= limit)


def over_floor_at_most(limit):
    return (f"≤ floor + {limit}", lambda count, floor: count - floor <= limit)


ROWS = [
    Row("filtered", "filtered `log_printf` (below threshold)", "empty_call",
        over_floor_at_most(12)),
    Row("filtered_shorthand", "filtered `DYNLOG_INFO` shorthand", MARKS_CASE),
    Row("console", "console line", "console_write", at_most(400)),
    Row("file", "file line", "file_calls", at_most(750)),
    Row("console_and_file", "console and file line", "console_and_file_calls"),
    Row("file_4k", "file line, 4 KiB message", "file_4k_calls"),
    Row("rotation", "file line that rotates the file", "rotation_calls"),
    Row("file_8_threads", "file line, 8 threads in turn (lock uncontended)",
        "file_8_threads_calls"),
    Row("naive_stdio", "naive stdio (fopen a+, 2 fprintf, fflush, fclose, stat)", "file_calls",
        library=False),
    Row("spdlog_file", "spdlog 1.10 file sink, flush every line (file kept open)",
        "open_file_write", library=False),
]

FLOOR_TITLES = {
    MARKS_CASE: "nothing",
    "empty_call": "empty variadic call into a .so",
    "console_write": "one write() of the same bytes",
    "file_calls": "open + write + fstat + close",
    "console_and_file_calls": "write() + the four file calls",
    "file_4k_calls": "the four file calls, 4 KiB",
    "rotation_calls": "the rotation's calls by hand",
    "file_8_threads_calls": "the four file calls, 8 threads in turn",
    "open_file_write": "one write() to an open file",
}


def emulator_command(build):
    """qemu-arm and its -L root, as the toolchain file's wrapper runs them."""
    with open(os.path.join(build, "qemu-arm-run"), encoding="utf-8") as wrapper:
        match = re.search(r'^exec "([^"]+)" -L "([^"]+)"', wrapper.read(), re.M)
    return [match.group(1), "-L", match.group(2)]


def pid_namespace_command():
    """unshare in a new process-id namespace, where the client is process 1,
    so that the file line's process id has as many digits on any machine;
    as root, else in a user namespace of its own; empty when neither is
    allowed here."""
    unshare = shutil.which("unshare")
    if unshare is None:
        return []
    for extra in ([], ["--user", "--map-root-user"]):
        command = [unshare] + extra + ["--pid", "--fork", "--kill-child"]
        if subprocess.run(command + ["true"], capture_output=True).returncode == 0:
            return command
    return []


def run_case(build, case, messages, singlestep, namespace):
    """Runs one case under qemu-arm and counts its trace (in a worker).

    The client starts with an empty environment, from a path of fixed length
    in its scratch folder, so that its stack, and so the alignment of the
    lines built on it, is the same whichever folder the build is in."""
    client = os.path.abspath(
        os.path.join(build, "bench", "icount", CLIENT_OF_CASE.get(case, DEFAULT_CLIENT)))
    scratch = tempfile.mkdtemp(prefix="dli", dir="/tmp")
    try:
        os.symlink(client, os.path.join(scratch, "c"))
        read_end, write_end = os.pipe()
        options = ["-d", "in_asm,exec,nochain,strace", "-D", f"/dev/fd/{write_end}"]
        if singlestep:
            options.append("-singlestep")
        with open(os.path.join(scratch, "out"), "wb") as out, \
                open(os.path.join(scratch, "err"), "wb") as err:
            process = subprocess.Popen(
                namespace + emulator_command(build) + options
                + [os.path.join(scratch, "c"), case, str(messages), scratch],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=out, stderr=err, env={})
            os.close(write_end)
            with os.fdopen(read_end, "rb", buffering=1 << 20) as trace:
                counted = trace_count.count_trace(trace)
            status = process.wait()
        said = ""
        for name in ("out", "err"):
            with open(os.path.join(scratch, name), "rb") as out:
                said += out.read().decode(errors="replace")
        if status != 0:
            calls = "\n  ".join(counted.last_syscalls)
            return {"case": case,
                    "error": f"exit status {status}: {said.strip()}\n  last system calls:\n  {calls}"}
        if len(counted.messages) != messages:
            return {"case": case, "error": f"{len(counted.messages)} messages traced, not {messages}"}
        with open(os.path.join(scratch, "maps"), encoding="utf-8") as maps:
            maps_text = maps.read()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    counts = [counted.instructions(m) for m in counted.messages]
    spread = collections.Counter(counts[1:])
    typical = min(spread, key=lambda c: (-spread[c], c))
    typical_messages = [m for m, c in zip(counted.messages, counts) if c == typical]
    # The system calls most of them make: a call another thread began (the
    # main thread's wait for a thread it started) is logged within a message.
    calls = collections.Counter(tuple(sorted(m.syscalls.items())) for m in typical_messages)
    syscalls = dict(max(calls, key=lambda c: (calls[c], -sum(n for _, n in c))))
    return {
        "case": case,
        "typical": typical,
        "typical_messages": len(typical_messages),
        "first": counts[0],
        "spread": spread,
        "syscalls": syscalls,
        "pcs": counted.pc_counts(typical_messages),
        "later_pcs": counted.pc_counts(counted.messages[1:]),
        "maps": maps_text,
    }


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
        for pc, executions in raw["pcs"].items():
            self.functions[names.name(pc)] += executions / n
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
        print(f"{row.case} ({number(result.count)} plus the marks):")
        for (obj, function), n in sorted(result.functions.items(), key=lambda kv: -kv[1]):
            print(f"  {n:8.1f}  {obj:22} {function}")


def check_budget(results, budget, stack):
    """Lines saying which counts exceed their budget; empty when all hold."""
    failures = []
    for case, limits in budget.items():
        if case == "stack":
            if stack and stack.total > limits[0]:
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


def write_budget(path, results, stack):
    with open(path, "w", encoding="utf-8") as out:
        out.write("# ARM instructions per message of each case of libqzdynlog, and heap\n"
                  "# allocations per message, that the armhf build may not exceed\n"
                  "# (bench/icount/run.sh --check). Counts are deterministic; the margin over\n"
                  f"# the count measured when this was written is {BUDGET_MARGIN:.1%}.\n"
                  "# case                 instructions  allocations\n")
        for row in ROWS:
            if row.library and row.case in results:
                limit = math.ceil(results[row.case].count * (1 + BUDGET_MARGIN))
                out.write(f"{row.case:24} {limit:>11}  {0:>11}\n")
        if stack:
            out.write("# bytes of stack on the deepest message path in the library\n")
            out.write(f"{'stack':24} {stack.total:>11}\n")


def tool_versions():
    def first_line(args):
        try:
            return subprocess.run(args, capture_output=True, text=True).stdout.splitlines()[0]
        except (OSError, IndexError):
            return "?"

    glibc = first_line(["dpkg-query", "-W", "-f", "${Version}\n", "libc6:armhf"])
    return (f"{first_line(['qemu-arm', '--version'])}; "
            f"{first_line([symbols.TOOL_PREFIX + 'gcc', '--version'])}; glibc {glibc} (armhf)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the armhf build folder (bench/icount/run.sh makes it)")
    parser.add_argument("--budget", default=DEFAULT_BUDGET, help="the budget file (%(default)s)")
    parser.add_argument("--check", action="store_true",
                        help="run the budgeted cases only; fail when a count exceeds its budget")
    parser.add_argument("--write-budget", action="store_true",
                        help=f"write today's counts + {BUDGET_MARGIN:.1%} to the budget file")
    parser.add_argument("--details", action="store_true", help="every function of every case")
    parser.add_argument("--messages", type=int, default=200, help="per case, at least 2")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 4))
    parser.add_argument("--singlestep", action="store_true",
                        help="one instruction per translation block (same counts, slower)")
    parser.add_argument("--cases", help="comma-separated cases (default: all, or the budgeted)")
    args = parser.parse_args()

    budget = read_budget(args.budget) if os.path.exists(args.budget) else {}
    if args.check and not budget:
        print(f"icount: no budget in {args.budget}", file=sys.stderr)
        return 2
    if args.cases:
        wanted = args.cases.split(",")
    elif args.check:
        wanted = [case for case in budget if case != "stack"]
    else:
        wanted = [row.case for row in ROWS] + [row.floor for row in ROWS]
    have_spdlog = os.path.exists(os.path.join(args.build, "bench", "icount",
                                              CLIENT_OF_CASE["spdlog_file"]))
    cases = [MARKS_CASE] + [c for c in dict.fromkeys(wanted)
                            if c != MARKS_CASE and (have_spdlog or c != "spdlog_file")]

    namespace = pid_namespace_command()
    raw = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_case, args.build, case, args.messages, args.singlestep,
                               namespace) for case in cases]
        for future in concurrent.futures.as_completed(futures):
            outcome = future.result()
            if "error" in outcome:
                print(f"icount: case {outcome['case']}: {outcome['error']}", file=sys.stderr)
                return 1
            raw[outcome["case"]] = outcome
    marks = raw[MARKS_CASE]["typical"]
    results = {case: CaseResult(r, marks) for case, r in raw.items()}
    stack = stack_use.deepest_path(os.path.join(args.build, "src"))

    print(f"ARM instructions per message, {args.messages} messages per case, marks' own "
          f"{marks} taken off; {tool_versions()}")
    if not namespace:
        print("(no process-id namespace allowed here: the client's process id has the digits "
              "the machine gives it, and file lines cost a few instructions more per digit)")
    print()
    print_table(results, budget, stack)
    print_spread(results)
    if args.details:
        print_details(results)
    if args.write_budget:
        write_budget(args.budget, results, stack)
        print(f"\nicount: budget written to {args.budget}")
    if args.check:
        failures = check_budget(results, budget, stack)
        print()
        if failures:
            print("icount: over budget:\n  " + "\n  ".join(failures), file=sys.stderr)
            return 1
        print(f"icount: every count within its budget ({args.budget})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
