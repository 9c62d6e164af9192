// SPDX-License-Identifier: MIT
// Every entry point leaves errno as its caller had it, whatever failed inside,
// and %m shows the caller's errno in both destinations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;

constexpr int kCallerErrno = EACCES;

// Runs call with errno set to kCallerErrno and returns errno after it.
int errno_after(const std::function<void()> &call) {
  errno = kCallerErrno;
  call();
  return errno;
}

class CallerErrno : public SeededStoreTest {};

TEST_F(CallerErrno, PercentMShowsTheCallersErrnoInBothDestinations) {
  const std::string text = std::string(std::strerror(kCallerErrno)) + "|";
  struct Case {
    const char *what;
    std::string console;  // where standard error goes
    std::string file;     // the log file's name
  };
  const Case cases[] = {
      {"both written", "", log_path},
      {"the console refuses the line (ENOSPC)", "/dev/full", log_path},
      {"the file refuses the line", "", "/dev/full"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    set_settings(0, 1, 1, c.file);
    int after = 0;
    const Captured got = capture_output([&] {
      if (!c.console.empty()) {
        const int full = open(c.console.c_str(), O_WRONLY);
        ASSERT_GE(full, 0);
        dup2(full, STDERR_FILENO);
        close(full);
      }
      after = errno_after([] {
        log_printf(4, "e.c", 1, "%m|\n");
        log_printf(4, "e.c", 2, "%d %m|%5s\n", 1, "x");
      });
    });
    EXPECT_EQ(after, kCallerErrno);
    if (c.console.empty()) {
      EXPECT_EQ(got.err, console_line("e.c", 1, "  ERROR", text + "\n") +
                             console_line("e.c", 2, "  ERROR", "1 " + text + "    x\n"));
    }
    if (c.file == log_path) {
      const auto lines = split_lines(read_file(log_path));
      ASSERT_EQ(lines.size(), 2U);
      EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "e.c", 1, "  ERROR", text)));
      EXPECT_TRUE(is_file_line(
          lines[1], file_line_tail(getpid(), "e.c", 2, "  ERROR", "1 " + text + "    x")));
    }
  }
}

TEST_F(CallerErrno, EveryEntryPointKeepsIt) {
  // Telv logs everything to a file whose folder does not exist, so every
  // message of an apply fails to open it.
  set("TelvLogLevel", FieldType::Enum, "LOG_DEBUG");
  set("TelvLogToFile", FieldType::Bool, "true");
  set("TelvLogFileName", FieldType::Ascii, dir.file("none/t.log"));
  struct Case {
    const char *what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"a message whose file cannot be opened",
       [&] {
         set_settings(0, 0, 1, "");
         log_printf(4, "e.c", 1, "m\n");
       }},
      {"uninit with no connection", [] { EXPECT_EQ(dynlog_lib_uninit(), 1); }},
      {"set_log_level with no connection", [] { set_log_level(false, "Telv", "e"); }},
      {"init of a missing store",
       [&] {
         setenv("QZ_STORE", dir.file("missing.db").c_str(), 1);
         EXPECT_EQ(dynlog_lib_init(), 1);
         setenv("QZ_STORE", store_path.c_str(), 1);
       }},
      {"init", [] { EXPECT_EQ(dynlog_lib_init(), 0); }},
      {"an apply whose messages cannot be written", [] { set_log_level(true, "Telv", "e"); }},
      {"an apply of an unknown module", [] { set_log_level(false, "Nobody", "e"); }},
      {"uninit", [] { EXPECT_EQ(dynlog_lib_uninit(), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    capture_output([&] { EXPECT_EQ(errno_after(c.call), kCallerErrno); });
  }
}

// The notice of a default file name goes out with the settings from before
// the apply: a file that cannot be opened, a console that refuses the line.
// The apply still leaves the caller's errno. (Errors only: the apply's own
// summary is filtered, and the child logs nothing after it, so the default
// file is never made.)
TEST_F(CallerErrno, AnApplyWhoseDefaultNameNoticeCannotBeWritten) {
  set("TelvLogToFile", FieldType::Bool, "true");
  set("TelvLogFileName", FieldType::Ascii, "");
  set("TelvLogLevel", FieldType::Enum, "LOG_ERROR");
  const int status = run_in_child([&] {
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (full < 0 || null < 0 || dup2(full, STDERR_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0)
      return 2;
    set_settings(DYNLOG_LEVEL_ERROR, 1, 1, dir.file("none/t.log"));
    if (dynlog_lib_init() != 0) return 3;
    const int after = errno_after([] { set_log_level(false, "Telv", "e"); });
    const bool notice_settings = __log_to_file == 1;
    return after == kCallerErrno && notice_settings ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace dyntest
