// SPDX-License-Identifier: MIT
// Faults of the configuration store while processes apply their module's
// configuration: each failed read is one level-4 line with the store's text,
// the settings change only as documented, nothing crashes, and applying works
// again once the store is back.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"
#include "test_scale.h"
#include "writer_lines.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;

const std::string kMatch = "  DEBUG: (DYNLOG) - Module name matches with Dynamic library\n";
const std::string kCannotOpen = "  ERROR: (DYNLOG) - Cannot initialize QZ Library.\n";
const std::string kNotOpen =
    "  ERROR: (DYNLOG) - Dynamic LOG Library not initialised.Operation not permitted\n";

std::string error_line(qz_error err) {
  return std::string("  ERROR: ") + qz_error_string(err) + "\n";
}

// Another connection to the store, for what the store's own tools never do.
class RawConnection {
 public:
  explicit RawConnection(const std::string &path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  }
  ~RawConnection() { sqlite3_close(db_); }
  int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3 *db_ = nullptr;
};

class StoreFault : public SeededStoreTest {
 protected:
  void SetUp() override {
    SeededStoreTest::SetUp();
    configure(store_path, "LOG_WARNING");
  }
  void TearDown() override {
    capture_output([] { dynlog_lib_uninit(); });
    unsetenv("QZ_TIMEOUT_MS");
    SeededStoreTest::TearDown();
  }

  // Telv: the given level, console on, file off.
  void configure(const std::string &path, const char *level) {
    ASSERT_EQ(
        qzadmin::set_fields(path, {{"tavLogCfg", 0, "TelvLogLevel", FieldType::Enum, level},
                                   {"tavLogCfg", 0, "TelvLogToConsole", FieldType::Bool, "true"},
                                   {"tavLogCfg", 0, "TelvLogToFile", FieldType::Bool, "false"}}),
        "");
  }

  // Puts a complete fresh store at the path in one rename.
  void replace_store(const std::string &level) {
    const std::string fresh = dir.file("fresh.db");
    std::remove(fresh.c_str());
    ASSERT_EQ(qzadmin::create_store(fresh), "");
    ASSERT_EQ(logschema::seed_log_defaults(fresh), "");
    configure(fresh, level.c_str());
    ASSERT_EQ(std::rename(fresh.c_str(), store_path.c_str()), 0);
  }

  // The library's diagnostics of one apply, "<label>: <message>" each.
  std::string apply(bool check) {
    std::string said;
    const std::string err = capture_output([&] { set_log_level(check, "Telv", "sf"); }).err;
    for (const std::string &line : diagnostics(err)) said += line;
    return said;
  }
};

