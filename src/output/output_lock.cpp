#include "output_lock.h"

namespace dynlog {

pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace dynlog
