// The configuration lock, and the fork handlers that hold both of the
// library's locks across fork().
//
// configuration_mutex (the configuration lock) serialises configuration
// applies and the store connection's lifetime; log_mutex (the output lock,
// output/output_lock.h) serialises output and every write of the settings.
// The only order is configuration_mutex, then log_mutex. Both are held across
// fork() so that a child never inherits a lock taken by another thread.
#ifndef DYNLOG_CONFIGURATION_LOCK_H
#define DYNLOG_CONFIGURATION_LOCK_H

#include <pthread.h>

#include "shared/cancellation_off.h"
#include "shared/scoped_lock.h"

namespace dynlog {

extern pthread_mutex_t configuration_mutex;

// Makes the library's fork handlers run before those the store library
// registered when its connection opened. Called with configuration_mutex
// held, after the first connection opened.
void take_fork_precedence_over_store();

// configuration_mutex for a whole configuration call, with cancellation held
// off meanwhile: the store's file access under it reaches cancellation points.
class ConfigurationLock {
 public:
  ConfigurationLock() : lock_(configuration_mutex) {}

 private:
  CancellationOff no_cancel_;  // first on, last off
  ScopedLock lock_;
};

}  // namespace dynlog

#endif
