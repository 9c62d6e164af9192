#include "output_locks.h"

#include <sched.h>

#include <ctime>

#include "process_id.h"

namespace dynlog {

pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t log_level = PTHREAD_MUTEX_INITIALIZER;

namespace {

// A waiter first gives its processor away and tries again, for about this
// long: a line holds the lock for a few system calls, and a waiter that went
// to sleep in the kernel would make every later unlock pay a wake-up call.
constexpr long kYieldingWaitNs = 1000000;
// After that it naps between tries, so that a lock held for long (a full
// pipe, a slow file system) costs the waiters next to no processor time.
constexpr long kNapNs = 100000;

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
  const struct timespec nap = {0, kNapNs};
  // Cancellation is off while a ScopedLock waits, so the nap is no
  // cancellation point here.
  while (pthread_mutex_trylock(&mutex) != 0) nanosleep(&nap, nullptr);
}

namespace {

void before_fork() {
  pthread_mutex_lock(&log_level);
  pthread_mutex_lock(&log_mutex);
}

void after_fork_in_parent() {
  pthread_mutex_unlock(&log_mutex);
  pthread_mutex_unlock(&log_level);
}

void after_fork_in_child() {
  forget_pid();
  pthread_mutex_unlock(&log_mutex);
  pthread_mutex_unlock(&log_level);
}

__attribute__((constructor)) void register_fork_handlers() {
  pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
}

}  // namespace

}  // namespace dynlog
