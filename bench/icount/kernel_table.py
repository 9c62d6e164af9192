#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The cost of a message on the ARM kernel, user and kernel instructions
together (bench/icount/kernel-run.sh boots the guest and calls this).

    kernel_table.py cases BUILD          the guest's case list, on stdout
    kernel_table.py report LOG [--check] [--write-budget] [--budget FILE]
                               [--write-results [FILE]]

With -icount shift=0 the guest's clock advances one nanosecond per
instruction executed, so the nanoseconds between a message's marks are its
instructions, in the client and in the kernel for it (and the timer
interrupts that fall in it, a few per thousand). Each case's figure is the
mean over its messages but the first, less the marks' own ("nothing"). The
budget holds each library case's ratio to its floor: counts move with the
kernel's version, ratios much less."""

import argparse
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BUDGET = os.path.join(HERE, "kernel-budget.txt")
DEFAULT_RESULTS = os.path.join(HERE, "kernel-results.md")
# The ratios move by up to 4% from run to run (the phase of the timer
# interrupts, the pages a pipe takes): the margin is wider than the
# user-space counts' 1.5%.
BUDGET_MARGIN = 0.05
# Messages per case: enough for a run to span tens of the kernel's 4 ms
# ticks (4 million instructions each), whose work falls in some messages'
# windows; the file cases stay below the rotation limit (10,000 lines of 78
# bytes).
MESSAGES = 10000
CONSOLE_MESSAGES = 40000
ORDINARY = "/var/log/icount"  # mode 0755, root's
STICKY = "/tmp"  # mode 1777
BELOW_STICKY = "/tmp/icount"  # mode 0755, root's
MARKS = ("nothing", "nothing", ORDINARY, "null")


class Row:
    """A case of the table beside its floor, both run the same way."""

    def __init__(self, name, title, case, floor, folder, console, floor_title, library=True,
                 messages=MESSAGES, budgeted=None):
        self.name = name
        self.title = title
        self.case = case
        self.floor = floor
        self.folder = folder
        self.console = console
        self.floor_title = floor_title
        self.library = library
        self.messages = messages
        self.budgeted = library if budgeted is None else budgeted


ROWS = [
    # A few dozen instructions, within the clock's 16 ns steps: its budget is
    # the exact user-space count (budget.txt).
    Row("filtered", "filtered `log_printf`", "filtered", "empty_call", ORDINARY, "null",
        "empty variadic call into a .so", budgeted=False),
    Row("console_null", "console line to /dev/null", "console", "console_write", ORDINARY, "null",
        "one write()", messages=CONSOLE_MESSAGES),
    Row("console_null_formatted", "console line to /dev/null", "console",
        "console_formatted_by_hand", ORDINARY, "null",
        "this message's line formatted by hand (format known), one write()",
        messages=CONSOLE_MESSAGES),
    Row("console_pipe", "console line to a pipe", "console", "console_write", ORDINARY, "pipe",
        "one write()", messages=CONSOLE_MESSAGES),
    Row("file", "file line, ordinary folder", "file", "file_calls", ORDINARY, "null",
        "open + write + fstat + close"),
    Row("file_kernel_floor", "file line, ordinary folder", "file", "file_fstat64_calls",
        ORDINARY, "null", "open + write + fstat64 + close, fstat64 as a system call"),
    Row("file_tmp", "file line, sticky /tmp", "file", "file_nofollow_calls", STICKY, "null",
        "open O_NOFOLLOW + fstat + write + close"),
    Row("file_tmp_kernel_floor", "file line, sticky /tmp", "file", "file_nofollow_fstat64_calls",
        STICKY, "null", "open O_NOFOLLOW + fstat64 + write + close, fstat64 as a system call"),
    Row("file_tmp_folder", "file line, folder below /tmp", "file", "file_tmp_folder_calls",
        BELOW_STICKY, "null", "the folder's open O_PATH + fstat, then the file's openat + fstat "
        "+ write + close, close"),
    Row("file_tmp_folder_kernel_floor", "file line, folder below /tmp", "file",
        "file_tmp_folder_fstat64_calls", BELOW_STICKY, "null",
        "the same with fstat64 as a system call"),
    Row("rotation", "file line that rotates the file", "rotation", "rotation_calls", ORDINARY,
        "null", "the rotation's calls by hand", messages=1000),
    Row("naive_stdio", "naive stdio (fopen a+, fprintf, fflush, fclose, stat)", "naive_stdio",
        "file_calls", ORDINARY, "null", "open + write + fstat + close", library=False),
    Row("spdlog_file", "spdlog file sink, flush every line (file kept open)", "spdlog_file",
        "open_file_write", ORDINARY, "null", "one write() to an open file", library=False),
]


def client(build, case):
    name = "icount_spdlog_client_kernel" if case == "spdlog_file" else "icount_client_kernel"
    return os.path.join(build, "bench", "icount", name)


