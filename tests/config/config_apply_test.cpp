// SPDX-License-Identifier: MIT
// Applying a module's configuration from a real store to the four settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "captured_output.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;
constexpr FieldType kBool = FieldType::Bool;
constexpr FieldType kEnum = FieldType::Enum;
constexpr FieldType kAscii = FieldType::Ascii;

const std::string kMatch = "  DEBUG: (DYNLOG) - Module name matches with Dynamic library\n";
const std::string kNoMatch = "  ERROR: (DYNLOG) - Module name doesnot match with Dynamic library\n";

struct Settings {
  int level;
  int console;
  int file;
  std::string name;
  bool operator==(const Settings &o) const {
    return level == o.level && console == o.console && file == o.file && name == o.name;
  }
};

std::ostream &operator<<(std::ostream &os, const Settings &s) {
  return os << "{level " << s.level << ", console " << s.console << ", file " << s.file
            << ", name \"" << s.name << "\"}";
}

Settings current() {
  return {__log_level, __log_to_console, __log_to_file,
          std::string(__log_file_name, strnlen(__log_file_name, sizeof __log_file_name))};
}

bool name_is_all_zero() {
  for (char c : __log_file_name) {
    if (c != '\0') return false;
  }
  return true;
}

class ConfigApply : public ConnectedStoreTest {
 protected:
  void TearDown() override {
    ConnectedStoreTest::TearDown();
    unlink("/tmp/dltest.log");  // the default name of the executable "dltest"
  }

  // Applies with the console on and every level let through, so that every
  // diagnostic shows; returns what the call wrote.
  Captured apply(bool check, const char *module, const char *exec = "dltest") {
    return capture_output([&] { set_log_level(check, module, exec); });
  }
};

TEST_F(ConfigApply, TypicalRoad) {
  set("TelvLogLevel", kEnum, "LOG_INFO");
  set("TelvLogToConsole", kBool, "false");
  set("TelvLogToFile", kBool, "true");
  set_settings(0, 1, 0, "");
  const Captured got = apply(false, "Telv", "dltypical");
  EXPECT_EQ(current(), (Settings{2, 0, 1, "/tmp/dltypical.log"}));
  // The match follows the old settings; the default-name notice sees the file
  // switch on but the old, empty name, so its file copy cannot open; the
  // level-1 summary follows the new threshold and is dropped.
  EXPECT_EQ(diagnostics(got.err),
            (std::vector<std::string>{
                kMatch, "  ERROR: (DYNLOG) - Default file name is: /tmp/dltypical.log\n"}));
  EXPECT_EQ(got.out, "Failed to open the log file \n");
}

TEST_F(ConfigApply, SummaryFollowsTheNewSettings) {
  set("TelvLogLevel", kEnum, "LOG_DEBUG");
  set("TelvLogToFile", kBool, "true");
  set("TelvLogFileName", kAscii, log_path);
  set_settings(4, 0, 0, "");
  const Captured got = apply(false, "Telv");
  EXPECT_EQ(current(), (Settings{1, 1, 1, log_path}));
  EXPECT_EQ(diagnostics(got.err),
            (std::vector<std::string>{
                "  DEBUG: (DYNLOG) - Loglevel:LOG_DEBUG, Logtofile:1, Logtoconsole:1\n"}));
  EXPECT_NE(read_file(log_path).find("\t  DEBUG: (DYNLOG) - Loglevel:LOG_DEBUG, Logtofile:1, "
                                     "Logtoconsole:1\n"),
            std::string::npos);
}

TEST_F(ConfigApply, ModuleNamesMatchByPrefix) {
  struct Case {
    const char *module;
    const char *field_prefix;  // null: no match
  };
  const Case cases[] = {
      {"", ""},
      {"M", "M"},
      {"Mov", "Mov"},
      {"Hex", "Hex"},
      {"Hextoll", "Hextoll"},
      {"Ji", "Ji"},
      {"Hextoll2", nullptr},
      {"Movx", nullptr},
      {"Unknown", nullptr},
      {"telv", nullptr},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.module != nullptr ? c.module : "(null)");
    if (c.field_prefix != nullptr) {
      const std::string p = c.field_prefix;
      set(p + "LogLevel", kEnum, "LOG_WARNING");
      set(p + "LogToConsole", kBool, "false");
      set(p + "LogToFile", kBool, "false");
    }
    set_settings(0, 1, 1, "/before");
    const Captured got = apply(false, c.module);
    if (c.field_prefix == nullptr) {
      EXPECT_EQ(current(), (Settings{0, 1, 1, "/before"}));
      EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kNoMatch});
    } else {
      EXPECT_EQ(current(), (Settings{3, 0, 0, ""}));
      EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kMatch});
    }
  }
}

