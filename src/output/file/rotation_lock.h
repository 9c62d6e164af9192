// SPDX-License-Identifier: MIT
// The rotation lock: an advisory lock (flock) on the log file, through which
// processes sharing the file take turns to rotate it. Its wait is bounded.
#ifndef DYNLOG_ROTATION_LOCK_H
#define DYNLOG_ROTATION_LOCK_H

#include "sys/file_status.h"

namespace dynlog {

// How long a rotation waits for the lock that another process holds, in ns.
// A rotation holds it for a few system calls; one that holds it longer has
// been stopped (a debugger, SIGSTOP, a frozen cgroup) or is stuck.
constexpr long long kRotationLockWaitNs = 100000000;

enum class RotationLock {
  kTaken,  // held now, until fd is closed
  kBusy,   // another holder kept it past the wait: this rotation is skipped
  kNone,   // the file system offers no lock: rotate without it
};

// Takes the rotation lock on fd, open on the file of status measured. The
// first try is the one system call of an uncontended lock; a refused one is
// tried again every millisecond until the wait runs out. Once a wait has run
// out for a file, later rotations of the same file try once without waiting,
// until the lock is had again: a holder that stays stopped costs the wait
// once, not once a line.
RotationLock take_rotation_lock(int fd, const FileStatus &measured);

}  // namespace dynlog

#endif
