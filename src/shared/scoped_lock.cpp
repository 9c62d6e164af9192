#include "scoped_lock.h"

#include <sched.h>

#include <ctime>

namespace dynlog {

namespace {

// A waiter that may yield first gives its processor away and tries again,
// for about this long: a line holds the lock for a few system calls, and a
// waiter that went to sleep in the kernel would make every later unlock pay
// a wake-up call.
constexpr long kYieldingWaitNs = 1000000;
// After that it sleeps in the kernel until the lock is released, so that a
// lock held for long (a full pipe, a slow file system) costs the waiters no
// processor time and none of them is passed over for good.

long long monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Yielding pays only while the holder can run meanwhile on another
// processor, and only for a time-shared thread. On one processor it would
// keep the holder off it. A real-time thread goes to the kernel at once: a
// yield does not let a lower-priority holder run, and the kernel lends the
// waiter's priority to the holder of a priority-inheriting mutex only once
// the waiter sleeps there.
bool yielding_pays() {
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (policy != SCHED_OTHER && policy != SCHED_BATCH) return false;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
  return CPU_COUNT(&cpus) > 1;
}

}  // namespace

void acquire_contended(pthread_mutex_t &mutex) {
  if (yielding_pays()) {
    const long long yield_until = monotonic_ns() + kYieldingWaitNs;
    do {
      sched_yield();
      if (pthread_mutex_trylock(&mutex) == 0) return;
    } while (monotonic_ns() < yield_until);
  }
  pthread_mutex_lock(&mutex);
}

}  // namespace dynlog
