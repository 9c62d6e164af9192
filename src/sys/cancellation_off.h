// SPDX-License-Identifier: MIT
// Holds off thread cancellation for a scope.
#ifndef DYNLOG_CANCELLATION_OFF_H
#define DYNLOG_CANCELLATION_OFF_H

#include <pthread.h>

namespace dynlog {

// A thread cancelled inside the scope is cancelled at its next cancellation
// point after it; used around work under a lock that may reach one (the
// store's file access, a wait for a full descriptor), so that a cancelled
// thread never leaves a lock taken.
class CancellationOff {
 public:
  CancellationOff() : saved_(0) { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &saved_); }
  ~CancellationOff() { pthread_setcancelstate(saved_, nullptr); }
  CancellationOff(const CancellationOff &) = delete;
  CancellationOff &operator=(const CancellationOff &) = delete;

 private:
  int saved_;
};

}  // namespace dynlog

#endif
