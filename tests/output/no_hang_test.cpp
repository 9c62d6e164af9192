// SPDX-License-Identifier: MIT
// Nothing that logs hangs the process: a handler that logs on the thread it
// interrupted in the middle of a line, a thread that died holding the output
// lock, a fork from such a handler, a vfork child that logs, a console whose
// reader stopped reading (blocking descriptor or not, a pipe, a socket or a
// terminal, from the first line or after one, or one that reads a little at
// a time), standard error made a pipe after the first line, and the
// library's own texts on a standard descriptor nobody reads. Each case runs
// in a child under an alarm: a hang ends it with SIGALRM (status 142).
//
// The library hands its system calls to its system-call hook, which this
// program defines: a test can have a write of the library's interrupted by
// a signal, as if the signal had come in the middle of it.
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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "stuck_console.h"
#include "syscall_interposer.h"

namespace {

// The descriptor whose next write the library makes is interrupted by
// SIGUSR1 first; kNoWrite for none, kAFileWrite for the next write to a
// descriptor above the standard three (the log file's).
constexpr long kNoWrite = -1;
constexpr long kAFileWrite = -2;
std::atomic<long> write_to_interrupt{kNoWrite};

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (number == SYS_write) {
    const long fd = args.value[0];
    const long target = write_to_interrupt.load(std::memory_order_relaxed);
    if (target != kNoWrite && (fd == target || (target == kAFileWrite && fd > STDERR_FILENO))) {
      write_to_interrupt.store(kNoWrite, std::memory_order_relaxed);
      raise(SIGUSR1);
    }
  }
  return dyntest::c_library_syscall(number, args);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

constexpr int kHung = 128 + SIGALRM;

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

// Standard error full to the brim, of each kind the library writes in a way
// of its own; its reader is returned, -1 when it cannot be made.
struct FullConsole {
  const char *what;
  int (*make)();
  std::string (*drain)(int);
};
int full_blocking_pipe() { return full_console_pipe(true); }
const FullConsole kFullConsoles[] = {
    {"a blocking pipe", full_blocking_pipe, drain},
    {"a blocking socket", [] { return full_socket_at(STDERR_FILENO, true, false); }, drain},
    {"a terminal whose master does not read", [] { return full_console_terminal(); },
     drain_terminal},
};

// Runs body in a child under an alarm of seconds, the console on alone and
// standard error made by make, which returns its reader: body is given it.
// 2 when make cannot.
int with_console(int (*make)(), unsigned seconds, const std::function<int(int reader)> &body) {
  set_settings(0, 1, 0, "");
  return run_in_child([&] {
    alarm(seconds);
    const int reader = make();
    return reader < 0 ? 2 : body(reader);
  });
}

// For each of cases (its what, the make of its console, and what else it
// says), body(case, reader) as with_console runs it; each must return 0.
// why says what the other results mean.
template <typename Case, std::size_t N, typename Body>
void expect_each_console(const Case (&cases)[N], unsigned seconds, Body body, const char *why) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(with_console(c.make, seconds, [&](int reader) { return body(c, reader); }), 0) << why;
  }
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

// A line longer than the room left in a pipe or socket nobody drains,
// blocking or not: what went in (a pipe's page, a socket's first piece) is
// ended with a newline before the next line, which then stands on its own,
// and so does every line after it. The rest of the line is never written
// with a write that waits (a blocking descriptor would hold it for ever).
TEST_F(NoHang, AConsoleLineCutByAStuckReaderIsEndedOnceBeforeTheNext) {
  struct Case {
    const char *what;
    int (*make)();
    std::size_t went_in;  // the bytes the descriptor took, 0 when the kernel's to choose
  };
  const Case cases[] = {
      {"a non-blocking pipe", [] { return full_console_pipe(false, 4096); }, 4096},
      {"a blocking pipe", [] { return full_console_pipe(true, 4096); }, 4096},
      {"a blocking socket", [] { return full_socket_at(STDERR_FILENO, true, true); }, 0},
  };
  expect_each_console(
      cases, 10,
      [](const Case &c, int reader) {
        const std::string text(8000, 'x');
        log_printf(3, "cut.c", 1, "%s\n", text.c_str());
        const std::string drained = without_filler(drain(reader));
        log_printf(3, "cut.c", 2, "next\n");
        log_printf(3, "cut.c", 3, "after\n");
        const std::string next = drain(reader);
        const std::string whole = console_line("cut.c", 1, "WARNING", text + "\n");
        if (drained.empty() || drained.size() >= whole.size() ||
            whole.compare(0, drained.size(), drained) != 0) {
          return 3;
        }
        if (c.went_in != 0 && drained.size() != c.went_in) return 4;
        return next == "\n(DYNLOG) - 1 lines dropped\n" +
                           console_line("cut.c", 2, "WARNING", "next\n") +
                           console_line("cut.c", 3, "WARNING", "after\n")
                   ? 0
                   : 5;
      },
      "142: the rest of the line waited for ever; 3: not a first part of the line; 4: not the "
      "room it had; 5: a later line ran on, or had an empty line before it");
}

