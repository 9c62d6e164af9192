// The output lock: serialises output (both destinations and rotation) and
// every write of the settings. Taken after the configuration lock when both
// are held (config/configuration_lock.h).
//
// log_mutex inherits priority (PTHREAD_PRIO_INHERIT): a thread that holds it
// runs at the priority of the highest-priority thread waiting for it, so a
// real-time thread waiting for a line waits for that line only, never for
// an unrelated thread of middle priority that keeps the holder off the
// processor. Such a mutex has no static initialiser: it is made when the
// library is loaded, before any use, and until then is a plain mutex.
#ifndef DYNLOG_OUTPUT_LOCK_H
#define DYNLOG_OUTPUT_LOCK_H

#include <pthread.h>

#include "shared/scoped_lock.h"

namespace dynlog {

extern pthread_mutex_t log_mutex;

// Makes log_mutex a new, unlocked mutex that inherits priority (a plain one
// where the system has no priority inheritance). Called when the library is
// loaded, and in the child after fork() when its unlock of the mutex the
// fork handlers took is refused: a priority-inheriting mutex is owned by the
// thread id that took it, the forking thread's, which the child's thread
// does not have (glibc answers EPERM and leaves it locked).
void make_log_mutex();

}  // namespace dynlog

#endif
