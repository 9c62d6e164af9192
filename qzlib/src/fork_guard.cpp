#include "fork_guard.h"

#include <pthread.h>

namespace qzimpl {
namespace {

pthread_rwlock_t g_reads = PTHREAD_RWLOCK_INITIALIZER;

void before_fork() { pthread_rwlock_wrlock(&g_reads); }
void after_fork() { pthread_rwlock_unlock(&g_reads); }

}  // namespace

void install_fork_guard() {
  static const bool installed = pthread_atfork(before_fork, after_fork, after_fork) == 0;
  (void)installed;
}

ReadScope::ReadScope() { pthread_rwlock_rdlock(&g_reads); }
ReadScope::~ReadScope() { pthread_rwlock_unlock(&g_reads); }

}  // namespace qzimpl
