// SPDX-License-Identifier: MIT
// The rotation lock another process holds: waited for, within its bound,
// and what changed meanwhile checked again. The library's flock tries and
// the sleeps between them go through this program's own flock() and
// clock_nanosleep(), which see each of them and hold a try back until the
// test has made its change, so that nothing depends on where the scheduler
// lands.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace {

// The library's tries (LOCK_NB) seen, and the one held back: at its start,
// a byte to report_fd, then it waits for a byte from go_fd. Set in a child
// before it logs.
int tries = 0;
int hold_try = 0;
int report_fd = -1;
int go_fd = -1;
int held_result = -2;  // what the held-back try returned
// The wait's first sleep: a signal, and the sleep ended by it.
bool interrupt_sleep = false;
int sleeps = 0;

void write_byte(int fd) {
  const char byte = 'x';
  while (write(fd, &byte, 1) != 1) {
    if (errno != EINTR) std::abort();
  }
}

void read_byte(int fd) {
  char byte;
  for (;;) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) return;
    if (n == 0 || errno != EINTR) std::abort();
  }
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const auto next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if ((operation & LOCK_NB) == 0) return next(fd, operation);
  if (++tries != hold_try) return next(fd, operation);
  write_byte(report_fd);
  read_byte(go_fd);
  held_result = next(fd, operation);
  return held_result;
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                               struct timespec *remain) {
  using Sleep = int (*)(clockid_t, int, const struct timespec *, struct timespec *);
  static const auto next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  if (interrupt_sleep && ++sleeps == 1) {
    raise(SIGUSR1);
    return EINTR;
  }
  return next(clock, flags, request, remain);
}

namespace dyntest {
namespace {

constexpr long long kLimit = 1000000;
constexpr char kRenamed[] = "File renamed successfully.\n";

class Rotation : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    backup_path = log_path + ".1";
    err_path = dir.file("child-err");
    set_settings(0, 0, 1, log_path);
  }

  // Standard error to err_path, in a child.
  void error_to_file() const {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(err, STDERR_FILENO);
    close(err);
  }

  std::string backup_path;
  std::string err_path;
};

// A pipe's two ends.
struct Pipe {
  Pipe() {
    if (pipe2(end, O_CLOEXEC) != 0) std::abort();
  }
  ~Pipe() {
    close(end[0]);
    close(end[1]);
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  int end[2];
};

// True once a byte came from fd, within a minute.
bool byte_came(int fd) {
  struct pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 60000) != 1) return false;
  char byte;
  return read(fd, &byte, 1) == 1;
}

TEST_F(Rotation, AStoppedHolderCostsTheWaitOnceAndTheNextMessageAfterItRotates) {
  // Another process holds the rotation lock and is stopped there, as one
  // stopped by a debugger in the middle of its rotation would be. A line
  // that passes the limit meanwhile is written, skips its rotation once the
  // wait runs out, and returns; a later line tries once and does not wait
  // again. Once the holder has gone, the next line rotates, once.
  write_file(log_path, std::string(kLimit - 1, 'p') + "\n");
  Pipe locked;
  const pid_t holder = start_child([&] {
    const int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
    write_byte(locked.end[1]);
    raise(SIGSTOP);
    pause();
    return 0;
  });
  ASSERT_TRUE(byte_came(locked.end[0])) << "the holder never took the lock";
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));

  const int logged = run_in_child([&] {
    alarm(60);  // a wait without bound fails the case instead of hanging it
    error_to_file();
    const auto start = std::chrono::steady_clock::now();
    log_printf(2, "r", 1, "passes the limit\n");
    const auto waited = std::chrono::steady_clock::now() - start;
    const int tries_first = tries;
    log_printf(2, "r", 2, "while still held\n");
    // Generous: the bound is 100 ms; only a wait without bound takes 20 s.
    if (waited > std::chrono::seconds(20)) return 2;
    if (tries_first < 2) return 3;           // it waited, trying again
    if (tries != tries_first + 1) return 4;  // the next line tried once
    return 0;
  });
  EXPECT_EQ(logged, 0) << "2: waited 20 s, 3: no second try, 4: the wait made again, "
                       << 128 + SIGALRM << ": the wait had no bound";
  EXPECT_EQ(read_file(err_path), "") << "no rotation while the lock is held";
  EXPECT_FALSE(file_exists(backup_path));
  const auto held_lines = split_lines(read_file(log_path));
  ASSERT_EQ(held_lines.size(), 3U);
  EXPECT_NE(held_lines[1].find(":r:1\t   INFO: passes the limit"), std::string::npos);
  EXPECT_NE(held_lines[2].find(":r:2\t   INFO: while still held"), std::string::npos);

  kill(holder, SIGKILL);
  wait_child(holder);
  EXPECT_EQ(run_in_child([&] {
              alarm(60);
              error_to_file();
              log_printf(2, "r", 3, "after the holder\n");
              log_printf(2, "r", 4, "in the new file\n");
              return 0;
            }),
            0);
  EXPECT_EQ(read_file(err_path), kRenamed) << "one rotation";
  const auto backup = split_lines(read_file(backup_path));
  ASSERT_EQ(backup.size(), 4U) << "every line once, the last one the line that rotated";
  EXPECT_NE(backup[3].find(":r:3\t   INFO: after the holder"), std::string::npos);
  const auto fresh = split_lines(read_file(log_path));
  ASSERT_EQ(fresh.size(), 1U);
  EXPECT_NE(fresh[0].find(":r:4\t   INFO: in the new file"), std::string::npos);
}

