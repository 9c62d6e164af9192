// SPDX-License-Identifier: MIT
// Nothing that logs hangs the process: a handler that logs on the thread it
// interrupted in the middle of a line, a thread that died holding the output
// lock, a fork from such a handler, a vfork child that logs, a console whose
// reader stopped reading (blocking descriptor or not, a pipe or a terminal),
// and the library's own texts on a standard descriptor nobody reads. Each
// case runs in a child under an alarm: a hang ends it with SIGALRM (status
// 142).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

constexpr int kHung = 128 + SIGALRM;

void sleep_ms(int ms) {
  const struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

std::string drain(int fd) {
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// A pipe with standard error as its write end, full, nobody reading; the
// read end is returned non-blocking, so that drain() ends when it is empty.
// room bytes are read back out, so that a write of up to room goes in.
int full_pipe_at(int fd, bool blocking, size_t room = 0) {
  int p[2];
  if (pipe2(p, O_NONBLOCK) != 0) return -1;
  const std::string filler(65536, 'f');
  while (write(p[1], filler.data(), filler.size()) > 0) {
  }
  while (write(p[1], "f", 1) > 0) {
  }
  std::string out(room, '\0');
  if (room != 0 && read(p[0], &out[0], room) != static_cast<ssize_t>(room)) return -1;
  if (blocking) fcntl(p[1], F_SETFL, 0);
  dup2(p[1], fd);
  close(p[1]);
  return p[0];
}

int full_console_pipe(bool blocking, size_t room = 0) {
  return full_pipe_at(STDERR_FILENO, blocking, room);
}

// A pseudo-terminal with standard error as its slave side, output taken as
// written (no newline made "\r\n"), full: its master is returned, non-blocking,
// and never read until the caller drains it.
int full_console_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char *name = ptsname(master);
  const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
  struct termios modes;
  if (slave < 0 || tcgetattr(slave, &modes) != 0) return -1;
  cfmakeraw(&modes);
  if (tcsetattr(slave, TCSANOW, &modes) != 0) return -1;
  // Filled through a description of its own that does not wait, until it
  // takes not a byte more a while after it was last found full (the kernel
  // moves what was written on to the master's side meanwhile).
  const int filler = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (filler < 0) return -1;
  for (bool took = true; took; sleep_ms(50)) {
    took = false;
    while (write(filler, "f", 1) > 0) took = true;
  }
  close(filler);
  dup2(slave, STDERR_FILENO);
  close(slave);
  return master;
}

// Reads a terminal's master until it has stayed empty for a while.
std::string drain_terminal(int master) {
  std::string got;
  char buf[4096];
  for (int quiet = 0; quiet < 20;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      quiet = 0;
    } else {
      sleep_ms(10);
      ++quiet;
    }
  }
  return got;
}

// Starts a thread that logs a line from fname, line 1, to standard error,
// made a full pipe here (the thread then holds the output lock in the
// console's wait, which lasts a second), and runs handler on it (SIGUSR1)
// once it is there.
std::thread interrupt_a_line(const char *fname, void (*handler)(int)) {
  full_console_pipe(false);
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigaction(SIGUSR1, &sa, nullptr);
  auto tid = std::make_shared<std::atomic<pid_t>>(0);
  std::thread logging([tid, fname] {
    *tid = static_cast<pid_t>(syscall(SYS_gettid));
    log_printf(3, fname, 1, "interrupted\n");
  });
  sleep_ms(200);
  syscall(SYS_tgkill, getpid(), tid->load(), SIGUSR1);
  return logging;
}

class NoHang : public SettingsTest {};

// A fault in the middle of a line (a bad %s pointer, in the library's own
// formatting, under the output lock); the SIGSEGV handler logs and ends the
// process. The handler's log_printf must return.
TEST_F(NoHang, ACrashHandlerThatLogsOnTheFaultingThreadReturns) {
  set_settings(0, 1, 1, log_path);
  const int status = run_in_child([] {
    alarm(5);
    struct sigaction sa = {};
    sa.sa_handler = [](int) {
      log_printf(4, "crash.c", 2, "fatal signal\n");
      _exit(42);
    };
    sigaction(SIGSEGV, &sa, nullptr);
    const char *bad = reinterpret_cast<const char *>(16);
    log_printf(4, "crash.c", 1, "%s\n", bad);
    return 1;
  });
  EXPECT_EQ(status, 42) << "the handler's log_printf did not return (142: it waited for ever)";
}

