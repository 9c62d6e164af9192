// SPDX-License-Identifier: MIT
// An error storm through the rate-limited shorthand on its own clock: one
// thread logs one line in a tight loop for 10 s (scaled by
// DYNLOG_TEST_SCALE), and the lines logged before the storm stay in the
// file, never rotated away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "test_scale.h"

namespace dyntest {
namespace {

using ErrorStorm = SettingsTest;

constexpr unsigned int kLinesPerInterval = 10;
constexpr unsigned int kIntervalMs = 1000;

void storm_site(long long call) {
  DYNLOG_ERROR_RATELIMITED(kLinesPerInterval, kIntervalMs, "sensor 3 not answering (call %lld)\n",
                           call);
}

TEST_F(ErrorStorm, LinesBeforeTheStormStayInTheFile) {
  set_settings(0, 0, 1, log_path);
  for (int line = 0; line < 3; ++line) DYNLOG_INFO("before the storm %d\n", line);

  const auto length = std::chrono::milliseconds(scaled(10000, 1000));
  long long calls = 0;
  const auto begin = std::chrono::steady_clock::now();
  std::thread storm([&] {
    while (std::chrono::steady_clock::now() - begin < length) {
      for (int i = 0; i < 1000; ++i) storm_site(calls++);
    }
  });
  storm.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  const auto lines = split_lines(read_file(log_path));
  ASSERT_GE(lines.size(), 3U);
  for (int line = 0; line < 3; ++line) {
    EXPECT_NE(lines[line].find("before the storm " + std::to_string(line)), std::string::npos)
        << lines[line];
  }
  EXPECT_FALSE(file_exists(log_path + ".1")) << "the file rotated";
  const long long storm_lines = static_cast<long long>(lines.size()) - 3;
  // Each interval begins with a call after the last one ended: at most
  // kLinesPerInterval lines in each whole or begun second, and the first.
  EXPECT_LE(storm_lines, kLinesPerInterval * (static_cast<long long>(seconds) + 2));
  EXPECT_GE(storm_lines, kLinesPerInterval);
  std::printf("storm: %lld calls in %.1f s (%.0f a second), %lld lines, %lld bytes of file\n",
              calls, seconds, static_cast<double>(calls) / seconds, storm_lines,
              file_size(log_path));
}

}  // namespace
}  // namespace dyntest
