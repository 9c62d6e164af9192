// SPDX-License-Identifier: MIT
// Faults of the log file and the console that a message meets: each gives its
// documented outcome, the process keeps running, and logging carries on once
// the fault is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

constexpr char kOpenFailed[] = "Failed to open the log file \n";

class OutputFault : public SettingsTest {
 protected:
  // Logs "after" to the scratch log file and checks it is the file's only line.
  void expect_logging_goes_on() {
    unlink(log_path.c_str());
    set_settings(0, 0, 1, log_path);
    log_printf(2, "fault.c", 2, "after\n");
    const auto lines = split_lines(read_file(log_path));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "fault.c", 2, "   INFO", "after")));
  }
};

TEST_F(OutputFault, LogFilesThatRefuseTheLine) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char *what;
    std::string name;
    const char *out;  // what the message writes on standard output
  };
  const Case cases[] = {
      {"full disk", "/dev/full", ""},
      {"opens, every write refused", "/proc/version", ""},
      {"open refused even to root", "/proc/sys/kernel/ostype", kOpenFailed},
      {"FIFO nobody reads", fifo, kOpenFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set_settings(0, 0, 1, c.name);
    const Captured got = capture_output([] { log_printf(4, "fault.c", 1, "during\n"); });
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
    expect_logging_goes_on();
  }
}

TEST_F(OutputFault, FileSizeLimitReached) {
  // Writes past RLIMIT_FSIZE fail with EFBIG once SIGXFSZ is ignored.
  constexpr rlim_t kCap = 4096;
  write_file(log_path, std::string(kCap - 1, 'p') + "\n");
  const int status = run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    const struct rlimit cap = {kCap, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &cap);
    set_settings(0, 0, 1, log_path);
    const Captured got = capture_output([] { log_printf(4, "fault.c", 1, "refused\n"); });
    setrlimit(RLIMIT_FSIZE, &old);
    if (got.out != "" || got.err != "") return 1;
    if (file_size(log_path) != static_cast<long long>(kCap)) return 2;
    log_printf(4, "fault.c", 2, "accepted\n");
    return 0;
  });
  ASSERT_EQ(status, 0);
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], std::string(kCap - 1, 'p'));
  EXPECT_NE(lines[1].find(":fault.c:2\t  ERROR: accepted"), std::string::npos) << lines[1];
}

// Standard error a regular file that reaches the process's RLIMIT_FSIZE
// (SIGXFSZ ignored) in the middle of a console line: the console's plain
// way (one write a line, no look at the file in between) writes what fits,
// and the line is counted; once the limit is raised, the next line comes
// after a newline that ends the cut one and the count.
TEST_F(OutputFault, AConsoleFileCutAtItsSizeLimitIsEndedAndCounted) {
  const std::string console = dir.file("console");
  constexpr rlim_t kFits = 10;
  const std::string first = console_line("fault.c", 1, "WARNING", "fits\n");
  const std::string cut = console_line("fault.c", 2, "WARNING", "goes past the limit\n");
  const std::string next = console_line("fault.c", 3, "WARNING", "after it\n");
  const int status = run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 2;
    dup2(fd, STDERR_FILENO);
    close(fd);
    set_settings(0, 1, 0, "");
    log_printf(3, "fault.c", 1, "fits\n");
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    const struct rlimit cap = {first.size() + kFits, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &cap);
    log_printf(3, "fault.c", 2, "goes past the limit\n");
    setrlimit(RLIMIT_FSIZE, &old);
    log_printf(3, "fault.c", 3, "after it\n");
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file(console),
            first + cut.substr(0, kFits) + "\n(DYNLOG) - 1 lines dropped\n" + next);
}

TEST_F(OutputFault, ALineCutByAFullDiskEndsBeforeTheNextLine) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A file system of two pages in a mount namespace of the child's own: a
  // filler takes one page, the log file most of the other, and a line does
  // not fit. Once the filler goes, the next line must start a line of its
  // own instead of continuing the cut one.
  const std::string small = dir.file("small");
  ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
  const std::string log = small + "/a.log";
  const std::string copy = dir.file("copy");
  constexpr int kNotAllowed = 77;
  const std::string before(3000 - 1, 'p');
  const std::string cut(2000, 'c');
  const int status = run_in_child([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) {
      return kNotAllowed;
    }
    const std::string filler = small + "/filler";
    write_file(filler, std::string(4096, 'f'));
    write_file(log, before + "\n");
    set_settings(0, 0, 1, log);
    log_printf(4, "full.c", 1, "%s\n", cut.c_str());
    if (file_size(log) != 4096) return 1;  // the line was not cut at the end of the page
    unlink(filler.c_str());
    log_printf(4, "full.c", 2, "next\n");
    write_file(copy, read_file(log));
    return 0;
  });
  if (status == kNotAllowed) GTEST_SKIP() << "no mount namespace or tmpfs allowed here";
  ASSERT_EQ(status, 0);
  const auto lines = split_lines(read_file(copy));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], before);
  EXPECT_NE(lines[1].find(":full.c:1\t  ERROR: ccc"), std::string::npos) << "the cut line";
  EXPECT_LT(lines[1].size(), cut.size());
  EXPECT_NE(lines[2].find(":full.c:2\t  ERROR: next"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].find("cc"), std::string::npos) << "nothing of the cut line";
}

