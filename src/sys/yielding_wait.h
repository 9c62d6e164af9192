// SPDX-License-Identifier: MIT
// The first phase of waiting for one of the library's locks: yield the
// processor and try again, for about a millisecond, where that pays. A line
// holds the output lock for a few system calls, and a waiter that went to
// sleep in the kernel at once would make every later unlock pay a wake-up
// call. After this phase the waiter sleeps in the kernel until the lock is
// released, so that a lock held for long (a full pipe, a slow file system)
// costs the waiters no processor time and none of them is passed over for
// good.
#ifndef DYNLOG_YIELDING_WAIT_H
#define DYNLOG_YIELDING_WAIT_H

#include <sched.h>

namespace dynlog {

// How long the yielding phase lasts, in ns.
constexpr long long kYieldingWaitNs = 1000000;

// True where yielding pays: a time-shared thread that may run on more than
// one processor, so that the holder can run meanwhile (yielding_wait.cpp).
bool yielding_pays();

// The end of the yielding phase begun now, and whether it is past.
long long yielding_deadline();
bool yielding_past(long long deadline);

// Yields and calls try_acquire until it returns true or the phase ends;
// true when acquired. Returns false at once where yielding does not pay.
template <typename TryAcquire>
bool acquire_by_yielding(TryAcquire try_acquire) {
  if (!yielding_pays()) return false;
  const long long deadline = yielding_deadline();
  do {
    sched_yield();
    if (try_acquire()) return true;
  } while (!yielding_past(deadline));
  return false;
}

}  // namespace dynlog

#endif
