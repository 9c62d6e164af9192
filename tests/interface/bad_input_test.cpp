// SPDX-License-Identifier: MIT
// Bad input to the four entry points and from the store: each gets a clear
// outcome, nothing is read past its end (the sanitizer builds prove it) and
// no message is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;

using BadInput = SettingsTest;

TEST_F(BadInput, ExtremeLevelsThresholdsAndLineNumbers) {
  struct Case {
    int threshold;
    int level;
    int lineno;
    const char *label;  // null: nothing written
  };
  const Case cases[] = {
      {INT_MIN, 1, INT_MIN, "  DEBUG"},
      {INT_MIN, INT_MIN, 1, nullptr},
      {INT_MIN, INT_MAX, INT_MAX, "  ERROR"},
      {INT_MAX, INT_MAX, 1, nullptr},
      {INT_MAX, 4, 1, nullptr},
      {4, INT_MAX, INT_MIN, "  ERROR"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold) + " level " + std::to_string(c.level));
    unlink(log_path.c_str());
    set_settings(c.threshold, 1, 1, log_path);
    const Captured got = capture_output([&] { log_printf(c.level, "x.c", c.lineno, "m\n"); });
    if (c.label == nullptr) {
      EXPECT_EQ(got.err, "");
      EXPECT_FALSE(file_exists(log_path));
      continue;
    }
    EXPECT_EQ(got.err, console_line("x.c", c.lineno, c.label, "m\n"));
    const auto lines = split_lines(read_file(log_path));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "x.c", c.lineno, c.label, "m")));
  }
}

TEST_F(BadInput, FormatCharactersOutsideTheFormatAreWrittenAsTheyAre) {
  const std::string fname = "%s%n%x%p%%";
  const std::string text = "%n%s%99999999d";
  set_settings(0, 1, 1, log_path);
  const Captured got =
      capture_output([&] { log_printf(2, fname.c_str(), 7, "%s\n", text.c_str()); });
  EXPECT_EQ(got.err, console_line(fname, 7, "   INFO", text + "\n"));
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), fname, 7, "   INFO", text)));
}

// Formats as they may reach the library from outside the program: the
// compiler's format checks are off for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST_F(BadInput, StoreDirectivesStoreNothingAndWriteNothing) {
  struct Stores {
    int i = -1;
    signed char c = -1;
    long l = -1;
    long long ll = -1;
    std::size_t z = 7;
  } stores;
  const std::string long_format = std::string(600, 'f') + "%n\n";
  struct Case {
    const char *what;
    std::function<void(const char *fname)> log;
    std::string message;
  };
  const Case cases[] = {
      {"plain text around it", [&](const char *f) { log_printf(2, f, 1, "ab%ncd\n", &stores.i); },
       "abcd\n"},
      {"every size",
       [&](const char *f) {
         log_printf(2, f, 1, "%d%hhn|%s%ln%lln%zn\n", 5, &stores.c, "x", &stores.l, &stores.ll,
                    &stores.z);
       },
       "5|x\n"},
      {"with the C library's formatter",
       [&](const char *f) { log_printf(2, f, 1, "%5.2f%n|\n", 1.5, &stores.i); }, " 1.50|\n"},
      {"by argument position",
       [&](const char *f) { log_printf(2, f, 1, "%2$s%1$n|%3$d\n", &stores.i, "p", 9); }, "p|9\n"},
      {"flags and width, ignored",
       [&](const char *f) { log_printf(2, f, 1, "<%-8n>\n", &stores.i); }, "<>\n"},
      {"in a long format",
       [&](const char *f) { log_printf(2, f, 1, long_format.c_str(), &stores.i); },
       std::string(600, 'f') + "\n"},
      {"a width and a precision from the arguments, taken and ignored",
       [&](const char *f) { log_printf(2, f, 1, "%*n|%.*n|%d\n", 3, &stores.i, 4, &stores.i, 5); },
       "||5\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    set_settings(0, 1, 1, log_path);
    const Captured got = capture_output([&] { c.log("n.c"); });
    EXPECT_EQ(got.err, console_line("n.c", 1, "   INFO", c.message));
    const auto lines = split_lines(read_file(log_path));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "n.c", 1, "   INFO",
                                                      c.message.substr(0, c.message.size() - 1))));
  }
  EXPECT_EQ(stores.i, -1);
  EXPECT_EQ(stores.c, -1);
  EXPECT_EQ(stores.l, -1);
  EXPECT_EQ(stores.ll, -1);
  EXPECT_EQ(stores.z, 7U);
}

