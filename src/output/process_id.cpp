// SPDX-License-Identifier: MIT
#include "process_id.h"

#include <unistd.h>

namespace dynlog {

namespace {
pid_t cached_pid = 0;
}  // namespace

pid_t current_pid() {
  if (cached_pid == 0) cached_pid = getpid();
  return cached_pid;
}

void forget_pid() { cached_pid = 0; }

}  // namespace dynlog
