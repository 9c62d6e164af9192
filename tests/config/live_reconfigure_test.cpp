// SPDX-License-Identifier: MIT
// A running process reconfigured through the store, and applies racing with
// output inside one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;
using LiveReconfigure = SeededStoreTest;

// Waits, within a generous bound, until done() holds.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST_F(LiveReconfigure, AnotherProcessChangesTheStoreAndTheClientFollows) {
  const std::string first = dir.file("first.log");
  const std::string second = dir.file("second.log");
  set("TelvLogLevel", FieldType::Enum, "LOG_ERROR");
  set("TelvLogToConsole", FieldType::Bool, "false");
  set("TelvLogToFile", FieldType::Bool, "true");
  set("TelvLogFileName", FieldType::Ascii, first);

  // The client: applies its configuration and logs, over and over, until it
  // finds itself silenced.
  const pid_t client = start_child([] {
    alarm(60);
    if (dynlog_lib_init() != 0) return 2;
    for (int i = 0;; ++i) {
      set_log_level(true, "Telv", "client");
      if (__atomic_load_n(&__log_level, __ATOMIC_RELAXED) == DYNLOG_LEVEL_SILENT) break;
      log_printf(DYNLOG_LEVEL_ERROR, "client.c", i, "probe\n");
      log_printf(DYNLOG_LEVEL_WARNING, "client.c", i, "warning\n");
      usleep(2000);
    }
    log_printf(DYNLOG_LEVEL_ERROR, "client.c", 0, "silenced\n");
    return dynlog_lib_uninit();
  });

  EXPECT_TRUE(eventually([&] { return file_size(first) > 0; }));
  EXPECT_EQ(read_file(first).find("WARNING"), std::string::npos) << "threshold is error";

  ASSERT_EQ(qzadmin::set_fields(store_path,
                                {{"tavLogCfg", 0, "TelvLogFileName", FieldType::Ascii, second},
                                 {"tavLogCfg", 0, "TelvLogLevel", FieldType::Enum, "LOG_WARNING"}}),
            "");
  EXPECT_TRUE(eventually([&] { return read_file(second).find("WARNING") != std::string::npos; }));

  set("TelvLogLevel", FieldType::Enum, "LOG_SILENT");
  EXPECT_EQ(wait_child(client), 0);
  EXPECT_EQ(read_file(first).find("silenced"), std::string::npos);
  EXPECT_EQ(read_file(second).find("silenced"), std::string::npos);
}

