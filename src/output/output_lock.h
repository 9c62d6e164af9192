// SPDX-License-Identifier: MIT
// The output lock: serialises output (both destinations and rotation) and
// every write of the settings. Taken after the configuration lock when both
// are held (config/configuration_lock.h).
//
// log_mutex is a lock of the library's own on one 32-bit word, by the
// kernel's priority-inheriting futex protocol. The word is 0 while the lock
// is free and holds its owner's thread id (thread_id.h) while it is taken;
// the kernel adds FUTEX_WAITERS once a thread sleeps waiting for it. Taking a
// free lock and releasing one no thread sleeps on are one compare-and-swap
// each, inline in the caller, with no call into the C library. Only a
// contended lock goes to the kernel (output_lock.cpp): FUTEX_LOCK_PI puts the
// waiter to sleep and lends its priority to the owner the word names, and
// FUTEX_UNLOCK_PI hands the lock to the waiter of highest priority. So a
// thread holding the lock runs at the priority of the highest-priority
// thread waiting for it, and a real-time thread waiting for a line waits for
// that line only, never for an unrelated thread of middle priority that
// keeps the holder off the processor.
//
// Where the kernel has no priority-inheriting futexes (probed once), the same
// word works as a plain futex lock (FUTEX_WAIT and FUTEX_WAKE) with the same
// compare-and-swaps when uncontended.
//
// The free word is 0, so log_mutex is a constant, ready from the start,
// before any constructor of the library or its client runs.
//
// Nothing waits for it for ever:
// - A thread that takes the lock it already holds (a signal handler logging
//   while its thread logs, a crash handler after a fault in the middle of a
//   line) is told so at once: lock() returns 0 and the caller goes on
//   without it.
// - A thread that died holding it (asynchronous cancellation, pthread_exit
//   from a handler) is found out: the kernel refuses to wait for an owner
//   that does not exist (ESRCH), and the waiter takes the word over from the
//   dead owner, as a robust mutex's next owner does. A waiter asleep in the
//   kernel wakes at least once a second to look again, whatever the
//   protocol.
// - The fork handlers wait for a bounded time only (lock_within).
// - A child made by a fork without the fork handlers (a raw clone; qemu's
//   user mode makes vfork so) may find its copy of the word taken by a
//   thread of its parent, which never releases it there: it takes the word
//   over (after two seconds where the kernel cannot tell it from a vfork
//   child, which shares the word with its parent and waits as usual).
#ifndef DYNLOG_OUTPUT_LOCK_H
#define DYNLOG_OUTPUT_LOCK_H

#include <cstdint>

#include "thread_id.h"

namespace dynlog {

class FutexLock {
 public:
  // How a contended lock sleeps and is handed over: as probed for this
  // kernel (log_mutex), or one protocol whatever the kernel has (tests).
  enum Protocol : uint32_t { kAsProbed, kPriorityInheriting, kPlain };

  constexpr FutexLock() = default;
  explicit constexpr FutexLock(Protocol protocol) : protocol_(protocol) {}
  FutexLock(const FutexLock &) = delete;
  FutexLock &operator=(const FutexLock &) = delete;

  // Takes the lock and returns the thread id it is held under, which
  // unlock() is given back; or returns 0 at once, without the lock, when
  // the calling thread holds it already.
  uint32_t lock() {
    const uint32_t self = current_thread_id();
    if (__builtin_expect(try_lock(self), 1)) return self;
    return lock_contended(self, kNoDeadline);
  }

  // As lock(), but gives up after timeout_ms, returning 0.
  uint32_t lock_within(int timeout_ms);

  // Releases the lock that lock() returned self for; nothing for 0.
  void unlock(uint32_t self) {
    if (self == 0) return;
    uint32_t expected = self;
    if (!__atomic_compare_exchange_n(&word_, &expected, 0, false, __ATOMIC_RELEASE,
                                     __ATOMIC_RELAXED)) {
      unlock_contended();
    }
  }

  // Makes the lock free, whoever holds it. In the child after fork() the
  // word names the forking thread's id in the parent, which no thread of the
  // child has: the kernel would refuse the child's FUTEX_UNLOCK_PI.
  void make_anew() { __atomic_store_n(&word_, 0, __ATOMIC_RELAXED); }

  // The word as it is: 0, or the owner's id with the waiters bit.
  uint32_t word() const { return __atomic_load_n(&word_, __ATOMIC_RELAXED); }

 private:
  bool try_lock(uint32_t self) {
    uint32_t expected = 0;
    return __atomic_compare_exchange_n(&word_, &expected, self, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
  }
  static constexpr long long kNoDeadline = 0x7fffffffffffffffLL;

  Protocol protocol() const;
  uint32_t lock_contended(uint32_t self, long long deadline_ns);
  bool lock_priority_inheriting(uint32_t self, long long deadline_ns);
  bool lock_plain(uint32_t self, long long deadline_ns);
  bool take_over(uint32_t self, uint32_t seen);
  void unlock_contended();

  uint32_t word_ = 0;
  Protocol protocol_ = kAsProbed;
};

extern FutexLock log_mutex;

// The protocol log_mutex uses on this kernel; probed when the library is
// loaded.
FutexLock::Protocol probed_futex_protocol();

// Holds a FutexLock for a scope. It does not hold off
// cancellation: output under the output lock reaches no cancellation point
// (plain_system_calls.h), and neither does the lock's own wait.
class ScopedFutexLock {
 public:
  explicit ScopedFutexLock(FutexLock &lock) : lock_(lock), self_(lock.lock()) {}
  ~ScopedFutexLock() { lock_.unlock(self_); }
  // False when the thread held the lock already, before this scope: the
  // thread was interrupted while it held it, and what it was doing there is
  // unfinished.
  bool taken_here() const { return self_ != 0; }
  ScopedFutexLock(const ScopedFutexLock &) = delete;
  ScopedFutexLock &operator=(const ScopedFutexLock &) = delete;

 private:
  FutexLock &lock_;
  const uint32_t self_;
};

}  // namespace dynlog

#endif