// A %n's argument is never handed to the C library: a client built with the
// address sanitizer, whose printf interceptor checks every argument the
// formatter is given, logs a %n of a lone int without a report (a pointer
// passed as a string of precision 0 is read to its end by the interceptor).
TEST_F(BadInput, AStoreDirectiveOnALoneIntIsNeverRead) {
  set_settings(0, 1, 1, log_path);
  int count = -1;
  const Captured got = capture_output([&] { log_printf(2, "a.c", 4, "%n", &count); });
  EXPECT_EQ(got.err, console_line("a.c", 4, "   INFO", ""));
  EXPECT_EQ(count, -1);
  const std::string file = read_file(log_path);
  EXPECT_TRUE(is_file_line(file, file_line_tail(getpid(), "a.c", 4, "   INFO", ""))) << file;
}

// Each of these the C library reads in a way of its own, or could read in
// more than one way (a fortified build stops the process at some): none is
// handed to it, and each is written as given. Most hold a %n the C library
// would store through; the last is one a scanner that took the whole run of
// length letters read as a %n, and the C library does not.
TEST_F(BadInput, FormatsNotReadWithCertaintyAreWrittenAsGiven) {
  int stored = -1;
  int *const bad = reinterpret_cast<int *>(8);
  struct Case {
    const char *what;
    std::function<void()> log;
    std::string message;
  };
  const Case cases[] = {
      {"two length modifiers", [&] { log_printf(2, "g.c", 3, "%hl%n", &stored); }, "%hl%n\n"},
      {"argument number 0", [&] { log_printf(2, "g.c", 3, "%0$%n", &stored); }, "%0$%n\n"},
      {"two size letters", [&] { log_printf(2, "g.c", 3, "%zt%n", &stored); }, "%zt%n\n"},
      {"three l", [&] { log_printf(2, "g.c", 3, "%lll%n", &stored); }, "%lll%n\n"},
      {"%0$n", [&] { log_printf(2, "g.c", 3, "[%0$n]\n", &stored); }, "[%0$n]\n"},
      {"numbered and in turn", [&] { log_printf(2, "g.c", 3, "%1$d%n\n", 1, &stored); },
       "%1$d%n\n"},
      {"a numbered argument missing", [&] { log_printf(2, "g.c", 3, "%2$n\n", 1, &stored); },
       "%2$n\n"},
      {"a numbered %n with its width from the arguments",
       [&] { log_printf(2, "g.c", 3, "%1$*2$n\n", &stored, 4); }, "%1$*2$n\n"},
      {"a '*' followed by digits", [&] { log_printf(2, "g.c", 3, "%*5n\n", 1, &stored); },
       "%*5n\n"},
      {"an unknown conversion", [&] { log_printf(2, "g.c", 3, "%y%n\n", &stored); }, "%y%n\n"},
      {"%hln is no %n", [&] { log_printf(2, "g.c", 3, "[%hln|%d]\n", 7, 8); }, "[%hln|%d]\n"},
      {"%hln with a bad pointer after it",
       [&] { log_printf(2, "g.c", 3, "%hln%s\n", "text", bad); }, "%hln%s\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    set_settings(0, 1, 1, log_path);
    const Captured got = capture_output(c.log);
    EXPECT_TRUE(logged_once(got.err, read_file(log_path), "g.c", 3, "   INFO", c.message));
  }
  EXPECT_EQ(stored, -1);
}

// A format with a %n around the size of the static copy its pieces or its
// rewriting are kept in: every byte formatted, nothing written past the copy
// (the address sanitizer build shows that).
TEST_F(BadInput, StoreFormatsAroundTheSizeOfTheirCopy) {
  int stored = -1;
  for (const std::size_t size : {511U, 512U, 513U}) {
    // In turn: size bytes of text before the %n, a piece of its own, or
    // ending in a directive; and a whole format of size bytes. Numbered: a copy of size bytes,
    // where
    // "%1$n" becomes "%1$.0s".
    const std::string piece = std::string(size, 't') + "%n\n";
    const std::string directive_last = std::string(size - 2, 'd') + "%%%n\n";
    const std::string in_turn = std::string(size - 3, 't') + "%n\n";
    const std::string numbered = std::string(size - 7, 'u') + "%1$n\n";
    const struct {
      const std::string &format;
      std::string message;
    } cases[] = {
        {piece, std::string(size, 't') + "\n"},
        {directive_last, std::string(size - 2, 'd') + "%\n"},
        {in_turn, std::string(size - 3, 't') + "\n"},
        {numbered, std::string(size - 7, 'u') + "\n"},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(std::to_string(size) + " bytes: " + c.format.substr(c.format.size() - 6));
      unlink(log_path.c_str());
      set_settings(0, 1, 1, log_path);
      const Captured got =
          capture_output([&] { log_printf(2, "s.c", 5, c.format.c_str(), &stored); });
      EXPECT_TRUE(logged_once(got.err, read_file(log_path), "s.c", 5, "   INFO", c.message));
    }
  }
  EXPECT_EQ(stored, -1);
}

TEST_F(BadInput, FormatsTheCLibraryRefusesAreWrittenAsGivenAndEndTheLine) {
  struct Case {
    const char *what;
    std::function<void()> log;
    std::string message;
  };
  const Case cases[] = {
      {"a trailing %", [] { log_printf(4, "r.c", 12, "trailing %"); }, "trailing %\n"},
      {"a size with no conversion", [] { log_printf(4, "r.c", 12, "%q"); }, "%q\n"},
      {"a wide character the C locale cannot encode",
       [] { log_printf(4, "r.c", 12, "%d x%ls", 1, L"\u00e9"); }, "%d x%ls\n"},
      {"ending with its newline", [] { log_printf(4, "r.c", 12, "x%ls\n", L"\u00e9"); }, "x%ls\n"},
      {"long", [] { log_printf(4, "r.c", 12, (std::string(9000, 'l') + "%").c_str()); },
       std::string(9000, 'l') + "%\n"},
      {"a wide character the C locale cannot encode, after a long string",
       [] { log_printf(4, "r.c", 12, "%5d%s%ls", 1, std::string(9000, 'w').c_str(), L"\u00e9"); },
       "%5d%s%ls\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    set_settings(0, 1, 1, log_path);
    const Captured got = capture_output([&] {
      c.log();
      log_printf(4, "r.c", 13, "next\n");
    });
    EXPECT_EQ(got.err, console_line("r.c", 12, "  ERROR", c.message) +
                           console_line("r.c", 13, "  ERROR", "next\n"));
    const auto lines = split_lines(read_file(log_path));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "r.c", 12, "  ERROR",
                                                      c.message.substr(0, c.message.size() - 1))));
    EXPECT_TRUE(is_file_line(lines[1], file_line_tail(getpid(), "r.c", 13, "  ERROR", "next")));
  }
}

