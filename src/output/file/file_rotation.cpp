// SPDX-License-Identifier: MIT
#include "file_rotation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "output/write_all.h"
#include "shared/interface_texts.h"
#include "sys/system_calls.h"

namespace dynlog {

namespace {

constexpr std::size_t kBackupNameBytes = 256;

bool over_limit(const FileStatus &st) { return S_ISREG(st.mode) && st.size > kRotateAboveBytes; }

bool same_file(const FileStatus &a, const FileStatus &b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// Takes the rotation lock on fd; false when the file system offers none.
bool lock_for_rotation(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Moves the log file aside, reporting each step on standard error; false
// when the rename failed.
bool rotate(const char *name) {
  char backup[kBackupNameBytes];
  const int n = std::snprintf(backup, sizeof backup, texts::kBackupNameFormat, name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof backup) return true;
  if (access(backup, F_OK) == 0) {
    write_text(STDERR_FILENO,
               std::remove(backup) == 0 ? texts::kBackupRemoved : texts::kBackupNotRemoved);
  }
  if (std::rename(name, backup) == 0) {
    write_text(STDERR_FILENO, texts::kRenamed);
    return true;
  }
  write_text(STDERR_FILENO, texts::kRenameFailed);
  return false;
}

// A log file that could not be moved aside (something that cannot be
// removed stands at the backup's name) would grow without bound, on a tmpfs
// out of the device's memory: it is emptied instead, through the message's
// own descriptor, provided the name still refers to the file measured. Its
// lines are dropped, as a rotation followed by the loss of the backup would
// drop them. A read-only descriptor (the message could not open the file for
// writing, so it adds nothing to it) empties nothing.
void empty_in_place(const char *name, int fd, const FileStatus &measured) {
  FileStatus now;
  if (!file_status(name, &now) || !same_file(now, measured)) return;
  if (ftruncate(fd, 0) == 0) write_text(STDERR_FILENO, texts::kLogEmptied);
}

// With the lock held on the file that was measured: rotates only if the name
// still refers to that file and it is still over the limit.
void rotate_measured(const char *name, int lock_fd, const FileStatus &measured) {
  if (lock_fd >= 0 && lock_for_rotation(lock_fd)) {
    FileStatus now;
    if (!file_status(name, &now) || !same_file(now, measured) || !over_limit(now)) return;
  }
  if (!rotate(name) && lock_fd >= 0) empty_in_place(name, lock_fd, measured);
}

}  // namespace

void rotate_if_needed(const char *name, int fd, const FileStatus *written) {
  if (written != nullptr) {
    if (over_limit(*written)) rotate_measured(name, fd, *written);
    return;
  }
  FileStatus st;
  if (!file_status(name, &st) || !over_limit(st)) return;
  // The message could not open the file for writing; a read-only descriptor
  // still carries the lock.
  const int lock_fd = plain_open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  rotate_measured(name, lock_fd, st);
  if (lock_fd >= 0) plain_close(lock_fd);
}

}  // namespace dynlog
