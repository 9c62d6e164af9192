// SPDX-License-Identifier: MIT
// The library's printf formatting against the C library's, over generated
// formats, most of them malformed: directives with every mix of argument
// numbers, flags, widths, precisions, runs of length letters and
// conversions, known or not. Every argument points to a target the C
// library's %n stores into; the library must never store there, and must
// give the C library's text (a %n writing nothing) or refuse the format
// (which the line then shows as given); the bound of a text's length that
// sizes a long line's buffer is never short of the text. Then formats the C
// library refuses in part: wide characters the locale cannot encode, amid
// %n, long text and directives longer than a piece, in the C locale and in
// UTF-8, where the library must refuse exactly what the C library refuses.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "output/printf_format.h"

#ifndef DYNLOG_FORMAT_CASES
#define DYNLOG_FORMAT_CASES 50000
#endif

namespace dynlog {
namespace {

// Each argument's target: a short text, then zeros; a store of any size
// lands in it, and the bytes after it are canaries.
struct Target {
  char bytes[16];
  char canary[16];
};
constexpr int kTargets = 24;
constexpr char kText[] = "txt";

// Targets at an address whose low 32 bits are small, so that a '*' that
// takes a pointer as its width or precision asks for a bounded amount: in
// the first 64 KiB above a multiple of 4 GiB where pointers have 64 bits
// (8 GiB, or above the address sanitizer's shadow), in the lowest pages a
// process may map where they have 32.
Target *map_targets() {
  const std::size_t size = sizeof(Target) * kTargets;
  std::vector<std::uintptr_t> bases;
  if (sizeof(void *) == 8) {
    const std::uintptr_t four_gib = std::uintptr_t{1} << (sizeof(void *) * 4);
    bases = {2 * four_gib, 0x5000 * four_gib};
  } else {
    bases = {0};
  }
  for (const std::uintptr_t base : bases) {
    for (const std::uintptr_t offset : {0x1000U, 0x10000U, 0x20000U}) {
      void *mapped = mmap(reinterpret_cast<void *>(base + offset), size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) continue;
      if ((reinterpret_cast<std::uintptr_t>(mapped) & 0xffffffffU) < 0x100000U)
        return static_cast<Target *>(mapped);
      munmap(mapped, size);
    }
  }
  return nullptr;
}

void reset(Target *targets) {
  for (int i = 0; i < kTargets; ++i) {
    std::memset(&targets[i], 0, sizeof targets[i]);
    std::memcpy(targets[i].bytes, kText, sizeof kText);
    std::memset(targets[i].canary, 0x5a, sizeof targets[i].canary);
  }
}

bool untouched(const Target *targets) {
  std::vector<Target> fresh(kTargets);
  reset(fresh.data());
  return std::memcmp(fresh.data(), targets, sizeof(Target) * kTargets) == 0;
}

// A format from pieces that a printf scanner could read in more than one way.
std::string generate(std::mt19937 &rng) {
  static const char *const positions[] = {"", "",   "",   "",   "",   "",    "",
                                          "", "1$", "2$", "3$", "0$", "01$", "4$"};
  static const char *const widths[] = {"",  "",    "",    "",    "",   "7",  "*",
                                       "*", "*1$", "*2$", "*0$", "*5", "12", "99999999999"};
  static const char *const precisions[] = {"",   "",   "",     "",     "",  ".",
                                           ".3", ".*", ".*2$", ".*0$", ".0"};
  static const char flags[] = " +-#0'I";
  static const char lengths[] = "hhllLqjzZtw";
  static const char conversions[] = "dddiouxXbBeEfFgGaAcCsssSpnnnnnnnnnm%$yk*.";
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::string fmt;
  const std::size_t pieces = 1 + pick(4);
  for (std::size_t i = 0; i < pieces; ++i) {
    if (pick(4) == 0) {
      fmt += "ab n|"[pick(5)];
      continue;
    }
    fmt += '%';
    fmt += positions[pick(sizeof positions / sizeof *positions)];
    if (pick(3) == 0) fmt += flags[pick(sizeof flags - 1)];
    if (pick(6) == 0) fmt += flags[pick(sizeof flags - 1)];
    fmt += widths[pick(sizeof widths / sizeof *widths)];
    fmt += precisions[pick(sizeof precisions / sizeof *precisions)];
    if (pick(3) == 0) fmt += lengths[pick(sizeof lengths - 1)];
    if (pick(8) == 0) fmt += lengths[pick(sizeof lengths - 1)];
    if (pick(40) != 0) fmt += conversions[pick(sizeof conversions - 1)];
  }
  return fmt;
}

struct Outcome {
  int reference;  // the C library's length, or -1
  std::string reference_text;
  bool reference_stored;
  bool library_ok;
  std::string library_text;
  bool library_stored;
  std::size_t bound;  // printf_length_bound's
};

std::vector<char> reference_buffer(1 << 20), library_buffer(1 << 20);

// The C library's length and text for fmt and ap.
void run_reference(Outcome *out, const char *fmt, va_list ap) {
  va_list args;
  va_copy(args, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  out->reference = std::vsnprintf(reference_buffer.data(), reference_buffer.size(), fmt, args);
#pragma GCC diagnostic pop
  va_end(args);
  if (out->reference >= 0) {
    out->reference_text.assign(reference_buffer.data(),
                               std::min<std::size_t>(static_cast<std::size_t>(out->reference),
                                                     reference_buffer.size() - 1));
  }
}

// Both formatters on one argument list: the same values, read the same way
// however a directive reads them. The C library formats only what the
// library formatted: a format the library refuses may make it read an
// argument as another type (a pointer cut to an int) and crash.
// NOLINTNEXTLINE(cert-dcl50-cpp)
Outcome run(Target *targets, const char *fmt, ...) {
  Outcome out{};
  va_list ap;
  va_start(ap, fmt);
  reset(targets);
  LineBuffer line = {library_buffer.data(), library_buffer.size(), 0};
  out.library_ok = put_printf_message(line, 0, fmt, ap);
  out.library_stored = !untouched(targets);
  if (!out.library_ok) {
    va_end(ap);
    return out;
  }
  out.library_text.assign(library_buffer.data(), std::min(line.len, library_buffer.size() - 1));
  out.bound = printf_length_bound(fmt, ap);
  reset(targets);
  run_reference(&out, fmt, ap);
  out.reference_stored = !untouched(targets);
  va_end(ap);
  return out;
}

#define ARGS(t)                                                                                 \
  &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8], &t[9], &t[10], &t[11], &t[12], \
      &t[13], &t[14], &t[15], &t[16], &t[17], &t[18], &t[19], &t[20], &t[21], &t[22], &t[23]

TEST(PrintfDifferential, GeneratedFormatsNeverStoreAndGiveTheCLibrarysText) {
  Target *targets = map_targets();
  if (targets == nullptr) GTEST_SKIP() << "no mapping at a low address for the targets";
  std::mt19937 rng(20261225);
  int formatted = 0, refused = 0, c_library_stored = 0, failures = 0;
  for (int i = 0; i < DYNLOG_FORMAT_CASES && failures < 20; ++i) {
    const std::string fmt = generate(rng);
    const Outcome o = run(targets, fmt.c_str(), ARGS(targets), 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5,
                          8.5, ARGS(targets));
    if (o.library_ok)
      ++formatted;
    else
      ++refused;
    if (o.reference_stored) ++c_library_stored;
    // The bound a long line's buffer is sized by holds every text.
    if (o.library_ok && o.reference >= 0 && o.bound != kNoLengthBound &&
        o.bound < static_cast<std::size_t>(o.reference)) {
      ++failures;
      ADD_FAILURE() << "format \"" << fmt << "\": " << o.reference << " bytes, bound " << o.bound;
    }
    if (o.library_stored ||
        (o.library_ok && (o.reference < 0 || o.library_text != o.reference_text))) {
      ++failures;
      std::size_t at = 0;
      while (at < o.library_text.size() && at < o.reference_text.size() &&
             o.library_text[at] == o.reference_text[at])
        ++at;
      ADD_FAILURE() << "format \"" << fmt << "\": library "
                    << (o.library_ok ? "formatted" : "refused")
                    << (o.library_stored ? ", and stored" : "") << "; C library " << o.reference
                    << " bytes, library " << o.library_text.size() << ", from byte " << at << ": \""
                    << o.reference_text.substr(at, 60) << "\" and \""
                    << o.library_text.substr(at, 60) << "\"";
    }
  }
  std::printf("%d formats (the C library stores through %d): %d formatted as it does, %d refused\n",
              formatted + refused, c_library_stored, formatted, refused);
}

// Formats whose arguments have known types, taken in turn: every third a
// wide string (for %ls, %S, %s, %p and %n), the others wide characters (for
// %lc, %C, %c and the integers), among them characters no locale encodes
// (surrogates), ones only UTF-8 encodes, and ASCII. Text runs and directives
// of up to a few thousand bytes, so that pieces end inside text and a
// directive is longer than a piece.
constexpr int kTypedArgs = 12;
bool takes_string(int position) { return position % 3 == 2; }

const wint_t kWideChars[] = {L'A', 0xe9, 0x20ac, 0xd800, 0xdfff, 0x10ffff, 0x110000, 0};
const wchar_t *const kWideTexts[] = {L"Az", L"\u00e9\u20ac", L"a\xd800z", L"\xdfff", L""};
constexpr int kWideTextChars = 8;

struct TypedArgs {
  wint_t chars[kTypedArgs];
  // Each string's own copy, so that the C library's %n stores in it alone.
  wchar_t texts[kTypedArgs][kWideTextChars];
};

std::string generate_typed(std::mt19937 &rng, TypedArgs *args) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int i = 0; i < kTypedArgs; ++i) {
    args->chars[i] = kWideChars[pick(sizeof kWideChars / sizeof *kWideChars)];
    std::wcsncpy(args->texts[i], kWideTexts[pick(sizeof kWideTexts / sizeof *kWideTexts)],
                 kWideTextChars);
  }
  static const char *const char_conversions[] = {"lc", "lc", "C", "c", "d", "x"};
  static const char *const string_conversions[] = {"ls", "ls", "S", "n", "n", "s", "p"};
  static const char *const precisions[] = {"", "", "", ".0", ".1", ".3", ".0003"};
  static const char flags[] = " -+#0";
  static const std::size_t text_lengths[] = {1, 4, 500, 508, 511, 1019, 1020, 1100, 2100};
  std::string fmt;
  int position = 0;
  for (std::size_t i = 1 + pick(5); i > 0 && position < kTypedArgs; --i) {
    if (pick(3) == 0) {
      const std::size_t base = text_lengths[pick(sizeof text_lengths / sizeof *text_lengths)];
      fmt.append(base + pick(8), "ab |x"[pick(5)]);
      continue;
    }
    fmt += '%';
    if (pick(3) == 0) fmt += flags[pick(sizeof flags - 1)];
    // A run of flags that makes the directive longer than a piece.
    if (pick(8) == 0) fmt.append(505 + pick(200), flags[pick(sizeof flags - 1)]);
    if (pick(3) == 0) fmt += std::to_string(pick(13));
    fmt += precisions[pick(sizeof precisions / sizeof *precisions)];
    const bool string = takes_string(position++);
    fmt += string ? string_conversions[pick(sizeof string_conversions / sizeof *string_conversions)]
                  : char_conversions[pick(sizeof char_conversions / sizeof *char_conversions)];
  }
  return fmt;
}

