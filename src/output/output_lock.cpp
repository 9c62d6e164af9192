// SPDX-License-Identifier: MIT
#include "output_lock.h"

namespace dynlog {

FutexLock log_mutex;

}  // namespace dynlog
