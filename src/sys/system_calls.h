// SPDX-License-Identifier: MIT
// open, write, close and the few others output needs, made as plain system
// calls.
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
// On 32-bit ARM, AArch64 and x86-64 they are made directly, with the
// processor's system-call instruction, not through the C library's
// syscall(): a program may define a function
// of that name for its own ends, and the library's output would then go to
// it, or nowhere. The one way to see them from inside the process is the
// hook of system_call_hook.h, which the library calls instead when the
// program defines it; a debugger's or strace's view of the process is
// unchanged.
#ifndef DYNLOG_SYSTEM_CALLS_H
#define DYNLOG_SYSTEM_CALLS_H

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "sys/system_call_hook.h"

// Null unless the program defines the hook: the library's reference is weak.
#pragma weak dynlog_system_call

namespace dynlog {

namespace plain_call {

// The kernel's answer: the result, or -errno from -4095 to -1. kArgs is
// how many of the arguments the call takes, at most: on 32-bit ARM a call
// of three or fewer sets no more registers than it needs.
template <int kArgs>
inline long kernel_call(long number, long a, long b, long c, long d, long e, long f) {
#if defined(__arm__)
  // EABI: the number in r7, which Thumb code may keep its frame in: it is
  // set and put back around the instruction, through ip, which a call may
  // clobber.
  register long r0 __asm__("r0") = a;
  register long r1 __asm__("r1") = b;
  register long r2 __asm__("r2") = c;
  if constexpr (kArgs <= 3) {
    (void)d;
    (void)e;
    (void)f;
    __asm__ volatile("mov ip, r7\n\tmov r7, %[number]\n\tsvc 0\n\tmov r7, ip"
                     : "+r"(r0)
                     : [number] "r"(number), "r"(r1), "r"(r2)
                     : "ip", "memory");
  } else {
    register long r3 __asm__("r3") = d;
    register long r4 __asm__("r4") = e;
    register long r5 __asm__("r5") = f;
    __asm__ volatile("mov ip, r7\n\tmov r7, %[number]\n\tsvc 0\n\tmov r7, ip"
                     : "+r"(r0)
                     : [number] "r"(number), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                     : "ip", "memory");
  }
  return r0;
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc 0"
                   : "+r"(x0)
                   : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                   : "memory");
  return x0;
#elif defined(__x86_64__)
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "0"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
#else
  // Another target: the C library's syscall() makes the call (and a
  // program's own syscall() comes first there, as it did everywhere before).
  const long result = syscall(number, a, b, c, d, e, f);
  return result == -1 ? -errno : result;
#endif
}

// As syscall(2): the result, or -1 with errno set; never a cancellation
// point. Through the program's hook when it has one (the arguments a call
// does not take are 0 there).
template <int kArgs>
inline long make_call(long number, long a, long b, long c, long d, long e, long f) {
  if (__builtin_expect(dynlog_system_call != nullptr, 0)) {
    return dynlog_system_call(number, a, b, c, d, e, f);
  }
  const long result = kernel_call<kArgs>(number, a, b, c, d, e, f);
  if (__builtin_expect(static_cast<unsigned long>(result) > -4096UL, 0)) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

inline long call(long number, long a, long b = 0, long c = 0) {
  return make_call<3>(number, a, b, c, 0, 0, 0);
}

inline long call(long number, long a, long b, long c, long d, long e = 0, long f = 0) {
  return make_call<6>(number, a, b, c, d, e, f);
}

}  // namespace plain_call

// As openat(2) and open(2). O_LARGEFILE is added, as the C library's open does, so that a
// 32-bit process can grow a file past 2 GiB.
inline int plain_open_at(int dirfd, const char *name, int flags, mode_t mode = 0) {
  return static_cast<int>(plain_call::call(SYS_openat, dirfd, reinterpret_cast<long>(name),
                                           flags | O_LARGEFILE, static_cast<long>(mode)));
}

inline int plain_open(const char *name, int flags, mode_t mode = 0) {
  return plain_open_at(AT_FDCWD, name, flags, mode);
}

// As readlinkat(2).
inline ssize_t plain_readlink_at(int dirfd, const char *name, char *buf, std::size_t size) {
  return static_cast<ssize_t>(plain_call::call(SYS_readlinkat, dirfd, reinterpret_cast<long>(name),
                                               reinterpret_cast<long>(buf),
                                               static_cast<long>(size)));
}

// As write(2).
inline ssize_t plain_write(int fd, const void *buf, std::size_t n) {
  return static_cast<ssize_t>(
      plain_call::call(SYS_write, fd, reinterpret_cast<long>(buf), static_cast<long>(n)));
}

// As send(2) of n bytes on a socket with MSG_DONTWAIT and MSG_NOSIGNAL: never
// waiting (EAGAIN where the socket is full) and never raising SIGPIPE (EPIPE
// where the peer has gone).
inline ssize_t plain_send_no_wait(int fd, const void *buf, std::size_t n) {
  return static_cast<ssize_t>(plain_call::call(SYS_sendto, fd, reinterpret_cast<long>(buf),
                                               static_cast<long>(n), MSG_DONTWAIT | MSG_NOSIGNAL, 0,
                                               0));
}

// As ioctl(2) with a pointer argument.
inline int plain_ioctl(int fd, unsigned long request, void *arg) {
  return static_cast<int>(
      plain_call::call(SYS_ioctl, fd, static_cast<long>(request), reinterpret_cast<long>(arg)));
}

// As close(2).
inline int plain_close(int fd) { return static_cast<int>(plain_call::call(SYS_close, fd)); }

}  // namespace dynlog

#endif