TEST_F(StoreFault, EachFaultIsOneErrorLineAndApplyingRecovers) {
  struct Fault {
    const char *what;
    std::function<void(RawConnection &locker)> inject;
    qz_error err;
  };
  const Fault faults[] = {
      {"store removed", [&](RawConnection &) { std::remove(store_path.c_str()); }, QZ_SHUTDOWN},
      {"store replaced by another", [&](RawConnection &) { replace_store("LOG_ERROR"); },
       QZ_SHUTDOWN},
      {"store overwritten in place",
       [&](RawConnection &) { write_file(store_path, std::string(8192, 'Z')); }, QZ_ERROR},
      {"store truncated in place",
       [&](RawConnection &) { ASSERT_EQ(truncate(store_path.c_str(), 0), 0); }, QZ_ERROR},
      {"store locked by a writer",
       [&](RawConnection &locker) {
         ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE; UPDATE qz_field SET value = 'LOG_DEBUG'"
                               " WHERE name = 'TelvLogLevel';"),
                   SQLITE_OK);
       },
       QZ_TIMEOUT},
  };
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    replace_store("LOG_WARNING");
    const bool locking = f.err == QZ_TIMEOUT;
    if (locking) {
      // The store's rollback journal shuts readers out for as long as the
      // writer's exclusive transaction lasts (set again here, whatever made
      // the store).
      RawConnection(store_path).exec("PRAGMA journal_mode = DELETE;");
      setenv("QZ_TIMEOUT_MS", "20", 1);
    }
    ASSERT_EQ(dynlog_lib_init(), 0);
    RawConnection locker(store_path);
    f.inject(locker);

    // With the apply flag checked, its failed read is the only one.
    set_settings(-1, 1, 0, "");
    EXPECT_EQ(apply(true), kMatch + error_line(f.err));
    EXPECT_EQ(__log_level, -1);
    EXPECT_EQ(__log_to_console, 1);
    // Without it, every field read fails; a switch that cannot be read counts
    // as off. A store locked past its wait ends the apply at its first read,
    // with nothing changed.
    EXPECT_EQ(apply(false),
              locking ? kMatch + error_line(f.err)
                      : kMatch + error_line(f.err) + error_line(f.err) + error_line(f.err));
    EXPECT_EQ(__log_level, -1);
    EXPECT_EQ(__log_to_console, locking ? 1 : 0);
    EXPECT_EQ(__log_to_file, 0);

    // The process goes on logging.
    set_settings(0, 1, 0, "");
    EXPECT_EQ(capture_output([] { log_printf(4, "sf.c", 1, "still here\n"); }).err,
              console_line("sf.c", 1, "  ERROR", "still here\n"));

    // Once the store is back (a fresh connection after a removal or
    // replacement), applying works again.
    if (locking) {
      ASSERT_EQ(locker.exec("COMMIT;"), SQLITE_OK);
      unsetenv("QZ_TIMEOUT_MS");
    } else {
      replace_store("LOG_ERROR");
      ASSERT_EQ(dynlog_lib_init(), 0);
    }
    set_settings(0, 0, 0, "");
    EXPECT_EQ(
        apply(true),
        locking ? "  DEBUG: (DYNLOG) - Loglevel:LOG_DEBUG, Logtofile:0, Logtoconsole:1\n" : "");
    EXPECT_EQ(__log_level, locking ? 1 : 4);
    EXPECT_EQ(__log_to_console, 1);
    EXPECT_EQ(dynlog_lib_uninit(), 0);
  }
}

// Children that apply in a loop, re-opening their connection now and then,
// and log one numbered line of their own after each apply, with the
// threshold and console switch the apply left; at least
// min_applies times, then until the file stop exists. Their console goes to
// one shared file.
std::vector<pid_t> start_appliers(int processes, int min_applies, const std::string &stop,
                                  const SharedOutput &output) {
  std::vector<pid_t> pids;
  for (int p = 0; p < processes; ++p) {
    pids.push_back(start_child([&, p] {
      output.adopt();
      set_settings(2, 1, 0, "");
      dynlog_lib_init();
      for (int i = 0; i < min_applies || !file_exists(stop); ++i) {
        if (i % 10 == 9) dynlog_lib_init();
        set_log_level(true, "Telv", "sf");
        // What the apply left, on a console switched back on: a failed read
        // of the console switch turns it off.
        const int console = __log_to_console;
        __log_to_console = 1;
        log_printf(4, "child", p, "%d level %d console %d\n", i, __log_level, console);
      }
      return 0;
    }));
  }
  return pids;
}

// Waits until the children have written about another `lines` lines (of
// about 40 bytes) to output; gives up after some ten seconds.
void wait_for_lines(const SharedOutput &output, int lines) {
  const long long target = file_size(output.path()) + 40LL * lines;
  for (int i = 0; i < 100000 && file_size(output.path()) < target; ++i) usleep(100);
}

// The shared console output: the children's own lines (numbers per child,
// levels they saw) and the library's lines.
struct ApplierOutput {
  std::map<int, std::vector<int>> numbers;
  std::set<int> levels;
  std::set<int> consoles;
  std::multiset<std::string> library;
  std::vector<std::string> other;
};

