// SPDX-License-Identifier: MIT
// The level filter and the console and file destinations, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

using MessageOutput = SettingsTest;

struct LabelCase {
  int level;
  const char *label;
};

// Levels above 4 are errors; 0 and below are never written.
const LabelCase kLabels[] = {
    {1, "  DEBUG"}, {2, "   INFO"}, {3, "WARNING"}, {4, "  ERROR"}, {5, "  ERROR"}, {99, "  ERROR"},
};

TEST_F(MessageOutput, ConsoleLineForEveryLabel) {
  set_settings(0, 1, 0, "");
  for (const LabelCase &c : kLabels) {
    const Captured got = capture_output([&] { log_printf(c.level, "main.c", 42, "v=%d\n", 7); });
    EXPECT_EQ(got.err, console_line("main.c", 42, c.label, "v=7\n")) << "level " << c.level;
    EXPECT_EQ(got.out, "");
  }
}

TEST_F(MessageOutput, FileLineForEveryLabel) {
  set_settings(0, 0, 1, log_path);
  for (const LabelCase &c : kLabels) log_printf(c.level, "main", 97, "text %s\n", "here");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), std::size(kLabels));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(is_file_line(lines[i],
                             file_line_tail(getpid(), "main", 97, kLabels[i].label, "text here")));
  }
}

TEST_F(MessageOutput, ThresholdTable) {
  struct Case {
    int threshold;
    int level;
    bool written;
  };
  const Case cases[] = {
      {0, 1, true},    {-7, 1, true},         {0, 0, false},
      {0, -1, false},  {-7, -8, false},       {3, 3, true},
      {3, 2, false},   {3, 4, true},          {1, 1, true},
      {4, 3, false},   {5, 4, false},         {5, 1, false},
      {5, 5, false},   {5, 1000, false},      {6, 4, false},
      {4, 1000, true}, {2, 2147483647, true}, {0, -2147483647 - 1, false},
  };
  for (const Case &c : cases) {
    set_settings(c.threshold, 1, 0, "");
    const Captured got = capture_output([&] { log_printf(c.level, "f", 1, "m\n"); });
    EXPECT_EQ(!got.err.empty(), c.written) << "threshold " << c.threshold << " level " << c.level;
  }
}

TEST_F(MessageOutput, FilteredMessageTouchesNoFile) {
  set_settings(3, 1, 1, log_path);
  const Captured got = capture_output([&] {
    log_printf(2, "f", 1, "dropped\n");
    log_printf(0, "f", 1, "dropped\n");
  });
  EXPECT_EQ(got.err, "");
  EXPECT_FALSE(file_exists(log_path));
}

TEST_F(MessageOutput, BothDestinationsCarryTheSameTextConsoleFirst) {
  set_settings(1, 1, 1, log_path);
  const Captured got =
      capture_output([&] { log_printf(3, "both.c", 5, "%s-%d-%c-%.2f\n", "s", -3, 'c', 1.5); });
  EXPECT_EQ(got.err, console_line("both.c", 5, "WARNING", "s--3-c-1.50\n"));
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(
      is_file_line(lines[0], file_line_tail(getpid(), "both.c", 5, "WARNING", "s--3-c-1.50")));
}

TEST_F(MessageOutput, ConsoleCopyIsWrittenBeforeTheFileCopy) {
  // Standard error appends to the log file itself, so the file shows the
  // order in which the two copies were written.
  const int file = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  set_settings(0, 1, 1, log_path);
  log_printf(2, "o.c", 1, "%d %s\n", 12, "both");
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0] + "\n", console_line("o.c", 1, "   INFO", "12 both\n"));
  EXPECT_TRUE(is_file_line(lines[1], file_line_tail(getpid(), "o.c", 1, "   INFO", "12 both")));
}

TEST_F(MessageOutput, NoSwitchOnWritesNothing) {
  set_settings(0, 0, 0, log_path);
  const Captured got = capture_output([&] { log_printf(4, "f", 1, "m\n"); });
  EXPECT_EQ(got.err + got.out, "");
  EXPECT_FALSE(file_exists(log_path));
}