#pragma GCC diagnostic pop

TEST_F(BadInput, FileNameFillingAllThirtyTwoBytesIsUsedWithoutReadingFurther) {
  // No terminator in __log_file_name: the name is its 32 bytes (relative, so
  // the file lands in the scratch folder).
  const std::string name(DYNLOG_FILE_NAME_SIZE, 'q');
  const int status = run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) return 1;
    set_settings(0, 0, 1, "");
    std::memcpy(__log_file_name, name.data(), DYNLOG_FILE_NAME_SIZE);
    log_printf(2, "x.c", 1, "unterminated\n");
    return 0;
  });
  ASSERT_EQ(status, 0);
  const auto lines = split_lines(read_file(dir.file(name)));
  ASSERT_EQ(lines.size(), 1U);
}

class BadStoreInput : public ConnectedStoreTest {
 protected:
  // Telv logs errors to the console and to the scratch log file.
  void prepare_telv() {
    ASSERT_EQ(logschema::seed_log_defaults(store_path), "");
    set("TelvLogLevel", FieldType::Enum, "LOG_ERROR");
    set("TelvLogToFile", FieldType::Bool, "true");
    set("TelvLogFileName", FieldType::Ascii, log_path);
    set_settings(-1, 1, 1, log_path);
  }

  std::string name() const {
    return std::string(__log_file_name, strnlen(__log_file_name, sizeof __log_file_name));
  }
};

