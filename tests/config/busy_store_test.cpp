// SPDX-License-Identifier: MIT
// An apply while another connection keeps the store locked: the read that
// the store refuses (QZ_TIMEOUT, after the store's wait) is one level-4
// line with the store's text, and none of the four settings changes, byte
// for byte, whichever read it was, also after earlier reads of the same
// apply succeeded. The lock is real: a second connection to the store's
// database takes it, right after a chosen read of the apply. This program's
// own qz_get_bool, qz_get_enum and qz_get_ascii come before the store
// library's (a program's definitions are found first), read through the
// store library's, and then lock. qzcfg's prediction, which reads the same
// way, says the same. A forked child's first read, which opens a
// connection of its own, waits for a lock as every read does: this
// program's own nanosleep tells the test when the store library pauses.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apply_prediction.h"
#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "log_apply.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"

namespace {

// Another connection to the store's database, for the lock the store's own
// tools never hold for long.
class RawConnection {
 public:
  explicit RawConnection(const std::string &path, int flags = SQLITE_OPEN_READWRITE) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, flags, nullptr), SQLITE_OK);
  }
  ~RawConnection() { sqlite3_close(db_); }
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;
  int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3 *db_ = nullptr;
};

// Set by the test: the connection that locks, and after how many more reads
// it takes the lock (-1: never).
RawConnection *locker = nullptr;
int reads_before_lock = -1;
int reads = 0;

// Counts a read of the apply, and takes the lock after the chosen one.
qz_error after_read(qz_error err) {
  ++reads;
  if (locker != nullptr && reads == reads_before_lock) {
    EXPECT_EQ(locker->exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
  }
  return err;
}

template <class Read>
Read store_read(const char *name) {
  return reinterpret_cast<Read>(dlsym(RTLD_NEXT, name));
}

// Set by the test in a child: told once, by a byte, when the store library
// first pauses before trying a locked store again (its nanosleep).
int pause_told_fd = -1;

using BoolRead = qz_error (*)(void *, const char *, int, const char *, bool *);
using TextRead = qz_error (*)(void *, const char *, int, const char *, char *, int);

}  // namespace

extern "C" qz_error qz_get_bool(void *handle, const char *table, int index, const char *field,
                                bool *value) {
  static const auto read = store_read<BoolRead>("qz_get_bool");
  return after_read(read(handle, table, index, field, value));
}

extern "C" qz_error qz_get_enum(void *handle, const char *table, int index, const char *field,
                                char *buf, int size) {
  static const auto read = store_read<TextRead>("qz_get_enum");
  return after_read(read(handle, table, index, field, buf, size));
}

extern "C" qz_error qz_get_ascii(void *handle, const char *table, int index, const char *field,
                                 char *buf, int size) {
  static const auto read = store_read<TextRead>("qz_get_ascii");
  return after_read(read(handle, table, index, field, buf, size));
}

extern "C" int nanosleep(const struct timespec *request, struct timespec *remain) {
  using Sleep = int (*)(const struct timespec *, struct timespec *);
  static const auto next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
  if (pause_told_fd >= 0) {
    const char byte = 'p';
    EXPECT_EQ(write(pause_told_fd, &byte, 1), 1);
    close(pause_told_fd);
    pause_told_fd = -1;
  }
  return next(request, remain);
}

namespace dyntest {
namespace {

constexpr uid_t kOtherUser = 65534;

const std::string kMatch = "  DEBUG: (DYNLOG) - Module name matches with Dynamic library\n";
const std::string kBusyLine = std::string("  ERROR: ") + qz_error_string(QZ_TIMEOUT) + "\n";

// The four settings as their bytes.
struct Settings {
  int level;
  int console;
  int file;
  char name[DYNLOG_FILE_NAME_SIZE];
};

Settings settings_now() {
  Settings s = {__log_level, __log_to_console, __log_to_file, {}};
  std::memcpy(s.name, __log_file_name, sizeof s.name);
  return s;
}

void expect_same(const Settings &a, const Settings &b) {
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.console, b.console);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(std::string(a.name, sizeof a.name), std::string(b.name, sizeof b.name));
}

class BusyStore : public SeededStoreTest {
 protected:
  void SetUp() override {
    // Read when the connection opens: a locked store is given up on soon.
    setenv("QZ_TIMEOUT_MS", "20", 1);
    SeededStoreTest::SetUp();
    // The store's rollback journal shuts readers out while a writer holds
    // its exclusive lock (set again here, whatever made the store).
    RawConnection(store_path).exec("PRAGMA journal_mode = DELETE;");
    // Telv: debug, console and file on, a name of its own.
    std::vector<qzadmin::Field> fields = {
        logschema::log_field("Telv", logschema::kApplyField, "true"),
        logschema::log_field("Telv", logschema::kLevelField, "LOG_DEBUG"),
        logschema::log_field("Telv", logschema::kConsoleField, "true"),
        logschema::log_field("Telv", logschema::kFileField, "true"),
        logschema::log_field("Telv", logschema::kFileNameField, dir.file("store-names.log"))};
    ASSERT_EQ(qzadmin::set_fields(store_path, fields), "");
    ASSERT_EQ(dynlog_lib_init(), 0);
  }
  void TearDown() override {
    locker = nullptr;
    reads_before_lock = -1;
    capture_output([] { dynlog_lib_uninit(); });
    unsetenv("QZ_TIMEOUT_MS");
    SeededStoreTest::TearDown();
  }

