// SPDX-License-Identifier: MIT
#include "output_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "shared/yielding_wait.h"

namespace dynlog {

FutexLock log_mutex;

namespace {

// The kernel's own relative timeout of FUTEX_WAIT: two longs, which is what
// SYS_futex takes on 32-bit ARM (where the C library's timespec has a 64-bit
// tv_sec) and on 64-bit systems alike.
struct FutexTimeout {
  long tv_sec;
  long tv_nsec;
};

// A futex operation on a word of this process, made with syscall() so that
// it is never a cancellation point: a thread is never cancelled in its wait
// for the output lock, nor in its hand-over.
long futex(uint32_t *word, int op, uint32_t value, const FutexTimeout *timeout = nullptr) {
  return syscall(SYS_futex, word, op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr, 0);
}

uint32_t owner_of(uint32_t word) { return word & FUTEX_TID_MASK; }

// A thread that waits for the lock it holds itself waits for ever, as it
// would on a non-recursive mutex, but asleep: nothing wakes a word on the
// stack, and a signal only runs its handler.
[[noreturn]] void sleep_for_ever() {
  uint32_t never_woken = 0;
  for (;;) futex(&never_woken, FUTEX_WAIT, 0);
}

// After a refusal the kernel should never give (the owner's id names no
// thread, the call is filtered out): a pause of a millisecond before the
// next try, so that the waiter keeps waiting without spinning.
void pause_before_retry() {
  uint32_t never_woken = 0;
  const FutexTimeout millisecond = {0, 1000000};
  futex(&never_woken, FUTEX_WAIT, 0, &millisecond);
}

// FUTEX_UNLOCK_PI of a word the thread does not own is refused with EPERM by
// a kernel that has priority-inheriting futexes, and with ENOSYS by one that
// has not.
FutexLock::Protocol probe_protocol() {
  const int saved_errno = errno;
  uint32_t unowned = 0;
  const bool missing = futex(&unowned, FUTEX_UNLOCK_PI, 0) != 0 && errno == ENOSYS;
  errno = saved_errno;
  return missing ? FutexLock::kPlain : FutexLock::kPriorityInheriting;
}

FutexLock::Protocol probed = FutexLock::kAsProbed;

// First among the library's constructors, so that nothing of the library
// runs before the probe; a lock contended before it (another library's
// constructor logging from two threads) probes on the spot.
__attribute__((constructor(101))) void probe_at_load() { probed_futex_protocol(); }

}  // namespace

FutexLock::Protocol probed_futex_protocol() {
  FutexLock::Protocol protocol = __atomic_load_n(&probed, __ATOMIC_RELAXED);
  if (protocol == FutexLock::kAsProbed) {
    protocol = probe_protocol();
    __atomic_store_n(&probed, protocol, __ATOMIC_RELAXED);
  }
  return protocol;
}

FutexLock::Protocol FutexLock::protocol() const {
  return protocol_ != kAsProbed ? protocol_ : probed_futex_protocol();
}

void FutexLock::lock_contended(uint32_t self) {
  if (owner_of(word()) == self) sleep_for_ever();
  if (acquire_by_yielding([this, self] { return try_lock(self); })) return;
  const int saved_errno = errno;
  if (protocol() == kPriorityInheriting) {
    lock_priority_inheriting(self);
  } else {
    lock_plain(self);
  }
  errno = saved_errno;
}

// The kernel takes a free word for this thread, or records it as a waiter,
// sets FUTEX_WAITERS, lends the owner its priority and puts it to sleep
// until the owner's FUTEX_UNLOCK_PI names it the new owner. Either way it
// returns with the word holding this thread's id, with FUTEX_WAITERS while
// others still wait.
void FutexLock::lock_priority_inheriting(uint32_t self) {
  for (;;) {
    if (futex(&word_, FUTEX_LOCK_PI, 0) == 0) {
      // Pairs with the release before the previous owner's FUTEX_UNLOCK_PI,
      // so that what it wrote under the lock is seen here (and a thread
      // checker sees the hand-over).
      __atomic_load_n(&word_, __ATOMIC_ACQUIRE);
      return;
    }
    // A signal, or an owner on its way out: the kernel asks to try again.
    if (errno == EINTR || errno == EAGAIN) continue;
    pause_before_retry();
    if (try_lock(self)) return;
  }
}

// The plain futex protocol on the same word: a waiter marks the word with
// FUTEX_WAITERS and sleeps on it until the owner's unlock clears it and wakes
// one waiter. A thread that has slept takes the lock with the bit set, since
// another may still sleep, so that its own unlock wakes that one.
void FutexLock::lock_plain(uint32_t self) {
  for (;;) {
    uint32_t seen = word();
    if (seen == 0) {
      if (__atomic_compare_exchange_n(&word_, &seen, self | FUTEX_WAITERS, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED)) {
        return;
      }
      continue;
    }
    const uint32_t marked = seen | FUTEX_WAITERS;
    if (seen != marked && !__atomic_compare_exchange_n(&word_, &seen, marked, false,
                                                       __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      continue;
    }
    // Returns at once when the word no longer holds marked.
    futex(&word_, FUTEX_WAIT, marked);
  }
}

// The word holds this thread's id with FUTEX_WAITERS: a thread sleeps on it.
void FutexLock::unlock_contended() {
  const int saved_errno = errno;
  if (protocol() == kPriorityInheriting) {
    // A release that changes nothing, for the next owner's acquire to pair
    // with: the kernel writes that owner's id into the word.
    __atomic_fetch_or(&word_, 0U, __ATOMIC_RELEASE);
    while (futex(&word_, FUTEX_UNLOCK_PI, 0) != 0 && (errno == EINTR || errno == EAGAIN)) {
    }
  } else {
    __atomic_store_n(&word_, 0U, __ATOMIC_RELEASE);
    futex(&word_, FUTEX_WAKE, 1);
  }
  errno = saved_errno;
}

}  // namespace dynlog
