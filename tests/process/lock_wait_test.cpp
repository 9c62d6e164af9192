// SPDX-License-Identifier: MIT
// What fork() and an apply wait for, shown one step at a time, each waiter
// held long enough that the order it must keep is the only order there is:
//   - every fork waits for the line in progress (the output lock);
//   - a fork does not wait for an apply that waits for the store: the child
//     has the settings from before the apply;
//   - an apply publishes its settings only between lines, never in the
//     middle of one (the output lock).
// A line is held in the bounded wait of a full console pipe, an apply in
// the store's wait for a lock the test holds. Where the order depends on a
// thread having reached its wait, the test waits until it has: the library's
// waits are seen at the calls it makes (a poll with a timeout for the
// console, a futex wait for the output lock), which this program defines.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "seeded_store_fixture.h"
#include "syscall_interposer.h"

namespace dyntest {
namespace {

// How many times the library began to wait for a full console, and for the
// output lock.
std::atomic<int> console_waits{0};
std::atomic<int> lock_waits{0};

long count_lock_waits(long number, const SyscallArguments &args) {
  bool futex = number == SYS_futex;
#ifdef SYS_futex_time64
  futex = futex || number == SYS_futex_time64;
#endif
  const long op = args.value[1] & FUTEX_CMD_MASK;
  if (futex && (op == FUTEX_LOCK_PI || op == FUTEX_WAIT)) ++lock_waits;
  return c_library_syscall(number, args);
}

}  // namespace
}  // namespace dyntest

DYNTEST_INTERPOSE_SYSCALL(dyntest::count_lock_waits)

extern "C" int poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
  using Poll = int (*)(struct pollfd *, nfds_t, int);
  static const auto next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
  if (timeout_ms != 0) ++dyntest::console_waits;
  return next(fds, count, timeout_ms);
}

