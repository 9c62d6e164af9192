// SPDX-License-Identifier: MIT
// Holds off thread cancellation for a scope.
#ifndef DYNLOG_CANCELLATION_OFF_H
#define DYNLOG_CANCELLATION_OFF_H

#include <pthread.h>

namespace dynlog {

// A thread cancelled inside the scope is cancelled at its next cancellation
// point after it (asynchronously: as the scope ends); used around work under
// a lock that may reach one (the store's file access, a wait for a full
// descriptor), so that a cancelled thread never leaves a lock taken. Both
// the state (disabled) and the type (deferred) are set: glibc acts on an
// asynchronous request sent just before the state changed once it arrives,
// whatever the state, but never on one that finds the type deferred.
class CancellationOff {
 public:
  CancellationOff() : state_(0), type_(0) {
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type_);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state_);
  }
  ~CancellationOff() {
    pthread_setcancelstate(state_, nullptr);
    pthread_setcanceltype(type_, nullptr);
  }
  CancellationOff(const CancellationOff &) = delete;
  CancellationOff &operator=(const CancellationOff &) = delete;

 private:
  int state_;
  int type_;
};

}  // namespace dynlog

#endif
