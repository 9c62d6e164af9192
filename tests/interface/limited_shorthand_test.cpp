// SPDX-License-Identifier: MIT
// The rate-limited and once-only shorthands of the public header, on a clock
// the test sets: which calls of a call site write their line, the count of
// suppressed calls in the next line, threads racing on one call site.

// The shorthands' clock, in milliseconds: the test's own.
static unsigned int test_now_ms;
static unsigned int clock_reads;
static unsigned int test_clock_ms() {
  __atomic_fetch_add(&clock_reads, 1U, __ATOMIC_RELAXED);
  return __atomic_load_n(&test_now_ms, __ATOMIC_RELAXED);
}
#define DYNLOG_CLOCK_MS() test_clock_ms()
#define DYNLOG_SOURCE_NAME "limited.c"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

void set_clock(unsigned int ms) { __atomic_store_n(&test_now_ms, ms, __ATOMIC_RELAXED); }

// One call of a call site at a time on the clock, and whether it writes a
// line and how many suppressed calls that line reports (when it writes).
struct Call {
  unsigned int now;
  bool writes;
  unsigned int reported;
};

struct Schedule {
  const char *name;
  unsigned int lines;
  unsigned int interval_ms;
  std::vector<Call> calls;
};

// The interval begins with the first call after the previous one ended,
// not on a fixed grid; the clock counts modulo 2^32.
const Schedule kSchedules[] = {
    {"two_a_second",
     2,
     1000,
     {{5000, true, 0},
      {5000, true, 0},
      {5001, false, 0},
      {5999, false, 0},
      {6000, true, 2},
      {6001, true, 0},
      {6002, false, 0},
      {9000, true, 1}}},
    {"interval_begins_at_the_first_call_after",
     1,
     100,
     {{1000, true, 0}, {1099, false, 0}, {1150, true, 1}, {1200, false, 0}, {1250, true, 1}}},
    {"quiet_intervals_report_nothing", 1, 10, {{100, true, 0}, {200, true, 0}, {300, true, 0}}},
    {"first_call_near_the_clock_origin", 3, 1000, {{0, true, 0}, {1, true, 0}, {2, true, 0}}},
    {"clock_wraps", 1, 100, {{0xFFFFFFF0U, true, 0}, {0x10, false, 0}, {0x60, true, 1}}},
    {"no_lines_suppresses_every_call", 0, 1000, {{10, false, 0}, {5000, false, 0}}},
    {"no_interval_limits_nothing", 1, 0, {{10, true, 0}, {10, true, 0}, {10, true, 0}}},
};

void PrintTo(const Schedule &schedule, std::ostream *out) { *out << schedule.name; }

class RateSchedule : public ::testing::TestWithParam<Schedule> {};

