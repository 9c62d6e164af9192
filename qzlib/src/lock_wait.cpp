// SPDX-License-Identifier: MIT
#include "lock_wait.h"

#include <cerrno>

namespace qzimpl {
namespace {

// Short pauses first, as SQLite's own busy wait takes them, then 100 ms.
constexpr int kPausesMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
constexpr long kNsPerMs = 1000L * 1000L;
constexpr long kNsPerS = 1000L * kNsPerMs;

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

// a - b in milliseconds, rounded up.
long long ms_between(const timespec &a, const timespec &b) {
  const long long ns =
      (a.tv_sec - b.tv_sec) * static_cast<long long>(kNsPerS) + (a.tv_nsec - b.tv_nsec);
  return (ns + kNsPerMs - 1) / kNsPerMs;
}

}  // namespace

LockWait::LockWait(int timeout_ms) : deadline_(now()) {
  deadline_.tv_sec += timeout_ms / 1000;
  deadline_.tv_nsec += (timeout_ms % 1000) * kNsPerMs;
  if (deadline_.tv_nsec >= kNsPerS) {
    deadline_.tv_nsec -= kNsPerS;
    ++deadline_.tv_sec;
  }
}

bool LockWait::pause() {
  const long long left = ms_between(deadline_, now());
  if (left <= 0) return false;
  constexpr int kLast = sizeof kPausesMs / sizeof kPausesMs[0] - 1;
  long long ms = kPausesMs[pauses_ < kLast ? pauses_ : kLast];
  ++pauses_;
  if (ms > left) ms = left;
  timespec pause = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * kNsPerMs};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace qzimpl
