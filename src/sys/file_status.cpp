// SPDX-License-Identifier: MIT
#include "sys/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstddef>

#include "sys/system_calls.h"

namespace dynlog {

namespace {

constexpr unsigned kWanted =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE;

// What a status call made straight to the kernel did.
enum class StatusCall : int {
  kMissing = -1,  // the call is not there: a kernel without it (before 4.11
                  // for statx), or a filter that refuses calls it does not
                  // know
  kFailed = 0,    // errno tells why
  kDone = 1,
};

StatusCall from_statx(int dirfd, const char *name, int flags, FileStatus *status) {
  struct statx record;
  if (plain_call::call(SYS_statx, dirfd, reinterpret_cast<long>(name), flags, kWanted,
                       reinterpret_cast<long>(&record)) != 0) {
    return errno == ENOSYS || errno == EPERM ? StatusCall::kMissing : StatusCall::kFailed;
  }
  // The system call filled record; the analyser cannot see that.
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
  *status = {makedev(record.stx_dev_major, record.stx_dev_minor),
             static_cast<ino_t>(record.stx_ino),
             static_cast<long long>(record.stx_size),
             record.stx_nlink,
             record.stx_mode,
             record.stx_uid};
  return StatusCall::kDone;
}

#if defined(__arm__) && defined(SYS_fstat64) && defined(SYS_stat64)
#define DYNLOG_ARM_STAT64 1
// The record of the 32-bit ARM kernel's fstat64 and stat64 (its
// asm/stat.h, laid out by the EABI). It has every fact FileStatus holds:
// 64-bit size and inode, and its 32-bit times are not read, so it serves
// after 2038 too. fstat64 is answered from the descriptor alone, where
// statx with an empty name first copies and looks up that name: about 1,100
// ARM instructions in the kernel against 2,700. stat64 is the older call for
// a name where statx is refused: the C library's stat on this target makes
// statx itself, and falls back only when told the call does not exist.
struct ArmStat64 {
  unsigned long long dev;  // the kernel's encoding, which makedev also gives
  unsigned char pad0[4];
  unsigned long short_ino;
  unsigned int mode;
  unsigned int nlink;
  unsigned long uid;
  unsigned long gid;
  unsigned long long rdev;
  unsigned char pad3[4];
  long long size;
  unsigned long blksize;
  unsigned long long blocks;
  unsigned long times[6];
  unsigned long long ino;
};
static_assert(sizeof(ArmStat64) == 104 && offsetof(ArmStat64, size) == 48 &&
                  offsetof(ArmStat64, ino) == 96,
              "the layout of the ARM kernel's struct stat64");

FileStatus from_record(const ArmStat64 &record) {
  return {
      static_cast<dev_t>(record.dev),   static_cast<ino_t>(record.ino), record.size, record.nlink,
      static_cast<mode_t>(record.mode), static_cast<uid_t>(record.uid)};
}

// fstat64 of a descriptor or stat64 of a name (number), into status.
StatusCall from_arm_stat64(long number, long file, FileStatus *status) {
  ArmStat64 record;
  if (plain_call::call(number, file, reinterpret_cast<long>(&record)) != 0) {
    return errno == ENOSYS || errno == EPERM ? StatusCall::kMissing : StatusCall::kFailed;
  }
  // The system call filled record; the analyser cannot see that.
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
  *status = from_record(record);
  return StatusCall::kDone;
}
#endif

FileStatus from_stat(const struct stat &st) {
  return {
      st.st_dev,  st.st_ino, static_cast<long long>(st.st_size), static_cast<unsigned>(st.st_nlink),
      st.st_mode, st.st_uid};
}

}  // namespace

bool file_status(int fd, FileStatus *status) {
#ifdef DYNLOG_ARM_STAT64
  const StatusCall quick = from_arm_stat64(SYS_fstat64, fd, status);
  if (quick != StatusCall::kMissing) return quick == StatusCall::kDone;
#endif
  const StatusCall done = from_statx(fd, "", AT_EMPTY_PATH, status);
  if (done != StatusCall::kMissing) return done == StatusCall::kDone;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *status = from_stat(st);
  return true;
}

bool file_status(const char *name, FileStatus *status) {
  const StatusCall done = from_statx(AT_FDCWD, name, 0, status);
  if (done != StatusCall::kMissing) return done == StatusCall::kDone;
#ifdef DYNLOG_ARM_STAT64
  const StatusCall older = from_arm_stat64(SYS_stat64, reinterpret_cast<long>(name), status);
  if (older != StatusCall::kMissing) return older == StatusCall::kDone;
#endif
  struct stat st;
  if (stat(name, &st) != 0) return false;
  *status = from_stat(st);
  return true;
}

bool file_status_at(int dirfd, const char *name, int flags, FileStatus *status) {
  const StatusCall done = from_statx(dirfd, name, flags, status);
  if (done != StatusCall::kMissing) return done == StatusCall::kDone;
#if defined(DYNLOG_ARM_STAT64) && defined(SYS_fstatat64)
  ArmStat64 record;
  if (plain_call::call(SYS_fstatat64, dirfd, reinterpret_cast<long>(name),
                       reinterpret_cast<long>(&record), flags) == 0) {
    *status = from_record(record);
    return true;
  }
  if (errno != ENOSYS && errno != EPERM) return false;
#endif
  struct stat st;
  if (fstatat(dirfd, name, &st, flags) != 0) return false;
  *status = from_stat(st);
  return true;
}

}  // namespace dynlog
