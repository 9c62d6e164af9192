// SPDX-License-Identifier: MIT
// DYNLOG_SYNC_LEVEL: which lines are synced to the storage, how often, and
// that nothing is synced without it or on the console. The fdatasync calls
// are counted through the library's system-call hook
// (sys/system_call_hook.h), and the monotonic clock is this program's own, so
// the window between two syncs is tested without waiting for it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "syscall_interposer.h"

namespace {

// fdatasync calls seen, and the last descriptor synced.
int syncs = 0;
long synced_fd = -1;
// The monotonic clock's time while fake_clock is set.
bool fake_clock = false;
long long clock_ns = 0;

}  // namespace

namespace {

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (number == SYS_fdatasync) {
    ++syncs;
    synced_fd = args.value[0];
  }
  return dyntest::c_library_syscall(number, args);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

extern "C" int clock_gettime(clockid_t id, struct timespec *ts) {
  if (fake_clock && id == CLOCK_MONOTONIC) {
    ts->tv_sec = static_cast<time_t>(clock_ns / 1000000000LL);
    ts->tv_nsec = static_cast<long>(clock_ns % 1000000000LL);
    return 0;
  }
  using ClockGettime = int (*)(clockid_t, struct timespec *);
  static const auto next = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return next(id, ts);
}

namespace dyntest {
namespace {

struct Step {
  long long at_ms;  // the fake clock when the line is logged
  int level;
  int syncs_after;  // fdatasync calls counted once log_printf returned
};

struct Case {
  const char *what;
  const char *variable;  // DYNLOG_SYNC_LEVEL, or null for unset
  int to_console;
  int to_file;
  std::vector<Step> steps;
};

constexpr int E = DYNLOG_LEVEL_ERROR;
constexpr int W = DYNLOG_LEVEL_WARNING;
constexpr int I = DYNLOG_LEVEL_INFO;
constexpr int D = DYNLOG_LEVEL_DEBUG;

class FileSync : public SettingsTest {};

TEST_F(FileSync, SyncsTheNamedLevelsAtMostOncePerWindow) {
  const Case cases[] = {
      {"unset: nothing synced", nullptr, 0, 1, {{0, E, 0}, {1000, E, 0}, {2000, W, 0}}},
      {"LOG_SILENT names no line", "LOG_SILENT", 0, 1, {{0, E, 0}, {1000, E, 0}}},
      {"not a keyword", "ERROR", 0, 1, {{0, E, 0}, {1000, E, 0}}},
      {"a keyword with more after it", "LOG_ERROR ", 0, 1, {{0, E, 0}}},
      {"empty", "", 0, 1, {{0, E, 0}}},
      {"LOG_ERROR: error lines only",
       "LOG_ERROR",
       0,
       1,
       {{0, D, 0}, {1000, I, 0}, {2000, W, 0}, {3000, E, 1}, {4000, W, 1}, {5000, E, 2}}},
      {"LOG_WARNING: warnings and errors",
       "LOG_WARNING",
       0,
       1,
       {{0, I, 0}, {1000, W, 1}, {2000, E, 2}, {3000, D, 2}}},
      {"LOG_DEBUG: every line", "LOG_DEBUG", 0, 1, {{0, D, 1}, {1000, I, 2}, {2000, E, 3}}},
      {"console only: never synced", "LOG_DEBUG", 1, 0, {{0, E, 0}, {1000, E, 0}}},
      {"console and file: the file's line synced", "LOG_ERROR", 1, 1, {{0, E, 1}, {1000, E, 2}}},
      {"a line in a closed window waits for the next file line after it opens",
       "LOG_ERROR",
       0,
       1,
       {{0, E, 1},
        {100, E, 1},
        {200, I, 1},
        {249, D, 1},
        {250, D, 2},
        {300, I, 2},
        {400, E, 2},
        {600, E, 3},
        {2000, D, 3}}},
      {"a window opens 250 ms after the last sync, not the last line",
       "LOG_ERROR",
       0,
       1,
       {{0, E, 1}, {240, E, 1}, {260, E, 2}, {500, E, 2}, {510, E, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    const int status = run_in_child([&] {
      if (c.variable != nullptr) {
        setenv("DYNLOG_SYNC_LEVEL", c.variable, 1);
      } else {
        unsetenv("DYNLOG_SYNC_LEVEL");
      }
      set_settings(0, c.to_console, c.to_file, log_path);
      fake_clock = true;
      int step = 0;
      for (const Step &s : c.steps) {
        ++step;
        clock_ns = s.at_ms * 1000000LL;
        capture_output([&] { log_printf(s.level, "s.c", step, "line %d\n", step); });
        if (syncs != s.syncs_after) return step;
        if (syncs > 0 && synced_fd <= STDERR_FILENO) return 100 + step;
      }
      return 0;
    });
    EXPECT_EQ(status, 0) << "the count of syncs differs after that step (100 + step: the "
                            "descriptor synced was a standard one)";
  }
}

// A storm of error lines a millisecond apart: one sync per window and no
// more, the first line's included.
TEST_F(FileSync, AStormCostsOneSyncPerWindow) {
  constexpr int kLines = 10000;
  const int status = run_in_child([&] {
    setenv("DYNLOG_SYNC_LEVEL", "LOG_ERROR", 1);
    set_settings(0, 0, 1, log_path);
    fake_clock = true;
    for (int i = 0; i < kLines; ++i) {
      clock_ns = static_cast<long long>(i) * 1000000LL;
      log_printf(DYNLOG_LEVEL_ERROR, "s.c", i, "storm %d\n", i);
    }
    return syncs;
  });
  EXPECT_EQ(status, kLines / 250);
  EXPECT_EQ(split_lines(read_file(log_path)).size(), static_cast<std::size_t>(kLines));
}

}  // namespace
}  // namespace dyntest
