// SPDX-License-Identifier: MIT
// Applies while other writers rewrite the module's fields: every apply gives
// one of the configurations written, whole, never a mix of two.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "dyn_log.h"
#include "seeded_store_fixture.h"
#include "test_scale.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;

// What a process holds after an apply of one of the two configurations.
struct Applied {
  int level;
  int to_console;
  int to_file;
  std::string file_name;  // the whole 32 bytes
};

std::string name_bytes(const std::string &name) {
  std::string bytes(sizeof __log_file_name, '\0');
  bytes.replace(0, name.size(), name);
  return bytes;
}

Applied settings_now() {
  return {__log_level, __log_to_console, __log_to_file,
          std::string(__log_file_name, sizeof __log_file_name)};
}

bool operator==(const Applied &a, const Applied &b) {
  return a.level == b.level && a.to_console == b.to_console && a.to_file == b.to_file &&
         a.file_name == b.file_name;
}

class ApplyDuringWrites : public ConnectedStoreTest {};

TEST_F(ApplyDuringWrites, EveryApplyIsOneWholeConfiguration) {
  // Default file names land in the scratch folder: /tmp/<its name>/t.log.
  const std::string exec = dir.path().substr(std::strlen("/tmp/")) + "/t";
  struct Case {
    const char *what;
    bool name_missing;  // A's file name field is missing: every apply of A
                        // fails to read it and takes the default name
    int applies;
  };
  // Fewer where DYNLOG_TEST_SCALE asks for less work (a whole emulated
  // system is far slower than this machine), and no more than a case's time
  // allows on a machine that is slower still: what is checked is every
  // apply made, not how many.
  constexpr auto kMostTimeACase = std::chrono::seconds(100);
  for (const Case &c : {Case{"every field there", false, dyntest::scaled(100000, 10000)},
                        Case{"the file name missing", true, dyntest::scaled(30000, 3000)}}) {
    SCOPED_TRACE(c.what);
    // The two writes, each one transaction of the fields it names, as
    // `qzcfg log Telv ...` writes them: A = LOG_INFO, console off, file on,
    // the file a.log (or none); B = LOG_WARNING, console on, file off.
    std::vector<qzadmin::Field> write_a = {
        {"tavLogCfg", 0, "TelvLogLevel", FieldType::Enum, "LOG_INFO"},
        {"tavLogCfg", 0, "TelvLogToConsole", FieldType::Bool, "false"},
        {"tavLogCfg", 0, "TelvLogToFile", FieldType::Bool, "true"}};
    if (c.name_missing) {
      unset("TelvLogFileName");
    } else {
      write_a.push_back({"tavLogCfg", 0, "TelvLogFileName", FieldType::Ascii, log_path});
    }
    const std::vector<qzadmin::Field> write_b = {
        {"tavLogCfg", 0, "TelvLogLevel", FieldType::Enum, "LOG_WARNING"},
        {"tavLogCfg", 0, "TelvLogToConsole", FieldType::Bool, "true"},
        {"tavLogCfg", 0, "TelvLogToFile", FieldType::Bool, "false"}};
    const std::string a_name = c.name_missing ? "/tmp/" + exec + ".log" : log_path;
    const Applied a = {DYNLOG_LEVEL_INFO, 0, 1, name_bytes(a_name)};
    const Applied b = {DYNLOG_LEVEL_WARNING, 1, 0, name_bytes("")};
    ASSERT_EQ(qzadmin::set_fields(store_path, write_a), "");

    // The writers take turns, so that every write changes the configuration,
    // and each waits until kAppliesBetweenWrites applies have ended since the
    // other's write: a write lands anywhere among an apply's reads, but no
    // apply sees more than one. (Two readings that agree cannot tell a store
    // rewritten faster than it is read from a whole one: three writes within
    // two readings can show both the same mix.)
    constexpr int kAppliesBetweenWrites = 200;
    std::atomic<bool> done{false};
    std::atomic<int> turn{0};
    std::atomic<int> applies_done{0};
    std::atomic<int> next_write_at{0};
    std::atomic<int> write_failures{0};
    auto writer = [&](int me, const std::vector<qzadmin::Field> &fields) {
      while (!done.load(std::memory_order_relaxed)) {
        if (turn.load() != me || applies_done.load() < next_write_at.load()) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          continue;
        }
        if (!qzadmin::set_fields(store_path, fields).empty()) ++write_failures;
        next_write_at = applies_done.load() + kAppliesBetweenWrites;
        turn = 1 - me;
      }
    };
    std::thread writer_a(writer, 1, write_a);
    std::thread writer_b(writer, 0, write_b);

    // The configuration in force before the first apply is A's, whole.
    set_settings(a.level, a.to_console, a.to_file, a_name);
    const auto deadline = std::chrono::steady_clock::now() + kMostTimeACase;
    int applies = 0;
    int seen_a = 0;
    int seen_b = 0;
    int changes = 0;
    std::vector<Applied> mixed;
    Applied before = a;
    // The failed reads' error lines go to the capture.
    capture_output([&] {
      for (; applies < c.applies && std::chrono::steady_clock::now() < deadline; ++applies) {
        set_log_level(false, "Telv", exec.c_str());
        const Applied now = settings_now();
        if (now == a) {
          ++seen_a;
        } else if (now == b) {
          ++seen_b;
        } else if (mixed.size() < 5) {
          mixed.push_back(now);
        }
        if (!(now == before)) ++changes;
        before = now;
        ++applies_done;
      }
    });
    done = true;
    writer_a.join();
    writer_b.join();

    EXPECT_EQ(write_failures.load(), 0);
    const int mixes = applies - seen_a - seen_b;
    RecordProperty(std::string("changes_") + (c.name_missing ? "name_missing" : "all_there"),
                   changes);
    EXPECT_EQ(mixes, 0) << "of " << applies << " applies; the first: level " << mixed[0].level
                        << ", console " << mixed[0].to_console << ", file " << mixed[0].to_file
                        << ", name '" << mixed[0].file_name.c_str() << "'";
    // The writers raced the applies: both configurations were applied, back
    // and forth, most of the times the writers could take turns (a hundred
    // times at the least where there are applies enough for that).
    EXPECT_GT(seen_a, 0);
    EXPECT_GT(seen_b, 0);
    EXPECT_GT(changes, std::min(100, applies / kAppliesBetweenWrites * 2 / 3));
  }
}

}  // namespace
}  // namespace dyntest
