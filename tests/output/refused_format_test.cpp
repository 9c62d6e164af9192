// SPDX-License-Identifier: MIT
// Formats the C library refuses, or formats only in part of the library's
// ways, through log_printf to a real file: a wide character the locale
// cannot encode in a format with %n and long text after it, a directive
// longer than the pieces such a format is cut into, and a width the C
// library cannot pad. Each message ends, and the next line follows it; a
// refused format is handed to the C library at most once. This program
// defines vsnprintf, which the library calls, to count what it hands over.
// Each case runs in a child under an alarm: a loop ends it with SIGALRM
// (status 142).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "test_scale.h"

namespace {

// Calls of vsnprintf whose format holds this text.
std::atomic<const char *> counted_text{nullptr};
std::atomic<int> counted_calls{0};

}  // namespace

extern "C" int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) {
  using Vsnprintf = int (*)(char *, size_t, const char *, va_list);
  static const auto next = reinterpret_cast<Vsnprintf>(dlsym(RTLD_NEXT, "vsnprintf"));
  const char *text = counted_text.load();
  if (text != nullptr && std::strstr(fmt, text) != nullptr) ++counted_calls;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return next(buf, size, fmt, ap);
#pragma GCC diagnostic pop
}

namespace dyntest {
namespace {

constexpr int kHung = 128 + SIGALRM;

// The one argument a case's format takes.
struct Argument {
  wint_t character;     // for %lc and %C, when text is null
  const wchar_t *text;  // for %ls and %S
};

// Each format is a %n, the argument's directive, and maybe a second %n:
// they take a pointer, the argument and a pointer.
struct FormatCase {
  const char *name;
  const char *locale;
  std::string format;
  Argument argument;
  std::string message;  // the line's message, its newline included; none:
                        // the format as given (it has no newline)
};

std::string run_of(std::size_t n, char c) { return std::string(n, c); }

// The format as given, ended by a newline: what a refused format gives.
std::string as_given(const std::string &format) { return format + "\n"; }

std::vector<FormatCase> format_cases() {
  // Text after the refused directive to fill two pieces of 511 bytes: the
  // first is handed over and refused, and the text goes on into the second.
  const std::string xs = run_of(1020, 'x');
  const std::string flags = run_of(600, '-');
  std::vector<FormatCase> cases = {
      {"euro in C, %lc", "C", "%n%lc" + xs, {0x20ac, nullptr}, ""},
      {"e acute in C, %C", "C", "%n%C" + xs + "x", {0xe9, nullptr}, ""},
      {"euro in C, %ls", "C", "%n%ls" + run_of(2000, 'x'), {0, L"\u20ac"}, ""},
      {"e acute in C, %S between %n",
       "C",
       "%n%S|" + run_of(600, 'x') + "%n" + run_of(600, 'y'),
       {0, L"\u00e9"},
       ""},
      {"surrogate in UTF-8, %lc", "C.UTF-8", "%n%lc" + xs, {0xd800, nullptr}, ""},
      {"surrogate in UTF-8, %ls", "C.UTF-8", "%n%ls" + xs, {0, L"a\xdfff"}, ""},
      {"euro in UTF-8, %lc",
       "C.UTF-8",
       "%n%lc" + xs + "\n",
       {0x20ac, nullptr},
       "\u20ac" + xs + "\n"},
      {"long directive", "C", "%n[%" + flags + "5lc]\n", {L'A', nullptr}, "[A    ]\n"},
      {"long directive refused", "C", "%n[%" + flags + "5lc]", {0x20ac, nullptr}, ""},
      {"long directive, long line",
       "C",
       "%n%" + flags + "5lc" + run_of(9000, 'x') + "\n",
       {L'A', nullptr},
       "A    " + run_of(9000, 'x') + "\n"},
  };
  for (FormatCase &c : cases) {
    if (c.message.empty()) c.message = as_given(c.format);
  }
  return cases;
}

class RefusedFormat : public SettingsTest {
 protected:
  // Logs format with its argument in locale, then "next", in a child under
  // an alarm; returns the child's status, the file's lines in *lines.
  int log_in_child(const FormatCase &c, std::vector<std::string> *lines, pid_t *pid) {
    set_settings(0, 0, 1, log_path);
    *pid = start_child([&c] {
      alarm(10);
      if (std::setlocale(LC_ALL, c.locale) == nullptr) return 2;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      int *const unstored = nullptr;
      if (c.argument.text != nullptr) {
        log_printf(4, "w.c", 1, c.format.c_str(), unstored, c.argument.text, unstored);
      } else {
        log_printf(4, "w.c", 1, c.format.c_str(), unstored, c.argument.character, unstored);
      }
#pragma GCC diagnostic pop
      log_printf(4, "w.c", 2, "next\n");
      return 0;
    });
    const int status = wait_child(*pid);
    *lines = split_lines(read_file(log_path));
    return status;
  }
};

TEST_F(RefusedFormat, EveryPieceTheCLibraryRefusesEndsTheMessageAsDocumented) {
  for (const FormatCase &c : format_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    pid_t pid = 0;
    const int status = log_in_child(c, &lines, &pid);
    if (status == 2) {
      // A device image (and the ARM-kernel guest) may carry no locale but C.
      std::cout << "note: no locale " << c.locale << " here: case " << c.name << " not run\n";
      continue;
    }
    EXPECT_EQ(status, 0) << "(" << kHung << ": log_printf looped)";
    const std::vector<std::string> message = split_lines(c.message);
    if (lines.size() != 2) {
      ADD_FAILURE() << lines.size() << " lines: " << read_file(log_path).substr(0, 200);
    } else {
      EXPECT_TRUE(is_file_line(lines[0], file_line_tail(pid, "w.c", 1, "  ERROR", message[0])));
      EXPECT_TRUE(is_file_line(lines[1], file_line_tail(pid, "w.c", 2, "  ERROR", "next")));
    }
    std::remove(log_path.c_str());
  }
}

// A width of INT_MIN or INT_MAX makes the C library pad 2 GiB before it
// refuses the format (seconds natively, half a minute under emulation): it
// must do so once, not once more for the library's own second way.
TEST_F(RefusedFormat, AWidthTheCLibraryCannotPadIsHandedToItOnce) {
  // A whole emulated system (the ARM-kernel guest, which runs the tests at a
  // reduced load) pads for minutes, more than a test may take on a busy
  // machine: the count is made natively and under qemu-arm.
  if (test_scale() < 1) GTEST_SKIP() << "padding 2 GiB twice over takes minutes at this load";
  for (const bool stores : {false, true}) {
    const char *format = stores ? "%n[%*d]" : "[%*d]";
    SCOPED_TRACE(format);
    set_settings(0, 0, 1, log_path);
    const pid_t pid = start_child([format, stores] {
      alarm(200);
      counted_text = "%*d";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      if (stores) {
        int *const unstored = nullptr;
        log_printf(4, "w.c", 1, format, unstored, INT_MIN, 7);
      } else {
        log_printf(4, "w.c", 1, format, INT_MIN, 7);
      }
#pragma GCC diagnostic pop
      counted_text = nullptr;
      return counted_calls.load();
    });
    EXPECT_EQ(wait_child(pid), 1) << "calls of vsnprintf that the format reached";
    const std::vector<std::string> lines = split_lines(read_file(log_path));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(pid, "w.c", 1, "  ERROR", format)));
    std::remove(log_path.c_str());
  }
}

}  // namespace
}  // namespace dyntest