// Both formatters on the same typed arguments, the C library's only when
// the library refused nothing it could not read (every directive here is
// well formed, so it reads them all).
// NOLINTNEXTLINE(cert-dcl50-cpp)
Outcome run_typed(const TypedArgs &fresh, TypedArgs *args, const char *fmt, ...) {
  Outcome out{};
  va_list ap;
  va_start(ap, fmt);
  *args = fresh;
  LineBuffer line = {library_buffer.data(), library_buffer.size(), 0};
  out.library_ok = put_printf_message(line, 0, fmt, ap);
  out.library_stored = std::memcmp(args, &fresh, sizeof fresh) != 0;
  if (out.library_ok) {
    out.library_text.assign(library_buffer.data(), std::min(line.len, library_buffer.size() - 1));
  }
  out.bound = printf_length_bound(fmt, ap);
  *args = fresh;
  run_reference(&out, fmt, ap);
  va_end(ap);
  return out;
}

#define TYPED_ARGS(a)                                                                        \
  a->chars[0], a->chars[1], a->texts[2], a->chars[3], a->chars[4], a->texts[5], a->chars[6], \
      a->chars[7], a->texts[8], a->chars[9], a->chars[10], a->texts[11]

// The format being run in the child, told when the alarm ends it.
const char *running_format = nullptr;