def runs():
    """(row name, case, messages, folder, console) of every run, marks first."""
    yield ("nothing",) + MARKS[1:2] + (MESSAGES,) + MARKS[2:]
    for row in ROWS:
        for case in (row.case, row.floor):
            yield (row.name, case, row.messages, row.folder, row.console)


def print_cases(build):
    for name, case, messages, folder, console in runs():
        path = client(build, case)
        if case == "spdlog_file" and not os.path.exists(path):
            continue
        print(name, path, case, messages, folder, console)


def read_log(path):
    """{(row, case): nanoseconds per message}, the kernel's release."""
    measured = {}
    release = "?"
    current = None
    failed = []
    for line in open(path, errors="replace"):
        line = line.strip()
        if line.startswith("guest: "):
            release = line.split(" ", 1)[1]
        elif m := re.match(r"icount-row: (\S+) (\S+)", line):
            current = (m[1], m[2])
        elif m := re.match(r"icount-kernel: (\d+) (\d+)", line):
            if current and int(m[1]) > 0:
                measured[current] = int(m[2]) / int(m[1])
        elif m := re.match(r"icount-failed: (\S+) (\S+)", line):
            failed.append(f"{m[1]} {m[2]}")
    if "icount-done" not in open(path, errors="replace").read():
        failed.append("the guest did not finish")
    return measured, release, failed


def read_budget(path):
    budget = {}
    for line in open(path):
        fields = line.split("#", 1)[0].split()
        if len(fields) == 2:
            budget[fields[0]] = float(fields[1])
    return budget


def number(value):
    return f"{value:,.0f}"


def report(args):
    measured, release, failed = read_log(args.log)
    if failed:
        print("icount-kernel: failed runs: " + ", ".join(failed), file=sys.stderr)
        return 1
    marks = measured[("nothing", "nothing")]
    budget = read_budget(args.budget) if os.path.exists(args.budget) else {}
    out = [f"ARM instructions per message, user plus kernel, on Linux {release} "
           f"(qemu-system-arm -M virt -cpu cortex-a15 -icount shift=0,sleep=off, tmpfs); "
           f"mean of {MESSAGES:,} messages a case ({CONSOLE_MESSAGES:,} to the console), "
           f"the marks' own {marks:,.0f} taken off",
           "",
           "| case | instructions | floor | floor's instructions | ratio | budget |",
           "|---|---:|---|---:|---:|---:|"]
    ratios = {}
    for row in ROWS:
        if (row.name, row.case) not in measured:
            continue
        count = measured[(row.name, row.case)] - marks
        floor = measured[(row.name, row.floor)] - marks
        ratio = count / floor
        ratios[row.name] = (ratio, row.budgeted)
        limit = f"≤ {budget[row.name]:.2f}×" if row.name in budget else ""
        out.append(f"| {row.title} | {number(count)} | {row.floor_title} | {number(floor)} | "
                   f"{ratio:.2f}× | {limit} |")
    print("\n".join(out))
    if args.write_results:
        with open(args.write_results, "w") as results:
            results.write("\n".join(out) + "\n")
        print(f"\nicount-kernel: results written to {args.write_results} "
              "(scripts/doc_figures.py --write makes the documents' tables from them)")
    if args.write_budget:
        with open(args.budget, "w") as out:
            out.write("# SPDX-License-Identifier: MIT\n"
                      "# Ratio of each libqzdynlog case's ARM instructions per message, user\n"
                      "# plus kernel, to its floor's, on Debian's armmp kernel\n"
                      "# (bench/icount/kernel-run.sh --check); the margin over the ratio\n"
                      f"# measured when this was written is {BUDGET_MARGIN:.0%}.\n"
                      "# case                  ratio\n")
            for name, (ratio, budgeted) in ratios.items():
                if budgeted:
                    out.write(f"{name:<23} {math.ceil(ratio * (1 + BUDGET_MARGIN) * 100) / 100:.2f}\n")
        print(f"\nicount-kernel: budget written to {args.budget}")
    if args.check:
        over = [f"{name}: {ratios[name][0]:.3f}× over {limit:.2f}×"
                for name, limit in budget.items() if name in ratios and ratios[name][0] > limit]
        missing = [name for name in budget if name not in ratios]
        print()
        if over or missing:
            print("icount-kernel: over budget: " + "; ".join(over + [f"{m} not run" for m in missing]),
                  file=sys.stderr)
            return 1
        print(f"icount-kernel: every ratio within its budget ({args.budget})")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    cases = sub.add_parser("cases")
    cases.add_argument("build")
    rep = sub.add_parser("report")
    rep.add_argument("log")
    rep.add_argument("--check", action="store_true")
    rep.add_argument("--write-budget", action="store_true")
    rep.add_argument("--budget", default=DEFAULT_BUDGET)
    rep.add_argument("--write-results", nargs="?", const=DEFAULT_RESULTS, default=None)
    args = parser.parse_args()
    if args.command == "cases":
        print_cases(args.build)
        return 0
    return report(args)


if __name__ == "__main__":
    sys.exit(main())
