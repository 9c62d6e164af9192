// Taking the library's pthread mutexes: an uncontended lock is one trylock,
// a contended one sleeps in the kernel, after yielding for a while where that
// pays (yielding_wait.h). The output lock is a lock of the library's own and
// has a holder of its own (output/output_lock.h).
#ifndef DYNLOG_SCOPED_LOCK_H
#define DYNLOG_SCOPED_LOCK_H

#include <pthread.h>

namespace dynlog {

// A lock another thread holds: waits for it.
void acquire_contended(pthread_mutex_t &mutex);

// Holds a mutex for a scope. It does not hold off cancellation: the
// configuration work under the configuration lock, which reaches
// cancellation points, adds a CancellationOff (config/configuration_lock.h).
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

}  // namespace dynlog

#endif
