// SPDX-License-Identifier: MIT
// The futex lock's plain protocol (FUTEX_WAIT and FUTEX_WAKE), the one a
// kernel without priority-inheriting futexes gets, on the library's objects:
// every contended hand-over wakes the next waiter at once, a waiter's wait
// within a bound ends, and a waiter takes a lock over from its owner only
// once the owner has gone. Each case runs on a lock made plain in this
// process, whatever the kernel has, and on log_mutex in a copy of this
// program whose syscall() answers the priority-inheriting operations ENOSYS
// from its first call on (the probe when the library is loaded included), as
// such a kernel does. The futex operations on the lock's word are seen
// through the library's system-call hook, so that each case also shows that the
// plain protocol is the one that ran.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "output/output_lock.h"
#include "sys/futex_lock.h"
#include "syscall_interposer.h"

#if defined(__SANITIZE_THREAD__)
// A case's child forks while another of its threads holds the lock, which
// ThreadSanitizer refuses by default; that thread only waits meanwhile.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

// Set in the environment of a copy of this program: its syscall() answers
// every priority-inheriting futex operation ENOSYS.
constexpr char kNoPiFutexes[] = "DYNTEST_NO_PI_FUTEXES";

// Whether this process answers them so: 0 until first asked (the probe at
// load asks first, before any constructor of this program has run), then 1
// for no and 2 for yes.
std::atomic<int> pi_refused_state{0};

bool pi_refused() {
  int state = pi_refused_state.load();
  if (state == 0) {
    state = std::getenv(kNoPiFutexes) != nullptr ? 2 : 1;
    pi_refused_state = state;
  }
  return state == 2;
}

bool is_priority_inheriting(long op) {
  switch (op) {
    case FUTEX_LOCK_PI:
    case FUTEX_UNLOCK_PI:
    case FUTEX_TRYLOCK_PI:
    case FUTEX_WAIT_REQUEUE_PI:
    case FUTEX_CMP_REQUEUE_PI:
#ifdef FUTEX_LOCK_PI2
    case FUTEX_LOCK_PI2:
#endif
      return true;
    default:
      return false;
  }
}

// The lock whose word is watched: the bytes of its object.
std::atomic<uintptr_t> watched_begin{0};
std::atomic<uintptr_t> watched_end{0};

// The futex operations on the watched word.
std::atomic<int> waits{0};        // FUTEX_WAIT calls
std::atomic<int> timeouts{0};     // of them, those that slept their whole timeout
std::atomic<int> pi_calls{0};     // priority-inheriting operations of any kind
std::atomic<int> in_the_wait{0};  // threads inside a FUTEX_WAIT or FUTEX_LOCK_PI now

// While set, a FUTEX_WAIT on the watched word sleeps a millisecond at most
// instead of the timeout the lock gave it, a slice of a second: the slice
// ends as if a second had passed.
std::atomic<bool> short_slices{false};

bool is_futex_call(long number) {
#ifdef SYS_futex_time64
  if (number == SYS_futex_time64) return true;
#endif
  return number == SYS_futex;
}