namespace dyntest {
namespace {

using Clock = std::chrono::steady_clock;
using qzadmin::FieldType;

// Long enough for a started thread to reach the wait it is meant to be in,
// where nothing shows that it has: a test that waits this long gives a
// fault time to show, and passes as well when the thread was late.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Waits until count has grown past seen: a thread reached the wait it counts.
void wait_past(const std::atomic<int> &count, int seen) {
  for (int i = 0; i < 60000 && count.load() <= seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(count.load(), seen) << "the wait was never reached";
}

// A non-blocking pipe as standard error, full; restored when the object goes.
class FullConsole {
 public:
  FullConsole() {
    EXPECT_EQ(pipe2(pipe_, O_NONBLOCK), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
    fill();
  }
  ~FullConsole() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  FullConsole(const FullConsole &) = delete;
  FullConsole &operator=(const FullConsole &) = delete;

  void fill() {
    const std::string block(4096, 'f');
    while (write(pipe_[1], block.data(), block.size()) > 0) {
    }
    while (write(pipe_[1], "f", 1) > 0) {
    }
  }
  void drain() {
    char buf[4096];
    while (read(pipe_[0], buf, sizeof buf) > 0) {
    }
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

// A connection of the test's own to the store, holding an exclusive lock on
// it until released: in a store with a rollback journal (use_rollback_journal)
// every read waits for it.
class StoreLock {
 public:
  explicit StoreLock(const std::string &path, bool take = true) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    held_ = take && exec("BEGIN EXCLUSIVE;") == SQLITE_OK;
    EXPECT_EQ(held_, take);
  }

  // In WAL mode a writer never shuts readers out; a rollback journal does.
  // Switched before any other connection is open.
  static void use_rollback_journal(const std::string &path) {
    StoreLock connection(path, false);
    EXPECT_EQ(connection.exec("PRAGMA journal_mode = DELETE;"), SQLITE_OK);
  }
  ~StoreLock() {
    release();
    sqlite3_close(db_);
  }
  StoreLock(const StoreLock &) = delete;
  StoreLock &operator=(const StoreLock &) = delete;

  void release() {
    if (held_) {
      EXPECT_EQ(exec("COMMIT;"), SQLITE_OK);
    }
    held_ = false;
  }

 private:
  int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3 *db_ = nullptr;
  bool held_ = false;
};

// Marked once a fork is made. A thread that would otherwise end before the
// fork waits for it, so that the child inherits no thread that has ended but
// is not yet joined, which ThreadSanitizer reports in the child as a leak.
class ForkMade {
 public:
  void mark() { made_ = true; }
  void wait() const {
    while (!made_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> made_{false};
};

class LockWait : public SeededStoreTest {
 protected:
  void SetUp() override {
    SeededStoreTest::SetUp();
    // An apply waits for the test's store lock for as long as the test needs.
    setenv("QZ_TIMEOUT_MS", "20000", 1);
    StoreLock::use_rollback_journal(store_path);
    ASSERT_EQ(dynlog_lib_init(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(dynlog_lib_uninit(), 0);
    unsetenv("QZ_TIMEOUT_MS");
    SeededStoreTest::TearDown();
  }

  // Module module: errors only, console off, file on to name.
  void configure(const std::string &module, const std::string &name) {
    ASSERT_EQ(qzadmin::set_fields(
                  store_path, {{"tavLogCfg", 0, module + "LogLevel", FieldType::Enum, "LOG_ERROR"},
                               {"tavLogCfg", 0, module + "LogToConsole", FieldType::Bool, "false"},
                               {"tavLogCfg", 0, module + "LogToFile", FieldType::Bool, "true"},
                               {"tavLogCfg", 0, module + "LogFileName", FieldType::Ascii, name}}),
              "");
  }
};

TEST_F(LockWait, EveryForkWaitsForTheLineInProgress) {
  // The first fork and the later ones alike.
  FullConsole console;
  set_settings(0, 1, 0, "");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("fork " + std::to_string(round + 1));
    console.fill();
    ForkMade fork_made;
    const int console_seen = console_waits.load();
    std::thread holder([&] {
      log_printf(4, "held.c", 1, "held\n");
      fork_made.wait();
    });
    // The holder waits for the console, holding the output lock; the
    // drainer lets it go once the fork waits for that lock.
    wait_past(console_waits, console_seen);
    const int lock_seen = lock_waits.load();
    Clock::time_point drained;
    std::thread drainer([&] {
      wait_past(lock_waits, lock_seen);
      drained = Clock::now();
      console.drain();
      fork_made.wait();
    });
    const pid_t child = start_child([] { return 0; });
    const Clock::time_point forked = Clock::now();
    fork_made.mark();
    drainer.join();
    holder.join();
    EXPECT_EQ(wait_child(child), 0);
    EXPECT_GE(forked, drained) << "the fork did not wait for the line";
  }
}

TEST_F(LockWait, AForkDoesNotWaitForAnApplyHeldByTheStore) {
  // An apply of Telv (file on to telv.log) waits for the store. A fork made
  // meanwhile does not wait for it: the child has the settings from before
  // the apply and logs to before.log; the parent, once the store is
  // released, has Telv's.
  const std::string before_log = dir.file("before.log");
  const std::string telv_log = dir.file("telv.log");
  configure("Telv", telv_log);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("fork " + std::to_string(round + 1));
    unlink(before_log.c_str());
    set_settings(4, 0, 1, before_log);
    StoreLock lock(store_path);
    std::atomic<bool> applied{false};
    std::thread telv([&] {
      set_log_level(false, "Telv", "lw");
      applied = true;
    });
    settle();
    const pid_t child = start_child([] {
      log_printf(4, "child.c", 1, "child\n");
      return 0;
    });
    EXPECT_FALSE(applied.load()) << "the fork waited for the apply";
    EXPECT_EQ(wait_child(child), 0);
    lock.release();
    telv.join();
    const auto lines = split_lines(read_file(before_log));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(child, "child.c", 1, "  ERROR", "child")));
    EXPECT_EQ(std::string(__log_file_name), telv_log);
    EXPECT_FALSE(file_exists(telv_log));
  }
}

TEST_F(LockWait, AnApplyPublishesBetweenLinesOnly) {
  // An apply of Telv (file on to new.log) waits for the store. Meanwhile a
  // line to the console and old.log starts and is held in the console's
  // wait. When the store is released, the apply must not publish under the
  // line: its file part still goes to old.log.
  const std::string old_log = dir.file("old.log");
  const std::string new_log = dir.file("new.log");
  configure("Telv", new_log);
  FullConsole console;
  set_settings(4, 1, 1, old_log);
  StoreLock lock(store_path);
  std::thread apply([] { set_log_level(false, "Telv", "lw"); });
  settle();
  const int console_seen = console_waits.load();
  std::thread line([] { log_printf(4, "line.c", 1, "during the apply\n"); });
  wait_past(console_waits, console_seen);
  lock.release();
  settle();
  console.drain();
  line.join();
  apply.join();
  const auto lines = split_lines(read_file(old_log));
  ASSERT_EQ(lines.size(), 1U) << "new.log holds " << read_file(new_log);
  EXPECT_TRUE(
      is_file_line(lines[0], file_line_tail(getpid(), "line.c", 1, "  ERROR", "during the apply")));
  EXPECT_FALSE(file_exists(new_log));
}

}  // namespace
}  // namespace dyntest