// A thread that logs to a full console (holding the output lock in the
// console's bounded wait) is ended there, from a signal handler, without
// unwinding: no destructor runs, and the lock's word names a thread that no
// longer exists. The next message takes the lock over.
TEST_F(NoHang, AThreadThatDiedHoldingTheLockIsTakenOver) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer sees no hand-over from a thread that died holding the lock, "
                  "and reports what the next owner writes as a race with it";
#endif
  set_settings(0, 1, 1, log_path);
  const int status = run_in_child([this] {
    alarm(10);
    interrupt_a_line("dead.c", [](int) { syscall(SYS_exit, 0); }).detach();
    sleep_ms(50);
    __log_to_console = 0;
    log_printf(3, "dead.c", 2, "after\n");
    const auto lines = split_lines(read_file(log_path));
    return lines.size() == 1 &&
                   is_file_line(lines[0], file_line_tail(getpid(), "dead.c", 2, "WARNING", "after"))
               ? 0
               : 3;
  });
  EXPECT_EQ(status, 0) << "142: the next message waited for ever for the dead owner";
}

// A crash reporter's fork from a handler on a thread that was in the middle
// of a line: the fork returns in both processes, and the child logs.
TEST_F(NoHang, AForkFromAHandlerThatInterruptedALineReturns) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer takes the child of a fork made in a signal handler to be "
                  "still in the handler, and reports the C library's allocations there";
#endif
  set_settings(0, 1, 1, log_path);
  const int status = run_in_child([this] {
    alarm(10);
    static int child_status = -1;
    std::thread logging = interrupt_a_line("report.c", [](int) {
      const pid_t child = fork();
      if (child == 0) {
        __log_to_console = 0;
        log_printf(4, "report.c", 2, "child\n");
        _exit(0);
      }
      int st = 0;
      if (child > 0 && waitpid(child, &st, 0) == child && WIFEXITED(st)) {
        child_status = WEXITSTATUS(st);
      }
    });
    logging.join();
    if (child_status != 0) return 3;
    const auto lines = split_lines(read_file(log_path));
    // The child's line; then the interrupted one, whose file part comes
    // after its console part was given up.
    return lines.size() == 2 && lines[0].find("report.c:2\t") != std::string::npos &&
                   lines[1].find("report.c:1\t") != std::string::npos
               ? 0
               : 4;
  });
  EXPECT_EQ(status, 0) << "142: the fork waited for ever; 3: the child failed; 4: lines";
}

// A vfork child whose exec fails logs so and ends; returns its pid. A
// function of its own, so that nothing of its caller's lives in registers
// the child could change.
__attribute__((noinline)) pid_t spawn_failing_program() {
  static const char *const argv[] = {"/nonexistent/program", nullptr};
  const pid_t child = vfork();
  if (child == 0) {
    execv(argv[0], const_cast<char *const *>(argv));
    log_printf(4, "main.c", 1, "exec failed: %m\n");
    _exit(0);
  }
  return child;
}

