// SPDX-License-Identifier: MIT
// The few facts of a file that output needs, read straight from the kernel.
#ifndef DYNLOG_FILE_STATUS_H
#define DYNLOG_FILE_STATUS_H

#include <sys/types.h>

namespace dynlog {

struct FileStatus {
  dev_t dev;
  ino_t ino;
  long long size;  // 64 bits on every target
  unsigned nlink;
  mode_t mode;
  uid_t uid;
};

// As fstat and stat, into FileStatus. Made with statx, whose kernel record is
// the result as it stands; the C library's fstat on a 32-bit target converts
// that record into its own, at several times the cost. A descriptor's status
// on 32-bit ARM is made with fstat64, which the kernel answers from the
// descriptor alone, where statx first looks up an empty name; a name's,
// where statx is refused, with stat64. Where the kernel has neither, the C
// library's call is used. True on success; otherwise errno tells why.
bool file_status(int fd, FileStatus *status);
bool file_status(const char *name, FileStatus *status);

// As fstatat: name relative to the folder dirfd (or AT_FDCWD), with flags 0
// or AT_SYMLINK_NOFOLLOW (the link itself). On 32-bit ARM, where statx is
// refused, made with fstatat64.
bool file_status_at(int dirfd, const char *name, int flags, FileStatus *status);

}  // namespace dynlog

#endif
