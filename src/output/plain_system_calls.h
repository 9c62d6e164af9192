// SPDX-License-Identifier: MIT
// open, write and close made as plain system calls.
//
// The C library's wrappers of these are cancellation points, and once a
// process has threads they switch the thread's cancellation type before and
// after every call. Output runs under the output lock, so a cancellation
// acted on inside it would leave the lock taken (and a file open); made
// directly, these calls are never cancellation points and cost no more than
// the system call itself. Everything else output calls under the lock is not
// a cancellation point in glibc either, apart from the rare waits that hold
// cancellation off themselves (see cancellation_off.h).
//
// Every target makes them through the C library's syscall(), which an
// LD_PRELOAD shim can see as well as a debugger's breakpoint.
#ifndef DYNLOG_PLAIN_SYSTEM_CALLS_H
#define DYNLOG_PLAIN_SYSTEM_CALLS_H

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace dynlog {

namespace plain_call {

inline long call(long number, long a, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  return syscall(number, a, b, c, d, e, f);
}

}  // namespace plain_call

// As open(2). O_LARGEFILE is added, as the C library's open does, so that a
// 32-bit process can grow a file past 2 GiB.
inline int plain_open(const char *name, int flags, mode_t mode = 0) {
  return static_cast<int>(plain_call::call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(name),
                                           flags | O_LARGEFILE, static_cast<long>(mode)));
}

// As write(2).
inline ssize_t plain_write(int fd, const void *buf, std::size_t n) {
  return static_cast<ssize_t>(
      plain_call::call(SYS_write, fd, reinterpret_cast<long>(buf), static_cast<long>(n)));
}

// As close(2).
inline int plain_close(int fd) { return static_cast<int>(plain_call::call(SYS_close, fd)); }

}  // namespace dynlog

#endif
