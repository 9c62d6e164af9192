// SPDX-License-Identifier: MIT
#include "configuration_lock.h"

#include "output/output_lock.h"
#include "output/process_id.h"
#include "output/thread_id.h"

namespace dynlog {

pthread_mutex_t configuration_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Whether this thread is inside a configuration call, holding
// configuration_mutex.
thread_local bool configuring = false;

}  // namespace

void acquire_configuration() {
  pthread_mutex_lock(&configuration_mutex);
  configuring = true;
}

void release_configuration() {
  configuring = false;
  pthread_mutex_unlock(&configuration_mutex);
}

namespace {

// fork() holds the output lock across the fork: the child never inherits it
// taken, nor the settings half published. The configuration lock is not
// waited for, because its holder may be waiting for a locked store; whatever
// it guards is whole at any instant (the connection's handle changes in one
// store, the settings only under the output lock), so the child takes it as
// it stands, with the lock made anew.

// The id log_mutex was taken under for the fork, or 0 when it was not
// taken; per forking thread.
thread_local uint32_t output_lock_self = 0;

// How long a fork waits for log_mutex: a line holds it for at most the
// console's bounded wait and a few system calls. Past it (an owner stuck in
// a file system, or this very thread, interrupted by the handler that
// forks while it held the lock) the fork goes on without it: the child makes
// the lock anew whatever the parent held.
constexpr int kForkOutputLockWaitMs = 2000;

void before_fork() { output_lock_self = log_mutex.lock_within(kForkOutputLockWaitMs); }

void after_fork_in_parent() {
  log_mutex.unlock(output_lock_self);
  output_lock_self = 0;
}

void after_fork_in_child() {
  // The child's one thread has an id of its own, not the forking thread's
  // that the word of log_mutex names and the thread's cached id still
  // holds: the ids are read again and the lock made anew, free.
  renew_pid();
  renew_thread_id();
  log_mutex.make_anew();
  output_lock_self = 0;
  // A configuration call of another thread has no thread in the child to
  // finish it: its lock is made anew, free. One of the forking thread's own
  // (a fork from a signal handler that interrupted it) releases it itself.
  if (!configuring) pthread_mutex_init(&configuration_mutex, nullptr);
}

__attribute__((constructor)) void register_fork_handlers() {
  pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
}

}  // namespace

}  // namespace dynlog
