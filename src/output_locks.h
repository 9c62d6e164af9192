// The library's two process-wide locks.
//
// log_level serialises configuration applies; log_mutex serialises output
// (both destinations and rotation) and every write of the settings. The only
// order is log_level, then log_mutex. Both are held across fork() so that a
// child never inherits a lock taken by another thread.
#ifndef DYNLOG_OUTPUT_LOCKS_H
#define DYNLOG_OUTPUT_LOCKS_H

#include <pthread.h>

namespace dynlog {

extern pthread_mutex_t log_mutex;
extern pthread_mutex_t log_level;

// Makes the library's fork handlers run before those the store library
// registered when its connection opened. Called with log_level held, after
// the first connection opened.
void take_fork_precedence_over_store();

// Holds a mutex for a scope, with thread cancellation held off meanwhile so
// that a cancelled thread never leaves the lock taken.
// A lock another thread holds: waits for it (output_locks.cpp).
void acquire_contended(pthread_mutex_t &mutex);

class ScopedLock {
 public:
  explicit ScopedLock(pthread_mutex_t &mutex) : mutex_(mutex), cancel_state_(0) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state_);
    if (pthread_mutex_trylock(&mutex_) != 0) acquire_contended(mutex_);
  }
  ~ScopedLock() {
    pthread_mutex_unlock(&mutex_);
    pthread_setcancelstate(cancel_state_, nullptr);
  }
  ScopedLock(const ScopedLock &) = delete;
  ScopedLock &operator=(const ScopedLock &) = delete;

 private:
  pthread_mutex_t &mutex_;
  int cancel_state_;
};

}  // namespace dynlog

#endif
