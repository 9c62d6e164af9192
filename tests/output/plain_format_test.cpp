// The formatter of plain directives writes exactly what printf writes, and
// leaves every other directive to printf.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Formats a line into a sink of cap bytes followed by guard bytes, and tells
// whether a guard byte was overwritten. No format attribute: the formats are
// built at run time.
struct Sunk {
  std::size_t len;
  std::string stored;  // the first len bytes, when they fit
  bool guard_overwritten;
};
constexpr char kGuard = '\x5a';
Sunk sink_with_room(std::size_t cap, const char *fmt, ...) {
  std::vector<char> buf(cap + 16, kGuard);
  LineSink sink = {buf.data(), cap, 0};
  va_list ap;
  va_start(ap, fmt);
  EXPECT_TRUE(put_plain_message(sink, fmt, &ap)) << fmt;
  va_end(ap);
  bool overwritten = false;
  for (std::size_t i = cap; i < buf.size(); ++i) overwritten = overwritten || buf[i] != kGuard;
  return {sink.len, sink.len <= cap ? std::string(buf.data(), sink.len) : std::string(),
          overwritten};
}

// Text between directives and string arguments are copied while they are
// scanned, a machine word at a time from the word their first byte is in:
// pieces of every length, from every alignment, with bytes that look like
// an end to a careless scan (0x01, 0x80, 0xff, '%' in an argument), in sinks
// with every room around the line's end. Each gives printf's bytes and
// length and writes nothing past the sink.
TEST(PlainFormat, PiecesOfEveryLengthFromEveryAlignmentInEveryRoom) {
  const std::string kinds = "ab\x01\x80\xff\x7f~ ";
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n = 0; n <= 72; ++n) {
      std::string piece;
      for (std::size_t i = 0; i < n; ++i) piece += kinds[(i + n) % kinds.size()];
      // The format and the argument each start `offset` bytes into their
      // storage, which is word-aligned.
      std::vector<std::uintptr_t> fmt_store(40), arg_store(40);
      char *fmt = reinterpret_cast<char *>(fmt_store.data()) + offset;
      char *arg = reinterpret_cast<char *>(arg_store.data()) + offset;
      const std::string format = piece + "%s" + piece.substr(0, n % 9) + "%d";
      const std::string text = piece + "%";
      format.copy(fmt, format.size());
      fmt[format.size()] = '\0';
      text.copy(arg, text.size());
      arg[text.size()] = '\0';
      const std::string expected = piece + text + piece.substr(0, n % 9) + "7";
      for (std::size_t cap = expected.size() > 12 ? expected.size() - 12 : 0;
           cap <= expected.size() + 12; ++cap) {
        const Sunk got = sink_with_room(cap, fmt, arg, 7);
        const std::string where = "offset " + std::to_string(offset) + ", length " +
                                  std::to_string(n) + ", room " + std::to_string(cap);
        ASSERT_EQ(got.len, expected.size()) << where;
        ASSERT_FALSE(got.guard_overwritten) << where;
        if (got.len <= cap) {
          ASSERT_EQ(got.stored, expected) << where;
        }
      }
    }
  }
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
