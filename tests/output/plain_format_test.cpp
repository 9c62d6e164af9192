// The formatter of plain directives writes exactly what printf writes, and
// leaves every other directive to printf.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output/plain_format.h"

namespace dynlog {
namespace {

struct Plain {
  bool handled;
  std::string text;
};

__attribute__((format(printf, 1, 2))) Plain plain(const char *fmt, ...) {
  char buf[512];
  LineSink sink = {buf, sizeof buf, 0};
  va_list ap;
  va_start(ap, fmt);
  const bool handled = put_plain_message(sink, fmt, &ap);
  va_end(ap);
  return {handled, std::string(buf, sink.len < sink.cap ? sink.len : sink.cap)};
}

__attribute__((format(printf, 1, 2))) std::string reference(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Runs both formatters on the same format and arguments.
#define EXPECT_AS_PRINTF(...)                                    \
  do {                                                           \
    const Plain got = plain(__VA_ARGS__);                        \
    EXPECT_TRUE(got.handled) << #__VA_ARGS__;                    \
    EXPECT_EQ(got.text, reference(__VA_ARGS__)) << #__VA_ARGS__; \
  } while (0)

#define EXPECT_LEFT_TO_PRINTF(...) EXPECT_FALSE(plain(__VA_ARGS__).handled) << #__VA_ARGS__

TEST(PlainFormat, WritesWhatPrintfWrites) {
  const char *volatile no_text = nullptr;  // unknown to the compiler
  EXPECT_AS_PRINTF("no directive at all\n");
  EXPECT_AS_PRINTF("%s", "");
  EXPECT_AS_PRINTF("w%d s%d %s\n", 3, 1999, "zz");
  EXPECT_AS_PRINTF("%d %i %d %d", 0, -1, INT_MAX, INT_MIN);
  EXPECT_AS_PRINTF("%u %u", 0U, UINT_MAX);
  EXPECT_AS_PRINTF("%x %X %x", 255U, 0xABCDEFU, 0U);
  EXPECT_AS_PRINTF("%x", -1);
  EXPECT_AS_PRINTF("%ld %ld %lu %lx", LONG_MIN, LONG_MAX, ULONG_MAX, 0xdeadbeefUL);
  EXPECT_AS_PRINTF("%lld %lld %llu %llX", LLONG_MIN, LLONG_MAX, ULLONG_MAX, 0x123456789abcdefULL);
  EXPECT_AS_PRINTF("%zu %zd %zx", SIZE_MAX, static_cast<ssize_t>(-5), static_cast<size_t>(4096));
  EXPECT_AS_PRINTF("[%c%c]", 'a', '%');
  EXPECT_AS_PRINTF("%s|%s|%s", "abc", no_text, "%d");
  EXPECT_AS_PRINTF("100%% sure, %d%%", 42);
  EXPECT_AS_PRINTF("%d%s%u%c%x", 7, "-", 8U, '-', 9U);
  EXPECT_AS_PRINTF("%s\n", std::string(300, 'x').c_str());
}

TEST(PlainFormat, LeavesEveryOtherDirectiveToPrintf) {
  EXPECT_LEFT_TO_PRINTF("%5d", 1);
  EXPECT_LEFT_TO_PRINTF("%-3s", "a");
  EXPECT_LEFT_TO_PRINTF("%.2f", 1.5);
  EXPECT_LEFT_TO_PRINTF("%08x", 1U);
  EXPECT_LEFT_TO_PRINTF("%+d", 1);
  EXPECT_LEFT_TO_PRINTF("%hd", static_cast<short>(1));
  EXPECT_LEFT_TO_PRINTF("%hhu", static_cast<unsigned char>(1));
  EXPECT_LEFT_TO_PRINTF("%lc", static_cast<wint_t>('a'));
  EXPECT_LEFT_TO_PRINTF("%ls", L"a");
  EXPECT_LEFT_TO_PRINTF("%p", static_cast<void *>(nullptr));
  EXPECT_LEFT_TO_PRINTF("%jd", static_cast<intmax_t>(1));
  EXPECT_LEFT_TO_PRINTF("%o", 8U);
  EXPECT_LEFT_TO_PRINTF("%e", 1.0);
  EXPECT_LEFT_TO_PRINTF("%d then %.1f", 1, 2.0);
}

TEST(PlainFormat, ADanglingPercentIsLeftToPrintf) {
  // Built at run time: a literal would be a format warning.
  std::string fmt = "ends with %";
  char buf[32];
  LineSink sink = {buf, sizeof buf, 0};
  va_list *none = nullptr;
  EXPECT_FALSE(put_plain_message(sink, fmt.c_str(), none));
}

}  // namespace
}  // namespace dynlog