TEST_F(OutputFault, FileRenamedFromOutsideIsRecreatedAtTheName) {
  set_settings(0, 0, 1, log_path);
  log_printf(2, "fault.c", 1, "first\n");
  const std::string moved = dir.file("moved.log");
  ASSERT_EQ(rename(log_path.c_str(), moved.c_str()), 0);
  const std::string before = read_file(moved);
  log_printf(2, "fault.c", 2, "second\n");
  EXPECT_EQ(read_file(moved), before) << "the moved file gets nothing more";
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "fault.c", 2, "   INFO", "second")));
}

TEST_F(OutputFault, ClosedConsoleLeavesTheFileLine) {
  set_settings(0, 1, 1, log_path);
  const int saved = dup(STDERR_FILENO);
  close(STDERR_FILENO);
  log_printf(3, "fault.c", 1, "no console\n");
  dup2(saved, STDERR_FILENO);
  close(saved);
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(
      is_file_line(lines[0], file_line_tail(getpid(), "fault.c", 1, "WARNING", "no console")));
}

TEST_F(OutputFault, ADaemonWithoutStandardDescriptorsKeepsItsLogClean) {
  // A daemon that closed standard error, or all three standard descriptors,
  // logs the line that passes the rotation limit: the rotation's text has
  // nowhere to go, and must not go into the log; the daemon's descriptors
  // stay as it left them.
  struct Case {
    const char *what;
    int first_closed;
  };
  const Case cases[] = {{"standard error closed", STDERR_FILENO},
                        {"descriptors 0 to 2 closed", STDIN_FILENO}};
  const std::string backup = log_path + ".1";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(backup.c_str());
    write_file(log_path, std::string(999990, 'p') + "\n");
    set_settings(0, 0, 1, log_path);
    const int status = run_in_child([&] {
      for (int fd = c.first_closed; fd <= STDERR_FILENO; ++fd) close(fd);
      log_printf(3, "fault.c", 1, "passes the limit\n");
      log_printf(3, "fault.c", 2, "fresh file\n");
      for (int fd = c.first_closed; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) return 1;
      }
      return 0;
    });
    EXPECT_EQ(status, 0) << "a standard descriptor was left open";
    const auto rotated = split_lines(read_file(backup));
    ASSERT_EQ(rotated.size(), 2U);
    EXPECT_NE(rotated[1].find(":fault.c:1\tWARNING: passes the limit"), std::string::npos);
    const auto fresh = split_lines(read_file(log_path));
    ASSERT_EQ(fresh.size(), 1U);
    EXPECT_NE(fresh[0].find(":fault.c:2\tWARNING: fresh file"), std::string::npos);
  }
}

TEST_F(OutputFault, ConsoleReaderThatStoppedReading) {
  // A non-blocking pipe nobody drains: the console line is given up after a
  // bounded wait, the file line is written, and once the reader drains the
  // pipe the next console line arrives whole, after the count of lines
  // dropped.
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  const std::string filler(65536, 'f');
  while (write(p[1], filler.data(), filler.size()) > 0) {
  }
  const int saved = dup(STDERR_FILENO);
  dup2(p[1], STDERR_FILENO);
  set_settings(0, 1, 1, log_path);
  log_printf(3, "fault.c", 1, "stuck\n");

  std::string drained;
  char buf[65536];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) drained.append(buf, n);
  log_printf(3, "fault.c", 2, "flowing\n");
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(p[1]);
  std::string tail;
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) tail.append(buf, n);
  close(p[0]);

  EXPECT_EQ(drained.find("stuck"), std::string::npos) << "nothing of the given-up line";
  EXPECT_EQ(tail,
            "(DYNLOG) - 1 lines dropped\n" + console_line("fault.c", 2, "WARNING", "flowing\n"));
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "fault.c", 1, "WARNING", "stuck")));
}

// A standard descriptor whose reader has gone, SIGPIPE left at its default
// action: the library's writes to it (a console line, the rotation's text
// with the console off, the open-failure text) fail without raising the
// signal, and the process goes on logging.
TEST_F(OutputFault, AReaderThatHasGoneRaisesNoSigpipe) {
  const std::string backup = log_path + ".1";
  struct Case {
    const char *what;
    int fd;
    bool socket;
    int to_console;
    std::string file;
  };
  const Case cases[] = {
      {"console line, pipe", STDERR_FILENO, false, 1, ""},
      {"console line, socket", STDERR_FILENO, true, 1, ""},
      {"rotation text, console off", STDERR_FILENO, false, 0, log_path},
      {"open-failure text", STDOUT_FILENO, false, 0, dir.file("none/a.log")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(backup.c_str());
    write_file(log_path, std::string(999990, 'p') + "\n");
    set_settings(0, c.to_console, c.file.empty() ? 0 : 1, c.file);
    const int status = run_in_child([&] {
      alarm(10);
      signal(SIGPIPE, SIG_DFL);
      int p[2];
      if ((c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, p) : pipe(p)) != 0) return 2;
      close(p[0]);
      dup2(p[1], c.fd);
      close(p[1]);
      log_printf(3, "gone.c", 1, "nobody reads\n");
      log_printf(3, "gone.c", 2, "nor this\n");
      return 0;
    });
    EXPECT_EQ(status, 0) << "141: killed by SIGPIPE";
    if (c.file == log_path) {
      EXPECT_NE(read_file(backup).find("gone.c:1\t"), std::string::npos) << "no rotation";
    }
  }
}

}  // namespace
}  // namespace dyntest
