// SPDX-License-Identifier: MIT
// The output lock's own futex lock, on the library's objects: both of its
// kernel protocols exclude and hand over (a thread checker sees the
// hand-over), a thread that takes the lock it holds sleeps, and a child
// forked from a thread holds and waits for log_mutex under its own thread id.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "output/output_lock.h"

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

long long thread_cpu_ns(pthread_t thread) {
  clockid_t clock;
  struct timespec t = {};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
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

TEST_P(FutexProtocols, AThreadTakingTheLockItHoldsSleeps) {
  // As with a non-recursive mutex the thread waits for ever; it must do so
  // asleep. In a child, which then ends with the thread still waiting.
  const FutexLock::Protocol protocol = GetParam();
  const int status = run_in_child([protocol] {
    alarm(10);
    static FutexLock lock(protocol);
    std::thread twice([] {
      lock.lock();
      lock.lock();
    });
    sleep_ms(20);
    const long long before = thread_cpu_ns(twice.native_handle());
    sleep_ms(100);
    const long long spent = thread_cpu_ns(twice.native_handle()) - before;
    _exit(before >= 0 && spent < 5000000 ? 0 : 1);
    return 1;
  });
  EXPECT_EQ(status, 0) << "the thread spent processor time waiting";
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

}  // namespace
}  // namespace dyntest