const std::string kNoMatch = "  ERROR: (DYNLOG) - Module name doesnot match with Dynamic library\n";

TEST_F(BadStoreInput, ModuleAndExecutableNames) {
  struct Case {
    std::string module;
    std::string exec;
    bool matches;
    std::string file_name;  // after the call
  };
  const Case cases[] = {
      {std::string(1000, 'M'), "bi", false, ""},
      {"%s%n%x", "bi", false, ""},
      {"Telv%s", "bi", false, ""},
      {"Telv", "%s%n%x", true, "/tmp/%s%n%x.log"},
      {"Telv", "", true, "/tmp/.log"},
      {"Telv", std::string(1000, '%'), true, "/tmp/" + std::string(26, '%')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.module.substr(0, 20) + " / " + c.exec.substr(0, 20));
    prepare_telv();
    set("TelvLogFileName", FieldType::Ascii, "");
    const Captured got =
        capture_output([&] { set_log_level(false, c.module.c_str(), c.exec.c_str()); });
    const auto said = diagnostics(got.err);
    if (!c.matches) {
      EXPECT_EQ(said, std::vector<std::string>{kNoMatch});
      EXPECT_EQ(__log_level, -1);
      EXPECT_EQ(name(), log_path) << "settings unchanged";
      continue;
    }
    EXPECT_EQ(name(), c.file_name);
    EXPECT_EQ(__log_level, 4);
    const std::string announced = "  ERROR: (DYNLOG) - Default file name is: " + c.file_name + "\n";
    EXPECT_EQ(std::count(said.begin(), said.end(), announced), 1) << got.err;
  }
}

TEST_F(BadStoreInput, OverlongNonAsciiAndUnterminatedValues) {
  const std::string fits31 = dir.path() + "/" + std::string(30 - dir.path().size(), 'n');
  struct Case {
    const char *what;
    const char *field;
    FieldType type;
    std::string value;
    qz_error err;
    int level;         // threshold after the call (-1: unchanged)
    std::string name;  // file name after the call
  };
  const Case cases[] = {
      {"level with a zero byte inside", "TelvLogLevel", FieldType::Enum,
       std::string("LOG_DEBUG\0x", 11), QZ_ENCODING, -1, log_path},
      {"level with a byte above ASCII", "TelvLogLevel", FieldType::Enum, "LOG_INFO\xff",
       QZ_ENCODING, -1, log_path},
      {"level of 15 characters fits", "TelvLogLevel", FieldType::Enum, "LOG_DEBUGxxxxxx", QZ_OK, 1,
       log_path},
      {"level of 16 characters", "TelvLogLevel", FieldType::Enum, "LOG_DEBUGxxxxxxx", QZ_TOO_LONG,
       -1, log_path},
      {"level of 1 MB", "TelvLogLevel", FieldType::Enum, std::string(1 << 20, 'L'), QZ_TOO_LONG, -1,
       log_path},
      {"file name of 31 characters fits", "TelvLogFileName", FieldType::Ascii, fits31, QZ_OK, 4,
       fits31},
      {"file name of 32 characters", "TelvLogFileName", FieldType::Ascii, fits31 + "n", QZ_TOO_LONG,
       4, "/tmp/bi.log"},
      {"file name with a zero byte inside", "TelvLogFileName", FieldType::Ascii,
       std::string("/tmp/a\0b", 8), QZ_ENCODING, 4, "/tmp/bi.log"},
      {"file name of 1 MB", "TelvLogFileName", FieldType::Ascii, std::string(1 << 20, 'f'),
       QZ_TOO_LONG, 4, "/tmp/bi.log"},
  };
  ASSERT_EQ(fits31.size(), 31U);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    prepare_telv();
    set(c.field, c.type, c.value);
    const Captured got = capture_output([&] { set_log_level(true, "Telv", "bi"); });
    EXPECT_EQ(__log_level, c.level);
    EXPECT_EQ(name(), c.name);
    const auto said = diagnostics(got.err);
    const std::string error_line = std::string("  ERROR: ") + qz_error_string(c.err) + "\n";
    EXPECT_EQ(std::count(said.begin(), said.end(), error_line), c.err == QZ_OK ? 0 : 1) << got.err;
  }
}

}  // namespace
}  // namespace dyntest
