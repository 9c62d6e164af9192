#include "output_lock.h"

namespace dynlog {

pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;

void make_log_mutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0) {
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
  }
  pthread_mutex_init(&log_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

namespace {

// First among the library's constructors, so that nothing of the library
// runs before it.
__attribute__((constructor(101))) void make_log_mutex_at_load() { make_log_mutex(); }

}  // namespace

}  // namespace dynlog
