// SPDX-License-Identifier: MIT
#include "configuration_lock.h"

#include "output/output_lock.h"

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

void before_fork() { output_before_fork(); }

void after_fork_in_parent() { output_after_fork_in_parent(); }

void after_fork_in_child() {
  output_after_fork_in_child();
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