// Whether a vfork child shares its parent's memory: not under qemu's user
// mode, which makes vfork a fork that runs none of the C library's fork
// handling, so that a lock of the C library that another thread held
// (localtime_r's, malloc's) stays taken in the child for good.
__attribute__((noinline)) bool vfork_shares_memory() {
  static volatile int written_by_child = 0;
  written_by_child = 0;
  const pid_t child = vfork();
  if (child == 0) {
    written_by_child = 1;
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  return written_by_child == 1;
}

// vfork children that log before _exit while four threads log: the children
// run on the forking thread's memory. They leave it as it was, and nobody
// waits for ever, whether the forking thread had logged before or not. (Where
// vfork is a fork, under qemu's user mode, no other thread logs: a child
// could find a lock of the C library taken, which no library can help.)
TEST_F(NoHang, VforkChildrenThatLogLeaveTheParentAsItWas) {
  for (const bool logged_before : {false, true}) {
    SCOPED_TRACE(logged_before ? "the forking thread had logged" : "it had not");
    unlink(log_path.c_str());
    set_settings(0, 0, 1, log_path);
    const int status = run_in_child([this, logged_before] {
      alarm(30);
      // The busy threads take the file through rotations: their texts go
      // to /dev/null, and the parent's last line is looked for in the backup
      // too.
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDERR_FILENO);
      close(null_fd);
      std::atomic<bool> stop{false};
      std::vector<std::thread> threads;
      const int busy_threads = vfork_shares_memory() ? 4 : 0;
      for (int t = 0; t < busy_threads; ++t) {
        threads.emplace_back([&stop, t] {
          while (!stop) log_printf(2, "busy.c", t, "busy\n");
        });
      }
      if (logged_before) log_printf(2, "main.c", 0, "before\n");
      // Reaped at the end, as a program that reaps from a SIGCHLD handler
      // may: meanwhile a child's id still names a task, a zombie.
      std::vector<pid_t> children;
      for (int round = 0; round < 200; ++round) {
        children.push_back(spawn_failing_program());
        log_printf(2, "main.c", 3, "round\n");
      }
      for (const pid_t child : children) waitpid(child, nullptr, 0);
      log_printf(2, "main.c", 2, "after\n");
      stop = true;
      for (auto &thread : threads) thread.join();
      // The parent's own lines carry its own pid (a child's would, had a
      // child filled in the parent's copy).
      for (const auto &line : split_lines(read_file(log_path + ".1") + read_file(log_path))) {
        if (line.find("main.c:2\t") != std::string::npos) {
          return is_file_line(line, file_line_tail(getpid(), "main.c", 2, "   INFO", "after")) ? 0
                                                                                               : 3;
        }
      }
      return 4;
    });
    EXPECT_EQ(status, 0) << "142: a logger waited for ever; 3: another pid; 4: line missing";
  }
}

// Standard error a blocking pipe whose reader stopped: each console line
// costs at most its second and is dropped, the file lines are written, and
// once the reader drains the pipe the count of lines dropped comes first.
TEST_F(NoHang, ABlockingConsolePipeThatStoppedDrainingDropsLines) {
  set_settings(0, 1, 1, log_path);
  const int status = run_in_child([this] {
    alarm(10);
    const int reader = full_console_pipe(true);
    if (reader < 0) return 2;
    log_printf(3, "block.c", 1, "dropped\n");
    __log_to_console = 0;
    log_printf(3, "block.c", 2, "file only\n");
    __log_to_console = 1;
    log_printf(3, "block.c", 3, "dropped too\n");
    const std::string stuck = drain(reader);
    log_printf(3, "block.c", 4, "flowing\n");
    const std::string flowed = drain(reader);
    if (stuck.find("dropped") != std::string::npos) return 3;
    if (flowed !=
        "(DYNLOG) - 2 lines dropped\n" + console_line("block.c", 4, "WARNING", "flowing\n")) {
      return 4;
    }
    return split_lines(read_file(log_path)).size() == 4 ? 0 : 5;
  });
  EXPECT_EQ(status, 0) << "142: the console write waited for ever; 3: a dropped line arrived; "
                          "4: the console after draining; 5: file lines";
}

// A line longer than the room left in a non-blocking pipe nobody drains: what
// went in is ended with a newline before the next line, which then stands
// on its own.
TEST_F(NoHang, AConsoleLineCutByAStuckPipeIsEndedBeforeTheNext) {
  set_settings(0, 1, 0, "");
  const int status = run_in_child([] {
    alarm(10);
    const int reader = full_console_pipe(false, 4096);
    if (reader < 0) return 2;
    const std::string text(8000, 'x');
    log_printf(3, "cut.c", 1, "%s\n", text.c_str());
    const std::string drained = drain(reader);
    log_printf(3, "cut.c", 2, "next\n");
    const std::string next = drain(reader);
    const std::string whole = console_line("cut.c", 1, "WARNING", text + "\n");
    const size_t at = drained.find("cut.c: 1");
    if (at == std::string::npos || drained.substr(at) != whole.substr(0, 4096)) return 3;
    return next == "\n(DYNLOG) - 1 lines dropped\n" + console_line("cut.c", 2, "WARNING", "next\n")
               ? 0
               : 4;
  });
  EXPECT_EQ(status, 0) << "3: not the line's first 4096 bytes; 4: the next line ran on";
}

