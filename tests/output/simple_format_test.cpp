// SPDX-License-Identifier: MIT
// The formatter of simple directives writes exactly what printf writes, and
// leaves every other directive to printf.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/console_destination.h"
#include "output/line_layout.h"
#include "output/simple_format.h"

namespace dynlog {
namespace {

struct Simple {
  bool handled;
  std::string text;
};

__attribute__((format(printf, 1, 2))) Simple simple(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  LineBuffer line = {buf, sizeof buf, 0};
  const char *end = put_simple_message(buf, line, Message(fmt, &ap));
  va_end(ap);
  if (end == nullptr) return {false, std::string()};
  return {true, std::string(buf, static_cast<std::size_t>(end - buf))};
}

// A format whose arguments are never read (it has no directive, or a
// dangling '%'): the text is the format itself, wherever it lies.
// NOLINTNEXTLINE(cert-dcl50-cpp)
const char *put_format_only(char *out, std::size_t room, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  LineBuffer line = {out, room, 0};
  const char *end = put_simple_message(out, line, Message(fmt, &ap));
  va_end(ap);
  return end;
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
    const Simple got = simple(__VA_ARGS__);                      \
    EXPECT_TRUE(got.handled) << #__VA_ARGS__;                    \
    EXPECT_EQ(got.text, reference(__VA_ARGS__)) << #__VA_ARGS__; \
  } while (0)

#define EXPECT_LEFT_TO_PRINTF(...) EXPECT_FALSE(simple(__VA_ARGS__).handled) << #__VA_ARGS__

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

// Formats a message into room bytes followed by guard bytes, and tells
// whether a guard byte was overwritten. No format attribute: the formats are
// built at run time.
struct InRoom {
  bool handled;
  std::string text;
  bool guard_overwritten;
};
constexpr char kGuard = '\x5a';
InRoom format_in_room(std::size_t room, const char *fmt, ...) {
  std::vector<char> buf(room + 16, kGuard);
  va_list ap;
  va_start(ap, fmt);
  LineBuffer line = {buf.data(), room, 0};
  const char *end = put_simple_message(buf.data(), line, Message(fmt, &ap));
  va_end(ap);
  bool overwritten = false;
  for (std::size_t i = room; i < buf.size(); ++i) overwritten = overwritten || buf[i] != kGuard;
  if (end == nullptr) return {false, std::string(), overwritten};
  return {true, std::string(buf.data(), static_cast<std::size_t>(end - buf.data())), overwritten};
}

// Text between directives and string arguments are copied while they are
// scanned, a machine word at a time from the word their first byte is in:
// pieces of every length, from every alignment, with bytes that look like
// an end to a careless scan (0x01, 0x80, 0xff, '%' in an argument), with
// every room from too little to enough. Each gives printf's bytes, or is
// left to printf when the room is short, and writes nothing past its room.
TEST(PlainFormat, PiecesOfEveryLengthFromEveryAlignmentInEveryRoom) {
  const std::string kinds = "ab\x01\x80\xff\x7f~ ";
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n = 0; n <= 150; n += (n < 72 ? 1 : 13)) {
      std::string piece;
      for (std::size_t i = 0; i < n; ++i) piece += kinds[(i + n) % kinds.size()];
      // The format and the argument each start `offset` bytes into their
      // storage, which is word-aligned.
      std::vector<std::uintptr_t> fmt_store(80), arg_store(80);
      char *fmt = reinterpret_cast<char *>(fmt_store.data()) + offset;
      char *arg = reinterpret_cast<char *>(arg_store.data()) + offset;
      const std::string format = piece + "%s" + piece.substr(0, n % 9) + "%d";
      const std::string text = piece + "%";
      format.copy(fmt, format.size());
      fmt[format.size()] = '\0';
      text.copy(arg, text.size());
      arg[text.size()] = '\0';
      const std::string expected = piece + text + piece.substr(0, n % 9) + "7";
      const std::size_t enough = expected.size() + kSimpleMargin;
      for (std::size_t room = expected.size(); room <= enough + 8; ++room) {
        const InRoom got = format_in_room(room, fmt, arg, 7);
        const std::string where = "offset " + std::to_string(offset) + ", length " +
                                  std::to_string(n) + ", room " + std::to_string(room);
        ASSERT_FALSE(got.guard_overwritten) << where;
        ASSERT_TRUE(got.handled || room < enough) << where;
        if (got.handled) {
          ASSERT_EQ(got.text, expected) << where;
        }
      }
    }
  }
}

