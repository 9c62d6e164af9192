#include "scoped_lock.h"

#include <sched.h>

#include <ctime>

namespace dynlog {

namespace {

// A waiter first gives its processor away and tries again, for about this
// long: a line holds the lock for a few system calls, and a waiter that went
// to sleep in the kernel would make every later unlock pay a wake-up call.
constexpr long kYieldingWaitNs = 1000000;
// After that it sleeps in the kernel until the lock is released, so that a
// lock held for long (a full pipe, a slow file system) costs the waiters no
// processor time and none of them is passed over for good.

long long monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

void acquire_contended(pthread_mutex_t &mutex) {
  const long long yield_until = monotonic_ns() + kYieldingWaitNs;
  do {
    sched_yield();
    if (pthread_mutex_trylock(&mutex) == 0) return;
  } while (monotonic_ns() < yield_until);
  pthread_mutex_lock(&mutex);
}

}  // namespace dynlog