// Standard error a pipe, a socket or a terminal that stays full: the first
// console line waits for its budget and is dropped; the next 40 are dropped
// at once, without a wait of their own (41 seconds, and the alarm, on a
// library that waits once a line); once the reader drains, the count of all
// 41 comes first, then the next line.
TEST_F(NoHang, AStuckConsoleCostsItsBudgetOnceAndItsLinesAreCounted) {
  expect_each_console(
      kFullConsoles, 20,
      [](const FullConsole &c, int reader) {
        for (int line = 1; line <= 41; ++line) log_printf(3, "stuck.c", line, "dropped\n");
        c.drain(reader);
        log_printf(3, "stuck.c", 42, "flowing\n");
        const std::string flowed = c.drain(reader);
        return flowed == "(DYNLOG) - 41 lines dropped\n" +
                             console_line("stuck.c", 42, "WARNING", "flowing\n")
                   ? 0
                   : 3;
      },
      "142: the lines waited once each, or for ever; 3: the console after draining");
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

// The console lines a child logs: line 1 "first", then lines 2 to
// count + 1 of text, from fname.
std::vector<std::string> log_lines(const char *fname, int count, const std::string &text) {
  std::vector<std::string> lines = {console_line(fname, 1, "WARNING", "first\n")};
  log_printf(3, fname, 1, "first\n");
  for (int line = 2; line <= count + 1; ++line) {
    log_printf(3, fname, line, "%s\n", text.c_str());
    lines.push_back(console_line(fname, line, "WARNING", text + "\n"));
  }
  return lines;
}

// A console that takes one line and then stops reading, blocking, of each
// kind: the lines after the first are written the bounded way, as the first
// was, not with the plain write of a sink that is no pipe, socket or
// terminal (which would wait for ever once the room left is taken); one
// waits its second and the rest are dropped at once, each counted.
TEST_F(NoHang, AConsoleThatStopsReadingAfterALineIsNeverWrittenPlain) {
  struct Case {
    const char *what;
    int (*make)();
    std::string (*drain)(int);
    bool only_the_first;  // no room for a second line
  };
  const Case cases[] = {
      {"a blocking pipe with a page of room", [] { return full_console_pipe(true, 4096); }, drain,
       true},
      {"a blocking socket with room for a write",
       [] { return full_socket_at(STDERR_FILENO, true, true); }, drain, true},
      {"a terminal whose master read 512 bytes", [] { return full_console_terminal(512); },
       drain_terminal, false},
  };
  // More than go between two looks at the console, each longer than a
  // sixtieth of a page.
  const int later = 300;
  const std::string text(70, 'l');
  expect_each_console(
      cases, 30,
      [&](const Case &c, int reader) {
        const std::vector<std::string> lines = log_lines("one.c", later, text);
        const std::string stuck = without_filler(c.drain(reader));
        log_printf(3, "one.c", later + 2, "flowing\n");
        const std::string got = stuck + c.drain(reader);
        const std::string next = console_line("one.c", later + 2, "WARNING", "flowing\n");
        if (got.compare(0, lines[0].size(), lines[0]) != 0) return 3;
        if (!every_line_accounted(got, lines, next)) return 4;
        return !c.only_the_first || got == lines[0] + "(DYNLOG) - 300 lines dropped\n" + next ? 0
                                                                                              : 5;
      },
      "142: a later line waited for ever; 3: the first line did not arrive; 4: a line neither "
      "arrived nor was counted; 5: a line after the first arrived, or the count");
}

// A console full for a moment, blocking, of each kind: its reader drains it
// while the logging thread waits for room, and the line arrives whole; had
// the reader come after the second, the line would be counted. It is never
// lost without a count.
TEST_F(NoHang, AConsoleFullForAMomentTakesTheLineOrCountsIt) {
  expect_each_console(
      kFullConsoles, 20,
      [](const FullConsole &c, int reader) {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::thread logging([&] {
          tid = static_cast<pid_t>(syscall(SYS_gettid));
          log_printf(3, "moment.c", 1, "held\n");
          done = true;
        });
        // Drained once the thread waits in the library (or has returned).
        while (!done && (tid == 0 || !thread_asleep(tid))) sleep_ms(1);
        std::string got = without_filler(c.drain(reader));
        logging.join();
        log_printf(3, "moment.c", 2, "next\n");
        got += c.drain(reader);
        return every_line_accounted(got, {console_line("moment.c", 1, "WARNING", "held\n")},
                                    console_line("moment.c", 2, "WARNING", "next\n"))
                   ? 0
                   : 3;
      },
      "142: the line waited for ever; 3: the line neither arrived nor was counted");
}

// A reader that drains a blocking pipe a page at a time, every 20 ms, and
// goes on doing so: a line of 1 MiB (at that pace 5 s of draining, 200 KiB
// a second at most) is given up once it has waited its second in all, not a
// second at each wait, and cut; the reader is still draining when the
// logging thread returns.
TEST_F(NoHang, AReaderThatDrainsALittleAtATimeHoldsALineForOneBudget) {
  const int status = with_console(full_blocking_pipe, 60, [](int reader) {
    std::atomic<bool> returned{false};
    std::string got;
    std::thread draining([&] {
      char page[4096];
      while (!returned) {
        const ssize_t n = read(reader, page, sizeof page);
        if (n > 0) got.append(page, static_cast<std::size_t>(n));
        sleep_ms(20);
      }
    });
    const std::string text(1 << 20, 'x');
    log_printf(3, "slow.c", 1, "%s\n", text.c_str());
    returned = true;
    draining.join();
    got = without_filler(got + drain(reader));
    log_printf(3, "slow.c", 2, "next\n");
    const std::string next = drain(reader);
    const std::string whole = console_line("slow.c", 1, "WARNING", text + "\n");
    if (got.size() >= whole.size() || whole.compare(0, got.size(), got) != 0) return 3;
    return next == "\n(DYNLOG) - 1 lines dropped\n" + console_line("slow.c", 2, "WARNING", "next\n")
               ? 0
               : 4;
  });
  EXPECT_EQ(status, 0) << "3: the whole line went out, or not its first part (the budget "
                          "spent anew at every wait); 4: the next line";
}

// Standard error /dev/null when the console is first written, then made a
// blocking pipe of 64 KiB nobody reads, as a client may redirect it after it
// started: the console is looked at again within 257 lines and written as a
// pipe from then on. 1,000 lines of 90 bytes: those the pipe takes arrive
// whole, the rest are dropped after one wait and counted. Written the plain
// way for good, the line that finds the pipe full would wait for ever.
TEST_F(NoHang, StandardErrorMadeAPipeAfterTheFirstLineIsWrittenAsAPipe) {
  set_settings(0, 1, 0, "");
  const int status = run_in_child([] {
    alarm(30);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
    log_printf(3, "swap.c", 0, "to /dev/null\n");
    int p[2];
    if (pipe(p) != 0 || fcntl(p[1], F_SETPIPE_SZ, 65536) != 65536) return 2;
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    dup2(p[1], STDERR_FILENO);
    close(p[1]);
    const std::vector<std::string> lines = log_lines("swap.c", 999, std::string(64, 'p'));
    std::string got = drain(p[0]);
    log_printf(3, "swap.c", 1001, "flowing\n");
    got += drain(p[0]);
    if (got.size() < 256 * lines[1].size() || got.size() > 65536 + 100) return 3;
    return every_line_accounted(got, lines, console_line("swap.c", 1001, "WARNING", "flowing\n"))
               ? 0
               : 4;
  });
  EXPECT_EQ(status, 0) << "142: a line waited for ever on the pipe; 3: not what the pipe "
                          "holds; 4: a line neither arrived nor was counted";
}

// A handler that logs on the thread it interrupted in the middle of a line
// (at the line's write, seen through the system-call hook): its line is dropped and
// counted, and the count comes before the next console line, whether the
// console is a sink written the plain way (one write a line, no look at it
// in between), a pipe, or the line interrupted was the file's.
TEST_F(NoHang, ALineAHandlerLoggedInTheMiddleOfAnotherIsCountedBeforeTheNext) {
  struct Case {
    const char *what;
    bool console_pipe;  // else a regular file
    long interrupted;   // the write the signal comes in
  };
  const Case cases[] = {
      {"the console's write, a regular file", false, STDERR_FILENO},
      {"the console's write, a pipe", true, STDERR_FILENO},
      {"the file line's write, the console a regular file", false, kAFileWrite},
  };
  const std::string console_file = dir.file("console");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    set_settings(0, 1, 1, log_path);
    const int status = run_in_child([&] {
      alarm(10);
      int reader = -1;
      if (c.console_pipe) {
        int p[2];
        if (pipe2(p, O_NONBLOCK) != 0) return 2;
        dup2(p[1], STDERR_FILENO);
        close(p[1]);
        reader = p[0];
      } else {
        const int fd = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return 2;
        dup2(fd, STDERR_FILENO);
        close(fd);
      }
      struct sigaction sa = {};
      sa.sa_handler = [](int) { log_printf(3, "handler.c", 1, "from the handler\n"); };
      sigaction(SIGUSR1, &sa, nullptr);
      log_printf(3, "main.c", 1, "first\n");
      write_to_interrupt = c.interrupted;
      log_printf(3, "main.c", 2, "interrupted\n");
      if (write_to_interrupt != kNoWrite) return 3;
      log_printf(3, "main.c", 3, "next\n");
      const std::string got = c.console_pipe ? drain(reader) : read_file(console_file);
      if (got != console_line("main.c", 1, "WARNING", "first\n") +
                     console_line("main.c", 2, "WARNING", "interrupted\n") +
                     "(DYNLOG) - 1 lines dropped\n" +
                     console_line("main.c", 3, "WARNING", "next\n")) {
        return 4;
      }
      return split_lines(read_file(log_path)).size() == 3 ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "3: no write was interrupted; 4: the console; 5: the file lines";
  }
}

}  // namespace
}  // namespace dyntest