TEST_F(MessageOutput, MessageWithoutNewlineContinuesTheLine) {
  set_settings(0, 1, 1, log_path);
  const Captured got = capture_output([&] {
    log_printf(2, "a", 1, "no newline");
    log_printf(2, "b", 2, "end\n");
  });
  EXPECT_EQ(got.err, "a: 1:    INFO: no newlineb: 2:    INFO: end\n");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("\t   INFO: no newline"), std::string::npos);
  EXPECT_NE(lines[0].find(":b:2\t   INFO: end"), std::string::npos);
}

TEST_F(MessageOutput, EmptyFileNameReportsOnStandardOutput) {
  set_settings(0, 1, 1, "");
  const Captured got = capture_output([&] { log_printf(4, "f", 1, "m\n"); });
  EXPECT_EQ(got.out, "Failed to open the log file \n");
  EXPECT_EQ(got.err, console_line("f", 1, "  ERROR", "m\n"));
}

TEST_F(MessageOutput, OpenFailuresReportAndLoggingGoesOn) {
  const std::string missing_dir = dir.file("no/such/a.log");
  const std::string a_folder = dir.path();
  for (const std::string &name : {missing_dir, a_folder}) {
    set_settings(0, 0, 1, name);
    const Captured got = capture_output([&] { log_printf(2, "f", 1, "m\n"); });
    EXPECT_EQ(got.out, "Failed to open the log file \n") << name;
    EXPECT_EQ(got.err, "") << name;
  }
  set_settings(0, 0, 1, log_path);
  log_printf(2, "f", 1, "after\n");
  EXPECT_EQ(split_lines(read_file(log_path)).size(), 1U);
}

TEST_F(MessageOutput, FileRemovedFromOutsideIsRecreated) {
  set_settings(0, 0, 1, log_path);
  log_printf(2, "f", 1, "first\n");
  ASSERT_EQ(unlink(log_path.c_str()), 0);
  log_printf(2, "f", 2, "second\n");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "f", 2, "   INFO", "second")));
}

// A line whose file was deleted while it was written (by another process's
// rotation, between the open and the write) is written again to the file
// the name then opens. The child stops at each system call under ptrace;
// the file is removed as its write to the log file begins.
TEST_F(MessageOutput, ALineWhoseFileWasDeletedWhileWrittenIsWrittenAgain) {
  constexpr int kNoTrace = 3;
  set_settings(0, 0, 1, log_path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTrace);
    raise(SIGSTOP);
    log_printf(2, "d.c", 1, "kept\n");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTrace)
    GTEST_SKIP() << "ptrace is not allowed here (or not emulated)";
  ASSERT_TRUE(WIFSTOPPED(status));
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool deleted = false;
  long pass_signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) != 0) break;
    pass_signal = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    struct __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
    if (!deleted && info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write &&
        info.entry.args[0] > 2) {
      deleted = unlink(log_path.c_str()) == 0;
    }
  }
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(child, "d.c", 1, "   INFO", "kept")));
}

