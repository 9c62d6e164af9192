// The library's two process-wide locks.
//
// log_level serialises configuration applies; log_mutex serialises output
// (both destinations and rotation) and every write of the settings. The only
// order is log_level, then log_mutex. Both are held across fork() so that a
// child never inherits a lock taken by another thread.
#ifndef DYNLOG_OUTPUT_LOCKS_H
#define DYNLOG_OUTPUT_LOCKS_H

#include <pthread.h>

#include "cancellation_off.h"

namespace dynlog {

extern pthread_mutex_t log_mutex;
extern pthread_mutex_t log_level;

// Makes the library's fork handlers run before those the store library
// registered when its connection opened. Called with log_level held, after
// the first connection opened.
void take_fork_precedence_over_store();

// A lock another thread holds: waits for it (output_locks.cpp).
void acquire_contended(pthread_mutex_t &mutex);

// Holds a mutex for a scope. It does not hold off cancellation: output under
// log_mutex reaches no cancellation point (plain_system_calls.h), and the
// configuration work under log_level, which does, adds a CancellationOff.
class ScopedLock {
 public:
  explicit ScopedLock(pthread_mutex_t &mutex) : mutex_(mutex) {
    if (pthread_mutex_trylock(&mutex_) != 0) acquire_contended(mutex_);
  }
  ~ScopedLock() { pthread_mutex_unlock(&mutex_); }
  ScopedLock(const ScopedLock &) = delete;
  ScopedLock &operator=(const ScopedLock &) = delete;

 private:
  pthread_mutex_t &mutex_;
};

// log_level for a whole configuration call, with cancellation held off
// meanwhile: the store's file access under it reaches cancellation points.
class ConfigurationLock {
 public:
  ConfigurationLock() : lock_(log_level) {}

 private:
  CancellationOff no_cancel_;  // first on, last off
  ScopedLock lock_;
};

}  // namespace dynlog

#endif
