// SPDX-License-Identifier: MIT
// The output lock's own futex lock, on the library's objects: both of its
// kernel protocols exclude and hand over (a thread checker sees the
// hand-over), a thread that takes the lock it holds is told so at once, a
// thread that died holding it is found out, and a child
// forked from a thread holds and waits for log_mutex under its own thread id.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "output/output_lock.h"
#include "sys/process_id.h"

#if defined(__SANITIZE_THREAD__)
// The fork case's child starts a thread, which ThreadSanitizer refuses by
// default after a fork of a process with threads; the parent's other thread
// waits in a join meanwhile, holding none of the sanitizer's locks.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace dyntest {
namespace {

using dynlog::FutexLock;

void sleep_ms(int ms) {
  const struct timespec t = {0, static_cast<long>(ms) * 1000000L};
  nanosleep(&t, nullptr);
}

class FutexProtocols : public ::testing::TestWithParam<FutexLock::Protocol> {
 protected:
  void SetUp() override {
    if (GetParam() == FutexLock::kPriorityInheriting &&
        dynlog::probed_futex_protocol() != FutexLock::kPriorityInheriting) {
      GTEST_SKIP() << "this kernel has no priority-inheriting futexes";
    }
  }
};

TEST_P(FutexProtocols, ExcludesAndHandsOverThroughTheKernel) {
  // Four threads count under the lock with plain reads and writes; every
  // 20th hold lasts 2 ms, past a waiter's yielding, so that waiters sleep in
  // the kernel and an unlock hands over there.
  FutexLock lock(GetParam());
  constexpr int kThreads = 4;
  constexpr int kHolds = 200;
  long counted = 0;
  int handed_over = 0;  // unlocks that found a sleeping waiter
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kHolds; ++i) {
        const uint32_t self = lock.lock();
        EXPECT_EQ(lock.word() & FUTEX_TID_MASK, static_cast<uint32_t>(syscall(SYS_gettid)));
        ++counted;
        if (i % 20 == 0) sleep_ms(2);
        if ((lock.word() & FUTEX_WAITERS) != 0) ++handed_over;
        lock.unlock(self);
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(counted, kThreads * kHolds);
  EXPECT_GT(handed_over, 0) << "no waiter ever slept in the kernel";
  EXPECT_EQ(lock.word(), 0U);
}

TEST_P(FutexProtocols, AThreadTakingTheLockItHoldsIsToldSoAtOnce) {
  // A handler on the thread that holds the lock: lock() returns 0 at once,
  // without waiting and without taking anything, and the lock stays the
  // thread's until its own unlock. In a child under an alarm: a lock that
  // waited for itself would wait for ever.
  const FutexLock::Protocol protocol = GetParam();
  const int status = run_in_child([protocol] {
    alarm(10);
    static FutexLock lock(protocol);
    const uint32_t self = lock.lock();
    if (lock.lock() != 0 || lock.lock_within(50) != 0) return 1;
    lock.unlock(0);
    if ((lock.word() & FUTEX_TID_MASK) != self) return 2;
    lock.unlock(self);
    return lock.word() == 0 ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "1: not told; 2: the lock changed hands; 3: left taken; 142: waited";
}

TEST_P(FutexProtocols, AThreadThatDiedHoldingTheLockIsTakenOver) {
  // The owner ends without unlocking (its kernel thread exits at once, as
  // after asynchronous cancellation); the next thread takes the lock over,
  // whether it was already asleep waiting for it or comes after.
  const FutexLock::Protocol protocol = GetParam();
  const int status = run_in_child([protocol] {
    alarm(10);
    static FutexLock lock(protocol);
    static std::atomic<uint32_t> dead{0};
    std::thread owner([] {
      dead = lock.lock();
      sleep_ms(50);
      syscall(SYS_exit, 0);
    });
    owner.detach();
    // The waiter starts once the owner holds the lock (a loaded machine may
    // start the owner late), and most often falls asleep on it before the
    // owner dies.
    while (dead == 0) sleep_ms(1);
    std::thread waiting([] {
      const uint32_t self = lock.lock();
      lock.unlock(self);
    });
    waiting.join();
    const uint32_t self = lock.lock();
    if ((lock.word() & FUTEX_TID_MASK) != self) return 2;
    lock.unlock(self);
    return lock.word() == 0 ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "2: not taken over; 3: left taken; 142: a waiter waited for ever for "
                          "the dead owner";
}

INSTANTIATE_TEST_SUITE_P(OutputLock, FutexProtocols,
                         ::testing::Values(FutexLock::kPriorityInheriting, FutexLock::kPlain),
                         [](const auto &info) {
                           return info.param == FutexLock::kPlain ? "Plain" : "PriorityInheriting";
                         });

// The child of a fork made by a thread that is not the main one: its only
// thread holds log_mutex under its own id, and a thread it starts waits for
// it in the kernel and logs after it.
TEST(OutputLock, AChildForkedFromAThreadTakesTheLockUnderItsOwnId) {
  __log_level = 0;
  __log_to_console = 0;
  __log_to_file = 0;
  int status = -1;
  std::thread forking([&status] {
    log_printf(DYNLOG_LEVEL_ERROR, "parent", 1, "caches this thread's id\n");
    status = run_in_child([] {
      alarm(10);
      const auto own_id = static_cast<uint32_t>(syscall(SYS_gettid));
      if (dynlog::current_thread_id() != own_id) return 1;
      std::thread waiter;
      {
        dynlog::ScopedFutexLock held(dynlog::log_mutex);
        if ((dynlog::log_mutex.word() & FUTEX_TID_MASK) != own_id) return 2;
        waiter = std::thread([] { log_printf(DYNLOG_LEVEL_ERROR, "child", 2, "waited\n"); });
        sleep_ms(20);
      }
      waiter.join();
      log_printf(DYNLOG_LEVEL_ERROR, "child", 3, "after\n");
      return dynlog::log_mutex.word() == 0 ? 0 : 3;
    });
  });
  forking.join();
  EXPECT_EQ(status, 0) << "1: stale cached id; 2: the lock held under another id; 3: left taken";
}

// A child made by a fork that runs no fork handlers (a raw system call, as
// qemu's user mode makes vfork) while another thread holds log_mutex: its
// copy of the word names a thread of the parent, which never releases it
// there. The child's message takes the lock over at once (after a bounded
// wait where the kernel has no kcmp).
TEST(OutputLock, AChildForkedWithoutTheHandlersTakesOverACopiedLock) {
  __log_level = 0;
  __log_to_console = 0;
  __log_to_file = 0;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    dynlog::ScopedFutexLock lock(dynlog::log_mutex);
    held = true;
    while (!release) sleep_ms(1);
  });
  while (!held) sleep_ms(1);
  const auto child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (child == 0) {
    alarm(10);
    log_printf(DYNLOG_LEVEL_ERROR, "child", 1, "after the copied owner\n");
    _exit(dynlog::log_mutex.word() == 0 ? 0 : 1);
  }
  const int status = wait_child(child);
  release = true;
  holder.join();
  EXPECT_EQ(status, 0) << "142: the child waited for ever for its parent's thread";
}

// A function of its own, so that nothing of its caller's lives in registers
// the child could change.
__attribute__((noinline)) pid_t vfork_child_that_logs() {
  const pid_t child = vfork();
  if (child == 0) {
    log_printf(DYNLOG_LEVEL_ERROR, "child", 1, "exec failed\n");
    _exit(0);
  }
  return child;
}

// A vfork child runs on its parent thread's memory, thread-local words
// included. One that logs, from a thread that had not logged yet, leaves the
// thread's cached id and the process id as they were. (qemu's user mode runs
// vfork as fork: there the case passes trivially.)
TEST(OutputLock, AVforkChildThatLogsLeavesTheParentsIdsAsTheyWere) {
  __log_level = 0;
  __log_to_console = 0;
  __log_to_file = 1;
  std::strcpy(__log_file_name, "/dev/null");
  uint32_t cached_after = 1;
  uint32_t own_id = 0;
  pid_t pid_after = 0;
  std::thread forking([&] {
    own_id = static_cast<uint32_t>(syscall(SYS_gettid));
    waitpid(vfork_child_that_logs(), nullptr, 0);
    cached_after = dynlog::cached_thread_id;
    pid_after = dynlog::current_pid();
  });
  forking.join();
  __log_to_file = 0;
  // The thread's own id where vfork is a fork that runs the fork handlers
  // (ThreadSanitizer makes it so), which take the output lock.
  EXPECT_TRUE(cached_after == 0 || cached_after == own_id)
      << "the child's thread id " << cached_after << " was left in the parent thread's word";
  EXPECT_EQ(pid_after, getpid());
}

}  // namespace
}  // namespace dyntest
