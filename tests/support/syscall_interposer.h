// SPDX-License-Identifier: MIT
// For tests that define syscall() themselves: the library makes its system
// calls through the C library's syscall(), so a test program's definition
// is found first and sees each of them. DYNTEST_INTERPOSE_SYSCALL(hook),
// once in a program, defines it: every call goes to
// hook(number, arguments), which hands it on with c_library_syscall or
// answers it itself.
#ifndef DYNTEST_SYSCALL_INTERPOSER_H
#define DYNTEST_SYSCALL_INTERPOSER_H

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>

namespace dyntest {

struct SyscallArguments {
  long value[6];
};

// The six arguments after the call's number (those the call does not take
// are whatever the caller's registers held, as for the C library's own).
inline SyscallArguments syscall_arguments(va_list ap) {
  SyscallArguments args{};
  for (long &arg : args.value) arg = va_arg(ap, long);
  return args;
}

// The C library's syscall(), past the test's own definition.
inline long c_library_syscall(long number, const SyscallArguments &args) {
  using Syscall = long (*)(long, ...);
  static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  const long *a = args.value;
  return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// What a hook returns to answer a call itself with error, as the C
// library's syscall() reports a failed call.
inline long failed_with(int error) {
  errno = error;
  return -1;
}

}  // namespace dyntest

#define DYNTEST_INTERPOSE_SYSCALL(hook)                                    \
  extern "C" long syscall(long number, ...) {                              \
    va_list ap;                                                            \
    va_start(ap, number);                                                  \
    const dyntest::SyscallArguments args = dyntest::syscall_arguments(ap); \
    va_end(ap);                                                            \
    return hook(number, args);                                             \
  }

#endif
