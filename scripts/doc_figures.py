#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the tables of figures in the documents from the data the
benchmarks and the budget produce, so that no figure is copied by hand.

    scripts/doc_figures.py --check    fail, showing the difference, when a
                                      document's generated part is not what
                                      the data gives (a test does this)
    scripts/doc_figures.py --write    rewrite the generated parts

A generated part stands between two marks in a document:

    <!-- figures: KIND [ARGUMENT...] -->
    ...
    <!-- end of figures -->

KIND is one of:
    icount-versions          the tools the ARM counts were made with
    icount-table             the table of ARM instructions per message, its
                             budget column from bench/icount/budget.txt
    icount-stack             the stack on the deepest message path, and its budget
    icount-spread            each case's messages off its typical count
    icount-functions CASE... the functions each case's instructions go to
    host-machine, host-table the machine and the table of bench/run.sh
    kernel-versions, kernel-table
                             the kernel and the table of ARM instructions per
                             message, user plus kernel (bench/icount/kernel-run.sh)
    reconfigure-machine, reconfigure-table
                             the machine and the table of bench/reconfigure-run.sh
    shipping-machine FILE..., shipping-rates FILE..., shipping-stalls FILE...,
    shipping-outage FILE...  the machines and the tables of
                             scripts/measure-shipping.sh --write-results FILE,
                             one run's columns beside another's

The data: bench/icount/results.md (bench/icount/run.sh --write-results),
bench/icount/budget.txt (bench/icount/run.sh --write-budget),
bench/results.md (DYNLOG_BENCH_RESULTS=bench/results.md bench/run.sh) and
bench/icount/kernel-results.md (bench/icount/kernel-run.sh --write-results),
bench/reconfigure-results.md (bench/reconfigure-run.sh --write-results),
bench/shipping-results*.md (scripts/measure-shipping.sh --write-results).
"""

import difflib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench", "icount"))

from case_table import ROWS  # noqa: E402
from report import number, read_budget  # noqa: E402

DOCUMENTS = ["bench/README.md", "README.md", "docs/reliability.md", "docs/shipping.md",
             "docs/configuration.md", "docs/building.md"]
ICOUNT_RESULTS = "bench/icount/results.md"
BUDGET = "bench/icount/budget.txt"
HOST_RESULTS = "bench/results.md"
KERNEL_RESULTS = "bench/icount/kernel-results.md"
RECONFIGURE_RESULTS = "bench/reconfigure-results.md"
BLOCK = re.compile(r"(<!-- figures: ([^>]*?) -->\n)(.*?)(<!-- end of figures -->)", re.S)
BUDGET_COLUMN = 7


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def table_after(text, header_start):
    """The Markdown table whose header line begins with header_start."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(header_start):
            end = i
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            return lines[i:end]
    raise SystemExit(f"doc_figures: no table '{header_start}...' in the data")


def icount_table(results, budget):
    rows = table_after(results, "| case | ARM instructions per message")
    title_to_case = {row.title: row.case for row in ROWS}
    out = rows[:2]
    for line in rows[2:]:
        cells = line.split(" | ")
        title = cells[0][2:]
        if title not in title_to_case:
            raise SystemExit(f"doc_figures: {ICOUNT_RESULTS}: no case titled '{title}'")
        limit = budget.get(title_to_case[title], [None])[0]
        cells[BUDGET_COLUMN] = number(limit) if limit is not None else "—"
        out.append(" | ".join(cells))
    return out


def icount_stack(results, budget):
    for line in results.split("\n"):
        if line.startswith("Stack on the deepest message path"):
            limit = budget.get("stack", [None])[0]
            return [re.sub(r"; budget [0-9,]+\)", f"; budget {limit:,})", line)]
    raise SystemExit(f"doc_figures: no stack line in {ICOUNT_RESULTS}")


def icount_spread(results):
    lines = results.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("Messages off their case's typical count"):
            end = i + 1
            while end < len(lines) and lines[end].startswith("- "):
                end += 1
            return lines[i:end]
    raise SystemExit(f"doc_figures: no list of other counts in {ICOUNT_RESULTS}")


def case_functions(results, case):
    """{function label: instructions} of one case's details."""
    match = re.search(rf"^{re.escape(case)} \(([0-9,.]+)\):\n((?:  .*\n?)*)", results, re.M)
    if not match:
        raise SystemExit(f"doc_figures: no details of case {case} in {ICOUNT_RESULTS}")
    functions = {}
    for line in match.group(2).rstrip("\n").split("\n"):
        count, obj, function = line.split(None, 2)
        label = function if obj == "libqzdynlog" else f"{function} ({obj})"
        functions[label] = functions.get(label, 0) + float(count)
    return match.group(1), functions


