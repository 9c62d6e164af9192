// SPDX-License-Identifier: MIT
// How a read waits for a store that another connection keeps locked: it
// tries again after a pause, for as long as the handle's timeout allows,
// holding nothing meanwhile (neither the handle nor the fork guard's count),
// so that another thread's read, and fork(), never wait for the lock.
#ifndef QZLIB_LOCK_WAIT_H
#define QZLIB_LOCK_WAIT_H

#include <ctime>

namespace qzimpl {

class LockWait {
 public:
  explicit LockWait(int timeout_ms);
  // Pauses before the next try; false, at once, when the time is up.
  bool pause();

 private:
  timespec deadline_;
  int pauses_ = 0;
};

}  // namespace qzimpl

#endif
