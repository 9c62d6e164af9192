#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the benchmark's one table: each case beside its floor and goal.

report_table.py <benchmark json> <syscalls.sh output>... (ordinary, tmp, below-tmp)
"""
import json
import sys

# case label, benchmark, floor label, floor benchmark, goal
ROWS = [
    ("filtered `log_printf` (below threshold)", "BM_filtered_log_printf",
     "empty variadic call into a .so", "BM_floor_empty_call", ("ratio", 1.5)),
    ("filtered `DYNLOG_INFO` shorthand", "BM_filtered_shorthand",
     "empty variadic call into a .so", "BM_floor_empty_call", ("ns", 1.0)),
    ("console line (stderr on /dev/null)", "BM_console_line",
     "one write() of the same bytes", "BM_floor_console_write", ("ratio", 1.10)),
    ("file line", "BM_file_line",
     "open+write+fstat+close by hand", "BM_floor_file_calls", ("ratio", 1.10)),
    ("console and file line", "BM_console_and_file_line",
     "write() + the four file calls", "BM_floor_console_and_file", None),
    ("file line of 4 KiB", "BM_file_line_4k",
     "the four file calls, 4 KiB", "BM_floor_file_calls_4k", None),
    ("file line of 64 KiB", "BM_file_line_long/65536",
     "the line built once by hand, four calls", "BM_floor_long_line_built_once/65536",
     ("ratio", 1.5)),
    ("file line of 1 MB", "BM_file_line_long/999936",
     "the line built once by hand, four calls", "BM_floor_long_line_built_once/999936",
     ("ratio", 1.5)),
    ("file line, 1 thread", "BM_file_line/real_time/threads:1",
     "four calls, 1 thread", "BM_floor_file_calls/real_time/threads:1", None),
    ("file line, 2 threads (aggregate)", "BM_file_line/real_time/threads:2",
     "four calls, 2 threads", "BM_floor_file_calls/real_time/threads:2", None),
    ("file line, 4 threads (aggregate)", "BM_file_line/real_time/threads:4",
     "four calls, 4 threads", "BM_floor_file_calls/real_time/threads:4", None),
    ("file line, 8 threads (aggregate)", "BM_file_line/real_time/threads:8",
     "four calls, 8 threads", "BM_floor_file_calls/real_time/threads:8", ("threads", 0.8)),
    ("file line, 4 processes (aggregate)", "BM_file_line_4_processes/manual_time",
     "four calls, 4 processes", "BM_floor_file_calls_4_processes/manual_time", None),
    ("line that rotates the file", "BM_rotating_line",
     "the rotation's calls by hand", "BM_floor_rotation_calls", None),
    ("naive stdio (fopen a+, 3 fprintf, fflush, fclose, stat)", "BM_stdio_file_line",
     "open+write+fstat+close by hand", "BM_floor_file_calls", None),
    ("spdlog 1.10 file sink, flush every line (file kept open)", "BM_spdlog_file_line",
     "one write() to an open file", "BM_floor_open_file_write", None),
]

ALLOC_CASES = ["BM_console_line", "BM_file_line", "BM_console_and_file_line", "BM_file_line_4k",
               "BM_file_line/real_time/threads:8", "BM_rotating_line"]
# The system calls of a file message by where the file is (bench/syscalls.sh's
# places, in its order): the row's title, the calls it should make, and how
# the goal says them.
SYSCALL_ROWS = [
    ("system calls per file message", {"openat": 1, "write": 1, "statx": 1, "close": 1},
     "openat, write, statx (the size), close: 1 each, nothing else"),
    ("system calls per file message directly in /tmp (the default name)",
     {"openat": 1, "write": 1, "statx": 2, "close": 1},
     "openat, statx (the owner), write, statx (the size), close, nothing else"),
    ("system calls per file message in a folder below /tmp",
     {"openat": 2, "write": 1, "statx": 3, "close": 2},
     "openat and statx of the folder and of the file, write, statx (the size), "
     "2 close, nothing else"),
]


def load(path):
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    found = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        ns = b["real_time"] * scale[b["time_unit"]]
        if "ns/msg" in b:
            ns = b["ns/msg"]
        found[name] = {"ns": ns, "allocs": b.get("allocs/msg")}
    return data.get("context", {}), found


def show_ns(ns):
    if ns is None:
        return "—"
    if ns < 10:
        return f"{ns:.2f} ns"
    if ns < 10000:
        return f"{ns:.0f} ns"
    return f"{ns / 1000:.1f} µs"


def main():
    _, found = load(sys.argv[1])

    def ns_of(name):
        return found[name]["ns"] if name in found else None

    print("| case | time per message | floor | floor time | ratio to floor | goal | holds |")
    print("|---|---|---|---|---|---|---|")
    for label, name, floor_label, floor, goal in ROWS:
        ns, floor_ns = ns_of(name), ns_of(floor)
        if ns is None:
            print(f"| {label} | not built | {floor_label} | {show_ns(floor_ns)} | — | — | — |")
            continue
        ratio = ns / floor_ns if floor_ns else None
        ratio_text = f"{ratio:.2f}×" if ratio is not None else "—"
        goal_text, holds = "—", "—"
        if goal and goal[0] == "ratio":
            goal_text = f"≤ {goal[1]:.2f}× floor"
            holds = "yes" if ratio is not None and ratio <= goal[1] else "no"
        elif goal and goal[0] == "ns":
            goal_text = f"≤ {goal[1]:g} ns"
            holds = "yes" if ns <= goal[1] else "no"
        elif goal and goal[0] == "threads":
            one = ns_of("BM_file_line/real_time/threads:1")
            share = one / ns if one else 0
            goal_text = f"≥ {goal[1]}× lines/s of 1 thread (is {share:.2f}×)"
            holds = "yes" if share >= goal[1] else "no"
        print(f"| {label} | {show_ns(ns)} | {floor_label} | {show_ns(floor_ns)} | {ratio_text} "
              f"| {goal_text} | {holds} |")

    allocs = [found[n]["allocs"] for n in ALLOC_CASES if n in found and found[n]["allocs"] is not None]
    worst = max(allocs) if allocs else None
    print(f"| heap allocations per message, lines up to 4 KiB (worst case) | "
          f"{worst:.3g} | — | — | — | 0 | {'yes' if worst == 0 else 'no'} |")
    for (title, expected, goal), path in zip(SYSCALL_ROWS, sys.argv[2:]):
        syscalls = read_syscalls(path)
        total = syscalls.get("total", 0)
        extra = {k: v for k, v in syscalls.items() if k != "total" and k not in expected}
        wanted = all(abs(syscalls.get(k, 0) - v) < 0.01 for k, v in expected.items())
        names = ", ".join(f"{k} {v:g}" for k, v in syscalls.items() if k != "total")
        print(f"| {title} | {total:g} ({names}) | — | — | — | {goal} "
              f"| {'yes' if wanted and not extra else 'no'} |")


def read_syscalls(path):
    """{system call: calls per message, and "total"} from syscalls.sh's output."""
    syscalls = {}
    with open(path) as f:
        for line in f.readlines()[1:]:
            name, per = line.split()
            syscalls[name] = float(per)
    return syscalls


if __name__ == "__main__":
    main()