int signal_pipe[2];
void note_signal(int) {
  const char byte = 's';
  if (write(signal_pipe[1], &byte, 1) != 1) std::abort();
}

TEST_F(Rotation, WhatChangedWhileTheLockWasAwaitedIsCheckedAgain) {
  // A child's message passes the limit while the test holds the rotation
  // lock, as another process that is rotating would; while the child waits
  // for the lock (its second try held back), the file changes as named. Once
  // it has the lock, the child must find that there is nothing left to
  // rotate.
  enum class Meanwhile { kRotatedAndRefilled, kTruncatedInPlace, kRotatedThenSignal };
  struct Case {
    const char *what;
    Meanwhile meanwhile;
  };
  const Case cases[] = {
      {"rotated, and the new file already over the limit", Meanwhile::kRotatedAndRefilled},
      {"truncated in place", Meanwhile::kTruncatedInPlace},
      {"rotated and refilled, and a signal ends a sleep of the wait",
       Meanwhile::kRotatedThenSignal},
  };
  const std::string newer(kLimit + 10, 'n');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(backup_path.c_str());
    unlink(err_path.c_str());
    write_file(log_path, std::string(kLimit - 1, 'p') + "\n");
    const int held = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(pipe2(signal_pipe, O_CLOEXEC), 0);
    Pipe report;
    Pipe go;

    const pid_t child = start_child([&] {
      // The copy of the test's descriptor would hold the test's lock.
      close(held);
      alarm(60);
      struct sigaction action = {};
      action.sa_handler = note_signal;
      sigaction(SIGUSR1, &action, nullptr);
      error_to_file();
      hold_try = 2;
      report_fd = report.end[1];
      go_fd = go.end[0];
      interrupt_sleep = c.meanwhile == Meanwhile::kRotatedThenSignal;
      log_printf(2, "r", 1, "passes the limit\n");
      return held_result == 0 ? 0 : 3;
    });
    EXPECT_TRUE(byte_came(report.end[0])) << "the child never tried again";
    if (c.meanwhile == Meanwhile::kTruncatedInPlace) {
      EXPECT_EQ(truncate(log_path.c_str(), 0), 0);
    } else {
      EXPECT_EQ(rename(log_path.c_str(), backup_path.c_str()), 0);
      write_file(log_path, newer);
    }
    close(held);
    write_byte(go.end[1]);
    EXPECT_EQ(wait_child(child), 0) << "3: the try after the change did not take the lock";
    if (c.meanwhile == Meanwhile::kRotatedThenSignal) {
      struct pollfd note = {signal_pipe[0], POLLIN, 0};
      EXPECT_EQ(poll(&note, 1, 0), 1) << "the signal's handler never ran";
    }
    close(signal_pipe[0]);
    close(signal_pipe[1]);

    EXPECT_EQ(read_file(err_path), "") << "no rotation";
    if (c.meanwhile == Meanwhile::kTruncatedInPlace) {
      EXPECT_EQ(file_size(log_path), 0);
      EXPECT_FALSE(file_exists(backup_path));
    } else {
      EXPECT_EQ(file_size(log_path), static_cast<long long>(newer.size()));
      const auto lines = split_lines(read_file(backup_path));
      ASSERT_EQ(lines.size(), 2U) << "the generation just rotated is kept";
      EXPECT_NE(lines[1].find("passes the limit"), std::string::npos);
    }
  }
}

// The flags of pid's descriptor open on path (as /proc shows them), or -1.
long flags_of_descriptor_on(pid_t pid, const std::string &path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) != path) continue;
    std::istringstream info(
        read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string()));
    for (std::string field; info >> field;) {
      long flags = 0;
      if (field == "flags:" && info >> std::oct >> flags) return flags;
    }
  }
  return -1;
}

TEST_F(Rotation, AMessageWhoseOpenFailedRotatesUnderTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "a file another user cannot write needs root";
  // Another user's message cannot open the file over the limit for writing;
  // its rotation takes the lock through a read-only descriptor, which a
  // program started meanwhile must not inherit, and waits for the lock the
  // test holds, as another process's rotation would. Meanwhile that rotation
  // happens; once the child holds the lock, nothing is left to rotate.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  write_file(log_path, std::string(kLimit + 1, 'p'));
  ASSERT_EQ(chmod(log_path.c_str(), 0644), 0);
  const int held = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string out_path = dir.file("child-out");
  Pipe report;
  Pipe go;
  const pid_t child = start_child([&] {
    close(held);
    alarm(60);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    error_to_file();
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    hold_try = 2;
    report_fd = report.end[1];
    go_fd = go.end[0];
    log_printf(2, "r", 1, "lost\n");
    return held_result == 0 ? 0 : 3;
  });
  const bool waited = byte_came(report.end[0]);
  EXPECT_TRUE(waited) << "the child never waited for the lock";
  const long flags = waited ? flags_of_descriptor_on(child, log_path) : -1;
  EXPECT_NE(flags, -1) << "no descriptor on the log file";
  EXPECT_NE(flags & O_CLOEXEC, 0) << "the lock's descriptor is inherited by programs started";
  EXPECT_EQ(rename(log_path.c_str(), backup_path.c_str()), 0);
  write_file(log_path, std::string(kLimit + 1, 'n'));
  close(held);
  write_byte(go.end[1]);
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_EQ(read_file(out_path), "Failed to open the log file \n");
  EXPECT_EQ(read_file(err_path), "") << "no rotation of the file now at the name";
}

}  // namespace
}  // namespace dyntest
