// SPDX-License-Identifier: MIT
// The pieces of the line layouts, on the library's own objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "output/console_destination.h"
#include "output/file/file_line.h"
#include "output/line_layout.h"
#include "output/number_text.h"
#include "output/timestamp_cache.h"

namespace dynlog {
namespace {

std::string built(void (*put)(LineBuffer &, const void *), const void *what) {
  char buf[256];
  LineBuffer line = {buf, sizeof buf, 0};
  put(line, what);
  return std::string(buf, line.len);
}

TEST(LineLayout, Integers) {
  const std::pair<long long, const char *> cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {1234567, "1234567"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
      {LLONG_MIN, "-9223372036854775808"},
  };
  for (const auto &[value, text] : cases) {
    char buf[kMaxNumberText];
    const char *end = put_signed_decimal(buf, value);
    EXPECT_EQ(std::string(static_cast<const char *>(buf), end), text);
  }
}

TEST(LineLayout, OverflowIsCountedNotStored) {
  char buf[4] = {'.', '.', '.', '.'};
  LineBuffer line = {buf, 3, 0};
  line.puts("ab");
  line.puts("cd");
  EXPECT_EQ(line.len, 4U);
  EXPECT_EQ(std::string(buf, 4), "ab..");
}

TEST(LineLayout, Prefixes) {
  const LineOrigin origin = {"main", 42, "WARNING", 0};
  EXPECT_EQ(built(
                [](LineBuffer &s, const void *o) {
                  put_prefix(s, ConsolePrefix{*static_cast<const LineOrigin *>(o)});
                },
                &origin),
            "main: 42: WARNING: ");
  const FilePrefix with_stamp = {origin, "2026-12-22 10:00:00", 19, 97};
  const FilePrefix without = {origin, "", 0, 97};
  const auto file = [](LineBuffer &s, const void *p) {
    put_prefix(s, *static_cast<const FilePrefix *>(p));
  };
  EXPECT_EQ(built(file, &with_stamp), "2026-12-22 10:00:00 (97):main:42\tWARNING: ");
  EXPECT_EQ(built(file, &without), " (97):main:42\tWARNING: ");
}

TEST(Timestamp, FormatsLocalTimeIncludingAfter2038) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::pair<std::time_t, const char *> cases[] = {
      {0, "1970-01-01 00:00:00"},
      {2147483647, "2038-01-19 03:14:07"},
      {static_cast<std::time_t>(2147483648LL), "2038-01-19 03:14:08"},
      {static_cast<std::time_t>(4102444800LL), "2100-01-01 00:00:00"},
  };
  static_assert(sizeof(std::time_t) == 8, "64-bit time on every target");
  for (const auto &[t, text] : cases) {
    char out[kStampBytes];
    ASSERT_EQ(format_timestamp(t, out), 19U);
    EXPECT_STREQ(out, text);
  }
  setenv("TZ", "UTC-2", 1);
  tzset();
  char out[kStampBytes];
  format_timestamp(static_cast<std::time_t>(2147483648LL), out);
  EXPECT_STREQ(out, "2038-01-19 05:14:08") << "local time, not UTC";
  unsetenv("TZ");
  tzset();
}

TEST(Timestamp, FileLineAfter2038) {
  // The stamp of a moment past the 32-bit limit, in the file line layout.
  setenv("TZ", "UTC", 1);
  tzset();
  FilePrefix prefix = {{"main", 42, "WARNING", 0}, nullptr, 0, 97};
  char stamp[kStampBytes];
  prefix.stamp = stamp;
  prefix.stamp_len = format_timestamp(static_cast<std::time_t>(2147483648LL + 3600), stamp);
  EXPECT_EQ(built([](LineBuffer &s,
                     const void *p) { put_prefix(s, *static_cast<const FilePrefix *>(p)); },
                  &prefix),
            "2038-01-19 04:14:08 (97):main:42\tWARNING: ");
  unsetenv("TZ");
  tzset();
}

TEST(Timestamp, CurrentStampIsTheCurrentSecond) {
  std::size_t len = 0;
  const std::time_t before = std::time(nullptr);
  const std::string stamp = current_timestamp(&len);
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(len, 19U);
  char low[kStampBytes];
  char high[kStampBytes];
  format_timestamp(before, low);
  format_timestamp(after, high);
  EXPECT_TRUE(stamp == low || stamp == high) << stamp;
}

}  // namespace
}  // namespace dynlog
