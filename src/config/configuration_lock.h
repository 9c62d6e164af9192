// SPDX-License-Identifier: MIT
// The configuration lock, and the fork handlers that hold both of the
// library's locks across fork().
//
// configuration_mutex (the configuration lock) serialises configuration
// applies and the store connection's lifetime; log_mutex (the output lock,
// output/output_lock.h) serialises output and every write of the settings.
// The only order is configuration_mutex, then log_mutex. Both are held across
// fork() so that a child never inherits a lock taken by another thread.
//
// fork_gate comes before both: a configuration call passes through it on its
// way to configuration_mutex, and a fork holds it while it waits for
// configuration_mutex. So a fork waits for at most the apply in progress and
// the one already past the gate, never for a thread that applies again and
// again (a mutex is not fair: the thread that just released the lock would
// otherwise retake it before the waiting fork wakes).
#ifndef DYNLOG_CONFIGURATION_LOCK_H
#define DYNLOG_CONFIGURATION_LOCK_H

#include <pthread.h>

#include "sys/cancellation_off.h"

namespace dynlog {

extern pthread_mutex_t configuration_mutex;
extern pthread_mutex_t fork_gate;

// Makes the library's fork handlers run before those the store library
// registered when its connection opened. Called with configuration_mutex
// held, after the first connection opened.
void take_fork_precedence_over_store();

// Takes configuration_mutex through fork_gate.
void acquire_configuration();

// configuration_mutex for a whole configuration call, with cancellation held
// off meanwhile: the store's file access under it reaches cancellation points.
class ConfigurationLock {
 public:
  ConfigurationLock() { acquire_configuration(); }
  ~ConfigurationLock() { pthread_mutex_unlock(&configuration_mutex); }
  ConfigurationLock(const ConfigurationLock &) = delete;
  ConfigurationLock &operator=(const ConfigurationLock &) = delete;

 private:
  CancellationOff no_cancel_;  // first on, last off
};

}  // namespace dynlog

#endif
