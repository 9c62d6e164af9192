// SPDX-License-Identifier: MIT
// The output lock's timed waits, on the library's objects: on a 32-bit
// target they go through futex_time64, whose timeout holds times past
// 2038-01-19, and through the old futex call only on a kernel without it
// (found out once); and a real-time thread waiting for the lock lends the
// owner its priority, whatever the date (CLOCK_REALTIME is the clock of
// FUTEX_LOCK_PI's timeout).
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "sys/futex_lock.h"
#include "syscall_interposer.h"

namespace {

// Whether this process's futex_time64 calls are answered ENOSYS here, as a
// kernel before 5.1 answers them.
std::atomic<bool> time64_refused{false};
// The timed futex calls (FUTEX_WAIT, FUTEX_LOCK_PI with a timeout) made
// through the old call, and every futex_time64 call.
std::atomic<int> old_timed_calls{0};
std::atomic<int> time64_calls{0};

long interposed(long number, const dyntest::SyscallArguments &args) {
  const long op = args.value[1] & FUTEX_CMD_MASK;
  const bool timed = (op == FUTEX_WAIT || op == FUTEX_LOCK_PI) && args.value[3] != 0;
  if (number == SYS_futex && timed) ++old_timed_calls;
#ifdef SYS_futex_time64
  if (number == SYS_futex_time64) {
    ++time64_calls;
    if (time64_refused) {
      errno = ENOSYS;
      return -1;
    }
  }
#endif
  return dyntest::c_library_syscall(number, args);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

using dynlog::FutexLock;

constexpr int kSkipped = 77;

void sleep_ms(int ms) {
  const struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

#ifdef SYS_futex_time64
// Hands lock over from this thread to another one that waits for it in the
// kernel, rounds times: each round the owner holds it until the word says a
// thread sleeps on it (the kernel's FUTEX_WAITERS under the priority-
// inheriting protocol, the waiter's own mark under the plain one).
bool hand_over(FutexLock &lock, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const uint32_t self = lock.lock();
    std::thread waiter([&lock] { lock.unlock(lock.lock()); });
    for (int waited = 0; (lock.word() & FUTEX_WAITERS) == 0; ++waited) {
      if (waited == 20000) return false;
      sleep_ms(1);
    }
    lock.unlock(self);
    waiter.join();
  }
  return lock.word() == 0;
}
#endif

TEST(OutputLockTimeouts, TimedWaitsGoThroughFutexTime64WhereTheKernelHasIt) {
#ifndef SYS_futex_time64
  GTEST_SKIP() << "a 64-bit target: its one futex call takes 64-bit times";
#else
  struct Case {
    const char *what;
    FutexLock::Protocol protocol;
    bool refused;
  };
  const Case cases[] = {
      {"priority-inheriting, futex_time64 there", FutexLock::kPriorityInheriting, false},
      {"priority-inheriting, futex_time64 missing", FutexLock::kPriorityInheriting, true},
      {"plain, futex_time64 there", FutexLock::kPlain, false},
      {"plain, futex_time64 missing", FutexLock::kPlain, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.protocol == FutexLock::kPriorityInheriting &&
        dynlog::probed_futex_protocol() != FutexLock::kPriorityInheriting) {
      std::cout << "note: skipped, this kernel has no priority-inheriting futexes\n";
      continue;
    }
    // A kernel without futex_time64 has no priority-inheriting wait past
    // 2038-01-19, whose timeout is a time of CLOCK_REALTIME (a plain wait's
    // is relative).
    if (c.refused && c.protocol == FutexLock::kPriorityInheriting &&
        std::time(nullptr) > 0x7fffffffLL) {
      std::cout << "note: skipped, a priority-inheriting wait through the old call past 2038\n";
      continue;
    }
    // In a child, whose process has not yet found futex_time64 missing.
    const int status = run_in_child([&c] {
      alarm(60);
      time64_refused = c.refused;
      old_timed_calls = 0;
      time64_calls = 0;
      static FutexLock lock(c.protocol);
      if (!hand_over(lock, 3)) return 1;
      if (!c.refused) return time64_calls > 0 && old_timed_calls == 0 ? 0 : 2;
      // One refused wait and the look that tells the call is missing; then
      // the old call only.
      return time64_calls == 2 && old_timed_calls >= 3 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: no hand-over in the kernel; 2: a timed wait went through the "
                            "32-bit-time call; 3: futex_time64 asked again, or the old call "
                            "not used; 142: the lock hung";
  }
#endif
}

// The scheduling priority the kernel runs thread id at now (field 18 of its
// stat: 0 to 39 for a time-shared thread, -2 to -100 for a real-time one or
// one lent a real-time priority); 1000 when it cannot be read.
int current_priority(pid_t id) {
  std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string::size_type name_end = text.rfind(')');
  if (name_end == std::string::npos) return 1000;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  // Fields 3 (the state) to 17, then the priority.
  for (int skipped = 0; skipped < 15; ++skipped) fields >> field;
  int priority = 1000;
  fields >> priority;
  return priority;
}

TEST(OutputLockTimeouts, ARealTimeWaiterLendsTheOwnerItsPriority) {
  // A time-shared owner holds the lock; a SCHED_FIFO thread waits for it.
  // Once the waiter sleeps in FUTEX_LOCK_PI, the kernel runs the owner at the
  // waiter's priority until it unlocks: seen in the owner's stat, looked at
  // until it shows (a waiter first yields for about a millisecond). A wait
  // that the kernel refused (a timeout it cannot read) would leave the owner
  // at its own priority for good.
  if (dynlog::probed_futex_protocol() != FutexLock::kPriorityInheriting) {
    GTEST_SKIP() << "this kernel has no priority-inheriting futexes";
  }
  const int status = run_in_child([] {
    alarm(60);
    static FutexLock lock(FutexLock::kPriorityInheriting);
    const auto owner = static_cast<pid_t>(syscall(SYS_gettid));
    const int own = current_priority(owner);
    if (own < 0 || own > 39) return 4;
    const uint32_t self = lock.lock();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param param = {};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    pthread_t waiter;
    const bool started = pthread_create(
                             &waiter, &attr,
                             [](void *) -> void * {
                               lock.unlock(lock.lock());
                               return nullptr;
                             },
                             nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
      lock.unlock(self);
      return kSkipped;
    }
    bool lent = false;
    for (int waited = 0; !lent && waited < 20000; waited += 10) {
      lent = current_priority(owner) < 0;
      if (!lent) sleep_ms(10);
    }
    lock.unlock(self);
    pthread_join(waiter, nullptr);
    if (!lent) return 1;
    return current_priority(owner) == own ? 0 : 2;
  });
  if (status == kSkipped) {
    GTEST_SKIP() << "SCHED_FIFO threads cannot be started here (needs CAP_SYS_NICE or "
                    "RLIMIT_RTPRIO, and real-time time in this cgroup)";
  }
  EXPECT_EQ(status, 0) << "1: the owner never ran at the waiter's priority in 20 s; 2: it kept "
                          "it after the unlock; 4: the owner's priority cannot be read";
}

}  // namespace
}  // namespace dyntest
