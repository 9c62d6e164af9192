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
// On x86-64 and AArch64 the system call instruction is issued inline, in the
// caller's frame: a return from a function entered before a system call is
// mispredicted after it on processors whose return predictor the kernel
// refills, and a line's write should cost what a write costs. Elsewhere the
// C library's syscall() makes the call.
#ifndef DYNLOG_PLAIN_SYSTEM_CALLS_H
#define DYNLOG_PLAIN_SYSTEM_CALLS_H

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dynlog {

namespace plain_call {

#if defined(__x86_64__) || defined(__aarch64__)

inline long raw(long number, long a, long b, long c, long d, long e) {
#if defined(__x86_64__)
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
#else
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  return x0;
#endif
}

// The kernel returns -errno on failure.
inline long call(long number, long a, long b = 0, long c = 0, long d = 0, long e = 0) {
  const long result = raw(number, a, b, c, d, e);
  if (result < 0 && result > -4096) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

#else

inline long call(long number, long a, long b = 0, long c = 0, long d = 0, long e = 0) {
  return syscall(number, a, b, c, d, e);
}

#endif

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
