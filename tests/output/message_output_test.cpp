// The level filter and the console and file destinations, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "captured_output.h"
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

}  // namespace
}  // namespace dyntest
