#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts the ARM instructions each case of the armhf build costs per
message, under qemu-arm, and prints one Markdown table (bench/icount/run.sh
builds the clients and calls this).

    icount.py BUILD_FOLDER [--check] [--write-budget] [--budget FILE] [--details]
              [--write-results] [--messages N] [--jobs N] [--singlestep] [--cases a,b,...]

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
import concurrent.futures
import contextlib
import io
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import report  # noqa: E402
import stack_use  # noqa: E402
import symbols  # noqa: E402
from case_run import pid_namespace_command, run_case  # noqa: E402
from case_table import CLIENT_OF_CASE, MARKS_CASE, ROWS  # noqa: E402

DEFAULT_BUDGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "budget.txt")
DEFAULT_RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results.md")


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
                        help=f"write today's counts + {report.BUDGET_MARGIN:.1%} to the budget file")
    parser.add_argument("--details", action="store_true", help="every function of every case")
    parser.add_argument("--write-results", action="store_true",
                        help=f"also write the output, with --details, to {DEFAULT_RESULTS}, "
                             "from which scripts/doc_figures.py makes the documents' tables")
    parser.add_argument("--annotate", metavar="FUNCTION",
                        help="executions per message of each instruction of the functions "
                        "whose name contains FUNCTION, by offset in their object")
    parser.add_argument("--messages", type=int, default=200, help="per case, at least 2")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 4))
    parser.add_argument("--singlestep", action="store_true",
                        help="one instruction per translation block (same counts, slower)")
    parser.add_argument("--cases", help="comma-separated cases (default: all, or the budgeted)")
    args = parser.parse_args()
    if args.messages < 2:
        parser.error("--messages: at least 2")

    budget = report.read_budget(args.budget) if os.path.exists(args.budget) else {}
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
    results = {case: report.CaseResult(r, marks) for case, r in raw.items()}
    stack = stack_use.deepest_path(os.path.join(args.build, "src"))

    if args.write_results:
        if args.cases or args.check or args.annotate:
            parser.error("--write-results: of every case, without --cases, --check or --annotate")
        args.details = True
        written = io.StringIO()
        with contextlib.redirect_stdout(written):
            status = print_results(args, results, budget, stack, marks, namespace)
        print(written.getvalue(), end="")
        with open(DEFAULT_RESULTS, "w", encoding="utf-8") as out:
            out.write(written.getvalue())
        print(f"\nicount: results written to {DEFAULT_RESULTS}")
        return status
    return print_results(args, results, budget, stack, marks, namespace)


def print_results(args, results, budget, stack, marks, namespace):
    print(f"ARM instructions per message, {args.messages} messages per case, marks' own "
          f"{marks} taken off; {tool_versions()}")
    if not namespace:
        print("(no process-id namespace allowed here: the client's process id has the digits "
              "the machine gives it, and file lines cost a few instructions more per digit)")
    print()
    report.print_table(results, budget, stack)
    report.print_spread(results)
    if args.details:
        report.print_details(results)
    if args.annotate:
        report.print_annotated(results, args.annotate)
    if args.write_budget:
        report.write_budget(args.budget, results)
        print(f"\nicount: budget written to {args.budget}")
    if args.check:
        failures = report.check_budget(results, budget, stack)
        print()
        if failures:
            print("icount: over budget:\n  " + "\n  ".join(failures), file=sys.stderr)
            return 1
        print(f"icount: every count within its budget ({args.budget})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
