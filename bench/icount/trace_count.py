# SPDX-License-Identifier: MIT
"""Counts the ARM instructions of each measured message in a qemu-arm log.

The client runs under

    qemu-arm -d in_asm,exec,nochain,strace -D LOG

which writes each translation block's instructions once, when it is
translated ("IN:" and one "0x<pc>:" line per instruction), and one "Trace"
line every time a block is executed; with nochain every execution goes
through the main loop and is logged. A block runs from its first instruction
to its last (it ends at the first branch, system call or page end), so an
execution of a block is an execution of each of its instructions. With
-singlestep every block is one instruction and the count is the same, at
five times the trace.

A message runs from the entry of icount_begin up to the entry of icount_end
(both named by qemu in the Trace line, from the client's symbols), on the
thread that entered icount_begin. System calls ("<tid> name(...)" lines of
strace) in between are counted per message.

The log is read once, as it is written, from a pipe: nothing is stored but
the blocks and, per message, how often each block ran.
"""

import collections
import re

BEGIN_MARK = b"] icount_begin\n"
END_MARK = b"] icount_end\n"
SYSCALL_LINE = re.compile(rb"^\d+ (\w+)\(")


class Message:
    """One measured message: executions per block, system calls by name."""

    __slots__ = ("blocks", "syscalls", "begin_block", "last_block")

    def __init__(self, begin_block):
        self.blocks = collections.Counter()
        self.syscalls = collections.Counter()
        self.begin_block = begin_block  # icount_begin's return
        self.last_block = None  # ends with the call of icount_end


class TraceCount:
    """The result of reading one log."""

    def __init__(self):
        # block id -> the guest addresses of its instructions
        self.block_pcs = []
        self.messages = []
        # the last system calls logged, to say why a run failed
        self.last_syscalls = collections.deque(maxlen=12)

    def instructions(self, message):
        return sum(len(self.block_pcs[b]) * n for b, n in message.blocks.items())

    def pc_counts(self, messages):
        """Executions per instruction address, summed over messages, without
        the marks' own two: icount_begin's return and the call of
        icount_end."""
        counts = collections.Counter()
        for message in messages:
            for block, n in message.blocks.items():
                for pc in self.block_pcs[block]:
                    counts[pc] += n
            counts[self.block_pcs[message.begin_block][0]] -= 1
            counts[self.block_pcs[message.last_block][-1]] -= 1
        return +counts


def count_trace(stream):
    """Reads a qemu-arm log from a binary stream; returns a TraceCount."""
    result = TraceCount()
    block_of_pointer = {}  # host pointer -> block id
    translated = collections.defaultdict(list)  # first pc -> block ids not yet run
    translated_waiting = 0
    reading_block = None  # pcs of the block being listed
    message = None
    message_cpu = None
    last_block = None

    for line in stream:
        first = line[:1]
        if first.isdigit() and first != b"0":  # thread ids never begin with 0; "0x" lists a block
            # A system call is logged in two parts, before and after it runs:
            # while one thread waits in the kernel, another's lines continue
            # the first part's line.
            cut = line.find(b"Trace ")
            result.last_syscalls.append(line[:cut].decode(errors="replace").rstrip())
            if message is not None:
                match = SYSCALL_LINE.match(line)
                if match:
                    message.syscalls[match.group(1).decode()] += 1
            if cut < 0:
                continue
            line = line[cut:]
            first = b"T"
        if first == b"T":
            # Outside a message a Trace line matters only as a block's first
            # run or as the begin mark.
            if message is None and not translated_waiting and not line.endswith(BEGIN_MARK):
                continue
            if not line.startswith(b"Trace "):
                continue
            # "Trace <cpu>: <host pointer> [<flags>/<pc>/<flags>/<cflags>] <symbol>"
            _, cpu, pointer, state, _ = line.split(b" ", 4)
            pc = state[10:18]
            waiting = translated.get(pc)
            if waiting:
                # A block's first execution follows its translation; the
                # pointer may be an old block's, after the code cache was
                # flushed.
                block = waiting.pop(0)
                translated_waiting -= 1
                block_of_pointer[pointer] = block
            else:
                block = block_of_pointer.get(pointer)
                if block is None:
                    # Translated before logging began: count the one
                    # instruction known.
                    block = len(result.block_pcs)
                    result.block_pcs.append((int(pc, 16),))
                    block_of_pointer[pointer] = block
            if line.endswith(BEGIN_MARK):
                message = Message(block)
                message_cpu = cpu
            elif message is not None and cpu == message_cpu and line.endswith(END_MARK):
                message.last_block = last_block
                result.messages.append(message)
                message = None
            if message is not None and cpu == message_cpu:
                message.blocks[block] += 1
                last_block = block
        elif first == b"0":
            if reading_block is not None and line.startswith(b"0x"):
                reading_block.append(int(line[2:10], 16))
        elif first == b"I":
            if line.startswith(b"IN:"):
                reading_block = []
        elif first == b"\n" or first == b"-":
            if reading_block:
                block = len(result.block_pcs)
                result.block_pcs.append(tuple(reading_block))
                translated[b"%08x" % reading_block[0]].append(block)
                translated_waiting += 1
            reading_block = None
        elif line.startswith(b"Stopped execution of TB chain"):
            # The block last logged was not run after all.
            if message is not None and last_block is not None:
                message.blocks[last_block] -= 1
    if reading_block:
        result.block_pcs.append(tuple(reading_block))
    return result