// Pages to place texts at 4 KiB boundaries of both 8 KiB parities: a
// mapping of six pages of 4 KiB, readable, with one made unreadable at a
// time.
class PagesAtBothParities {
 public:
  static constexpr std::size_t kPage = 4096;
  PagesAtBothParities()
      : mapped_(
            mmap(nullptr, 6 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~PagesAtBothParities() {
    if (ok()) munmap(mapped_, 6 * kPage);
  }
  PagesAtBothParities(const PagesAtBothParities &) = delete;
  PagesAtBothParities &operator=(const PagesAtBothParities &) = delete;

  bool ok() const {
    return mapped_ != MAP_FAILED && static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) == kPage;
  }
  // A page boundary at least two pages into the mapping whose address is
  // `parity` (0 or 4096) more than a multiple of 8 KiB.
  char *boundary(std::size_t parity) const {
    auto at = reinterpret_cast<std::uintptr_t>(mapped_) + 2 * kPage;
    while (at % (2 * kPage) != parity) at += kPage;
    return reinterpret_cast<char *>(at);
  }

 private:
  void *mapped_;
};

// The words a piece is read in never reach into the next page: pieces that
// end in each of the last bytes of a page followed by one the process may
// not read, as the format and as a string argument, with the page's end at
// both parities of 8 KiB (a block size of 8 KiB would read past one of them).
TEST(PlainFormat, PiecesEndingAtAPageEndReadNothingPastIt) {
  PagesAtBothParities pages;
  if (!pages.ok()) GTEST_SKIP() << "pages are not 4 KiB here";
  char out[512];
  for (const std::size_t parity : {std::size_t{0}, PagesAtBothParities::kPage}) {
    char *const guard = pages.boundary(parity);
    ASSERT_EQ(mprotect(guard, PagesAtBothParities::kPage, PROT_NONE), 0);
    for (std::size_t length = 1; length <= 24; ++length) {
      SCOPED_TRACE("parity " + std::to_string(parity) + ", length " + std::to_string(length));
      // The piece's terminator is the page's last byte.
      char *text = guard - 1 - length;
      std::memset(text, 'p', length);
      text[length] = '\0';
      const char *end = put_format_only(out, sizeof out, text);
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(std::string(static_cast<const char *>(out), end), std::string(length, 'p'));
      const Simple got = simple("[%s]", text);
      EXPECT_TRUE(got.handled);
      EXPECT_EQ(got.text, "[" + std::string(length, 'p') + "]");
    }
    ASSERT_EQ(mprotect(guard, PagesAtBothParities::kPage, PROT_READ | PROT_WRITE), 0);
  }
}

__attribute__((format(printf, 2, 3))) std::string console_line_of(const char *fname,
                                                                  const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const LineOrigin origin = {fname, 3, "   INFO", 0};
  LineBuffer line = LineBuffer::in_static_buffer();
  build_line(line, ConsolePrefix{origin}, Message(fmt, &ap));
  va_end(ap);
  return std::string(line.buf, line.whole() ? line.len : 0);
}

// A piece whose first word would cross a 4 KiB boundary is read from the
// aligned word it starts in, with the bytes before it shifted out and the
// room they leave filled with bytes that end no piece: pieces starting in
// each byte of the last word before a boundary and going on into the next
// page, as the format, as a string argument and as the source name, come
// out whole.
TEST(PlainFormat, PiecesStartingInTheLastWordBeforeABlockEnd) {
  PagesAtBothParities pages;
  if (!pages.ok()) GTEST_SKIP() << "pages are not 4 KiB here";
  constexpr std::size_t kWord = sizeof(std::uintptr_t);
  char out[512];
  for (const std::size_t parity : {std::size_t{0}, PagesAtBothParities::kPage}) {
    char *const boundary = pages.boundary(parity);
    for (std::size_t before = 1; before < kWord; ++before) {
      for (const std::size_t length : {before + 1, before + 5, before + 40}) {
        SCOPED_TRACE("parity " + std::to_string(parity) + ", " + std::to_string(before) +
                     " bytes before the boundary, length " + std::to_string(length));
        char *text = boundary - before;
        std::string want;
        for (std::size_t i = 0; i < length; ++i) want += static_cast<char>('a' + i % 26);
        want.copy(text, length);
        text[length] = '\0';
        const char *end = put_format_only(out, sizeof out, text);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(std::string(static_cast<const char *>(out), end), want);
        const Simple got = simple("[%s]", text);
        EXPECT_TRUE(got.handled);
        EXPECT_EQ(got.text, "[" + want + "]");
        EXPECT_EQ(console_line_of(text, "x"), want + ": 3:    INFO: x");
      }
    }
  }
}

TEST(PlainFormat, ADanglingPercentIsLeftToPrintf) {
  // Built at run time: a literal would be a format warning.
  std::string fmt = "ends with %";
  char buf[256];
  EXPECT_EQ(put_format_only(buf, sizeof buf, fmt.c_str()), nullptr);
}

}  // namespace
}  // namespace dynlog
