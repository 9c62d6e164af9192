// SPDX-License-Identifier: MIT
#include "thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace dynlog {

__thread uint32_t cached_thread_id __attribute__((tls_model("initial-exec"))) = 0;

// Out of line and cold: a thread pays it once.
__attribute__((noinline, cold)) uint32_t fetch_thread_id() {
  cached_thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  return cached_thread_id;
}

}  // namespace dynlog
