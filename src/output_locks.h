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

// Holds a mutex for a scope, with thread cancellation held off meanwhile so
// that a cancelled thread never leaves the lock taken.
class ScopedLock {
 public:
  explicit ScopedLock(pthread_mutex_t &mutex);
  ~ScopedLock();
  ScopedLock(const ScopedLock &) = delete;
  ScopedLock &operator=(const ScopedLock &) = delete;

 private:
  pthread_mutex_t &mutex_;
  int cancel_state_;
};

}  // namespace dynlog

#endif
