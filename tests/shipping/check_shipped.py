#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the shipping test (scripts/test-shipping.sh).

  check_shipped.py pattern DOCUMENT DEVICE_CONF SAMPLES
      The line pattern printed in the document (docs/shipping.md) is the one device.conf parses
      with, and it splits every real sample line the library wrote into the
      expected fields, with and without the timestamp.

  check_shipped.py collected COLLECTED WRITERS PROCESSES THREADS LINES [RESTART]
      Every numbered line that the writers logged reached the collector's
      file exactly once, whole, with its fields parsed, and so did the sample
      lines. WRITERS holds "writer K pid P" for each writer process, and
      "late K pid P lines L" for the one that wrote a line into the backup
      after each of L rotations (numbered_writer's late writer): its lines
      w<K>.0 n=0 to L-1 must arrive too. RESTART is the number of records in
      COLLECTED when the collector was stopped: records that it had written
      but not yet acknowledged then are sent again by RELP once it is back,
      and the same run of records right after the first RESTART ones is
      counted as resent, not duplicated. Prints "shipped N lines, lost L,
      duplicated D, torn T, resent R; late lines: W written into a backup
      after its rotation, M of them lost; lines cut short: C written, S
      shipped as records of their own": torn counts records that are not a
      whole library line, or whose fields differ from what was logged. WRITERS
      also holds "cutter K pid P cuts C" for the process that left C lines
      cut short in the file during the run: the record after each must arrive
      whole, and the cut lines themselves as records of their own. The lines
      of numbered_writer's forged, FORGED below, arrive as listed. A record
      carries "split": true exactly when the record before it is the first
      part of a line split at a head (a line cut short, or a forged line): it
      did not begin its line. Any other record has no "split" field.
"""
import collections
import json
import re
import sys

# What the sample lines of numbered_writer hold: (file, line, level, message),
# in the order they are written.
SAMPLES = [
    ("main.c", 42, "DEBUG", "debug 1"),
    ("main.c", 43, "INFO", "info"),
    ("main.c", 44, "WARNING", "disk almost full"),
    ("main.c", 45, "ERROR", "cannot open /dev/x"),
    ("src/a.c", 0, "ERROR", "level above four"),
    ("(null)", 7, "INFO", "null source name"),
    ("odd:name.c", -7, "INFO", "colon in the source name"),
    ("b.c", 2147483647, "ERROR", "tab\there: x.c:12\t  ERROR: not a field"),
    ("c.c", -2147483648, "DEBUG", ""),
    ("d.c", 1, "WARNING", "temp\u00e9rature 25 \u00b0C (80%)"),
]
# What numbered_writer's forged lines ship as, in order: (file, line, level,
# message, its "split" field or None when it has none, timestamp and pid as
# the record says or None for the writer's own). A head inside a line starts
# a record marked "split"; one after a newline inside the message begins a
# line, and cannot be told from a record of its own; a cleaned copy is one
# record.
FORGED_TS, FORGED_PID = "2027-01-01 00:00:00", 1
FORGED = [
    ("client.c", 10, "INFO", "peer said: ", None, None),
    ("x.c", 1, "ERROR", "disk failed", True, (FORGED_TS, FORGED_PID)),
    ("client.c", 11, "INFO", "peer said: hello", None, None),
    ("x.c", 2, "ERROR", "after a newline", None, (FORGED_TS, FORGED_PID)),
    ("client.c", 12, "INFO", "peer said: 2027-01-01 00:00:00 (1):x.c:1   ERROR: disk failed", None,
     None),
]
FORGED_HEAD_SOURCE = "x.c"  # the source name the forged heads give
FORGED_SOURCES = {"client.c", FORGED_HEAD_SOURCE}
# The first part of the forged line that a head inside it splits.
FORGED_SPLIT = ("client.c", 10)
# The shipping test appends the first sample once more without its
# timestamp, as a line whose time could not be had is written.
UNDATED_SAMPLE = SAMPLES[0]

LEVELS = ["DEBUG", "INFO", "WARNING", "ERROR"]
WRITER_SOURCE = "numbered_writer.c"
MESSAGE_BYTES = 100  # with the newline, which the file line ends with
TIMESTAMP = re.compile(r"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$")
NUMBERED = re.compile(r"^w([0-9]+)\.([0-9]+) n=([0-9]+) \.+$")
# The cutter's lines (numbered_writer's run_cutter): cut inside the
# timestamp, or inside the message.
CUT_SOURCE = "cut.c"
CUT_IN_HEAD = re.compile(r"^[0-9]{4}-[0-9]{2}-[0-9]{2}$")
CUT_IN_MESSAGE = re.compile(r"^cut short [0-9]+ \.*$")


def fail(text):
    print("check_shipped: " + text, file=sys.stderr)
    sys.exit(1)


def document_pattern(document):
    """The pattern line of the shipping document (an indented line)."""
    for line in open(document, encoding="utf-8"):
        if line.startswith("    ^(") and "DEBUG|" in line:
            return line[4:].rstrip("\n")
    fail(f"no line pattern in {document}")


def document_head_pattern(document):
    """The pattern of a dated record head met inside a line (an indented line)."""
    for line in open(document, encoding="utf-8"):
        if line.startswith("    [0-9]{4}-") and "DEBUG|" in line:
            return line[4:].rstrip("\n")
    fail(f"no record head pattern in {document}")


def config_patterns(conf):
    return set(re.findall(r"re_match\(\$\.line, '([^']*)'", open(conf, encoding="utf-8").read()))


def config_head_patterns(conf):
    text = open(conf, encoding="utf-8").read()
    return set(re.findall(r"re_extract\(\$\.line, '\.\(([^']*)\.\*\)\$'", text))


def split_records(head, line):
    """A line split where a dated record head starts after its first
    character: the parts, in order."""
    parts = []
    while True:
        m = re.search(head, line[1:]) if line else None
        if m is None:
            return parts + [line]
        parts.append(line[:m.start() + 1])
        line = line[m.start() + 1:]


def split_line(pattern, line):
    """(timestamp or None, pid, file, line, level, message), or None."""
    m = pattern.match(line)
    if m is None:
        return None
    ts, pid, source, lineno, label, message = m.groups()
    return ts, int(pid), source, int(lineno), label.strip(), message


def check_pattern(document, conf, samples_file):
    text = document_pattern(document)
    in_conf = config_patterns(conf)
    if in_conf != {text}:
        fail(f"device.conf parses with {sorted(in_conf)}, the document shows {text!r}")
    head_text = document_head_pattern(document)
    heads_in_conf = config_head_patterns(conf)
    if heads_in_conf != {head_text}:
        fail(f"device.conf splits lines at {sorted(heads_in_conf)}, the document shows "
             f"{head_text!r}")
    pattern = re.compile(text)
    head = re.compile(head_text)
    lines = open(samples_file, encoding="utf-8").read().split("\n")
    if lines[-1] != "" or len(lines) - 1 != len(SAMPLES):
        fail(f"{samples_file}: expected {len(SAMPLES)} lines, each ending in a newline")
    checked = 0
    for line, expected in zip(lines, SAMPLES):
        undated = line[line.index(" ("):]
        for variant, dated in ((line, True), (undated, False)):
            fields = split_line(pattern, variant)
            if fields is None:
                fail(f"the pattern does not match {variant!r}")
            ts, _, *rest = fields
            if tuple(rest) != expected or (ts is not None) != dated:
                fail(f"{variant!r} split into {fields}, expected {expected}")
            if dated and not TIMESTAMP.match(ts):
                fail(f"timestamp {ts!r} of {variant!r}")
            if split_records(head, variant) != [variant]:
                fail(f"{variant!r} is split at a record head of its own")
            checked += 1
        # Run on from a line cut short, in the head or in the message.
        for cut in (line[:10], line[:line.index("\t") + 3], lines[0][:-3]):
            if split_records(head, cut + line) != [cut, line]:
                fail(f"{cut + line!r} is not split into {[cut, line]}")
    print(f"line pattern: {checked} lines split into their fields "
          f"({len(SAMPLES)} written by the library, each also without its timestamp); "
          f"each found whole after a line cut short")


def read_writers(writers_file, processes):
    """({writer: pid}, the late writer's number or None, its line count, the
    number of lines the cutter cut short)."""
    pids = {}
    late, late_lines, cuts = None, 0, 0
    for line in open(writers_file, encoding="utf-8"):
        words = line.split()
        if words[0] == "writer":
            pids[int(words[1])] = int(words[3])
        elif words[0] == "late":
            late, late_lines = int(words[1]), int(words[5])
            pids[late] = int(words[3])
        elif words[0] == "cutter":
            cuts = int(words[5])
            pids[int(words[1])] = int(words[3])
    expected = list(range(processes)) + ([processes, processes + 1] if late is not None else [])
    if sorted(pids) != expected:
        fail(f"{writers_file}: expected writers {expected}, found {sorted(pids)}")
    return pids, late, late_lines, cuts


def resent_at(records, restart):
    """How many records right after the first `restart` repeat as many right
    before them, in the same order (0 if none do)."""
    if restart is None or restart >= len(records):
        return 0
    try:
        first = records.index(records[restart], 0, restart)
    except ValueError:
        return 0
    count = restart - first
    return count if records[first:restart] == records[restart:restart + count] else 0


def numbered_key(record, pids):
    """(writer, thread, line number) of a numbered line's record whose message
    and fields are as written, or None."""
    m = NUMBERED.match(record["msg"])
    if m is None or len(record["msg"]) != MESSAGE_BYTES - 1:
        return None
    k, t, n = (int(g) for g in m.groups())
    fields_ok = (record["pid"] == pids.get(k) and record["line"] == n
                 and record["level"] == LEVELS[n % 4] and TIMESTAMP.match(record["ts"]))
    return (k, t, n) if fields_ok else None


def check_collected(collected, writers_file, processes, threads, lines, restart):
    pids, late, late_lines, cuts = read_writers(writers_file, processes)
    records = open(collected, encoding="utf-8", errors="surrogateescape").read().splitlines()
    resent = resent_at(records, restart)
    seen = collections.Counter()
    cutter = processes + 1
    cut_shipped = 0
    samples = []
    forged_records = []
    torn = []
    # Whether the record before was the first part of a split line, and the
    # records whose "split" field says otherwise.
    after_first_part = False
    marked = collections.Counter()
    mismarked = []
    shipped = len(records)
    for index, record_text in enumerate(records):
        if restart is not None and restart <= index < restart + resent:
            continue
        record = json.loads(record_text)
        split = record.get("split")
        if split is not (True if after_first_part else None):
            mismarked.append(record)
        first_part = False
        if "unparsed" in record:  # not a whole library line
            if CUT_IN_HEAD.match(record["unparsed"]):
                cut_shipped += 1
                first_part = True
            else:
                torn.append(record)
        elif record["file"] == CUT_SOURCE:
            if CUT_IN_MESSAGE.match(record["msg"]) and record["pid"] == pids.get(cutter):
                cut_shipped += 1
                first_part = True
            else:
                torn.append(record)
        elif record["file"] in FORGED_SOURCES:
            forged_records.append(record)
            first_part = (record["file"], record["line"]) == FORGED_SPLIT
            if split:
                marked["forged"] += 1
        elif record["file"] != WRITER_SOURCE:
            samples.append(record)
        else:
            if split:
                marked["after a cut"] += 1
            key = numbered_key(record, pids)
            if key is None:
                torn.append(record)
            else:
                seen[key] += 1
        after_first_part = first_part
    late_expected = {(late, 0, n) for n in range(late_lines)}
    expected = {(k, t, n) for k in range(processes) for t in range(threads) for n in range(lines)}
    expected |= late_expected
    lost = len(expected - set(seen))
    late_lost = len(late_expected - set(seen))
    duplicated = sum(count - 1 for count in seen.values())
    extra = set(seen) - expected
    sample_fields = [(r["file"], r["line"], r["level"], r["msg"], r["ts"] != "") for r in samples]
    expected_samples = [s + (True,) for s in SAMPLES] + [UNDATED_SAMPLE + (False,)]
    forged_fields = [(r["file"], r["line"], r["level"], r["msg"], r.get("split"),
                      (r["ts"], r["pid"]) if r["file"] == FORGED_HEAD_SOURCE else None)
                     for r in forged_records]
    print(f"shipped {shipped} lines, lost {lost}, duplicated {duplicated}, torn {len(torn)}, "
          f"resent {resent}; "
          f"late lines: {late_lines} written into a backup after its rotation, "
          f"{late_lost} of them lost; "
          f"lines cut short: {cuts} written, {cut_shipped} shipped as records of their own; "
          f"records marked split from their line: {marked['after a cut']} after a line cut "
          f"short, {marked['forged']} from inside a message, {len(mismarked)} wrongly")
    problems = []
    # A cut line that a rotation leaves at the end of the backup never gets
    # its newline, and is not shipped; the record after it is.
    if late is not None and (cut_shipped == 0 or cut_shipped > cuts):
        problems.append(f"{cut_shipped} of {cuts} lines cut short shipped")
    if lost or duplicated or torn or extra:
        problems.append("numbered lines did not arrive exactly once and whole")
        for record in torn[:5]:
            problems.append(f"  torn: {record}")
        missing = sorted(expected - set(seen))
        if missing:
            problems.append(f"  first lost (writer, thread, line): {missing[:5]}")
        if late_lost:
            lost_after = sorted(n for _, _, n in late_expected - set(seen))
            problems.append(f"  late lines lost, by rotation (from 0): {lost_after}")
        twice = sorted(key for key, count in seen.items() if count > 1)
        if twice:
            problems.append(f"  first duplicated (writer, thread, line): {twice[:5]}")
        if extra:
            problems.append(f"  never written (writer, thread, line): {sorted(extra)[:5]}")
    if mismarked:
        problems.append("records marked split that began their line, or not marked that did "
                        "not (the first 5):")
        problems.extend(f"  {record}" for record in mismarked[:5])
    if forged_fields != FORGED:
        problems.append(f"forged lines: got {forged_fields}, expected {FORGED}")
    if sorted(sample_fields) != sorted(expected_samples):
        problems.append(f"sample lines: got {sample_fields}, expected {expected_samples}")
    if problems:
        fail("\n".join(problems))


def main(argv):
    if len(argv) == 5 and argv[1] == "pattern":
        check_pattern(argv[2], argv[3], argv[4])
    elif len(argv) in (7, 8) and argv[1] == "collected":
        restart = int(argv[7]) if len(argv) == 8 else None
        check_collected(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6]), restart)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
