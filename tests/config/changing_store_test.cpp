// SPDX-License-Identifier: MIT
// An apply while the store changes between its reads: the store is written
// for real, through its writer side, right after each read of the level
// field, or once, right after a chosen read of a chosen field. This
// program's own qz_get_bool, qz_get_enum and qz_get_ascii come before the
// store library's (a program's definitions are found first), read through
// the store library's, and then write.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apply_prediction.h"
#include "captured_output.h"
#include "dyn_log.h"
#include "log_apply.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"

namespace {

// Set by the test: the store to write, and how many more reads of the level
// each write the other level after them.
std::string changing_store;
int writes_left = 0;
int level_reads = 0;
bool level_is_info = true;

// Set by the test: one write of fields, in one transaction, right after the
// after_reads-th read of after_field (0: none), and the reads of each field
// so far.
struct PlannedWrite {
  std::string after_field;
  int after_reads = 0;
  std::vector<qzadmin::Field> fields;
};
PlannedWrite planned;
std::map<std::string, int> reads_of;

qz_error after_read(const char *field, qz_error err) {
  const int reads = ++reads_of[field];
  if (planned.after_reads > 0 && field == planned.after_field && reads == planned.after_reads) {
    planned.after_reads = 0;
    EXPECT_EQ(qzadmin::set_fields(changing_store, planned.fields), "");
  }
  return err;
}

template <class Read>
Read store_read(const char *name) {
  return reinterpret_cast<Read>(dlsym(RTLD_NEXT, name));
}

using BoolRead = qz_error (*)(void *, const char *, int, const char *, bool *);
using TextRead = qz_error (*)(void *, const char *, int, const char *, char *, int);

}  // namespace

extern "C" qz_error qz_get_bool(void *handle, const char *table, int index, const char *field,
                                bool *value) {
  static const auto read = store_read<BoolRead>("qz_get_bool");
  return after_read(field, read(handle, table, index, field, value));
}

extern "C" qz_error qz_get_ascii(void *handle, const char *table, int index, const char *field,
                                 char *buf, int size) {
  static const auto read = store_read<TextRead>("qz_get_ascii");
  return after_read(field, read(handle, table, index, field, buf, size));
}

extern "C" qz_error qz_get_enum(void *handle, const char *table, int index, const char *field,
                                char *buf, int size) {
  static const auto read = store_read<TextRead>("qz_get_enum");
  const qz_error err = after_read(field, read(handle, table, index, field, buf, size));
  ++level_reads;
  if (writes_left > 0) {
    --writes_left;
    level_is_info = !level_is_info;
    const std::string written =
        qzadmin::set_field(changing_store, "tavLogCfg", 0, "TelvLogLevel", qzadmin::FieldType::Enum,
                           level_is_info ? "LOG_INFO" : "LOG_WARNING");
    EXPECT_EQ(written, "");
  }
  return err;
}