TEST_F(ConfigApply, ApplyFlag) {
  struct Case {
    bool check;
    const char *flag;  // null: field absent
    bool applied;
  };
  const Case cases[] = {
      {true, "true", true},   {true, "false", false}, {true, nullptr, false},
      {false, "false", true}, {false, nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.check) + " " + (c.flag != nullptr ? c.flag : "absent"));
    if (c.flag != nullptr)
      set("TelvConfigurationApply", kBool, c.flag);
    else
      qzadmin::unset_field(store_path, "tavLogCfg", 0, "TelvConfigurationApply");
    set("TelvLogLevel", kEnum, "LOG_ERROR");
    set_settings(1, 1, 0, "");
    const Captured got = apply(c.check, "Telv");
    EXPECT_EQ(current(), (c.applied ? Settings{4, 1, 0, ""} : Settings{1, 1, 0, ""}));
    std::vector<std::string> expected = {kMatch};
    if (c.check && c.flag == nullptr) {
      expected.push_back(std::string("  ERROR: ") + qz_error_string(QZ_NOSUCH_ITEM) + "\n");
    }
    EXPECT_EQ(diagnostics(got.err), expected);
  }
}

TEST_F(ConfigApply, SilentBranchClearsEverythingWithoutReadingMore) {
  for (const char *level : {"LOG_SILENT", "LOG_SILENTLY"}) {
    set("TelvLogLevel", kEnum, level);
    set("TelvLogToConsole", kBool, "true");
    set("TelvLogToFile", kBool, "true");
    set("TelvLogFileName", kBool, "true");  // would be a wrong-type error if read
    set_settings(0, 1, 1, "/a/very/long/old/name/here.log");
    const Captured got = apply(false, "Telv");
    EXPECT_EQ(current(), (Settings{5, 0, 0, ""})) << level;
    EXPECT_TRUE(name_is_all_zero());
    EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kMatch}) << "no summary";
  }
}

TEST_F(ConfigApply, LevelKeywords) {
  const std::pair<const char *, int> cases[] = {
      {"LOG_DEBUG", 1},     {"LOG_INFO", 2},        {"LOG_WARNING", 3}, {"LOG_ERROR", 4},
      {"LOG_DEBUGGING", 1}, {"LOG_INFORMATION", 2}, {"LOG_ERRORS", 4},  {"VERBOSE", -3},
      {"log_info", -3},     {"LOG_", -3},           {"", -3},
  };
  for (const auto &[keyword, level] : cases) {
    set("TelvLogLevel", kEnum, keyword);
    set_settings(-3, 0, 0, "");
    apply(false, "Telv");
    EXPECT_EQ(__log_level, level) << "\"" << keyword << "\" keeps the old threshold if unknown";
    EXPECT_EQ(__log_to_console, 1) << keyword;
  }
}

TEST_F(ConfigApply, FileOffClearsTheNameAndReadsNoNameField) {
  set("TelvLogToFile", kBool, "false");
  set("TelvLogFileName", kBool, "true");  // would be a wrong-type error if read
  set_settings(4, 1, 1, "/old/name.log");
  const Captured got = apply(false, "Telv");
  EXPECT_EQ(current(), (Settings{2, 1, 0, ""}));
  EXPECT_TRUE(name_is_all_zero());
  EXPECT_EQ(got.err, "");
}

TEST_F(ConfigApply, FileNameCopiedUpToItsTerminator) {
  set("TelvLogToFile", kBool, "true");
  set("TelvLogFileName", kAscii, "/tmp/short");
  set_settings(4, 0, 0, "/tmp/a-much-longer-old-name.log");
  apply(false, "Telv");
  EXPECT_EQ(current().name, "/tmp/short");
  EXPECT_EQ(std::string(__log_file_name + 11, 20), std::string("-longer-old-name.log"))
      << "bytes after the new terminator keep their contents";
}

TEST_F(ConfigApply, DefaultFileNameIsCutToFit) {
  set("TelvLogToFile", kBool, "true");
  const std::string exec(100, 'e');
  set_settings(4, 0, 0, "");
  apply(false, "Telv", exec.c_str());
  EXPECT_EQ(current().name, "/tmp/" + std::string(26, 'e'));
  set_settings(4, 0, 0, "");
  apply(false, "Telv", nullptr);
  EXPECT_EQ(current().name, "/tmp/.log") << "a null executable name counts as empty";
}