ApplierOutput sort_output(const std::string &text) {
  ApplierOutput out;
  for (const std::string &line : split_lines(text)) {
    int p = 0;
    int i = 0;
    int level = 0;
    int console = 0;
    if (std::sscanf(line.c_str(), "child: %d:   ERROR: %d level %d console %d", &p, &i, &level,
                    &console) == 4) {
      out.numbers[p].push_back(i);
      out.levels.insert(level);
      out.consoles.insert(console);
      continue;
    }
    const std::vector<std::string> said = diagnostics(line + "\n");
    if (said.size() == 1 && said[0].rfind("not from the library", 0) != 0) {
      out.library.insert(said[0]);
    } else {
      out.other.push_back(line);
    }
  }
  return out;
}

// Every child's own lines all there, in order.
void expect_no_line_lost(const ApplierOutput &out, int processes, int min_applies) {
  ASSERT_EQ(out.numbers.size(), static_cast<std::size_t>(processes));
  for (const auto &[p, numbers] : out.numbers) {
    EXPECT_GE(numbers.size(), static_cast<std::size_t>(min_applies)) << "child " << p;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i], static_cast<int>(i)) << "child " << p;
    }
  }
  EXPECT_TRUE(out.other.empty()) << out.other.front();
}

// Runs kAppliers applying children while disturb(output) acts on the store,
// then checks that none of the children's lines is lost.
constexpr int kAppliers = 4;

ApplierOutput apply_while(const ScratchDir &dir,
                          const std::function<void(const SharedOutput &)> &disturb) {
  const int applies = scaled(50, 10);
  const std::string stop = dir.file("stop");
  SharedOutput output(dir.file("children.out"));
  const std::vector<pid_t> pids = start_appliers(kAppliers, applies, stop, output);
  disturb(output);
  write_file(stop, "");
  for (pid_t pid : pids) EXPECT_EQ(wait_child(pid), 0) << "applier " << pid;
  ApplierOutput out = sort_output(output.text());
  expect_no_line_lost(out, kAppliers, applies);
  return out;
}

TEST_F(StoreFault, ProcessesApplyWhileTheStoreIsDamagedAndReplaced) {
  // Each round: a good store that the children re-open, then the same file
  // damaged under their connections; the next round's store replaces it.
  const ApplierOutput out = apply_while(dir, [&](const SharedOutput &output) {
    for (int r = 0; r < scaled(40, 6); ++r) {
      replace_store(r % 2 == 0 ? "LOG_INFO" : "LOG_ERROR");
      wait_for_lines(output, 8 * kAppliers);
      write_file(store_path, std::string(8192, 'Z'));
      wait_for_lines(output, 8 * kAppliers);
    }
  });
  // Only a damaged or replaced store shows, never a half-written one; a
  // connection that cannot be re-opened leaves the earlier one in use.
  const std::set<std::string> allowed = {error_line(QZ_ERROR), error_line(QZ_SHUTDOWN),
                                         error_line(QZ_TIMEOUT), kCannotOpen, kNotOpen};
  for (const std::string &said : out.library) {
    EXPECT_EQ(allowed.count(said), 1U) << said;
  }
  EXPECT_GT(out.library.count(error_line(QZ_ERROR)) + out.library.count(error_line(QZ_SHUTDOWN)),
            0U)
      << "the children met the damaged store";
  for (int level : out.levels) {
    EXPECT_TRUE(level == 2 || level == 3 || level == 4) << level;
  }
}

TEST_F(StoreFault, QzcfgWritesWhileProcessesApply) {
  const ApplierOutput out = apply_while(dir, [&](const SharedOutput &) {
    for (int w = 0; w < scaled(40, 6); ++w) {
      const ProgramResult set =
          run_program(QZCFG_PATH, {"--store", store_path, "set", "tavLogCfg", "0", "TelvLogLevel",
                                   "enum", w % 2 == 0 ? "LOG_INFO" : "LOG_WARNING"});
      EXPECT_EQ(set.status, 0) << set.err;
    }
  });
  EXPECT_TRUE(out.library.empty()) << "no store error while qzcfg writes: " << *out.library.begin();
  for (int level : out.levels) {
    EXPECT_TRUE(level == 2 || level == 3) << "a level the store never held: " << level;
  }
  EXPECT_EQ(out.consoles, std::set<int>{1});
}

}  // namespace
}  // namespace dyntest
