// SPDX-License-Identifier: MIT
// The output lock: serialises output (both destinations and rotation) and
// every write of the settings. Taken after the configuration lock when both
// are held (config/configuration_lock.h). A futex lock of the library's own
// (sys/futex_lock.h), free from the start.
#ifndef DYNLOG_OUTPUT_LOCK_H
#define DYNLOG_OUTPUT_LOCK_H

#include "sys/futex_lock.h"

namespace dynlog {

extern FutexLock log_mutex;

}  // namespace dynlog

#endif
