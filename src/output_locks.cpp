#include "output_locks.h"

#include "process_id.h"

namespace dynlog {

pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t log_level = PTHREAD_MUTEX_INITIALIZER;

ScopedLock::ScopedLock(pthread_mutex_t &mutex) : mutex_(mutex), cancel_state_(0) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state_);
  pthread_mutex_lock(&mutex_);
}

ScopedLock::~ScopedLock() {
  pthread_mutex_unlock(&mutex_);
  pthread_setcancelstate(cancel_state_, nullptr);
}

namespace {

void before_fork() {
  pthread_mutex_lock(&log_level);
  pthread_mutex_lock(&log_mutex);
}

void after_fork_in_parent() {
  pthread_mutex_unlock(&log_mutex);
  pthread_mutex_unlock(&log_level);
}

void after_fork_in_child() {
  forget_pid();
  pthread_mutex_unlock(&log_mutex);
  pthread_mutex_unlock(&log_level);
}

__attribute__((constructor)) void register_fork_handlers() {
  pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
}

}  // namespace

}  // namespace dynlog
