// SPDX-License-Identifier: MIT
#include "sys/futex_lock.h"

#include <linux/futex.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <ctime>

#include "sys/monotonic_clock.h"
#include "sys/process_id.h"
#include "sys/system_calls.h"
#include "sys/yielding_wait.h"

namespace dynlog {

namespace {

// A futex operation on a word of this process, made as a plain system call
// (system_calls.h) so that it is never a cancellation point: a thread is never cancelled in its
// wait for the output lock, nor in its hand-over.
long futex(uint32_t *word, int op, uint32_t value) {
  return plain_call::call(SYS_futex, reinterpret_cast<long>(word), op | FUTEX_PRIVATE_FLAG, value);
}

// The timeout of a timed futex operation, in the kernel's 64-bit layout
// (struct __kernel_timespec): relative for FUTEX_WAIT, a time of
// CLOCK_REALTIME for FUTEX_LOCK_PI.
struct FutexTimeout {
  long long tv_sec;
  long long tv_nsec;
};

#ifdef SYS_futex_time64
// A 32-bit target. SYS_futex takes the old timespec of two 32-bit longs,
// which holds no time of CLOCK_REALTIME past 2038-01-19: the kernel then
// refuses FUTEX_LOCK_PI with EINVAL at once, and a waiter could only pause
// and try again, with no priority lent. futex_time64 (Linux 5.1) takes the
// 64-bit layout; SYS_futex serves only a kernel without it, found out once.
struct OldFutexTimeout {
  long tv_sec;
  long tv_nsec;
};

bool time64_missing = false;

// Whether futex_time64 is missing, told by an operation every kernel has:
// FUTEX_LOCK_PI itself answers ENOSYS on a kernel without priority-
// inheriting futexes.
bool time64_call_missing() {
  uint32_t unwatched = 0;
  return plain_call::call(SYS_futex_time64, reinterpret_cast<long>(&unwatched),
                          FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) != 0 &&
         errno == ENOSYS;
}

long timed_futex(uint32_t *word, int op, uint32_t value, const FutexTimeout &timeout) {
  if (!__atomic_load_n(&time64_missing, __ATOMIC_RELAXED)) {
    const long done =
        plain_call::call(SYS_futex_time64, reinterpret_cast<long>(word), op | FUTEX_PRIVATE_FLAG,
                         value, reinterpret_cast<long>(&timeout));
    if (done == 0 || errno != ENOSYS) return done;
    const int error = errno;
    if (!time64_call_missing()) {
      errno = error;
      return done;
    }
    __atomic_store_n(&time64_missing, true, __ATOMIC_RELAXED);
  }
  const OldFutexTimeout old = {static_cast<long>(timeout.tv_sec),
                               static_cast<long>(timeout.tv_nsec)};
  return plain_call::call(SYS_futex, reinterpret_cast<long>(word), op | FUTEX_PRIVATE_FLAG, value,
                          reinterpret_cast<long>(&old));
}
#else
// A 64-bit target: SYS_futex's timespec is two 64-bit longs already.
static_assert(sizeof(long) == sizeof(long long), "a 32-bit target without futex_time64");

long timed_futex(uint32_t *word, int op, uint32_t value, const FutexTimeout &timeout) {
  return plain_call::call(SYS_futex, reinterpret_cast<long>(word), op | FUTEX_PRIVATE_FLAG, value,
                          reinterpret_cast<long>(&timeout));
}
#endif

uint32_t owner_of(uint32_t word) { return word & FUTEX_TID_MASK; }

// A waiter asleep in the kernel wakes after this long at the latest and
// looks again: an owner that died, or a lock left in an inconsistent state
// (a vfork child's unlock, see unlock_contended), is then found out.
constexpr long long kWaitSliceNs = 1000000000LL;

// How long a process that may hold a copy of the word (copied_word) waits
// for an owner that may be in another process.
constexpr long long kForeignOwnerWaitNs = 2000000000LL;

// The end of the next sleep: the deadline, or a slice from now if sooner.
long long slice_end(long long deadline_ns) {
  const long long now = monotonic_ns();
  return deadline_ns - now < kWaitSliceNs ? deadline_ns : now + kWaitSliceNs;
}

// FUTEX_WAIT's timeout is relative.
FutexTimeout relative_to(long long end_ns) {
  long long left = end_ns - monotonic_ns();
  if (left < 0) left = 0;
  return {left / 1000000000LL, left % 1000000000LL};
}

// FUTEX_LOCK_PI's timeout is a time of CLOCK_REALTIME.
FutexTimeout realtime_at(long long end_ns) {
  long long left = end_ns - monotonic_ns();
  if (left < 0) left = 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The build's time_t is 64-bit on every target (BuildFlags.cmake).
  static_assert(sizeof now.tv_sec == 8, "a 32-bit time_t");
  const long long at = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec + left;
  return {at / 1000000000LL, at % 1000000000LL};
}

// Whether a task with this id exists (a thread of this process, or a vfork
// child running on one's memory).
bool task_exists(uint32_t id) { return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH; }

// Whether this process holds only a copy of the word, which the owner it
// names never releases: a child that a fork made without the fork handlers
// (a raw clone; qemu's user mode makes vfork so) while a thread of its
// parent held the lock. Only a process other than the one the library was
// loaded in, or forked into with the handlers, can: one that shares its
// parent's memory (a vfork child) holds the word itself, and its owner
// releases it as usual. Where the kernel cannot tell (no kcmp), the owner
// is waited for kForeignOwnerWaitNs.
enum class Copied { kNo, kYes, kMaybe };
Copied copied_word() {
  const pid_t self = getpid();
  if (self == recorded_pid()) return Copied::kNo;
  const long same = plain_call::call(SYS_kcmp, self, getppid(), KCMP_VM);
  if (same == 0) return Copied::kNo;
  return same > 0 ? Copied::kYes : Copied::kMaybe;
}

// After a refusal the kernel should never give (the call is filtered out,
// the word is inconsistent): a pause of a millisecond before the next try,
// so that the waiter keeps waiting without spinning.
void pause_before_retry() {
  uint32_t never_woken = 0;
  const FutexTimeout millisecond = {0, 1000000};
  timed_futex(&never_woken, FUTEX_WAIT, 0, millisecond);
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

uint32_t FutexLock::lock_within(int timeout_ms) {
  const uint32_t self = current_thread_id();
  if (try_lock(self)) return self;
  return lock_contended(self, monotonic_ns() + static_cast<long long>(timeout_ms) * 1000000LL);
}

uint32_t FutexLock::lock_contended(uint32_t self, long long deadline_ns) {
  if (owner_of(word()) == self) return 0;
  if (acquire_by_yielding([this, self] { return try_lock(self); })) return self;
  const int saved_errno = errno;
  const Copied copied = deadline_ns == kNoDeadline ? copied_word() : Copied::kNo;
  bool taken = false;
  if (copied != Copied::kYes) {
    const long long until =
        copied == Copied::kMaybe ? monotonic_ns() + kForeignOwnerWaitNs : deadline_ns;
    taken = protocol() == kPriorityInheriting ? lock_priority_inheriting(self, until)
                                              : lock_plain(self, until);
  }
  while (!taken && copied != Copied::kNo) taken = take_over(self, word());
  errno = saved_errno;
  return taken ? self : 0;
}

// The word still holds seen, whose owner no longer exists (or never
// releases it here): this thread takes the owner's place, keeping
// FUTEX_WAITERS for any thread asleep on the word.
bool FutexLock::take_over(uint32_t self, uint32_t seen) {
  return __atomic_compare_exchange_n(&word_, &seen, self | (seen & FUTEX_WAITERS), false,
                                     __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

// The kernel takes a free word for this thread, or records it as a waiter,
// sets FUTEX_WAITERS, lends the owner its priority and puts it to sleep
// until the owner's FUTEX_UNLOCK_PI names it the new owner. Either way it
// returns with the word holding this thread's id, with FUTEX_WAITERS while
// others still wait. An owner that does not exist is refused with ESRCH: it
// died holding the lock, and this thread takes the word over.
bool FutexLock::lock_priority_inheriting(uint32_t self, long long deadline_ns) {
  for (;;) {
    const uint32_t seen = word();
    const FutexTimeout until = realtime_at(slice_end(deadline_ns));
    if (timed_futex(&word_, FUTEX_LOCK_PI, 0, until) == 0) {
      // Pairs with the release before the previous owner's FUTEX_UNLOCK_PI,
      // so that what it wrote under the lock is seen here (and a thread
      // checker sees the hand-over).
      __atomic_load_n(&word_, __ATOMIC_ACQUIRE);
      return true;
    }
    const int error = errno;
    if (error == ESRCH && owner_of(seen) != 0 && take_over(self, seen)) return true;
    if (monotonic_ns() >= deadline_ns) return false;
    // A signal, an owner on its way out, a wait that woke to look again.
    if (error == EINTR || error == EAGAIN || error == ETIMEDOUT || error == ESRCH) continue;
    pause_before_retry();
    if (try_lock(self)) return true;
  }
}

// The plain futex protocol on the same word: a waiter marks the word with
// FUTEX_WAITERS and sleeps on it until the owner's unlock clears it and wakes
// one waiter. A thread that has slept takes the lock with the bit set, since
// another may still sleep, so that its own unlock wakes that one. A waiter
// that wakes with the word unchanged looks whether its owner still exists.
bool FutexLock::lock_plain(uint32_t self, long long deadline_ns) {
  for (;;) {
    uint32_t seen = word();
    if (seen == 0) {
      if (__atomic_compare_exchange_n(&word_, &seen, self | FUTEX_WAITERS, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED)) {
        return true;
      }
      continue;
    }
    const uint32_t marked = seen | FUTEX_WAITERS;
    if (seen != marked && !__atomic_compare_exchange_n(&word_, &seen, marked, false,
                                                       __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      continue;
    }
    // Returns at once when the word no longer holds marked.
    const FutexTimeout slice = relative_to(slice_end(deadline_ns));
    if (timed_futex(&word_, FUTEX_WAIT, marked, slice) != 0 && errno == ETIMEDOUT &&
        word() == marked && !task_exists(owner_of(marked)) && take_over(self, marked)) {
      return true;
    }
    if (monotonic_ns() >= deadline_ns) return false;
  }
}

// The word holds this thread's id with FUTEX_WAITERS: a thread sleeps on it.
void FutexLock::unlock_contended() {
  const int saved_errno = errno;
  if (protocol() == kPriorityInheriting) {
    // A release that changes nothing, for the next owner's acquire to pair
    // with: the kernel writes that owner's id into the word.
    __atomic_fetch_or(&word_, 0U, __ATOMIC_RELEASE);
    while (futex(&word_, FUTEX_UNLOCK_PI, 0) != 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // EPERM: the kernel's owner is another task, whose id this thread's
      // cached one is: a vfork child running on its parent thread's memory.
      // Only that thread could hand over, and it sleeps until the child is
      // gone; the word is freed here instead, and the waiters find it free
      // when they next wake to look (kWaitSliceNs).
      if (errno == EPERM) __atomic_store_n(&word_, 0U, __ATOMIC_RELEASE);
      break;
    }
  } else {
    __atomic_store_n(&word_, 0U, __ATOMIC_RELEASE);
    futex(&word_, FUTEX_WAKE, 1);
  }
  errno = saved_errno;
}

}  // namespace dynlog