long interposed(long number, const dyntest::SyscallArguments &given) {
  if (!is_futex_call(number)) return dyntest::c_library_syscall(number, given);
  const long op = given.value[1] & FUTEX_CMD_MASK;
  const auto word = static_cast<uintptr_t>(given.value[0]);
  const bool watched = word >= watched_begin && word < watched_end;
  if (is_priority_inheriting(op)) {
    if (watched) ++pi_calls;
    if (pi_refused()) {
      errno = ENOSYS;
      return -1;
    }
  }
  if (!watched || (op != FUTEX_WAIT && op != FUTEX_LOCK_PI)) {
    return dyntest::c_library_syscall(number, given);
  }
  dyntest::SyscallArguments args = given;
  // The timeout in the layout of the call made: two longs for futex, two
  // 64-bit numbers for futex_time64.
  const struct {
    long tv_sec;
    long tv_nsec;
  } millisecond = {0, 1000000};
  const struct {
    long long tv_sec;
    long long tv_nsec;
  } millisecond64 = {0, 1000000};
  if (op == FUTEX_WAIT && short_slices && args.value[3] != 0) {
    args.value[3] = number == SYS_futex ? reinterpret_cast<long>(&millisecond)
                                        : reinterpret_cast<long>(&millisecond64);
  }
  if (op == FUTEX_WAIT) ++waits;
  ++in_the_wait;
  const long done = dyntest::c_library_syscall(number, args);
  const int error = errno;
  --in_the_wait;
  if (op == FUTEX_WAIT && done != 0 && error == ETIMEDOUT) ++timeouts;
  errno = error;
  return done;
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

using dynlog::FutexLock;

// A case's statuses beside its own: the lock went to a priority-inheriting
// operation, or never waited in FUTEX_WAIT; log_mutex's probe did not find
// the plain protocol.
constexpr int kNotPlain = 10;
constexpr int kNotProbedPlain = 11;

void sleep_ms(int ms) {
  const struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

uint32_t owner_of(uint32_t word) { return word & FUTEX_TID_MASK; }

uint32_t own_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Whether thread id of this process is asleep (state S in its stat).
bool asleep(uint32_t id) {
  std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string::size_type name_end = text.rfind(')');
  return name_end != std::string::npos && text.size() > name_end + 2 && text[name_end + 2] == 'S';
}

// Waits until done() holds. A priority-inheriting operation on the lock ends
// the case at once: its waits would never be the plain ones awaited.
void await(const std::function<bool()> &done) {
  while (!done()) {
    if (pi_calls > 0) _exit(kNotPlain);
    sleep_ms(1);
  }
}

// The locks each case runs on.
enum Lock { kMadePlain, kOutputLock };

FutexLock made_plain(FutexLock::kPlain);

FutexLock &lock_of(Lock which) { return which == kMadePlain ? made_plain : dynlog::log_mutex; }

class PlainFutexProtocol : public ::testing::TestWithParam<Lock> {
 protected:
  // log_mutex runs the plain protocol only where the probe at load found no
  // priority-inheriting futexes. Where this kernel has them, its cases run
  // in a copy of this program started so, and pass when the copy passes
  // them: true then, and the case has run.
  bool ran_in_copy() {
    if (GetParam() != kOutputLock || pi_refused() ||
        dynlog::probed_futex_protocol() == FutexLock::kPlain) {
      return false;
    }
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    EXPECT_GT(length, 0);
    program[length > 0 ? length : 0] = '\0';
    const ProgramResult copy =
        run_program(program, {"--gtest_filter=" + name}, {std::string(kNoPiFutexes) + "=1"});
    // A filter that matched no test would pass as well.
    EXPECT_EQ(copy.status, 0) << copy.out << copy.err;
    EXPECT_NE(copy.out.find("[  PASSED  ] 1 test."), std::string::npos) << copy.out << copy.err;
    return true;
  }

  // Runs body on the case's lock in a child under an alarm and returns its
  // status, or kNotPlain when the lock did not run the plain protocol.
  int run_case(const std::function<int(FutexLock &)> &body) {
    const Lock which = GetParam();
    return run_in_child([which, &body] {
      alarm(30);
      FutexLock &lock = lock_of(which);
      if (which == kOutputLock && dynlog::probed_futex_protocol() != FutexLock::kPlain) {
        return kNotProbedPlain;
      }
      const auto begin = reinterpret_cast<uintptr_t>(&lock);
      watched_begin = begin;
      watched_end = begin + sizeof lock;
      const int status = body(lock);
      if (status != 0) return status;
      return pi_calls == 0 && waits > 0 ? 0 : kNotPlain;
    });
  }
};

const char kStatuses[] =
    "10: not the plain protocol (a priority-inheriting operation on the word, "
    "or no FUTEX_WAIT); 11: log_mutex's probe did not find it; 142: a wait "
    "that never ended";

TEST_P(PlainFutexProtocol, EveryHandOverWakesTheNextWaiterAtOnce) {
  // Rounds of: this thread holds the lock until each waiter sleeps in a
  // FUTEX_WAIT on its word (inside the call, asleep by its stat), then lets
  // go. The unlock wakes the first waiter, and that waiter, which took the
  // lock with FUTEX_WAITERS since another may sleep, wakes the second at its
  // own unlock. A waiter nobody wakes sleeps its whole slice, a second, and
  // its FUTEX_WAIT times out: a lock that does not wake makes a timeout in
  // every round. A machine that holds this thread back for a second in 2 of
  // the 6 rounds still passes.
  if (ran_in_copy()) return;
  constexpr int kRounds = 6;
  struct Case {
    const char *what;
    int waiters;
  };
  const Case cases[] = {{"one waiter", 1}, {"two waiters", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = run_case([&c](FutexLock &lock) {
      for (int round = 0; round < kRounds; ++round) {
        const uint32_t self = lock.lock();
        std::atomic<uint32_t> ids[2] = {{0}, {0}};
        std::vector<std::thread> waiters;
        for (int w = 0; w < c.waiters; ++w) {
          waiters.emplace_back([&lock, &ids, w] {
            ids[w] = own_id();
            lock.unlock(lock.lock());
          });
        }
        await([&] {
          if (in_the_wait != c.waiters) return false;
          for (int w = 0; w < c.waiters; ++w) {
            if (ids[w] == 0 || !asleep(ids[w])) return false;
          }
          return true;
        });
        lock.unlock(self);
        for (auto &waiter : waiters) waiter.join();
      }
      std::cout << c.waiters * kRounds << " hand-overs, " << timeouts << " waits timed out"
                << std::endl;
      if (lock.word() != 0) return 2;
      return timeouts < kRounds / 2 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: a waiter slept its whole slice in half the rounds or more; 2: "
                            "left taken; "
                         << kStatuses;
  }
}

TEST_P(PlainFutexProtocol, AnOwnerIsTakenOverOnlyOnceItHasGone) {
  // Another thread holds the lock and a waiter sleeps on it, each of its
  // waits cut to a millisecond (the system-call hook), as if a slice of
  // a second had passed. A waiter whose slice ended with the word unchanged looks
  // whether the owner still exists: a live owner keeps the lock through 20
  // slices and hands it over at its unlock; one that ended without
  // unlocking (its kernel thread exits at once) is taken over.
  if (ran_in_copy()) return;
  struct Case {
    const char *what;
    bool owner_dies;
  };
  const Case cases[] = {{"the owner lives", false}, {"the owner died", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = run_case([&c](FutexLock &lock) {
      // Static: a holder that exits never returns from its lambda.
      static std::atomic<uint32_t> owner{0};
      static std::atomic<bool> go{false};
      const bool owner_dies = c.owner_dies;
      std::thread holder([&lock, owner_dies] {
        owner = lock.lock();
        while (!go) sleep_ms(1);
        if (owner_dies) syscall(SYS_exit, 0);
        lock.unlock(owner);
      });
      if (owner_dies) holder.detach();
      await([] { return owner != 0; });
      short_slices = true;
      std::atomic<uint32_t> taken{0};
      std::thread waiter([&lock, &taken] {
        const uint32_t self = lock.lock();
        taken = owner_of(lock.word()) == self ? self : 1;
        lock.unlock(self);
      });
      // The waiter's slices end while the owner lives: 20 of them, or one
      // before the owner exits.
      await([&] { return timeouts >= (owner_dies ? 1 : 20) || taken != 0; });
      const bool kept = taken == 0 && owner_of(lock.word()) == owner;
      go = true;
      if (!owner_dies) holder.join();
      waiter.join();
      if (!kept) return 1;
      if (taken == 1) return 2;
      return lock.word() == 0 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: taken over from a live owner; 2: the waiter returned without the "
                            "lock; 3: left taken; "
                         << kStatuses;
  }
}

TEST_P(PlainFutexProtocol, ABoundedWaitEndsWhileTheOwnerHoldsOn) {
  // Another thread holds the lock until this one is done: lock_within(50)
  // gives up, without the lock. For log_mutex so does a fork, whose handlers
  // wait two seconds for it, and the child finds it free.
  if (ran_in_copy()) return;
  const int status = run_case([](FutexLock &lock) {
    std::atomic<uint32_t> owner{0};
    std::atomic<bool> done{false};
    std::thread holder([&] {
      owner = lock.lock();
      while (!done) sleep_ms(1);
      lock.unlock(owner);
    });
    await([&] { return owner != 0; });
    int status = lock.lock_within(50) == 0 && owner_of(lock.word()) == owner ? 0 : 1;
    if (status == 0 && &lock == &dynlog::log_mutex) {
      const int child = run_in_child([] {
        dynlog::ScopedFutexLock held(dynlog::log_mutex);
        return held.taken_here() && owner_of(dynlog::log_mutex.word()) == own_id() ? 0 : 1;
      });
      if (child != 0) status = 2;
    }
    done = true;
    holder.join();
    if (status != 0) return status;
    return lock.word() == 0 ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "1: lock_within took the lock, or its owner changed; 2: the child of "
                          "the fork did not find log_mutex free; 3: left taken; "
                       << kStatuses;
}

INSTANTIATE_TEST_SUITE_P(OutputLock, PlainFutexProtocol, ::testing::Values(kMadePlain, kOutputLock),
                         [](const auto &info) {
                           return info.param == kMadePlain ? "MadePlain"
                                                           : "LogMutexWithoutPiFutexes";
                         });

}  // namespace
}  // namespace dyntest