def icount_functions(results, cases):
    columns = [case_functions(results, case) for case in cases]
    order = sorted({f for _, fs in columns for f in fs},
                   key=lambda f: ([-fs.get(f, 0) for _, fs in columns], f))
    out = ["| function | " + " | ".join(f"{c} ({total})" for c, (total, _) in zip(cases, columns))
           + " |", "|---|" + "---|" * len(cases)]
    for f in order:
        out.append(f"| {f} | " + " | ".join(number(fs[f]) if f in fs else "" for _, fs in columns)
                   + " |")
    return out


SHIPPING_TABLES = {"shipping-rates": "| lines/s |",
                   "shipping-stalls": "| device's rsyslogd held stopped",
                   "shipping-outage": "| collector down"}


def shipping_machines(files):
    out = []
    for path in files:
        text = read(path)
        machine = text.split("\n", 1)[0].removeprefix("Machine: ")
        run = re.search(r"^Run: (.*)$", text, re.M)
        out.append(f"- {machine}" + (f"; {run.group(1)}" if run else ""))
    return out


def shipping_table(kind, files):
    """One table of measure-shipping.sh's output; with several files, each
    one's columns beside the others', rows matched by their first cell."""
    tables = []
    for path in files:
        text = read(path)
        cpus = re.match(r"Machine: ([0-9]+ CPUs)", text)
        rows = [line.strip("|").split(" | ") for line in table_after(text, SHIPPING_TABLES[kind])]
        rows = [[cell.strip() for cell in row] for row in rows]
        if "for" in rows[0]:  # how long each row was kept up: the same in all
            at = rows[0].index("for")
            rows = [row[:at] + row[at + 1:] for row in rows]
        tables.append((cpus.group(1) if cpus else path, rows))
    header = [tables[0][1][0][0]]
    keys = []
    for name, rows in tables:
        titles = rows[0][1:]
        header += [f"{name}: {titles[0]}" if len(tables) > 1 else titles[0]] + titles[1:]
        keys += [row[0] for row in rows[2:] if row[0] not in keys]
    out = ["| " + " | ".join(header) + " |", "|---" * len(header) + "|"]
    for key in keys:
        cells = [key]
        for _, rows in tables:
            row = next((r for r in rows[2:] if r[0] == key), None)
            cells += row[1:] if row else [""] * (len(rows[0]) - 1)
        out.append("| " + " | ".join(cells) + " |")
    return out


def render(kind, arguments):
    if kind.startswith("icount"):
        results = read(ICOUNT_RESULTS)
        budget = read_budget(os.path.join(ROOT, BUDGET))
        if kind == "icount-versions":
            return [results.split("\n", 1)[0]]
        if kind == "icount-table":
            return icount_table(results, budget)
        if kind == "icount-stack":
            return icount_stack(results, budget)
        if kind == "icount-spread":
            return icount_spread(results)
        if kind == "icount-functions":
            return icount_functions(results, arguments)
    if kind == "host-machine":
        return [read(HOST_RESULTS).split("\n", 1)[0]]
    if kind == "host-table":
        return table_after(read(HOST_RESULTS), "| case | time per message")
    if kind == "kernel-versions":
        return [read(KERNEL_RESULTS).split("\n", 1)[0]]
    if kind == "kernel-table":
        return table_after(read(KERNEL_RESULTS), "| case | instructions |")
    if kind == "reconfigure-machine":
        return [read(RECONFIGURE_RESULTS).split("\n", 1)[0]]
    if kind == "reconfigure-table":
        return table_after(read(RECONFIGURE_RESULTS), "| case | time per call")
    if kind == "shipping-machine":
        return shipping_machines(arguments)
    if kind in SHIPPING_TABLES:
        return shipping_table(kind, arguments)
    raise SystemExit(f"doc_figures: unknown kind of figures '{kind}'")


def generated(text):
    def fill(match):
        kind, *arguments = match.group(2).split()
        return match.group(1) + "\n".join(render(kind, arguments)) + "\n" + match.group(4)
    return BLOCK.sub(fill, text)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("--check", "--write"):
        print(__doc__, file=sys.stderr)
        return 2
    stale = []
    for document in DOCUMENTS:
        text = read(document)
        made = generated(text)
        if made == text:
            continue
        if sys.argv[1] == "--write":
            with open(os.path.join(ROOT, document), "w", encoding="utf-8") as f:
                f.write(made)
            print(f"doc_figures: {document} rewritten")
        else:
            stale.append(document)
            sys.stdout.writelines(difflib.unified_diff(text.splitlines(True), made.splitlines(True),
                                                       document, document + " (from the data)"))
    if stale:
        print(f"doc_figures: {', '.join(stale)}: figures differ from the data; "
              "run scripts/doc_figures.py --write", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