TEST_F(LiveReconfigure, AppliesWhileOtherThreadsLogLoseNoLine) {
  // Two configurations that differ in the log file; each thread's line goes
  // whole to one of the two files.
  const std::string a = dir.file("a.log");
  const std::string b = dir.file("b.log");
  set("TelvLogLevel", FieldType::Enum, "LOG_DEBUG");
  set("TelvLogToConsole", FieldType::Bool, "false");
  set("TelvLogToFile", FieldType::Bool, "true");
  ASSERT_EQ(dynlog_lib_init(), 0);
  set_settings(0, 0, 1, a);

  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::atomic<bool> done{false};
  std::thread applier([&] {
    for (int i = 0; !done.load(); ++i) {
      set("TelvLogFileName", FieldType::Ascii, i % 2 == 0 ? b : a);
      set_log_level(false, "Telv", "x");
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) log_printf(2, "w", t, "line %d\n", i);
    });
  }
  for (std::thread &w : writers) w.join();
  done = true;
  applier.join();
  EXPECT_EQ(dynlog_lib_uninit(), 0);

  int lines = 0;
  for (const std::string &path : {a, b}) {
    for (const std::string &line : split_lines(read_file(path))) {
      if (line.find("(DYNLOG)") != std::string::npos) continue;
      int thread = -1;
      int n = -1;
      ASSERT_EQ(std::sscanf(line.c_str() + 19, " %*[^:]:w:%d\t   INFO: line %d", &thread, &n), 2)
          << line;
      EXPECT_TRUE(is_file_line(
          line, file_line_tail(getpid(), "w", thread, "   INFO", "line " + std::to_string(n))));
      ++lines;
    }
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST_F(LiveReconfigure, EveryMessageSeesTheSettingsFromBeforeOrAfterAnApply) {
  // Three configurations, applied in turn while other threads log errors and
  // debug lines: nowhere, debug and up to a.log, errors only to b.log. A
  // message that saw part of one and part of another would land in the wrong
  // place: a debug line in b.log (a's threshold with b's name), or the
  // open-failure text on standard output (the file switched on before its
  // name arrived).
  const std::string a = dir.file("a.log");
  const std::string b = dir.file("b.log");
  const struct {
    const char *module;
    const char *level;
    const char *to_file;
    std::string name;
  } configurations[] = {{"Pir", "LOG_DEBUG", "false", ""},
                        {"Telv", "LOG_DEBUG", "true", a},
                        {"Kel", "LOG_ERROR", "true", b}};
  for (const auto &c : configurations) {
    const std::string module = c.module;
    set(module + "LogLevel", FieldType::Enum, c.level);
    set(module + "LogToConsole", FieldType::Bool, "false");
    set(module + "LogToFile", FieldType::Bool, c.to_file);
    set(module + "LogFileName", FieldType::Ascii, c.name);
  }
  // Every change between them: off to b, b to a, a to b, b to off.
  const char *const order[] = {"Pir", "Kel", "Telv", "Kel"};
  ASSERT_EQ(dynlog_lib_init(), 0);
  set_settings(0, 0, 0, "");

  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  // Lines a writer logs at most between two applies: enough to race each
  // apply, few enough that neither file reaches the rotation limit.
  constexpr int kLinesPerApply = 50;
  const Captured got = capture_output([&] {
    std::atomic<bool> done{false};
    std::atomic<int> applies{0};
    std::atomic<long> logged{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t, &done, &applies, &logged] {
        int seen = -1;
        int since = 0;
        for (int i = 0; !done.load();) {
          const int now = applies.load();
          if (now != seen) {
            seen = now;
            since = 0;
          }
          if (since == kLinesPerApply) {
            std::this_thread::yield();
            continue;
          }
          log_printf(i % 2 == 0 ? DYNLOG_LEVEL_ERROR : DYNLOG_LEVEL_DEBUG, "w", t, "line %d\n", i);
          ++i;
          ++since;
          logged.fetch_add(1);
        }
      });
    }
    // After each apply the writers log under it before the next, so that
    // every configuration is exercised however busy the machine is (at most
    // a second each, so that a stalled writer cannot hold the test).
    const auto let_writers_log = [&] {
      const long from = logged.load();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (logged.load() < from + 2 * kThreads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    };
    for (int round = 0; round < kRounds; ++round) {
      for (const char *module : order) {
        set_log_level(false, module, "x");
        applies.fetch_add(1);
        let_writers_log();
      }
    }
    done = true;
    for (std::thread &w : writers) w.join();
  });
  EXPECT_EQ(dynlog_lib_uninit(), 0);

  const std::string open_failed = "Failed to open the log file \n";
  EXPECT_EQ(got.out.size() % open_failed.size(), 0U) << got.out;
  EXPECT_EQ(got.out.size() / open_failed.size(), 0U)
      << "messages that saw the file switch on before its name";
  EXPECT_EQ(got.err, "");
  for (const std::string &path : {a, b}) {
    int lines = 0;
    int debug_lines = 0;
    for (const std::string &line : split_lines(read_file(path))) {
      if (line.find("(DYNLOG)") != std::string::npos) continue;
      // " (<pid>):w:<thread>\t<label>: line <n>" after the stamp.
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      const std::string label = line.substr(tab + 1, 7);
      int thread = -1;
      int n = -1;
      ASSERT_EQ(std::sscanf(line.c_str() + 19, " %*[^:]:w:%d", &thread), 1) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + tab + 8, ": line %d", &n), 1) << line;
      ASSERT_TRUE(is_file_line(
          line, file_line_tail(getpid(), "w", thread, label, "line " + std::to_string(n))));
      ++lines;
      if (label == "  DEBUG") ++debug_lines;
    }
    EXPECT_GT(lines, 0) << path;
    if (path == b) {
      EXPECT_EQ(debug_lines, 0) << "debug lines under a's threshold with b's name";
    }
  }
}

}  // namespace
}  // namespace dyntest