// The log file is created for reading and writing by all, less the umask.
TEST_F(MessageOutput, TheCreatedFileIsReadableAndWritableByAllLessTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    unlink(log_path.c_str());
    const int status = run_in_child([&] {
      umask(mask);
      set_settings(0, 0, 1, log_path);
      log_printf(2, "m.c", 1, "made\n");
      return 0;
    });
    ASSERT_EQ(status, 0);
    struct stat st = {};
    ASSERT_EQ(stat(log_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
}

TEST_F(MessageOutput, NullNamesAndFormats) {
  set_settings(0, 1, 0, "");
  const Captured got = capture_output([&] {
    log_printf(2, nullptr, 3, "x\n");
    log_printf(2, "f", 4, nullptr);
  });
  EXPECT_EQ(got.err,
            console_line("(null)", 3, "   INFO", "x\n") + console_line("f", 4, "   INFO", ""));
}

TEST_F(MessageOutput, LongLinesAreWrittenWhole) {
  // Around and far past the stack buffer, with a long prefix as well.
  const std::string long_fname(10000, 'n');
  const std::size_t sizes[] = {4096, 8150, 8170, 8191, 8192, 100000, 900000};
  set_settings(0, 1, 1, log_path);
  for (std::size_t size : sizes) {
    const std::string message(size, 'x');
    for (const std::string &fname : {std::string("f.c"), long_fname}) {
      unlink(log_path.c_str());
      const Captured got =
          capture_output([&] { log_printf(3, fname.c_str(), 9, "%s\n", message.c_str()); });
      EXPECT_EQ(got.err, console_line(fname, 9, "WARNING", message + "\n")) << size;
      const auto lines = split_lines(read_file(log_path));
      ASSERT_EQ(lines.size(), 1U) << size;
      EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), fname, 9, "WARNING", message)));
    }
  }
}

// Lines that outgrow the line buffer part of the way through the message:
// several long strings, one growth after another, a directive the C
// library formats after the growth or before a long string (the line's
// buffer then sized by what the message may take), a message that ends
// just past the point where the buffer ran short, and a long format text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST_F(MessageOutput, LinesThatOutgrowTheBufferPartOfTheWayThrough) {
  const std::string a(5000, 'a'), b(7000, 'b'), c(9000, 'c'), d(20000, 'd'), e(8100, 'e');
  const std::string long_format = std::string(12000, 'f') + "%d\n";
  struct Case {
    const char *what;
    std::function<void()> log;
    std::string message;
  };
  const Case cases[] = {
      {"three strings",
       [&] { log_printf(3, "g.c", 9, "%s|%s|%s\n", a.c_str(), b.c_str(), c.c_str()); },
       a + "|" + b + "|" + c + "\n"},
      {"a precision after a long string",
       [&] { log_printf(3, "g.c", 9, "%s|%5.1f|%s\n", c.c_str(), 1.5, d.c_str()); },
       c + "|  1.5|" + d + "\n"},
      {"a directive of the C library's before a long string",
       [&] { log_printf(3, "g.c", 9, "%5d|%s|%.2Lf\n", 42, d.c_str(), 1.25L); },
       "   42|" + d + "|1.25\n"},
      {"a long string with a precision, then a width from the arguments",
       [&] { log_printf(3, "g.c", 9, "%.9000s|%*d\n", d.c_str(), 12, 7); },
       d.substr(0, 9000) + "|           7\n"},
      {"a %n and a %m in a long line",
       [&] {
         int stored = -1;
         errno = EACCES;
         log_printf(3, "g.c", 9, "%5d%n|%m|%s\n", 42, &stored, d.c_str());
         if (stored != -1) std::abort();
       },
       "   42|" + std::string(std::strerror(EACCES)) + "|" + d + "\n"},
      {"more directives than are formatted one by one",
       [&] {
         log_printf(3, "g.c", 9, "%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%s\n", 1, 2, 3,
                    4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, d.c_str());
       },
       "  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17" + d + "\n"},
      {"just past the buffer's margin",
       [&] { log_printf(3, "g.c", 9, "%s%s%d\n", e.c_str(), "xy", 42); }, e + "xy42\n"},
      {"a long format text", [&] { log_printf(3, "g.c", 9, long_format.c_str(), 7); },
       std::string(12000, 'f') + "7\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    unlink(log_path.c_str());
    set_settings(0, 1, 1, log_path);
    const Captured got = capture_output(k.log);
    EXPECT_TRUE(logged_once(got.err, read_file(log_path), "g.c", 9, "WARNING", k.message));
  }
}

#pragma GCC diagnostic pop

