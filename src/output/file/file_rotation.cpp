// SPDX-License-Identifier: MIT
#include "file_rotation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "output/console_write.h"
#include "rotation_lock.h"
#include "shared/interface_texts.h"
#include "sys/system_calls.h"

namespace dynlog {

namespace {

constexpr std::size_t kBackupNameBytes = 256;

bool over_limit(const FileStatus &st) { return S_ISREG(st.mode) && st.size > kRotateAboveBytes; }

bool same_file(const FileStatus &a, const FileStatus &b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// The name's status: where the shared folders' rules held, of the entry
// itself, never of a link's target.
bool place_status(const LogFilePlace &place, FileStatus *st) {
  if (!place.checked) return file_status(place.name, st);
  return file_status_at(place.folder, place.name, place.link ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

// Whether something stands at the backup's name (an existence test, not a
// permission test), and its removal, as remove() does it: a folder that is
// empty goes too.
bool backup_exists(const LogFilePlace &place, const char *backup) {
  if (!place.checked) return access(backup, F_OK) == 0;
  FileStatus st;
  return file_status_at(place.folder, backup, AT_SYMLINK_NOFOLLOW, &st);
}

bool remove_backup(const LogFilePlace &place, const char *backup) {
  if (!place.checked) return std::remove(backup) == 0;
  if (unlinkat(place.folder, backup, 0) == 0) return true;
  return errno == EISDIR && unlinkat(place.folder, backup, AT_REMOVEDIR) == 0;
}

bool rename_to_backup(const LogFilePlace &place, const char *backup) {
  if (!place.checked) return std::rename(place.name, backup) == 0;
  return renameat(place.folder, place.name, place.folder, backup) == 0;
}

// Moves the log file aside, reporting each step on standard error; false
// when the rename failed.
bool rotate(const LogFilePlace &place) {
  char backup[kBackupNameBytes];
  const int n = std::snprintf(backup, sizeof backup, texts::kBackupNameFormat, place.name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof backup) return true;
  if (backup_exists(place, backup)) {
    write_own_text(STDERR_FILENO,
                   remove_backup(place, backup) ? texts::kBackupRemoved : texts::kBackupNotRemoved);
  }
  if (rename_to_backup(place, backup)) {
    write_own_text(STDERR_FILENO, texts::kRenamed);
    return true;
  }
  write_own_text(STDERR_FILENO, texts::kRenameFailed);
  return false;
}

// A log file that could not be moved aside (something that cannot be
// removed stands at the backup's name) would grow without bound, on a tmpfs
// out of the device's memory: it is emptied instead, through the message's
// own descriptor, provided the name still refers to the file measured. Its
// lines are dropped, as a rotation followed by the loss of the backup would
// drop them. A read-only descriptor (the message could not open the file for
// writing, so it adds nothing to it) empties nothing.
void empty_in_place(const LogFilePlace &place, int fd, const FileStatus &measured) {
  FileStatus now;
  if (!place_status(place, &now) || !same_file(now, measured)) return;
  if (ftruncate(fd, 0) == 0) write_own_text(STDERR_FILENO, texts::kLogEmptied);
}

// With the lock held on the file that was measured: rotates only if the name
// still refers to that file and it is still over the limit. A lock another
// process kept past the wait skips this rotation; the file stays over the
// limit, so a later message rotates it.
void rotate_measured(const LogFilePlace &place, int lock_fd, const FileStatus &measured) {
  const RotationLock lock =
      lock_fd >= 0 ? take_rotation_lock(lock_fd, measured) : RotationLock::kNone;
  if (lock == RotationLock::kBusy) return;
  if (lock == RotationLock::kTaken) {
    FileStatus now;
    if (!place_status(place, &now) || !same_file(now, measured) || !over_limit(now)) return;
  }
  if (!rotate(place) && lock_fd >= 0) empty_in_place(place, lock_fd, measured);
}

}  // namespace

void rotate_if_needed(const LogFilePlace &place, int fd, const FileStatus *written) {
  if (place.name == nullptr) return;
  if (written != nullptr) {
    if (over_limit(*written)) rotate_measured(place, fd, *written);
    return;
  }
  FileStatus st;
  if (!place_status(place, &st) || !over_limit(st)) return;
  if (place.checked && (place.link || !may_rotate_unopened(place, st))) return;
  // The message could not open the file for writing; a read-only descriptor
  // still carries the lock.
  const int lock_fd = plain_open_at(
      place.folder, place.name,
      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (place.checked ? O_NOFOLLOW : 0));
  rotate_measured(place, lock_fd, st);
  if (lock_fd >= 0) plain_close(lock_fd);
}

}  // namespace dynlog
