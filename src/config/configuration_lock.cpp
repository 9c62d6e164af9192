// SPDX-License-Identifier: MIT
#include "configuration_lock.h"

#include "output/output_lock.h"
#include "output/process_id.h"
#include "output/thread_id.h"

namespace dynlog {

pthread_mutex_t configuration_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t fork_gate = PTHREAD_MUTEX_INITIALIZER;

void acquire_configuration() {
  pthread_mutex_lock(&fork_gate);
  pthread_mutex_lock(&configuration_mutex);
  pthread_mutex_unlock(&fork_gate);
}

namespace {

// Fork handlers are registered twice: when the library is loaded, and again
// once the store connection first opens. Prepare handlers run in the reverse
// order of registration, so the second set runs before any handler the store
// library registered meanwhile: our locks are always taken before the
// store's, which is the order set_log_level takes them in. The second set
// takes the locks once it is in charge; the first takes them when the second
// did not; whichever took them releases them after the fork.
enum HandlerSet { kAtLoad = 1, kAfterStoreOpened = 2 };
bool second_set_in_charge = false;    // set once, under configuration_mutex
thread_local int locks_taken_by = 0;  // per forking thread
// The id log_mutex was taken under for the fork, or 0 when it was not
// taken; per forking thread.
thread_local uint32_t output_lock_self = 0;

// How long a fork waits for log_mutex: a line holds it for at most the
// console's bounded wait and a few system calls. Past it (an owner stuck in
// a file system, or this very thread, interrupted by the handler that
// forks while it held the lock) the fork goes on without it: the child makes
// the lock anew whatever the parent held.
constexpr int kForkOutputLockWaitMs = 2000;

void before_fork(int set) {
  if (set == kAfterStoreOpened && !__atomic_load_n(&second_set_in_charge, __ATOMIC_ACQUIRE)) return;
  if (locks_taken_by != 0) return;
  pthread_mutex_lock(&fork_gate);
  pthread_mutex_lock(&configuration_mutex);
  output_lock_self = log_mutex.lock_within(kForkOutputLockWaitMs);
  locks_taken_by = set;
}

void after_fork(int set, bool in_child) {
  if (locks_taken_by != set) return;
  locks_taken_by = 0;
  if (in_child) {
    // The child's one thread has an id of its own, not the forking thread's
    // that the word of log_mutex names and the thread's cached id still
    // holds: the ids are read again and the lock made anew, free.
    renew_pid();
    renew_thread_id();
    log_mutex.make_anew();
  } else {
    log_mutex.unlock(output_lock_self);
  }
  output_lock_self = 0;
  pthread_mutex_unlock(&configuration_mutex);
  pthread_mutex_unlock(&fork_gate);
}

template <int Set>
void register_handler_set() {
  pthread_atfork([] { before_fork(Set); }, [] { after_fork(Set, false); },
                 [] { after_fork(Set, true); });
}

__attribute__((constructor)) void register_fork_handlers() { register_handler_set<kAtLoad>(); }

}  // namespace

void take_fork_precedence_over_store() {
  if (second_set_in_charge) return;
  register_handler_set<kAfterStoreOpened>();
  __atomic_store_n(&second_set_in_charge, true, __ATOMIC_RELEASE);
}

}  // namespace dynlog
