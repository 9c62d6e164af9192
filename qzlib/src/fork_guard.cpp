// SPDX-License-Identifier: MIT
#include "fork_guard.h"

#include <pthread.h>

namespace qzimpl {
namespace {

// Counts the reads in progress. fork() first waits, holding the mutex, until
// the count is zero; both processes then release the mutex (a plain mutex
// may be unlocked by the child's only thread).
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_idle = PTHREAD_COND_INITIALIZER;
unsigned g_reads = 0;

void before_fork() {
  pthread_mutex_lock(&g_mutex);
  while (g_reads != 0) pthread_cond_wait(&g_idle, &g_mutex);
}

void after_fork() { pthread_mutex_unlock(&g_mutex); }

}  // namespace

void install_fork_guard() {
  static const bool installed = pthread_atfork(before_fork, after_fork, after_fork) == 0;
  (void)installed;
}

namespace {

// Registered when the library is loaded, so before the handlers of the
// libraries and programs built on it: prepare handlers run in reverse order
// of registration, so theirs take their locks first, and a thread that holds
// one of those while it reads the store finishes its read before this
// handler waits for reads to end.
__attribute__((constructor)) void install_at_load() { install_fork_guard(); }

}  // namespace

ReadScope::ReadScope() {
  pthread_mutex_lock(&g_mutex);
  ++g_reads;
  pthread_mutex_unlock(&g_mutex);
}

ReadScope::~ReadScope() {
  pthread_mutex_lock(&g_mutex);
  if (--g_reads == 0) pthread_cond_broadcast(&g_idle);
  pthread_mutex_unlock(&g_mutex);
}

}  // namespace qzimpl
