# SPDX-License-Identifier: MIT
"""Runs one case's client under qemu-arm and counts its trace."""

import collections
import contextlib
import os
import re
import shutil
import subprocess
import tempfile

import scratch as scratch_folders
import trace_count
from case_table import CLIENT_OF_CASE, DEFAULT_CLIENT, LOG_PLACE_OF_CASE, MESSAGES_OF_CASE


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
    lines built on it, is the same whichever folder the build is in. The
    log file is in the scratch folder, or where the case's place says."""
    messages = min(messages, MESSAGES_OF_CASE.get(case, messages))
    client = os.path.abspath(
        os.path.join(build, "bench", "icount", CLIENT_OF_CASE.get(case, DEFAULT_CLIENT)))
    place = LOG_PLACE_OF_CASE.get(case)
    if place == "below-tmp":
        scratch = scratch_folders.shared_scratch_folder("dli")
    else:
        scratch = scratch_folders.ordinary_scratch_folder("dli")
    log_file = []
    if place == "tmp":
        made, path = tempfile.mkstemp(prefix="dli", suffix=".log", dir="/tmp")
        os.close(made)
        log_file = [path]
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
                + [os.path.join(scratch, "c"), case, str(messages), scratch] + log_file,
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
        for path in log_file:
            for name in (path, path + ".1"):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(name)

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