TEST_F(MessageOutput, SourceNamesAroundTheLengthCopiedWhileScanned) {
  // A short source name is copied a word at a time while it is scanned; a
  // longer one takes the general way. Lengths around that limit, from every
  // alignment of the name, in both destinations.
  set_settings(0, 1, 1, log_path);
  std::vector<std::string> names;
  for (std::size_t offset = 0; offset < sizeof(void *); ++offset) {
    for (std::size_t length = 54; length <= 74; ++length) {
      std::vector<std::uint64_t> store(16);  // 128 bytes
      char *name = reinterpret_cast<char *>(store.data()) + offset;
      const std::string text(length, static_cast<char>('a' + length % 26));
      text.copy(name, length);
      name[length] = '\0';
      const Captured got = capture_output([&] { log_printf(2, name, 5, "m%d\n", 1); });
      EXPECT_EQ(got.err, console_line(text, 5, "   INFO", "m1\n")) << offset << " " << length;
      names.push_back(text);
    }
  }
  set_settings(0, 0, 0, "");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(is_file_line(lines[i], file_line_tail(getpid(), names[i], 5, "   INFO", "m1")));
  }
}

TEST_F(MessageOutput, ShorthandsPassAtExactlyTheThreshold) {
  struct Case {
    int level;
    const char *label;
    std::function<void()> log;
  };
  const Case cases[] = {
      {1, "  DEBUG", [] { DYNLOG_DEBUG("m\n"); }},
      {2, "   INFO", [] { DYNLOG_INFO("m\n"); }},
      {3, "WARNING", [] { DYNLOG_WARNING("m\n"); }},
      {4, "  ERROR", [] { DYNLOG_ERROR("m\n"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    set_settings(c.level, 1, 0, "");
    const Captured at = capture_output(c.log);
    EXPECT_EQ(at.err.find(std::string(c.label) + ": m\n"), at.err.size() - std::strlen(c.label) - 4)
        << at.err;
    set_settings(c.level + 1, 1, 0, "");
    EXPECT_EQ(capture_output(c.log).err, "");
  }
}

TEST_F(MessageOutput, LineNumbersAndArgumentsAtEveryDigitBoundary) {
  // Where a number gains a digit, up to the largest; the digits are counted
  // four at a time.
  std::vector<long long> numbers;
  for (long long power = 10; power <= 1000000000; power *= 10) {
    numbers.insert(numbers.end(), {power - 1, power, power + 1});
  }
  numbers.insert(numbers.end(), {0, 2147483647, -10000, -100000000});
  set_settings(0, 1, 1, log_path);
  std::string console;
  for (const long long n : numbers) {
    const int lineno = static_cast<int>(n);
    const unsigned u = static_cast<unsigned>(n) + 4000000000U;
    log_printf(2, "f", lineno, "%d %u %lld\n", lineno, u, n * 100);
    console += console_line(
        "f", lineno, "   INFO",
        std::to_string(lineno) + " " + std::to_string(u) + " " + std::to_string(n * 100) + "\n");
  }
  set_settings(0, 0, 0, "");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int lineno = static_cast<int>(numbers[i]);
    const unsigned u = static_cast<unsigned>(numbers[i]) + 4000000000U;
    EXPECT_TRUE(
        is_file_line(lines[i], file_line_tail(getpid(), "f", lineno, "   INFO",
                                              std::to_string(lineno) + " " + std::to_string(u) +
                                                  " " + std::to_string(numbers[i] * 100))));
  }
  set_settings(0, 1, 0, "");
  const Captured got = capture_output([&] {
    for (const long long n : numbers) {
      const int lineno = static_cast<int>(n);
      log_printf(2, "f", lineno, "%d %u %lld\n", lineno, static_cast<unsigned>(n) + 4000000000U,
                 n * 100);
    }
  });
  EXPECT_EQ(got.err, console);
}

TEST_F(MessageOutput, LinesAroundTheBufferSizeFromTheCLibrarysFormatter) {
  // A precision sends the message to vsnprintf, which always terminates
  // what it writes: a line of exactly the buffer's size must lose nothing.
  for (const std::size_t line : {8191U, 8192U, 8193U}) {
    SCOPED_TRACE(line);
    const std::size_t console_prefix = console_line("f.c", 9, "WARNING", "").size();
    const std::string console_text(line - console_prefix - 1, 'c');
    set_settings(0, 1, 0, "");
    const Captured got = capture_output([&] {
      log_printf(3, "f.c", 9, "%.*s\n", static_cast<int>(console_text.size()),
                 console_text.c_str());
    });
    EXPECT_EQ(got.err.size(), line);
    EXPECT_EQ(got.err, console_line("f.c", 9, "WARNING", console_text + "\n"));

    const std::size_t file_prefix = 19 + file_line_tail(getpid(), "f.c", 9, "WARNING", "").size();
    const std::string file_text(line - file_prefix - 1, 'f');
    unlink(log_path.c_str());
    set_settings(0, 0, 1, log_path);
    log_printf(3, "f.c", 9, "%.*s\n", static_cast<int>(file_text.size()), file_text.c_str());
    EXPECT_EQ(file_size(log_path), static_cast<long long>(line));
    const auto lines = split_lines(read_file(log_path));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "f.c", 9, "WARNING", file_text)));
  }
}

