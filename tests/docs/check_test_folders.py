#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The folders of tests/ and the table of tests/README.md agree.

Every folder has one row and every row a folder. A folder run by CTest is
added by tests/CMakeLists.txt and declares a test; a folder run by scripts is
named by each of its scripts and declares at most the helpers they start, so
CTest never runs it.

  check_test_folders.py PROJECT_SOURCE_DIR
"""
import pathlib
import re
import sys

ROW = re.compile(r"^\| `([a-z_]+)/` \| (.+?) \| (.+?) \|$")
KIND = re.compile(r"dynlog_test\(\s*\S+\s+(GTEST|PROGRAM|HELPER|RUN)\b")
SCRIPT = re.compile(r"`(scripts/[A-Za-z0-9_.-]+)`")


def main(root):
    tests = root / "tests"
    rows = {}
    for line in (tests / "README.md").read_text().splitlines():
        match = ROW.match(line)
        if match:
            rows[match.group(1)] = match.group(3)
    folders = {p.name for p in tests.iterdir() if p.is_dir()}
    problems = [f"tests/{f}/ has no row in tests/README.md" for f in sorted(folders - set(rows))]
    problems += [f"tests/README.md lists tests/{f}/, which does not exist"
                 for f in sorted(set(rows) - folders)]
    added = re.findall(r"[a-z_]+", " ".join(
        re.findall(r"(?:foreach\(dir|add_subdirectory\()([^)]*)\)",
                   (tests / "CMakeLists.txt").read_text())))

    for folder, run_by in sorted(rows.items()):
        if folder not in folders:
            continue
        lists = tests / folder / "CMakeLists.txt"
        kinds = set(KIND.findall(lists.read_text())) if lists.exists() else set()
        if run_by == "CTest":
            if folder not in added:
                problems.append(f"tests/{folder}/ is run by CTest but tests/CMakeLists.txt does not add it")
            if not kinds - {"HELPER"}:
                problems.append(f"tests/{folder}/ is run by CTest but declares no test")
        elif run_by == "—":
            if kinds:
                problems.append(f"tests/{folder}/ is marked as run by nothing but declares tests")
        else:
            scripts = SCRIPT.findall(run_by)
            if not scripts:
                problems.append(f"tests/{folder}/: no CTest, script or dash in its row: {run_by}")
            for script in scripts:
                path = root / script
                if not path.exists():
                    problems.append(f"tests/{folder}/ is run by {script}, which does not exist")
                elif f"tests/{folder}" not in path.read_text():
                    problems.append(f"tests/{folder}/ is run by {script}, which never names it")
            if kinds - {"HELPER"}:
                problems.append(f"tests/{folder}/ is run by scripts but declares CTest tests")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
