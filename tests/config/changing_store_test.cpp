// SPDX-License-Identifier: MIT
// An apply while the store changes between its reads: the store is written
// for real, through its writer side, right after each read of the level
// field. This program's own qz_get_enum comes before the store library's
// (a program's definitions are found first), reads through the store
// library's, and then writes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_prediction.h"
#include "captured_output.h"
#include "dyn_log.h"
#include "log_apply.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"

namespace {

// Set by the test: the store to write, and how many more reads of the level
// each write the other level after them.
std::string changing_store;
int writes_left = 0;
int level_reads = 0;
bool level_is_info = true;

}  // namespace

extern "C" qz_error qz_get_enum(void *handle, const char *table, int index, const char *field,
                                char *buf, int size) {
  using Read = qz_error (*)(void *, const char *, int, const char *, char *, int);
  static const auto store_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "qz_get_enum"));
  const qz_error err = store_read(handle, table, index, field, buf, size);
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

}  // namespace
}  // namespace dyntest
