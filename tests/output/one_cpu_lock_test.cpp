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
#include "sys/yielding_wait.h"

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
  pthread_t handle() const { return thread_; }

 private:
  static void *run(void *self) {
    static_cast<RealTimeThread *>(self)->body_();
    return nullptr;
  }
  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

// The processor time a thread has used so far.
long long thread_time(pthread_t thread) {
  clockid_t clock;
  return pthread_getcpuclockid(thread, &clock) == 0 ? now_ns(clock) : -1;
}

// How long a round's waiter waits before the holder goes on, in ms: twice
// the library's yielding phase.
constexpr int kWaitMs = 2;

// One round: the processor time, in ns, of a line's wait for the lock, from
// a SCHED_FIFO thread when real_time; -1 when there is no such thread. The
// holder's line finds the console full and holds the lock until the pipe is
// drained. The waiter has logged a line before (so that a first line's costs,
// its stack's first pages say, are behind it), and its time is read from
// here while it still waits, kWaitMs after its call of log_printf, so that
// what its line costs once it has the lock does not count either.
long long wait_cost(int console_reader, bool real_time) {
  int go[2];
  if (pipe(go) != 0) return -1;
  std::atomic<bool> warmed{false};
  std::atomic<long long> waiter_start{-1};
  const auto wait = [&] {
    log_printf(DYNLOG_LEVEL_ERROR, "waiter", 1, "first line\n");
    warmed = true;
    char byte;
    if (read(go[0], &byte, 1) != 1) return;
    waiter_start = now_ns(CLOCK_THREAD_CPUTIME_ID);
    log_printf(DYNLOG_LEVEL_ERROR, "waiter", 2, "line\n");
  };
  std::thread plain_waiter;
  std::unique_ptr<RealTimeThread> real_time_waiter;
  pthread_t waiter;
  if (real_time) {
    real_time_waiter = std::make_unique<RealTimeThread>(sched_get_priority_min(SCHED_FIFO), wait);
    waiter = real_time_waiter->handle();
  } else {
    plain_waiter = std::thread(wait);
    waiter = plain_waiter.native_handle();
  }
  long long cost = -1;
  if (!real_time || real_time_waiter->started()) {
    while (!warmed) sleep_ms(1);
    drain(console_reader);
    fill(STDERR_FILENO);
    std::thread holder([] { log_printf(DYNLOG_LEVEL_ERROR, "holder", 1, "line\n"); });
    sleep_ms(20);
    if (write(go[1], "g", 1) == 1) {
      while (waiter_start < 0) sleep_ms(1);
      sleep_ms(kWaitMs);
      const long long used = thread_time(waiter);
      if (used >= 0) cost = used - waiter_start;
    }
    drain(console_reader);
    holder.join();
  }
  close(go[1]);
  if (plain_waiter.joinable()) plain_waiter.join();
  real_time_waiter.reset();
  close(go[0]);
  drain(console_reader);
  return cost;
}

TEST(OutputLockOnOneCpu, AWaiterSleepsInsteadOfSpinning) {
  // With no other processor to run the holder, every instant a waiter
  // spends on the processor is lost: it must sleep. So must a real-time
  // waiter with other processors: a yield does not let a lower-priority
  // holder run, and the kernel lends the holder the waiter's priority only
  // once the waiter sleeps there. The least of five rounds, so that a cold
  // start or a busy moment of the machine does not count.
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
          long long least = -1;
          for (int round = 0; round < 5; ++round) {
            const long long cost = wait_cost(console[0], c.real_time);
            if (cost < 0) return -1LL;
            if (least < 0 || cost < least) least = cost;
          }
          std::cout << "least waiter " << least << " ns in a wait of " << kWaitMs << " ms"
                    << std::endl;
          return least;
        },
        c.cpus);
    if (m.status == kSkipped) {
      std::cout << "note: skipped, " << c.what
                << " cannot be had here (fewer processors, or no SCHED_FIFO threads)\n";
      continue;
    }
    ASSERT_EQ(m.status, 0);
    // A waiter that yields before it sleeps spends the library's whole
    // yielding phase on the processor (a wall time, so as long emulated as
    // native), one that never sleeps the whole wait. Going to sleep costs a
    // few system calls: 20 microseconds on a build machine, 250 to 450 in an
    // emulated ARM system.
    EXPECT_LT(m.value, dynlog::kYieldingWaitNs * 2 / 3)
        << "the waiter's processor time in ns, against two thirds of the yielding phase";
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
  // Half the busy loop: an emulated processor that its host holds back (a
  // busy build machine) stretches a line's wall time by tens of ms.
  EXPECT_LT(m.value, kBusyNs / 2) << "the high thread's longest log_printf, in ns";
}

}  // namespace
}  // namespace dyntest