TEST_F(ConfigApply, EveryStoreErrorIsOneErrorLineWithTheStoreText) {
  struct Case {
    const char *what;
    void (*prepare)(ConfigApply &);
    qz_error err;
    Settings after;
  };
  const Case cases[] = {
      {"missing switch",
       [](ConfigApply &t) { t.unset("TelvLogToConsole"); },
       QZ_NOSUCH_ITEM,
       {2, 0, 0, ""}},
      {"switch of another type",
       [](ConfigApply &t) { t.set("TelvLogToConsole", kAscii, "yes"); },
       QZ_WRONG_TYPE,
       {2, 0, 0, ""}},
      {"level too long for its buffer",
       [](ConfigApply &t) { t.set("TelvLogLevel", kEnum, "LOG_WARNING_AND_MORE"); },
       QZ_TOO_LONG,
       {-1, 1, 0, ""}},
      {"file name too long",
       [](ConfigApply &t) {
         t.set("TelvLogToFile", kBool, "true");
         t.set("TelvLogFileName", kAscii, "/tmp/" + std::string(40, 'n'));
       },
       QZ_TOO_LONG,
       {2, 1, 1, "/tmp/dltest.log"}},
      {"file name not ASCII",
       [](ConfigApply &t) {
         t.set("TelvLogToFile", kBool, "true");
         t.set("TelvLogFileName", kAscii, "/tmp/\xc3\xa9t\xc3\xa9.log");
       },
       QZ_ENCODING,
       {2, 1, 1, "/tmp/dltest.log"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(logschema::seed_log_defaults(store_path), "");
    c.prepare(*this);
    set_settings(-1, 1, 0, "");
    const Captured got = apply(false, "Telv");
    EXPECT_EQ(current(), c.after);
    const std::string error_line = std::string("  ERROR: ") + qz_error_string(c.err) + "\n";
    const auto lines = diagnostics(got.err);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), error_line), 1) << got.err;
  }
}

// The error line of a failed read goes where the settings of its step send
// it: for the file name's read, the file switch is already on, with the
// client's file name, threshold and console switch from before the call, so
// the line reaches the client's file even though the client had the file
// off; the default name's notice that follows goes there too. A failed read
// of another field follows the client's settings alone.
TEST_F(ConfigApply, AFailedFileNameReadIsLoggedWithTheFileSwitchOn) {
  struct Case {
    const char *what;
    void (*prepare)(ConfigApply &);
    qz_error err;
    bool in_file;  // the error line is in the client's file
    int console;   // what the apply leaves
  };
  const Case cases[] = {
      {"file name missing", [](ConfigApply &t) { t.unset("TelvLogFileName"); }, QZ_NOSUCH_ITEM,
       true, 1},
      {"file name of another type", [](ConfigApply &t) { t.set("TelvLogFileName", kBool, "true"); },
       QZ_WRONG_TYPE, true, 1},
      {"file name too long",
       [](ConfigApply &t) { t.set("TelvLogFileName", kAscii, "/tmp/" + std::string(40, 'n')); },
       QZ_TOO_LONG, true, 1},
      {"file name not ASCII",
       [](ConfigApply &t) { t.set("TelvLogFileName", kAscii, "/tmp/\xc3\xa9t\xc3\xa9.log"); },
       QZ_ENCODING, true, 1},
      {"console switch missing", [](ConfigApply &t) { t.unset("TelvLogToConsole"); },
       QZ_NOSUCH_ITEM, false, 0},
  };
  const std::string kept = dir.file("kept.log");
  const std::string notice = "  ERROR: (DYNLOG) - Default file name is: /tmp/dltest.log\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(logschema::seed_log_defaults(store_path), "");
    set("TelvLogToFile", kBool, "true");
    c.prepare(*this);
    std::remove(kept.c_str());
    // Every level, to the console, the file off with a name of its own.
    set_settings(0, 1, 0, kept);
    const Captured got = apply(false, "Telv");
    const std::string error_line = std::string("  ERROR: ") + qz_error_string(c.err) + "\n";
    EXPECT_EQ(diagnostics(got.err), (std::vector<std::string>{kMatch, error_line, notice}));
    EXPECT_EQ(got.out, "");
    // What follows each file line's origin and tab.
    std::string in_file;
    for (const std::string &line : split_lines(read_file(kept))) {
      in_file += line.substr(line.find('\t') + 1) + "\n";
    }
    EXPECT_EQ(in_file, (c.in_file ? error_line : "") + notice);
    EXPECT_EQ(current(), (Settings{2, c.console, 1, "/tmp/dltest.log"}));
  }
}

TEST_F(ConfigApply, StoreErrorsCarryOneFixedOrigin) {
  unset("TelvLogLevel");
  unset("TelvLogToConsole");
  unset("TelvLogToFile");
  set_settings(4, 1, 0, "");
  const Captured got = apply(true, "Telv");
  const auto from = origins(got.err);
  ASSERT_EQ(from.size(), 3U) << got.err;
  EXPECT_EQ(from[0], from[1]);
  EXPECT_EQ(from[1], from[2]);
  EXPECT_EQ(from[0].rfind("src/", 0), 0U) << from[0];
}

}  // namespace
}  // namespace dyntest
