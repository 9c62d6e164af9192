// SPDX-License-Identifier: MIT
// The output lock on one processor: a waiter sleeps instead of spinning (as
// a real-time waiter does on several processors too), and a real-time logger
// waiting for a line is never held up by a thread of middle priority that
// does not log. Each case runs in a child process pinned to processors of the
// test's affinity mask; nothing outside the child changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "child_process.h"
#include "dyn_log.h"
#include "scratch_dir.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

constexpr int kSkipped = 77;  // the child's status when it cannot set the case up

long long now_ns(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void sleep_ms(int ms) {
  const struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// Pins the calling thread, and the threads it starts later, to the first
// cpus processors it may run on; false when it may run on fewer.
bool pin_to_cpus(int cpus) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &chosen);
    ++taken;
  }
  return CPU_COUNT(&chosen) == cpus && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

struct Measured {
  int status;  // the child's exit status; kSkipped when it could not set up
  long long value;
};

// Runs body in a child pinned to cpus processors (one unless told); body
// returns a measurement, or -1 when the case cannot be set up here.
Measured run_pinned(const std::function<long long()> &body, int cpus = 1) {
  int channel[2];
  if (pipe(channel) != 0) return {-1, 0};
  const pid_t child = start_child([&] {
    alarm(30);
    close(channel[0]);
    if (!pin_to_cpus(cpus)) return kSkipped;
    const long long value = body();
    if (value < 0) return kSkipped;
    return write(channel[1], &value, sizeof value) == sizeof value ? 0 : 1;
  });
  close(channel[1]);
  long long value = 0;
  const bool got = read(channel[0], &value, sizeof value) == sizeof value;
  close(channel[0]);
  const int status = wait_child(child);
  return {got || status != 0 ? status : 1, value};
}

// Fills a non-blocking descriptor until it takes no more.
void fill(int fd) {
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
}

void drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

// A SCHED_FIFO thread of the given priority running body, or none when this
// process may not start one.
class RealTimeThread {
 public:
  RealTimeThread(int priority, std::function<void()> body) : body_(std::move(body)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param param = {};
    param.sched_priority = priority;
    pthread_attr_setschedparam(&attr, &param);
    started_ = pthread_create(&thread_, &attr, run, this) == 0;
    pthread_attr_destroy(&attr);
  }
  ~RealTimeThread() {
    if (started_) pthread_join(thread_, nullptr);
  }
  RealTimeThread(const RealTimeThread &) = delete;
  RealTimeThread &operator=(const RealTimeThread &) = delete;
  bool started() const { return started_; }

