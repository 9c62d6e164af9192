// SPDX-License-Identifier: MIT
#include "output_lock.h"

#include <cstdint>

#include "sys/process_id.h"
#include "sys/thread_id.h"

namespace dynlog {

FutexLock log_mutex;

namespace {

// The id log_mutex was taken under for the fork, or 0 when it was not
// taken; per forking thread.
thread_local uint32_t output_lock_self = 0;

// How long a fork waits for log_mutex: a line holds it for at most the
// console's bounded wait and a few system calls. Past it (an owner stuck in
// a file system, or this very thread, interrupted by the handler that
// forks while it held the lock) the fork goes on without it: the child makes
// the lock anew whatever the parent held.
constexpr int kForkOutputLockWaitMs = 2000;

}  // namespace

void output_before_fork() { output_lock_self = log_mutex.lock_within(kForkOutputLockWaitMs); }

void output_after_fork_in_parent() {
  log_mutex.unlock(output_lock_self);
  output_lock_self = 0;
}

void output_after_fork_in_child() {
  // The child's one thread has an id of its own, not the forking thread's
  // that the word of log_mutex names and the thread's cached id still
  // holds: the ids are read again and the lock made anew, free.
  renew_pid();
  renew_thread_id();
  log_mutex.make_anew();
  output_lock_self = 0;
}

}  // namespace dynlog
