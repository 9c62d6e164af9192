// SPDX-License-Identifier: MIT
#include "rotation_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

#include "sys/cancellation_off.h"
#include "sys/monotonic_clock.h"

namespace dynlog {

namespace {

constexpr long kRetryNs = 1000000;

// The file whose last wait ran out, under the output lock; none at first.
bool busy_known = false;
FileStatus busy_file;

enum class Try { kTaken, kRefused, kFailed };

Try try_lock(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Try::kTaken;
    if (errno == EWOULDBLOCK) return Try::kRefused;
    if (errno != EINTR) return Try::kFailed;
  }
}

RotationLock taken(Try result) {
  busy_known = false;
  return result == Try::kTaken ? RotationLock::kTaken : RotationLock::kNone;
}

bool known_busy(const FileStatus &measured) {
  return busy_known && busy_file.dev == measured.dev && busy_file.ino == measured.ino;
}

}  // namespace

RotationLock take_rotation_lock(int fd, const FileStatus &measured) {
  Try result = try_lock(fd);
  if (result != Try::kRefused) return taken(result);
  if (known_busy(measured)) return RotationLock::kBusy;
  // The caller holds cancellation off already; the sleep is a cancellation
  // point in the C library.
  const CancellationOff no_cancel;
  const long long deadline = monotonic_ns() + kRotationLockWaitNs;
  const struct timespec retry = {0, kRetryNs};
  do {
    // Interrupted by a signal, it simply ends early.
    clock_nanosleep(CLOCK_MONOTONIC, 0, &retry, nullptr);
    result = try_lock(fd);
    if (result != Try::kRefused) return taken(result);
  } while (monotonic_ns() < deadline);
  busy_known = true;
  busy_file = measured;
  return RotationLock::kBusy;
}

}  // namespace dynlog
