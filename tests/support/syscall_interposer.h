// SPDX-License-Identifier: MIT
// For tests that see the library's system calls: a program that defines
// dynlog_system_call (sys/system_call_hook.h) is handed each of them in
// place of the kernel. DYNTEST_INTERPOSE_SYSCALL(hook), once in a program,
// defines it: every call goes to hook(number, arguments), which hands it on
// with c_library_syscall or answers it itself.
#ifndef DYNTEST_SYSCALL_INTERPOSER_H
#define DYNTEST_SYSCALL_INTERPOSER_H

#include <unistd.h>

#include <cerrno>

#include "sys/system_call_hook.h"

namespace dyntest {

struct SyscallArguments {
  long value[6];
};

// The call made, through the C library's syscall().
inline long c_library_syscall(long number, const SyscallArguments &args) {
  const long *a = args.value;
  return syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// What a hook returns to answer a call itself with error, as the C
// library's syscall() reports a failed call.
inline long failed_with(int error) {
  errno = error;
  return -1;
}

}  // namespace dyntest

#define DYNTEST_INTERPOSE_SYSCALL(hook)                                                   \
  extern "C" long dynlog_system_call(long number, long a, long b, long c, long d, long e, \
                                     long f) {                                            \
    return hook(number, dyntest::SyscallArguments{{a, b, c, d, e, f}});                   \
  }

#endif
