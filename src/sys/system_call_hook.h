// SPDX-License-Identifier: MIT
// The one way to see the library's system calls from inside its process.
//
// A program (or a library preloaded into it) that defines this function
// receives every system call the library makes through system_calls.h,
// futex_lock.h and thread_id.h, in place of the kernel: the call's number
// and six arguments (those the call does not take are 0), to make itself
// (with the C library's syscall()) or to answer, as syscall() would: the
// result, or -1 with errno set. qzlog defines it to learn whether its line
// reached each destination (tools/qzlog/destination_watch.h), and so do the
// tests that count or refuse the library's calls
// (tests/support/syscall_interposer.h). The definition must be in the
// program's dynamic symbol table: linking the program against the library
// puts it there, since the library refers to it; a program that loads the
// library with dlopen exports it itself (-rdynamic). A program that does not
// define it
// has the library's calls made directly, and nothing it defines (a
// syscall() of its own among them) comes between them and the kernel.
//
// Who changes which calls the library makes for a line (another call for
// the console's write, say) changes what qzlog sees: its watch names the
// calls it reads (write and sendto to standard error and the log file, the
// open of a terminal's /proc/self/fd name, close), and its tests
// (tests/tools/qzlog_test.cpp) fail when a line's outcome is misread.
#ifndef DYNLOG_SYSTEM_CALL_HOOK_H
#define DYNLOG_SYSTEM_CALL_HOOK_H

extern "C" long dynlog_system_call(long number, long a, long b, long c, long d, long e, long f);

#endif