namespace dyntest {
namespace {

const std::string kKeptChanging =
    "  ERROR: (DYNLOG) - Configuration changed while being read. Settings unchanged\n";

class ChangingStore : public ConnectedStoreTest {};

TEST_F(ChangingStore, TwoReadingsInARowMustAgree) {
  struct Case {
    int writes;       // after this many reads of the level, the store stays
    int level_reads;  // how often the apply reads it
    int level;        // what the apply leaves; 4 is the one from before
    const char *said;
  };
  constexpr int kMax = logschema::kMaxReadings;
  const Case cases[] = {
      {0, 2, DYNLOG_LEVEL_INFO, ""},
      {1, 3, DYNLOG_LEVEL_WARNING, ""},
      {3, 5, DYNLOG_LEVEL_WARNING, ""},
      {kMax - 2, kMax, DYNLOG_LEVEL_INFO, ""},
      // It changes under every reading: nothing is applied, and one line says so.
      {kMax - 1, kMax, DYNLOG_LEVEL_ERROR, kKeptChanging.c_str()},
      {1000, kMax, DYNLOG_LEVEL_ERROR, kKeptChanging.c_str()},
  };
  changing_store = store_path;
  for (const Case &c : cases) {
    SCOPED_TRACE("changes after " + std::to_string(c.writes) + " reads");
    set("TelvLogLevel", qzadmin::FieldType::Enum, "LOG_INFO");
    level_is_info = true;
    writes_left = c.writes;
    level_reads = 0;
    // Errors only; console on, file off, as the seeded store says too.
    set_settings(DYNLOG_LEVEL_ERROR, 1, 0, "");
    const Captured out = capture_output([] { set_log_level(false, "Telv", "cs"); });
    EXPECT_EQ(level_reads, c.level_reads);
    EXPECT_EQ(__log_level, c.level);
    EXPECT_EQ(__log_to_console, 1);
    EXPECT_EQ(__log_to_file, 0);
    std::string said;
    for (const std::string &line : diagnostics(out.err)) said += line;
    EXPECT_EQ(said, c.said);
  }
  writes_left = 0;
}

// qzcfg's prediction reads as the library does, and says when the store
// changed under every reading.
TEST_F(ChangingStore, QzcfgPredictsTheSame) {
  changing_store = store_path;
  void *store = qz_init_ex(store_path.c_str());
  ASSERT_NE(store, nullptr);
  for (const int writes : {3, 1000}) {
    SCOPED_TRACE("changes after " + std::to_string(writes) + " reads");
    set("TelvLogLevel", qzadmin::FieldType::Enum, "LOG_INFO");
    level_is_info = true;
    writes_left = writes;
    const qzcfg::Prediction p = qzcfg::predict_apply(store, "Telv", "cs");
    EXPECT_EQ(p.changing, writes == 1000);
    EXPECT_EQ(p.applies, writes != 1000);
    EXPECT_EQ(p.level_text, writes == 1000 ? "" : "LOG_WARNING");
    EXPECT_TRUE(p.failed.empty());
  }
  writes_left = 0;
  qz_destroy(store);
}

// One write of two fields that lands in the middle of a reading, after the
// read of the first and before the read of the second, gives a reading that
// the store never held: the first field from before the write, the second
// from after it. The file name is the second field in each case, so that the
// reading agrees with the one before it in every field but the name; the
// next reading takes both fields from after the write, so neither reading
// is published, and the one after that agrees. qzcfg's prediction, which
// reads the same way, predicts the same.
TEST_F(ChangingStore, AWriteInTheMiddleOfAReadingIsNeverPublished) {
  const std::string a = dir.file("a.log");
  const std::string b = dir.file("b.log");
  const auto field = [](const logschema::Field &f, const std::string &value) {
    return logschema::log_field("Telv", f, value);
  };
  struct Case {
    const char *what;
    PlannedWrite write;
    int readings;  // readings made: the first two agreeing ones end it
    int level;
    int console;
    std::string name;
  };
  const std::string fallback = "/tmp/cs.log";  // the default name of "cs"
  const Case cases[] = {
      {"console on and a new name, between the console and the name of reading 2",
       {"TelvLogToConsole",
        2,
        {field(logschema::kConsoleField, "true"), field(logschema::kFileNameField, b)}},
       4,
       DYNLOG_LEVEL_INFO,
       1,
       b},
      {"a new level and name, between the level and the name of reading 2",
       {"TelvLogLevel",
        2,
        {field(logschema::kLevelField, "LOG_WARNING"), field(logschema::kFileNameField, b)}},
       4,
       DYNLOG_LEVEL_WARNING,
       0,
       b},
      {"console on and the default name, between the console and the name of reading 2",
       {"TelvLogToConsole",
        2,
        {field(logschema::kConsoleField, "true"), field(logschema::kFileNameField, "")}},
       4,
       DYNLOG_LEVEL_INFO,
       1,
       fallback},
      {"a new name only, between readings 1 and 2",
       {"TelvLogFileName", 1, {field(logschema::kFileNameField, b)}},
       3,
       DYNLOG_LEVEL_INFO,
       0,
       b},
  };
  changing_store = store_path;
  void *store = qz_init_ex(store_path.c_str());
  ASSERT_NE(store, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Before each write: info, console off, file on to a.log.
    const std::vector<qzadmin::Field> before = {
        field(logschema::kLevelField, "LOG_INFO"), field(logschema::kConsoleField, "false"),
        field(logschema::kFileField, "true"), field(logschema::kFileNameField, a)};
    ASSERT_EQ(qzadmin::set_fields(store_path, before), "");
    planned = c.write;
    reads_of.clear();
    // Silent, so that the apply logs nothing anywhere.
    set_settings(DYNLOG_LEVEL_SILENT, 0, 0, "");
    set_log_level(false, "Telv", "cs");
    EXPECT_EQ(reads_of["TelvLogLevel"], c.readings);
    EXPECT_EQ(reads_of["TelvLogFileName"], c.readings);
    EXPECT_EQ(__log_level, c.level);
    EXPECT_EQ(__log_to_console, c.console);
    EXPECT_EQ(__log_to_file, 1);
    EXPECT_EQ(std::string(__log_file_name), c.name);

    ASSERT_EQ(qzadmin::set_fields(store_path, before), "");
    planned = c.write;
    reads_of.clear();
    const qzcfg::Prediction p = qzcfg::predict_apply(store, "Telv", "cs");
    EXPECT_EQ(reads_of["TelvLogFileName"], c.readings);
    EXPECT_TRUE(p.applies);
    EXPECT_EQ(p.keyword != nullptr ? p.keyword->level : 0, c.level);
    EXPECT_EQ(p.console, c.console == 1);
    EXPECT_TRUE(p.file);
    EXPECT_EQ(p.file_name, c.name);
    EXPECT_TRUE(p.failed.empty());
  }
  planned = {};
  qz_destroy(store);
}

}  // namespace
}  // namespace dyntest
