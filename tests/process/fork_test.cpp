// SPDX-License-Identifier: MIT
// fork() while other threads are inside log_printf or set_log_level: every
// child logs, under its own pid, and exits; none deadlocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "log_store_fields.h"
#include "running_program.h"
#include "settings_fixture.h"
#include "store_admin.h"
#include "test_scale.h"

namespace dyntest {
namespace {

// A child still running after this long is stuck on a lock the fork copied.
constexpr unsigned kChildWatchdogSeconds = 30;
constexpr int kSigalrmStatus = 128 + SIGALRM;
// The same for each fork() of the parent, which waits for the locks.
constexpr unsigned kParentWatchdogSeconds = 60;

// A fork waits at most for an apply's publish or a message in progress, well
// under a millisecond; one that took this long was held up by a lock.
constexpr std::chrono::seconds kForkBound{2};

// AddressSanitizer's allocator (gcc 12) does not survive a fork from a
// process whose other threads allocate: a child that allocates can wait for
// ever on an allocator lock the fork copied held. Applying allocates (the
// store reopens its connection in the child), so under that sanitizer the
// children only log; the plain and ThreadSanitizer builds run every case.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChildMayAllocate = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kChildMayAllocate = false;
#else
constexpr bool kChildMayAllocate = true;
#endif
#else
constexpr bool kChildMayAllocate = true;
#endif

int report_fd = -1;

void parent_deadlocked(int) {
  static const char kText[] =
      "fork_test: fork() in the parent never returned: a fork handler waits for a lock that "
      "a thread inside set_log_level or log_printf holds\n";
  if (write(report_fd, kText, sizeof kText - 1) < 0) _exit(2);
  _exit(1);
}

using qzadmin::FieldType;

class ForkWhileLogging : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    store_path = dir.file("store.db");
    ASSERT_EQ(qzadmin::create_store(store_path), "");
    ASSERT_EQ(logschema::seed_log_defaults(store_path), "");
    ASSERT_EQ(qzadmin::set_fields(
                  store_path, {{"tavLogCfg", 0, "TelvLogLevel", FieldType::Enum, "LOG_DEBUG"},
                               {"tavLogCfg", 0, "TelvLogToConsole", FieldType::Bool, "false"},
                               {"tavLogCfg", 0, "TelvLogToFile", FieldType::Bool, "true"},
                               {"tavLogCfg", 0, "TelvLogFileName", FieldType::Ascii, log_path}}),
              "");
    setenv("QZ_STORE", store_path.c_str(), 1);
    ASSERT_EQ(dynlog_lib_init(), 0);
    set_settings(0, 0, 1, log_path);
  }
  void TearDown() override {
    EXPECT_EQ(dynlog_lib_uninit(), 0);
    unsetenv("QZ_STORE");
    SettingsTest::TearDown();
  }

  std::string child_log(int i) { return dir.file("c" + std::to_string(i) + ".log"); }

  std::string store_path;
};

// Busy threads of the parent while it forks.
struct Busy {
  bool logging;
  bool applying;
  int forks;
  const char *what;
  const char *key;  // names the case's slowest fork in the test report
};

TEST_F(ForkWhileLogging, EveryChildLogsUnderItsOwnPidAndExits) {
  // A child that applies reads the store, so fewer forks where a thread
  // applies without pause.
  const Busy cases[] = {
      {true, false, scaled(200, 20), "a thread inside log_printf", "logging"},
      {false, true, scaled(60, 10), "a thread inside set_log_level", "applying"},
      {true, true, scaled(60, 10), "threads inside both", "both"},
  };
  report_fd = dup(STDERR_FILENO);
  signal(SIGALRM, parent_deadlocked);
  for (const Busy &busy : cases) {
    SCOPED_TRACE(busy.what);
    const int forks = busy.forks;
    set_settings(0, 0, 1, log_path);
    std::vector<pid_t> pids(forks);
    std::vector<int> statuses(forks);
    std::chrono::steady_clock::duration slowest_fork{};
    // Rotation reports of the busy threads go to the capture, not the test's output.
    capture_output([&] {
      std::atomic<bool> done{false};
      std::vector<std::thread> threads;
      if (busy.logging) {
        threads.emplace_back([&] {
          for (int n = 0; !done.load(std::memory_order_relaxed); ++n) {
            log_printf(2, "busy.c", n, "busy line %d\n", n);
          }
        });
      }
      if (busy.applying) {
        threads.emplace_back([&] {
          while (!done.load(std::memory_order_relaxed)) set_log_level(true, "Telv", "fk");
        });
      }
      for (int i = 0; i < forks; ++i) {
        const std::string name = child_log(i);
        alarm(kParentWatchdogSeconds);
        const auto fork_start = std::chrono::steady_clock::now();
        pids[i] = start_child([&] {
          signal(SIGALRM, SIG_DFL);
          alarm(kChildWatchdogSeconds);
          // The child applies through the connection its parent opened,
          // then logs to a file of its own.
          if (busy.applying && kChildMayAllocate) set_log_level(true, "Telv", "fk");
          std::memset(__log_file_name, 0, sizeof __log_file_name);
          std::strncpy(__log_file_name, name.c_str(), sizeof __log_file_name - 1);
          log_printf(3, "fork.c", i, "child %d\n", i);
          return 0;
        });
        slowest_fork = std::max(slowest_fork, std::chrono::steady_clock::now() - fork_start);
      }
      for (int i = 0; i < forks; ++i) statuses[i] = wait_child(pids[i]);
      done = true;
      for (std::thread &t : threads) t.join();
    });

    const auto slowest_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(slowest_fork).count();
    RecordProperty(std::string("slowest_fork_ms_") + busy.key, static_cast<int>(slowest_ms));
    EXPECT_LT(slowest_fork, kForkBound) << "slowest fork took " << slowest_ms << " ms";
    for (int i = 0; i < forks; ++i) {
      ASSERT_NE(statuses[i], kSigalrmStatus) << "child " << i << " deadlocked";
      ASSERT_EQ(statuses[i], 0) << "child " << i;
      const auto lines = split_lines(read_file(child_log(i)));
      ASSERT_EQ(lines.size(), 1U) << "child " << i;
      EXPECT_TRUE(is_file_line(
          lines[0], file_line_tail(pids[i], "fork.c", i, "WARNING", "child " + std::to_string(i))));
      unlink(child_log(i).c_str());
    }
  }
  alarm(0);
  signal(SIGALRM, SIG_DFL);
  close(report_fd);
}