// Standard error a pipe or a terminal that stays full: the first console line
// waits for its budget and is dropped; the next 40 are dropped at once,
// without a wait of their own (41 seconds, and the alarm, on a library that
// waits once a line); once the reader drains, the count of all 41 comes
// first, then the next line.
TEST_F(NoHang, AStuckConsoleCostsItsBudgetOnceAndItsLinesAreCounted) {
  struct Case {
    const char *what;
    int (*make_full)();
    std::string (*drain)(int);
  };
  const Case cases[] = {
      {"a blocking pipe", [] { return full_console_pipe(true); }, drain},
      {"a terminal whose master does not read", full_console_terminal, drain_terminal},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set_settings(0, 1, 0, "");
    const int status = run_in_child([&c] {
      alarm(20);
      const int reader = c.make_full();
      if (reader < 0) return 2;
      for (int line = 1; line <= 41; ++line) log_printf(3, "stuck.c", line, "dropped\n");
      c.drain(reader);
      log_printf(3, "stuck.c", 42, "flowing\n");
      const std::string flowed = c.drain(reader);
      return flowed == "(DYNLOG) - 41 lines dropped\n" +
                           console_line("stuck.c", 42, "WARNING", "flowing\n")
                 ? 0
                 : 3;
    });
    EXPECT_EQ(status, 0) << "142: the lines waited once each, or for ever; 3: the console after "
                            "draining";
  }
}

// The library's own texts on a standard descriptor that is a blocking pipe
// nobody reads: the rotation's texts on standard error (console off: a
// file-only daemon whose supervisor stopped reading), the open-failure text
// on standard output. Each is dropped after the budget, under the output
// lock and the rotation lock, and counted; the count comes before the next
// text once the pipe is drained.
TEST_F(NoHang, TheLibrarysOwnTextsToAStuckDescriptorAreDroppedAndCounted) {
  const std::string backup = log_path + ".1";
  const std::string missing = dir.file("none/a.log");
  struct Case {
    const char *what;
    int fd;
    std::string file;
    std::string next_text;  // what the descriptor gets once drained
  };
  const Case cases[] = {
      {"rotation texts on standard error", STDERR_FILENO, log_path,
       "(DYNLOG) - 1 lines dropped\nFile remove successfully\nFile renamed successfully.\n"},
      {"open failure on standard output", STDOUT_FILENO, missing,
       "(DYNLOG) - 1 lines dropped\nFailed to open the log file \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(backup.c_str());
    write_file(log_path, std::string(999990, 'p') + "\n");
    set_settings(0, 0, 1, c.file);
    const int status = run_in_child([&] {
      alarm(10);
      const int reader = full_pipe_at(c.fd, true);
      if (reader < 0) return 2;
      // Passes the limit: a rotation with no backup yet, one text.
      log_printf(3, "own.c", 1, "stuck text\n");
      drain(reader);
      // Passes it again, over the backup just made: two texts.
      write_file(log_path, std::string(999990, 'p') + "\n");
      log_printf(3, "own.c", 2, "flowing text\n");
      if (drain(reader) != c.next_text) return 3;
      // The rotation was made all the same.
      return c.fd == STDOUT_FILENO ||
                     split_lines(read_file(backup)).back().find("own.c:2\t") != std::string::npos
                 ? 0
                 : 4;
    });
    EXPECT_EQ(status, 0) << "142: the text waited for ever; 3: the texts after draining; 4: the "
                            "backup";
  }
}

}  // namespace
}  // namespace dyntest
