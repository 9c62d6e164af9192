// SPDX-License-Identifier: MIT
#include "sys/yielding_wait.h"

#include "sys/monotonic_clock.h"

namespace dynlog {

// Yielding pays only while the holder can run meanwhile on another
// processor, and only for a time-shared thread. On one processor it would
// keep the holder off it. A real-time thread goes to the kernel at once: a
// yield does not let a lower-priority holder run, and the kernel lends the
// waiter's priority to the holder of a priority-inheriting lock only once
// the waiter sleeps there.
bool yielding_pays() {
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (policy != SCHED_OTHER && policy != SCHED_BATCH) return false;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
  return CPU_COUNT(&cpus) > 1;
}

long long yielding_deadline() { return monotonic_ns() + kYieldingWaitNs; }

bool yielding_past(long long deadline) { return monotonic_ns() >= deadline; }

}  // namespace dynlog