TEST_F(ForkWhileLogging, TheParentKeepsItsPidAfterForking) {
  log_printf(2, "p.c", 1, "before\n");
  ASSERT_EQ(run_in_child([] {
              log_printf(2, "c.c", 2, "in child\n");
              return 0;
            }),
            0);
  log_printf(2, "p.c", 3, "after\n");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "p.c", 1, "   INFO", "before")));
  EXPECT_NE(lines[1].find("):c.c:2\t"), std::string::npos);
  EXPECT_EQ(lines[1].find(" (" + std::to_string(getpid()) + "):"), std::string::npos)
      << "the child's line carries the child's pid";
  EXPECT_TRUE(is_file_line(lines[2], file_line_tail(getpid(), "p.c", 3, "   INFO", "after")));
}

// A fork while another thread waits for a store that another process keeps
// locked returns at once, whatever the store's wait: neither an apply nor the
// opening of a connection holds anything the fork handlers wait for while it
// waits for the store.
TEST_F(ForkWhileLogging, AForkNeverWaitsForALockedStore) {
  // A rollback journal shuts readers out for as long as a writer's exclusive
  // transaction lasts (in WAL mode nothing does). The sqlite3 shell holds
  // the lock until it is told to commit.
  ASSERT_EQ(dynlog_lib_uninit(), 0);
  RunningProgram shell(RunningProgram::Built::OnTheMachine, "sqlite3", {store_path});
  if (!shell.started()) {
    ASSERT_EQ(dynlog_lib_init(), 0);  // as the fixture's end expects
    GTEST_SKIP() << "the sqlite3 command-line shell is not installed";
  }
  shell.send("PRAGMA journal_mode = DELETE;\n");
  ASSERT_TRUE(shell.wait_for_output("delete\n", 30)) << shell.err();
  // Each read waits up to ten minutes for the lock.
  setenv("QZ_TIMEOUT_MS", "600000", 1);
  ASSERT_EQ(dynlog_lib_init(), 0);

  struct Waiter {
    const char *what;
    void (*call)();
  };
  const Waiter waiters[] = {
      {"an apply", [] { set_log_level(false, "Telv", "fk"); }},
      {"a new connection", [] { EXPECT_EQ(dynlog_lib_init(), 0); }},
  };
  int round = 0;
  for (const Waiter &w : waiters) {
    SCOPED_TRACE(w.what);
    const std::string locked = "locked " + std::to_string(++round) + "\n";
    shell.send("BEGIN EXCLUSIVE; SELECT '" + locked.substr(0, locked.size() - 1) + "';\n");
    ASSERT_TRUE(shell.wait_for_output(locked, 30)) << shell.err();
    set_settings(0, 0, 0, "");
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      w.call();
      returned = true;
    });
    // The call starts its first read and waits there, for as long as the
    // lock is held.
    usleep(300 * 1000);
    ASSERT_FALSE(returned.load());

    // Should a fork wait for the call, the lock is let go after a while, and
    // the fork returns only after that.
    std::atomic<bool> forks_done{false};
    std::atomic<bool> lock_let_go{false};
    std::thread release([&] {
      for (int i = 0; i < 1000 && !forks_done.load(); ++i) usleep(10 * 1000);
      lock_let_go = true;
      shell.send("COMMIT;\n");
    });
    const int forks = 5;
    for (int i = 0; i < forks; ++i) {
      const pid_t pid = start_child([] {
        alarm(kChildWatchdogSeconds);
        // The child's configuration lock is free, and its connection whole.
        return !kChildMayAllocate || dynlog_lib_uninit() == 0 ? 0 : 1;
      });
      EXPECT_FALSE(lock_let_go.load()) << "fork " << i << " waited for the locked store";
      EXPECT_EQ(wait_child(pid), 0) << "child " << i;
    }
    EXPECT_FALSE(returned.load()) << "the call did not wait for the lock";
    forks_done = true;
    release.join();
    waiter.join();
  }
  unsetenv("QZ_TIMEOUT_MS");
  shell.close_input();
  EXPECT_EQ(shell.wait(), 0) << shell.err();
  // Once the lock was gone, the apply read the store: LOG_DEBUG, file on.
  set_settings(0, 0, 0, "");
  set_log_level(false, "Telv", "fk");
  EXPECT_EQ(__log_level, 1);
  EXPECT_EQ(__log_to_console, 0);
  EXPECT_EQ(__log_to_file, 1);
  EXPECT_EQ(std::string(__log_file_name), log_path);
}

}  // namespace
}  // namespace dyntest