  // Every level on the console (a threshold of 0, which no keyword gives),
  // the file off with a name whose bytes past its end are set too, so that
  // any byte written shows.
  void set_client_settings() {
    set_settings(0, 1, 0, kept_name());
    for (std::size_t i = kept_name().size() + 1; i < sizeof __log_file_name; ++i) {
      __log_file_name[i] = 'k';
    }
  }
  std::string kept_name() const { return dir.file("k.log"); }

  // The library's diagnostics of one apply.
  std::string apply(bool check) {
    std::string said;
    const Captured out = capture_output([&] { set_log_level(check, "Telv", "busy"); });
    for (const std::string &line : diagnostics(out.err)) said += line;
    return said;
  }
};

TEST_F(BusyStore, AReadRefusedAsBusyChangesNoSetting) {
  RawConnection lock(store_path);
  locker = &lock;
  // Reads of one whole reading: the apply flag when checked, the level, both
  // switches and the file name; an apply makes two readings that agree.
  for (const bool check : {true, false}) {
    const int per_reading = check ? 5 : 4;
    for (int before = 0; before < 2 * per_reading; ++before) {
      SCOPED_TRACE(std::string(check ? "flag checked" : "flag not checked") + ", locked after " +
                   std::to_string(before) + " reads");
      set_client_settings();
      const Settings was = settings_now();
      reads = 0;
      reads_before_lock = before;
      if (before == 0) {
        ASSERT_EQ(lock.exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
      }
      EXPECT_EQ(apply(check), kMatch + kBusyLine);
      expect_same(settings_now(), was);
      // The refused read was the last one.
      EXPECT_EQ(reads, before + 1);
      // Its line followed the settings in force: console only.
      EXPECT_FALSE(file_exists(kept_name()));
      EXPECT_FALSE(file_exists(dir.file("store-names.log")));

      // qzcfg's prediction, read the same way, changes nothing and names the
      // same refused read.
      ASSERT_EQ(lock.exec("COMMIT;"), SQLITE_OK);
      if (check) {
        void *store = qz_init_ex(store_path.c_str());
        ASSERT_NE(store, nullptr);
        reads = 0;
        if (before == 0) {
          ASSERT_EQ(lock.exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
        }
        const qzcfg::Prediction p = qzcfg::predict_apply(store, "Telv", "busy");
        EXPECT_TRUE(p.busy);
        EXPECT_FALSE(p.applies);
        EXPECT_EQ(p.failed.size(), 1U);
        for (const qzcfg::FailedRead &f : p.failed) EXPECT_EQ(f.error, QZ_TIMEOUT);
        EXPECT_EQ(reads, before + 1);
        ASSERT_EQ(lock.exec("COMMIT;"), SQLITE_OK);
        qz_destroy(store);
      }
    }
  }
  locker = nullptr;

  // Once the lock is gone, the same apply applies.
  set_client_settings();
  EXPECT_EQ(apply(true),
            kMatch + "  DEBUG: (DYNLOG) - Loglevel:LOG_DEBUG, Logtofile:1, Logtoconsole:1\n");
  EXPECT_EQ(__log_level, DYNLOG_LEVEL_DEBUG);
  EXPECT_EQ(__log_to_console, 1);
  EXPECT_EQ(__log_to_file, 1);
  EXPECT_STREQ(__log_file_name, dir.file("store-names.log").c_str());
}

// A forked child does not use its parent's database connection: its first
// read opens one of its own. A store locked at that moment (by another
// process: SQLite keeps a process's locks in the process, and a child would
// inherit them) is waited for as every read waits for it, not taken for a
// store that cannot be read (which would turn the child's console and file
// off): the child's apply applies what the store holds once the lock goes.
// The lock is let go only once the child has paused to wait for it.
TEST_F(BusyStore, AChildsOwnConnectionWaitsForALockedStore) {
  // The connection the child inherits waits up to a minute for a lock.
  setenv("QZ_TIMEOUT_MS", "60000", 1);
  ASSERT_EQ(dynlog_lib_init(), 0);
  int locked[2];
  int release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = start_child([&] {
    close(locked[0]);
    close(release[1]);
    RawConnection lock(store_path);
    if (lock.exec("BEGIN EXCLUSIVE;") != SQLITE_OK) return 1;
    char byte = 'l';
    if (write(locked[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) return 2;
    return lock.exec("COMMIT;") == SQLITE_OK ? 0 : 3;
  });
  close(locked[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(locked[0], &byte, 1), 1) << "the store was never locked";
  close(locked[0]);

  int paused[2];
  ASSERT_EQ(pipe(paused), 0);
  set_client_settings();
  const pid_t child = start_child([&] {
    close(paused[0]);
    close(release[1]);
    pause_told_fd = paused[1];
    if (apply(true) != kMatch +
                           "  DEBUG: (DYNLOG) - Loglevel:LOG_DEBUG, Logtofile:1, "
                           "Logtoconsole:1\n") {
      return 1;
    }
    const bool applied = __log_level == DYNLOG_LEVEL_DEBUG && __log_to_console == 1 &&
                         __log_to_file == 1 && dir.file("store-names.log") == __log_file_name;
    return applied ? 0 : 2;
  });
  close(paused[1]);
  // A byte once the child pauses; nothing, at its end, if it never does.
  const ssize_t told = read(paused[0], &byte, 1);
  close(paused[0]);
  EXPECT_EQ(told, 1) << "the child's first read did not wait for the locked store";
  EXPECT_EQ(write(release[1], &byte, 1), 1);
  close(release[1]);
  EXPECT_EQ(wait_child(holder), 0);
  EXPECT_EQ(wait_child(child), 0) << "1: the child's apply said otherwise; 2: it applied otherwise";
}

// A field that is missing or of another type still counts with its cleared
// value: only a busy store keeps the settings.
TEST_F(BusyStore, AMissingFieldStillClearsItsSetting) {
  unset("TelvLogToConsole");
  set_client_settings();
  // The summary follows the new settings: to the file only.
  EXPECT_EQ(apply(true),
            kMatch + std::string("  ERROR: ") + qz_error_string(QZ_NOSUCH_ITEM) + "\n");
  EXPECT_EQ(__log_level, DYNLOG_LEVEL_DEBUG);
  EXPECT_EQ(__log_to_console, 0);
  EXPECT_EQ(__log_to_file, 1);
}

// The holder is another user (nobody, uid 65534) who may only read the store
// (file 0644, set here): a read transaction of its own keeps no reader out,
// but a writer that comes while it lasts (root, writing a field with the
// store's writer side) waits for it holding SQLite's pending lock, and that
// shuts every new reader out. An apply in that window changes nothing (the
// apply flag not checked: every field's read is refused).
TEST_F(BusyStore, AReaderOfAnotherUserAndAWaitingWriterChangeNoSetting) {
  if (geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(store_path.c_str(), 0644), 0);
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = start_child([&] {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return 2;
    close(ready[0]);
    close(release[1]);
    RawConnection reader(store_path, SQLITE_OPEN_READONLY);
    if (reader.exec("BEGIN; SELECT count(*) FROM qz_field;") != SQLITE_OK) return 3;
    if (write(ready[1], "r", 1) != 1) return 4;
    char byte;
    // Until the parent closes its end.
    while (read(release[0], &byte, 1) > 0) {
    }
    reader.exec("COMMIT;");
    return 0;
  });
  close(ready[1]);
  close(release[0]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  const pid_t writer = start_child([&] {
    close(release[1]);
    return qzadmin::set_field(store_path, logschema::kTable, logschema::kRow, "TelvLogLevel",
                              qzadmin::FieldType::Enum, "LOG_WARNING")
                   .empty()
               ? 0
               : 1;
  });
  // Until the writer holds the pending lock: a read of another connection
  // (no wait of its own) is refused.
  {
    RawConnection probe(store_path, SQLITE_OPEN_READONLY);
    int rc = SQLITE_OK;
    for (int i = 0; i < 5000 && rc != SQLITE_BUSY; ++i) {
      rc = probe.exec("SELECT count(*) FROM qz_field;");
      if (rc != SQLITE_BUSY) usleep(1000);
    }
    ASSERT_EQ(rc, SQLITE_BUSY) << "the writer never waited for the reader";
  }
  set_client_settings();
  const Settings was = settings_now();
  EXPECT_EQ(apply(false), kMatch + kBusyLine);
  expect_same(settings_now(), was);

  // The reader ends its transaction: the writer commits, and the next apply
  // takes what it wrote.
  close(release[1]);
  EXPECT_EQ(wait_child(holder), 0);
  EXPECT_EQ(wait_child(writer), 0);
  EXPECT_EQ(apply(true), kMatch);
  EXPECT_EQ(__log_level, DYNLOG_LEVEL_WARNING);
  EXPECT_EQ(__log_to_console, 1);
  EXPECT_EQ(__log_to_file, 1);
}

}  // namespace
}  // namespace dyntest
