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
// Every target makes them through the C library's syscall(), which an
// LD_PRELOAD shim can see as well as a debugger's breakpoint.
#ifndef DYNLOG_SYSTEM_CALLS_H
#define DYNLOG_SYSTEM_CALLS_H

#include <fcntl.h>
#include <sys/socket.h>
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
