// SPDX-License-Identifier: MIT
#include "sqlite_file_status.h"

#include <sqlite3.h>

#if defined(__arm__)
#include <asm/stat.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qzlib {

namespace {

#if defined(__arm__) && defined(SYS_stat64) && defined(SYS_fstat64) && defined(SYS_lstat64)
// The record is the ARM kernel's struct stat64 (asm/stat.h), which is also
// the C library's 32-bit-time struct stat64 that such an SQLite was compiled
// against.
using ArmStat64 = struct stat64;

int kernel_stat(const char *name, ArmStat64 *record) {
  return static_cast<int>(syscall(SYS_stat64, name, record));
}
int kernel_fstat(int fd, ArmStat64 *record) {
  return static_cast<int>(syscall(SYS_fstat64, fd, record));
}
int kernel_lstat(const char *name, ArmStat64 *record) {
  return static_cast<int>(syscall(SYS_lstat64, name, record));
}

struct Replacement {
  const char *sqlite_name;  // the name in SQLite's table
  const char *c_name;       // the C library's 32-bit-time function
  sqlite3_syscall_ptr call;
};

void replace() {
  sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
  if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
  const Replacement replacements[] = {
      {"stat", "stat64", reinterpret_cast<sqlite3_syscall_ptr>(kernel_stat)},
      {"fstat", "fstat64", reinterpret_cast<sqlite3_syscall_ptr>(kernel_fstat)},
      {"lstat", "lstat64", reinterpret_cast<sqlite3_syscall_ptr>(kernel_lstat)},
  };
  // All three, or none: only an SQLite that calls the 32-bit-time functions
  // has the record the kernel's calls fill.
  for (const Replacement &r : replacements) {
    void *const old_time = dlvsym(RTLD_DEFAULT, r.c_name, "GLIBC_2.33");
    const sqlite3_syscall_ptr held = vfs->xGetSystemCall(vfs, r.sqlite_name);
    if (old_time == nullptr || held != reinterpret_cast<sqlite3_syscall_ptr>(old_time)) return;
  }
  for (const Replacement &r : replacements) vfs->xSetSystemCall(vfs, r.sqlite_name, r.call);
}
#else
// Elsewhere time_t is 64-bit in every build of SQLite, or no such
// replacement is known.
void replace() {}
#endif

}  // namespace

void keep_sqlite_file_status_past_2038() {
  // A function's static: made once, by the first thread to get here.
  static const bool replaced = (replace(), true);
  (void)replaced;
}

}  // namespace qzlib
