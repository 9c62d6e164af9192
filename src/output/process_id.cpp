// SPDX-License-Identifier: MIT
#include "process_id.h"

#include <unistd.h>

namespace dynlog {

namespace {

pid_t cached_pid = 0;

// Before the first message: a vfork child then never fills the word in the
// memory it shares with its parent.
__attribute__((constructor(101))) void read_pid_at_load() { renew_pid(); }

}  // namespace

pid_t current_pid() { return cached_pid != 0 ? cached_pid : getpid(); }

pid_t recorded_pid() { return cached_pid; }

void renew_pid() { cached_pid = getpid(); }

}  // namespace dynlog