TEST_P(RateSchedule, WritesAndReportsAsScheduled) {
  const Schedule &schedule = GetParam();
  dynlog_rate_site_ site{};
  for (size_t i = 0; i < schedule.calls.size(); ++i) {
    const Call &call = schedule.calls[i];
    unsigned int reported = 12345;
    const bool writes =
        dynlog_rate_pass_(&site, call.now, schedule.lines, schedule.interval_ms, &reported) != 0;
    EXPECT_EQ(writes, call.writes) << "call " << i;
    if (writes) {
      EXPECT_EQ(reported, call.reported) << "call " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schedules, RateSchedule, ::testing::ValuesIn(kSchedules),
                         [](const ::testing::TestParamInfo<Schedule> &info) {
                           return std::string(info.param.name);
                         });

using LimitedShorthand = SettingsTest;

int evaluated;
int counted() { return ++evaluated; }

constexpr int kRateLine = __LINE__ + 2;
void rate_site(int call) {
  DYNLOG_ERROR_RATELIMITED(2, 1000, "sensor %d silent (call %d)\n", 3, call + 0 * counted());
}
constexpr int kLoneFormatLine = __LINE__ + 1;
void lone_format_site() { DYNLOG_WARNING_RATELIMITED(1, 1000, "socket refused\n"); }
constexpr int kOnceLine = __LINE__ + 1;
void once_site(int call) { DYNLOG_INFO_ONCE("first use, call %d\n", call + 0 * counted()); }

// The console line of a call site of this file.
std::string line_of(int lineno, const std::string &label, const std::string &message) {
  return console_line("limited.c", lineno, label, message) + "\n";
}
std::string error_line(int lineno, const std::string &message) {
  return line_of(lineno, "  ERROR", message);
}

TEST_F(LimitedShorthand, WritesItsLinesThenReportsTheSuppressedWithTheNext) {
  set_settings(0, 1, 0, "");
  evaluated = 0;
  set_clock(7000);
  const Captured got = capture_output([] {
    for (int call = 0; call < 6; ++call) rate_site(call);
    set_clock(7999);
    rate_site(6);
    set_clock(8000);
    rate_site(7);
    rate_site(8);
    rate_site(9);
  });
  EXPECT_EQ(got.err, error_line(kRateLine, "sensor 3 silent (call 0)") +
                         error_line(kRateLine, "sensor 3 silent (call 1)") +
                         error_line(kRateLine, "5 lines suppressed: sensor 3 silent (call 7)") +
                         error_line(kRateLine, "sensor 3 silent (call 8)"));
  EXPECT_EQ(evaluated, 4) << "arguments are evaluated for written lines only";
}

TEST_F(LimitedShorthand, ReportsBeforeAFormatWithNoArguments) {
  set_settings(0, 1, 0, "");
  set_clock(100000);
  const Captured got = capture_output([] {
    for (int call = 0; call < 3; ++call) lone_format_site();
    set_clock(101000);
    lone_format_site();
  });
  EXPECT_EQ(got.err, line_of(kLoneFormatLine, "WARNING", "socket refused") +
                         line_of(kLoneFormatLine, "WARNING", "2 lines suppressed: socket refused"));
}

TEST_F(LimitedShorthand, OnceWritesTheFirstCallThatPassesTheThreshold) {
  evaluated = 0;
  set_settings(DYNLOG_LEVEL_WARNING, 1, 0, "");
  const Captured filtered = capture_output([] { once_site(0); });
  set_settings(0, 1, 0, "");
  const Captured got = capture_output([] {
    for (int call = 1; call < 4; ++call) once_site(call);
  });
  EXPECT_EQ(filtered.err, "");
  EXPECT_EQ(got.err, line_of(kOnceLine, "   INFO", "first use, call 1"));
  EXPECT_EQ(evaluated, 1);
}

constexpr int kFilteredLine = __LINE__ + 2;
void filtered_site(int call) {
  DYNLOG_INFO_RATELIMITED(1, 1000, "filtered at first, call %d\n", call);
}

// A filtered call neither reads the clock nor counts as suppressed.
TEST_F(LimitedShorthand, FilteredCallsAreNotCountedNorReadTheClock) {
  set_settings(DYNLOG_LEVEL_ERROR, 1, 0, "");
  set_clock(50000);
  const unsigned int reads_before = __atomic_load_n(&clock_reads, __ATOMIC_RELAXED);
  const Captured filtered = capture_output([] {
    for (int call = 0; call < 5; ++call) filtered_site(call);
  });
  EXPECT_EQ(filtered.err, "");
  EXPECT_EQ(__atomic_load_n(&clock_reads, __ATOMIC_RELAXED), reads_before);
  set_settings(0, 1, 0, "");
  const Captured got = capture_output([] {
    filtered_site(5);
    filtered_site(6);
    set_clock(51000);
    filtered_site(7);
  });
  EXPECT_EQ(got.err,
            line_of(kFilteredLine, "   INFO", "filtered at first, call 5") +
                line_of(kFilteredLine, "   INFO", "1 lines suppressed: filtered at first, call 7"));
}

// Many threads on one call site, the clock moved on by one of them as they
// run: every call is either a line in the file or counted in a later line's
// report; the last report comes with one more call an interval later.
constexpr int kRacers = 8;
constexpr int kCallsPerRacer = 20000;
constexpr unsigned int kRaceInterval = 10;

void race_site(int racer) { DYNLOG_ERROR_RATELIMITED(3, kRaceInterval, "racer %d\n", racer); }

TEST_F(LimitedShorthand, RacingThreadsLoseNoCall) {
  set_settings(0, 0, 1, log_path);
  set_clock(1000);
  std::vector<std::thread> racers;
  for (int racer = 0; racer < kRacers; ++racer) {
    racers.emplace_back([racer] {
      for (int call = 0; call < kCallsPerRacer; ++call) {
        if (racer == 0 && call % 100 == 0) {
          __atomic_fetch_add(&test_now_ms, kRaceInterval, __ATOMIC_RELAXED);
        }
        race_site(racer);
      }
    });
  }
  for (std::thread &racer : racers) racer.join();
  __atomic_fetch_add(&test_now_ms, kRaceInterval, __ATOMIC_RELAXED);
  race_site(kRacers);

  long long lines = 0;
  long long reported = 0;
  for (const std::string &line : split_lines(read_file(log_path))) {
    const size_t message = line.find("  ERROR: ");
    ASSERT_NE(message, std::string::npos) << line;
    unsigned long long count = 0;
    if (std::sscanf(line.c_str() + message, "  ERROR: %llu lines suppressed: ", &count) == 1) {
      reported += static_cast<long long>(count);
    }
    ++lines;
  }
  EXPECT_EQ(lines + reported, kRacers * kCallsPerRacer + 1);
  EXPECT_GT(reported, 0);
  EXPECT_GE(lines, 3 * (kCallsPerRacer / 100)) << "every interval the clock began wrote 3 lines";
}

}  // namespace
}  // namespace dyntest
