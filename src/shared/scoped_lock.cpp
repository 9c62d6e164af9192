#include "scoped_lock.h"

#include "yielding_wait.h"

namespace dynlog {

void acquire_contended(pthread_mutex_t &mutex) {
  if (acquire_by_yielding([&mutex] { return pthread_mutex_trylock(&mutex) == 0; })) return;
  pthread_mutex_lock(&mutex);
}

}  // namespace dynlog