 private:
  static void *run(void *self) {
    static_cast<RealTimeThread *>(self)->body_();
    return nullptr;
  }
  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

// Processor times, in ns, of one round of the waiting case.
struct WaitCosts {
  long long waiter;   // a thread whose line waits for the lock; -1 if none
  long long spinner;  // a thread yielding in a loop for as long
};

// One round. The holder's line finds the console full and holds the lock
// until the pipe is drained. Meanwhile, for the same time each, first a
// reference thread spins, yielding in a loop as a waiter that does not sleep
// would (so that the thread that ends the spin runs as soon as it wakes),
// then a second line waits for the lock, from a SCHED_FIFO thread when
// real_time.
WaitCosts wait_costs(int console_reader, bool real_time) {
  constexpr int kHoldMs = 2;
  fill(STDERR_FILENO);
  std::thread holder([] { log_printf(DYNLOG_LEVEL_ERROR, "holder", 1, "line\n"); });
  sleep_ms(20);
  WaitCosts costs{-1, 0};
  std::atomic<bool> stop{false};
  std::thread spinner([&] {
    const long long start = now_ns(CLOCK_THREAD_CPUTIME_ID);
    // Spins without yielding: a yield gives the processor away to any other
    // runnable thread (another program on a busy machine), and the
    // reference would then measure nothing. On an idle processor the two
    // spin for the same time.
    while (!stop.load(std::memory_order_relaxed)) {
    }
    costs.spinner = now_ns(CLOCK_THREAD_CPUTIME_ID) - start;
  });
  sleep_ms(kHoldMs);
  stop = true;
  spinner.join();
  const auto wait = [&costs] {
    const long long start = now_ns(CLOCK_THREAD_CPUTIME_ID);
    log_printf(DYNLOG_LEVEL_ERROR, "waiter", 1, "line\n");
    costs.waiter = now_ns(CLOCK_THREAD_CPUTIME_ID) - start;
  };
  {
    std::thread plain_waiter;
    std::unique_ptr<RealTimeThread> real_time_waiter;
    if (real_time) {
      real_time_waiter = std::make_unique<RealTimeThread>(sched_get_priority_min(SCHED_FIFO), wait);
    } else {
      plain_waiter = std::thread(wait);
    }
    sleep_ms(kHoldMs);
    drain(console_reader);
    holder.join();
    if (plain_waiter.joinable()) plain_waiter.join();
  }
  drain(console_reader);
  return costs;
}

TEST(OutputLockOnOneCpu, AWaiterSleepsInsteadOfSpinning) {
  // With no other processor to run the holder, every instant a waiter
  // spends on the processor is lost: it must sleep. So must a real-time
  // waiter with other processors: a yield does not let a lower-priority
  // holder run, and the kernel lends the holder the waiter's priority only
  // once the waiter sleeps there. The waiter's processor time over the wait
  // is held against that of a thread spinning for as long beside it, which
  // is the whole wait on an idle processor, fast or emulated. The least
  // waiter and the most spinner of five rounds, so that a cold start does
  // not count. (CTest runs this program alone: a test beside it on the same
  // processor would take the spinner's share.)
  struct Case {
    const char *what;
    int cpus;
    bool real_time;
  };
  const Case cases[] = {
      {"a time-shared waiter on one processor", 1, false},
      {"a real-time waiter on two processors", 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Measured m = run_pinned(
        [&c] {
          int console[2];
          if (pipe(console) != 0 || fcntl(console[0], F_SETFL, O_NONBLOCK) != 0 ||
              fcntl(console[1], F_SETFL, O_NONBLOCK) != 0 || dup2(console[1], STDERR_FILENO) < 0) {
            return -1LL;
          }
          set_settings(0, 1, 0, "");
          long long least_waiter = -1;
          long long most_spinner = 0;
          for (int round = 0; round < 5; ++round) {
            const WaitCosts costs = wait_costs(console[0], c.real_time);
            if (costs.waiter < 0) return -1LL;
            if (least_waiter < 0 || costs.waiter < least_waiter) least_waiter = costs.waiter;
            if (costs.spinner > most_spinner) most_spinner = costs.spinner;
          }
          std::cout << "least waiter " << least_waiter << " ns, most spinner " << most_spinner
                    << " ns" << std::endl;
          // Both in one value: the waiter's time in thousandths of the
          // spinner's.
          return most_spinner > 0 ? least_waiter * 1000 / most_spinner : -1LL;
        },
        c.cpus);
    if (m.status == kSkipped) {
      std::cout << "note: skipped, " << c.what
                << " cannot be had here (fewer processors, or no SCHED_FIFO threads)\n";
      continue;
    }
    ASSERT_EQ(m.status, 0);
    // Sleeping in the kernel costs a few system calls: a fortieth of the
    // spinner on a build machine, a fifth on an emulated processor. A waiter
    // that yields for the library's first millisecond before it sleeps costs
    // half of it, one that never sleeps all of it.
    EXPECT_LT(m.value, 400) << "the waiter's processor time, in thousandths of a spinner's";
  }
}

TEST(OutputLockOnOneCpu, AHighPriorityLoggerIsNeverHeldUpByAMiddlePriorityThread) {
  // Three SCHED_FIFO threads on one processor: a low-priority one logs long
  // lines without pause, so that it nearly always holds the lock; a middle
  // one that never logs wakes and runs a busy loop of 200 ms; a high one
  // logs a short line every millisecond meanwhile. When the high thread
  // waits for the lock the low one holds, the low one must run before the
  // middle one (priority inheritance), else the high thread waits for the
  // whole busy loop.
  ScratchDir dir;
  const std::string log = dir.file("rt.log");
  constexpr long long kBusyNs = 200000000;
  const Measured m = run_pinned([&log] {
    // The starting thread outranks the three, so that it starts them all
    // before any of them runs.
    struct sched_param top = {};
    top.sched_priority = sched_get_priority_min(SCHED_FIFO) + 3;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &top) != 0) return -1LL;
    set_settings(0, 0, 1, log);
    const std::string long_text(64 * 1024, 'x');
    std::atomic<bool> stop{false};
    long long worst = 0;
    {
      const int low = top.sched_priority - 3;
      RealTimeThread logger(low, [&] {
        while (!stop.load()) log_printf(DYNLOG_LEVEL_INFO, "low", 1, "%s\n", long_text.c_str());
      });
      RealTimeThread busy(low + 1, [] {
        sleep_ms(20);
        const long long end = now_ns(CLOCK_MONOTONIC) + kBusyNs;
        while (now_ns(CLOCK_MONOTONIC) < end) {
        }
      });
      RealTimeThread urgent(low + 2, [&] {
        sleep_ms(10);
        const long long end = now_ns(CLOCK_MONOTONIC) + kBusyNs + 100000000;
        while (now_ns(CLOCK_MONOTONIC) < end) {
          const long long start = now_ns(CLOCK_MONOTONIC);
          log_printf(DYNLOG_LEVEL_ERROR, "high", 1, "line\n");
          const long long took = now_ns(CLOCK_MONOTONIC) - start;
          if (took > worst) worst = took;
          sleep_ms(1);
        }
        stop = true;
      });
      if (!logger.started() || !busy.started() || !urgent.started()) {
        stop = true;
        worst = -1;
      }
      // Waits here, asleep, while the three run.
    }
    return worst;
  });
  if (m.status == kSkipped) {
    GTEST_SKIP() << "SCHED_FIFO threads cannot be started here (needs CAP_SYS_NICE or "
                    "RLIMIT_RTPRIO, and real-time time in this cgroup)";
  }
  ASSERT_EQ(m.status, 0);
  EXPECT_LT(m.value, kBusyNs / 4) << "the high thread's longest log_printf, in ns";
}

}  // namespace
}  // namespace dyntest