TEST_F(MessageOutput, TheTimestampFollowsTheClock) {
  set_settings(0, 0, 1, log_path);
  log_printf(2, "t", 1, "first\n");
  // The next second, then a line whose stamp must be that of its moment.
  const std::time_t first = std::time(nullptr);
  while (std::time(nullptr) == first) usleep(10000);
  const std::time_t before = std::time(nullptr);
  log_printf(2, "t", 2, "second\n");
  const std::time_t after = std::time(nullptr);
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 2U);
  const auto stamp = [](std::time_t t) {
    struct tm local = {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text);
  };
  const std::string second = lines[1].substr(0, 19);
  EXPECT_TRUE(second == stamp(before) || second == stamp(after))
      << second << " is not " << stamp(before);
}

// What the descriptors of process pid lead to, as its /proc/<pid>/fd links
// say.
std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code failed;
  for (const auto &entry : std::filesystem::directory_iterator(folder, failed)) {
    std::error_code ignored;
    targets.push_back(std::filesystem::read_symlink(entry.path(), ignored).string());
  }
  return targets;
}

TEST_F(MessageOutput, ProgramsStartedWhileALineIsWrittenInheritNoDescriptor) {
  // The log file is a FIFO whose pipe is full: the line waits for it (about
  // a second) with the descriptor open, and a program started meanwhile
  // must not get that descriptor.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  close(filler);
  set_settings(0, 0, 1, fifo);
  std::thread writer([] { log_printf(2, "x", 1, "waits\n"); });

  // Until the library holds its descriptor on the FIFO beside the reader.
  const auto open_on_fifo = [&] {
    const std::vector<std::string> targets = descriptor_targets(getpid());
    return std::count(targets.begin(), targets.end(), fifo);
  };
  for (int i = 0; i < 500 && open_on_fifo() < 2; ++i) usleep(2000);
  EXPECT_EQ(open_on_fifo(), 2) << "the library's descriptor did not show";

  // A shell that says when it runs, then waits for a line: its descriptors
  // are the new program's from then on, as the kernel shows them.
  int hold[2];
  int ready[2];
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, hold[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  const char *argv[] = {"sh", "-c", "echo; read line", nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the shell did not start";
  const std::vector<std::string> inherited = descriptor_targets(child);
  close(hold[1]);
  close(hold[0]);
  close(ready[0]);
  int status = 0;
  waitpid(child, &status, 0);
  writer.join();
  close(reader);
  std::string seen;
  for (const std::string &target : inherited) seen += target + "\n";
  EXPECT_NE(seen.find("pipe:["), std::string::npos) << "the program's descriptors: " << seen;
  EXPECT_EQ(std::count(inherited.begin(), inherited.end(), fifo), 0) << seen;
}

}  // namespace
}  // namespace dyntest
