// SPDX-License-Identifier: MIT
#include "sys/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "sys/system_calls.h"

namespace dynlog {

namespace {

constexpr unsigned kWanted =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE;

// What from_statx did.
enum class Statx : int {
  kMissing = -1,  // no statx here (a kernel before 4.11, or a filter that
                  // refuses calls it does not know)
  kFailed = 0,    // errno tells why
  kDone = 1,
};

Statx from_statx(int dirfd, const char *name, int flags, FileStatus *status) {
  struct statx record;
  if (plain_call::call(SYS_statx, dirfd, reinterpret_cast<long>(name), flags, kWanted,
                       reinterpret_cast<long>(&record)) != 0) {
    return errno == ENOSYS || errno == EPERM ? Statx::kMissing : Statx::kFailed;
  }
  // The system call filled record; the analyser cannot see that.
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
  *status = {makedev(record.stx_dev_major, record.stx_dev_minor),
             static_cast<ino_t>(record.stx_ino),
             static_cast<long long>(record.stx_size),
             record.stx_nlink,
             record.stx_mode,
             record.stx_uid};
  return Statx::kDone;
}

FileStatus from_stat(const struct stat &st) {
  return {
      st.st_dev,  st.st_ino, static_cast<long long>(st.st_size), static_cast<unsigned>(st.st_nlink),
      st.st_mode, st.st_uid};
}

}  // namespace

bool file_status(int fd, FileStatus *status) {
  const Statx done = from_statx(fd, "", AT_EMPTY_PATH, status);
  if (done != Statx::kMissing) return done == Statx::kDone;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *status = from_stat(st);
  return true;
}

bool file_status(const char *name, FileStatus *status) {
  const Statx done = from_statx(AT_FDCWD, name, 0, status);
  if (done != Statx::kMissing) return done == Statx::kDone;
  struct stat st;
  if (stat(name, &st) != 0) return false;
  *status = from_stat(st);
  return true;
}

}  // namespace dynlog
