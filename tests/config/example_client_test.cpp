// SPDX-License-Identifier: MIT
// The example client's reconfiguration (examples/telv_demo.c): on each SIGHUP
// it opens its store connection anew and applies, so a store that appears
// after it started, and a store replaced by a rename, both take effect
// without a restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "log_store_fields.h"
#include "running_program.h"
#include "scratch_dir.h"
#include "store_admin.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;

constexpr double kWaitSeconds = 60;

// Module Telv's configuration: the level, console off, the file on.
void write_store(const std::string &path, const char *level, const std::string &log_file) {
  ASSERT_EQ(qzadmin::create_store(path), "");
  ASSERT_EQ(logschema::seed_log_defaults(path), "");
  ASSERT_EQ(
      qzadmin::set_fields(path, {{"tavLogCfg", 0, "TelvLogLevel", FieldType::Enum, level},
                                 {"tavLogCfg", 0, "TelvLogToConsole", FieldType::Bool, "false"},
                                 {"tavLogCfg", 0, "TelvLogToFile", FieldType::Bool, "true"},
                                 {"tavLogCfg", 0, "TelvLogFileName", FieldType::Ascii, log_file}}),
      "");
}

bool wait_for_text(const std::string &path, const std::string &text) {
  for (int i = 0; i < kWaitSeconds * 100; ++i) {
    if (read_file(path).find(text) != std::string::npos) return true;
    usleep(10 * 1000);
  }
  return false;
}

TEST(ExampleClient, ALateStoreAndAReplacedStoreTakeEffectOnSighup) {
  struct Case {
    const char *what;
    bool store_at_start;
  };
  for (const Case &c : {Case{"a store created after the demo started", false},
                        Case{"a store replaced by a rename", true}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string store = dir.file("store.db");
    const std::string first_log = dir.file("t.log");
    const std::string second_log = dir.file("u.log");
    if (c.store_at_start) write_store(store, "LOG_DEBUG", first_log);
    RunningProgram demo(RunningProgram::Built::ByTheBuild, TELV_DEMO_PATH, {"120"},
                        {"QZ_STORE=" + store});
    if (c.store_at_start) {
      ASSERT_TRUE(wait_for_text(first_log, "debug detail")) << demo.err();
      // A new store is written beside it and renamed over it; the next
      // SIGHUP reads the new one.
      const std::string fresh = dir.file("fresh.db");
      write_store(fresh, "LOG_INFO", second_log);
      ASSERT_EQ(std::rename(fresh.c_str(), store.c_str()), 0);
    } else {
      // No store yet: the connection fails, and the demo runs on with its
      // own settings (warnings and errors on the console). The store
      // appears; the next SIGHUP connects and applies it.
      ASSERT_TRUE(demo.wait_for_output("Cannot initialize QZ Library.", kWaitSeconds, true))
          << demo.err();
      write_store(store, "LOG_INFO", second_log);
    }
    demo.signal(SIGHUP);
    EXPECT_TRUE(wait_for_text(second_log, "status normal")) << demo.err();
    EXPECT_EQ(read_file(second_log).find("debug detail"), std::string::npos);

    demo.signal(SIGTERM);
    EXPECT_EQ(demo.wait(), 0);
    // No store error reached the console: the replaced store was never read
    // through the connection to the one it replaced.
    EXPECT_EQ(demo.err().find("QZ_"), std::string::npos) << demo.err();
  }
}

}  // namespace
}  // namespace dyntest