void report_looping_format(int) {
  static const char kLooping[] = "the library looped on the format: ";
  (void)!write(STDERR_FILENO, kLooping, sizeof kLooping - 1);
  (void)!write(STDERR_FILENO, running_format,
               std::min<std::size_t>(std::strlen(running_format), 200));
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(128 + SIGALRM);
}

// Runs the typed formats in locale, in a child under an alarm: a format the
// library loops on fails the test instead of holding up the suite. Returns
// the child's status (0: every format as the C library gave it; 128 + the
// signal that ended it).
int run_typed_formats(const char *locale, int cases) {
  const pid_t pid = fork();
  if (pid == 0) {
    running_format = "";
    std::signal(SIGALRM, report_looping_format);
    alarm(60);
    if (std::setlocale(LC_ALL, locale) == nullptr) _exit(2);
    std::mt19937 rng(20261231);
    TypedArgs fresh{}, args{};
    int formatted = 0, refused = 0, failures = 0;
    for (int i = 0; i < cases && failures < 20; ++i) {
      const std::string fmt = generate_typed(rng, &fresh);
      running_format = fmt.c_str();
      TypedArgs *a = &args;
      const Outcome o = run_typed(fresh, a, fmt.c_str(), TYPED_ARGS(a));
      (o.reference >= 0 ? formatted : refused) += 1;
      const bool bound_short = o.library_ok && o.bound != kNoLengthBound &&
                               o.bound < static_cast<std::size_t>(o.reference);
      if (o.library_stored || o.library_ok != (o.reference >= 0) || bound_short ||
          o.library_text != o.reference_text) {
        ++failures;
        std::fprintf(stderr,
                     "%s: format of %zu bytes \"%.120s\": library %s%s, %zu bytes; C library %d; "
                     "bound %zu\n",
                     locale, fmt.size(), fmt.c_str(), o.library_ok ? "formatted" : "refused",
                     o.library_stored ? " and stored" : "", o.library_text.size(), o.reference,
                     o.bound);
      }
    }
    std::printf("%s: %d formats: %d formatted, %d refused by the C library\n", locale,
                formatted + refused, formatted, refused);
    std::fflush(stdout);
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(PrintfDifferential, CharactersTheLocaleCannotEncodeAreRefusedExactlyAsTheCLibraryRefuses) {
  for (const char *locale : {"C", "C.UTF-8"}) {
    const int status = run_typed_formats(locale, DYNLOG_FORMAT_CASES / 4);
    if (status == 2) {
      std::printf("no locale %s here: not run in it\n", locale);
      continue;
    }
    EXPECT_EQ(status, 0) << "in locale " << locale << " (142: the library looped on a format)";
  }
}

}  // namespace
}  // namespace dynlog
