// The output lock: serialises output (both destinations and rotation) and
// every write of the settings. Taken after the configuration lock when both
// are held (config/configuration_lock.h).
#ifndef DYNLOG_OUTPUT_LOCK_H
#define DYNLOG_OUTPUT_LOCK_H

#include <pthread.h>

#include "shared/scoped_lock.h"

namespace dynlog {

extern pthread_mutex_t log_mutex;

}  // namespace dynlog

#endif
