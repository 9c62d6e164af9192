// SPDX-License-Identifier: MIT
#include "sys/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "sys/process_id.h"
#include "sys/system_calls.h"

namespace dynlog {

__thread uint32_t cached_thread_id __attribute__((tls_model("initial-exec"))) = 0;

// Out of line and cold: a thread pays it once. Kept only when this is the
// process whose id was recorded: a vfork child runs on its parent thread's
// memory, thread-local word included, and an id it left there would be the
// parent thread's from then on, naming a task that is gone.
__attribute__((noinline, cold)) uint32_t fetch_thread_id() {
  const auto id = static_cast<uint32_t>(plain_call::call(SYS_gettid, 0));
  if (getpid() == recorded_pid()) cached_thread_id = id;
  return id;
}

}  // namespace dynlog
