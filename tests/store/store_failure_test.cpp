// SPDX-License-Identifier: MIT
// Results when the store itself fails under an open handle: locked, gone,
// replaced, damaged, malformed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "empty_store_fixture.h"
#include "log_store_fields.h"
#include "qzapi.h"

namespace qztest {
namespace {

using qzadmin::FieldType;

// A second connection to the store, made by hand for what the store's own
// tools never do.
class RawConnection {
 public:
  explicit RawConnection(const std::string &path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  }
  ~RawConnection() { sqlite3_close(db_); }
  int exec(const std::string &sql) { return sqlite3_exec(db_, sql.c_str(), 0, 0, 0); }
  const char *error() { return sqlite3_errmsg(db_); }

 private:
  sqlite3 *db_ = nullptr;
};

class StoreFailureTest : public EmptyStoreTest {
 protected:
  void SetUp() override {
    EmptyStoreTest::SetUp();
    set("t", 0, "Flag", FieldType::Bool, "true");
    set("t", 0, "Level", FieldType::Enum, "LOG_INFO");
    set("t", 0, "Name", FieldType::Ascii, "name");
  }
  // The same result from every getter, on any of the fields.
  void expect_all(qz_error expected) {
    bool value = false;
    char buf[32] = "keep";
    EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Flag", &value), expected);
    EXPECT_EQ(qz_get_enum(handle_.get(), "t", 0, "Level", buf, sizeof buf), expected);
    EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 0, "Name", buf, sizeof buf), expected);
    EXPECT_FALSE(value);
    EXPECT_STREQ(buf, "keep");
  }
};

TEST_F(StoreFailureTest, StoreLockedByAnotherConnectionTimesOut) {
  // The store keeps a rollback journal (set again here, whatever made it),
  // where an exclusive lock shuts readers out until the writer commits.
  {
    RawConnection raw(store_);
    ASSERT_EQ(raw.exec("PRAGMA journal_mode = DELETE;"), SQLITE_OK) << raw.error();
  }
  ScopedEnv short_wait("QZ_TIMEOUT_MS", "20");
  open();
  RawConnection locker(store_);
  ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE;"
                        " UPDATE qz_field SET value = 'LOG_ERROR' WHERE name = 'Level';"),
            SQLITE_OK)
      << locker.error();
  expect_all(QZ_TIMEOUT);
  ASSERT_EQ(locker.exec("COMMIT;"), SQLITE_OK);
  char buf[32];
  ASSERT_EQ(qz_get_enum(handle_.get(), "t", 0, "Level", buf, sizeof buf), QZ_OK);
  EXPECT_STREQ(buf, "LOG_ERROR");
}

TEST_F(StoreFailureTest, AStoreLockedBrieflyIsWaitedFor) {
  // Another connection's write of a few milliseconds (a qzcfg set, say) is
  // waited for, by default for up to a second: the read then succeeds.
  {
    RawConnection raw(store_);
    ASSERT_EQ(raw.exec("PRAGMA journal_mode = DELETE;"), SQLITE_OK) << raw.error();
  }
  ScopedEnv default_wait("QZ_TIMEOUT_MS", nullptr);
  open();
  RawConnection locker(store_);
  ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE;"
                        " UPDATE qz_field SET value = 'LOG_ERROR' WHERE name = 'Level';"),
            SQLITE_OK)
      << locker.error();
  std::thread writer([&] {
    usleep(50000);
    EXPECT_EQ(locker.exec("COMMIT;"), SQLITE_OK);
  });
  char buf[32] = "";
  const qz_error err = qz_get_enum(handle_.get(), "t", 0, "Level", buf, sizeof buf);
  writer.join();
  EXPECT_EQ(err, QZ_OK);
  EXPECT_STREQ(buf, "LOG_ERROR");
}

TEST_F(StoreFailureTest, RemovedStoreIsShutDown) {
  open();
  ASSERT_EQ(std::remove(store_.c_str()), 0);
  expect_all(QZ_SHUTDOWN);
}

TEST_F(StoreFailureTest, StoreReplacedByAnotherFileIsShutDown) {
  open();
  const std::string other = dir_.file("new.db");
  ASSERT_EQ(qzadmin::create_store(other), "");
  ASSERT_EQ(logschema::seed_log_defaults(other), "");
  ASSERT_EQ(std::rename(other.c_str(), store_.c_str()), 0);
  expect_all(QZ_SHUTDOWN);
  // A new handle reads the store now at the path.
  Handle fresh = open_store(store_);
  ASSERT_NE(fresh, nullptr);
  char buf[32];
  EXPECT_EQ(qz_get_enum(fresh.get(), "tavLogCfg", 0, "MovLogLevel", buf, sizeof buf), QZ_OK);
}

TEST_F(StoreFailureTest, StoreOverwrittenInPlaceIsAnError) {
  open();
  // Same file, its pages now garbage.
  write_file(store_, std::string(8192, '\x5a'));
  expect_all(QZ_ERROR);
}

TEST_F(StoreFailureTest, StoreTruncatedInPlaceIsAnError) {
  open();
  ASSERT_EQ(truncate(store_.c_str(), 0), 0);
  expect_all(QZ_ERROR);
}

TEST_F(StoreFailureTest, MalformedBoolIsAnError) {
  {
    RawConnection raw(store_);
    ASSERT_EQ(raw.exec("PRAGMA ignore_check_constraints = ON;"
                       " UPDATE qz_field SET value = 7 WHERE name = 'Flag';"
                       " INSERT INTO qz_field VALUES('t', 0, 'Text', 'bool', 'yes');"
                       " INSERT INTO qz_field VALUES('t', 0, 'Odd', 'float', 1.5);"),
              SQLITE_OK)
        << raw.error();
  }
  open();
  bool value = false;
  char buf[8] = "keep";
  EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Flag", &value), QZ_ERROR);
  EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Text", &value), QZ_ERROR);
  EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Odd", &value), QZ_ERROR);
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 0, "Odd", buf, sizeof buf), QZ_ERROR);
  EXPECT_FALSE(value);
  EXPECT_STREQ(buf, "keep");
}

TEST_F(StoreFailureTest, FailureTheMappingDoesNotKnowIsUnknownError) {
  {
    // A store whose field table became a view that computes a value longer
    // than the database allows: the read fails with SQLITE_TOOBIG.
    RawConnection raw(store_);
    ASSERT_EQ(raw.exec("ALTER TABLE qz_field RENAME TO qz_field_data;"
                       " CREATE VIEW qz_field(tbl, idx, name, type, value) AS"
                       "   SELECT tbl, idx, name, type, zeroblob(2000000000) FROM qz_field_data;"),
              SQLITE_OK)
        << raw.error();
  }
  open();
  char buf[8] = "keep";
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 0, "Name", buf, sizeof buf), QZ_UNKNOWN_ERROR);
  EXPECT_STREQ(buf, "keep");
}

}  // namespace
}  // namespace qztest
