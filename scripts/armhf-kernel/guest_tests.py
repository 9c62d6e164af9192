#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns CTest's list of tests (ctest --show-only=json-v1) into the run list
of a guest booted on the ARM kernel: one line per test that CTest starts
through the emulator wrapper, with the same arguments, working folder,
environment, timeout and verdict rules, for run_tests.sh.

  guest_tests.py TESTS.json WRAPPER DEFAULT_TIMEOUT RUN_LIST [LINKS_PATTERN [CLOCK_PATTERN]]

The tests CTest runs alone (RUN_SERIAL) go to RUN_LIST-alone, which the
guest runs after the others, one at a time. The tests whose names match
LINKS_PATTERN (a regular expression found anywhere in the name, as CTest's
-R) also go to RUN_LIST-links and RUN_LIST-links-alone, which the guest runs
again with the kernel's protection of links in shared folders off. Those
whose names match CLOCK_PATTERN go to RUN_LIST-2040 and RUN_LIST-2040-alone,
which the guest runs again last, with its clock set past 2038.

Tests CTest runs on the build machine (shell scripts over cross tools,
compile checks) are not ARM programs: they are named on standard output and
left to the qemu-arm run."""
import json
import os
import re
import shlex
import sys

# The properties a line carries; any other property a test has is reported,
# so that a new one is not silently ignored.
HANDLED = {
    "WORKING_DIRECTORY", "ENVIRONMENT", "TIMEOUT", "SKIP_REGULAR_EXPRESSION",
    "SKIP_RETURN_CODE", "WILL_FAIL", "PASS_REGULAR_EXPRESSION",
    "FAIL_REGULAR_EXPRESSION", "RUN_SERIAL",
}
# Properties that only order or group tests on the build machine.
IGNORED = {"LABELS", "DEPENDS", "PROCESSORS", "RESOURCE_LOCK", "COST"}


def regex(values):
    """CTest's list of expressions as one extended regular expression."""
    return "|".join(f"({v})" for v in values) if values else ""


def forwarded_environment():
    """The tests' own variables set where CTest runs (DYNLOG_TEST_SCALE, say),
    which CTest would hand on; not the emulator's, which the guest has no
    use for."""
    return [f"{name}={value}" for name, value in sorted(os.environ.items())
            if name.startswith("DYNLOG_TEST_") and name != "DYNLOG_TEST_EMULATOR"]


def write_list(run_list, lines, alone):
    """RUN_LIST with lines, (timeout, line) each, and RUN_LIST-alone."""
    # The tests given the longest timeouts (the long loads) start first, so
    # that the other workers take the short ones meanwhile.
    lines = [line for _, line in sorted(lines, key=lambda entry: -entry[0])]
    with open(run_list, "w") as out:
        out.write("".join(line + "\n" for line in lines))
    with open(run_list + "-alone", "w") as out:
        out.write("".join(line + "\n" for line in alone))


def main():
    tests_json, wrapper, default_timeout, run_list = sys.argv[1:5]
    links_pattern = re.compile(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[5] else None
    clock_pattern = re.compile(sys.argv[6]) if len(sys.argv) > 6 and sys.argv[6] else None
    tests = json.load(open(tests_json))["tests"]
    environment = forwarded_environment()
    lines = []
    alone = []
    links = []
    links_alone = []
    clock = []
    clock_alone = []
    for test in tests:
        command = test.get("command") or []
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not command or command[0] != wrapper:
            print(f"on the build machine only: {test['name']}")
            continue
        unknown = set(props) - HANDLED - IGNORED
        if unknown:
            sys.exit(f"{test['name']}: test properties not carried to the guest: {sorted(unknown)}")
        timeout = int(float(props.get("TIMEOUT", default_timeout)))
        fields = [
            test["name"],
            str(timeout),
            props.get("WORKING_DIRECTORY", "/"),
            regex(props.get("SKIP_REGULAR_EXPRESSION", [])),
            str(props.get("SKIP_RETURN_CODE", "")),
            "1" if props.get("WILL_FAIL") else "0",
            regex(props.get("PASS_REGULAR_EXPRESSION", [])),
            regex(props.get("FAIL_REGULAR_EXPRESSION", [])),
            "env",
            *environment,
            *props.get("ENVIRONMENT", []),
            *command[1:],
        ]
        # A test CTest runs alone waits for the others, then runs by itself.
        command_line = "run_test " + " ".join(shlex.quote(f) for f in fields)
        again = links_pattern is not None and links_pattern.search(test["name"])
        later = clock_pattern is not None and clock_pattern.search(test["name"])
        if props.get("RUN_SERIAL"):
            alone.append(command_line)
            if again:
                links_alone.append(command_line)
            if later:
                clock_alone.append(command_line)
        else:
            lines.append((timeout, command_line))
            if again:
                links.append((timeout, command_line))
            if later:
                clock.append((timeout, command_line))
    write_list(run_list, lines, alone)
    write_list(run_list + "-links", links, links_alone)
    write_list(run_list + "-2040", clock, clock_alone)
    if not lines and not alone:
        sys.exit("no test to run on the ARM kernel")


if __name__ == "__main__":
    main()
