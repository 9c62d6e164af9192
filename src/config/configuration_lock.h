// SPDX-License-Identifier: MIT
// The configuration lock, and the fork handlers.
//
// configuration_mutex (the configuration lock) serialises configuration
// applies and the store connection's lifetime; log_mutex (the output lock,
// output/output_lock.h) serialises output and every write of the settings.
// The only order is configuration_mutex, then log_mutex. fork() holds
// log_mutex across the fork, so a child never inherits it taken by another
// thread; it does not wait for configuration_mutex, which a configuration
// call holds while it waits for the store, but makes it anew in the child.
#ifndef DYNLOG_CONFIGURATION_LOCK_H
#define DYNLOG_CONFIGURATION_LOCK_H

#include <pthread.h>

#include "shared/cancellation_off.h"

namespace dynlog {

extern pthread_mutex_t configuration_mutex;

// Take and release configuration_mutex, noting that this thread holds it.
void acquire_configuration();
void release_configuration();

// configuration_mutex for a whole configuration call, with cancellation held
// off meanwhile: the store's file access under it reaches cancellation points.
class ConfigurationLock {
 public:
  ConfigurationLock() { acquire_configuration(); }
  ~ConfigurationLock() { release_configuration(); }
  ConfigurationLock(const ConfigurationLock &) = delete;
  ConfigurationLock &operator=(const ConfigurationLock &) = delete;

 private:
  CancellationOff no_cancel_;  // first on, last off
};

}  // namespace dynlog

#endif
