// SPDX-License-Identifier: MIT
// Which paths qz_init_ex opens, and that opening never leaves files behind.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "env_and_handles.h"
#include "hidden_store.h"
#include "qzapi.h"
#include "store_admin.h"

namespace qztest {
namespace {

// Reads the marker field every store in these tests is given.
std::string read_name(void *handle) {
  char buf[64] = "";
  const qz_error err = qz_get_ascii(handle, "t", 0, "Name", buf, sizeof buf);
  return err == QZ_OK ? buf : qz_error_string(err);
}

class OpenTest : public ::testing::Test {
 protected:
  void make_store(const std::string &path, const std::string &name) {
    ASSERT_EQ(qzadmin::create_store(path), "");
    ASSERT_EQ(qzadmin::set_field(path, "t", 0, "Name", qzadmin::FieldType::Ascii, name), "");
  }
  ScratchDir dir_;
};

TEST_F(OpenTest, NamedStoreIsOpened) {
  make_store(dir_.file("a.db"), "store a");
  make_store(dir_.file("b.db"), "store b");
  ScopedEnv env("QZ_STORE", dir_.file("a.db").c_str());
  Handle b = open_store(dir_.file("b.db"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(read_name(b.get()), "store b");
}

TEST_F(OpenTest, NullOpensStoreNamedByEnvironment) {
  make_store(dir_.file("a.db"), "store a");
  ScopedEnv env("QZ_STORE", dir_.file("a.db").c_str());
  Handle h(qz_init_ex(nullptr));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_name(h.get()), "store a");
}

TEST_F(OpenTest, NullWithEmptyOrUnsetEnvironmentOpensBuiltInDefault) {
  const std::string hidden = dyntest::hide_file(QZTEST_DEFAULT_STORE);
  if (!hidden.empty()) GTEST_SKIP() << hidden;
  for (const char *value : {static_cast<const char *>(nullptr), ""}) {
    ScopedEnv env("QZ_STORE", value);
    EXPECT_EQ(qz_init_ex(nullptr), nullptr);
    EXPECT_FALSE(file_exists(QZTEST_DEFAULT_STORE));
  }
}

TEST_F(OpenTest, RelativePathIsOpenedFromWorkingFolder) {
  make_store(dir_.file("rel.db"), "relative");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  Handle h = open_store("rel.db");
  ASSERT_EQ(chdir(old), 0);
  ASSERT_NE(h, nullptr);
  // Still the same file after the working folder changed.
  EXPECT_EQ(read_name(h.get()), "relative");
}

TEST_F(OpenTest, MissingFileGivesNullAndCreatesNothing) {
  const std::string path = dir_.file("missing.db");
  EXPECT_EQ(open_store(path), nullptr);
  ScopedEnv env("QZ_STORE", path.c_str());
  EXPECT_EQ(qz_init_ex(nullptr), nullptr);
  EXPECT_EQ(open_store(""), nullptr);
  for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(file_exists(path + suffix)) << suffix;
  }
}

TEST_F(OpenTest, FilesThatAreNoStoreGiveNull) {
  write_file(dir_.file("text.db"), "tavLogCfg MovLogLevel LOG_INFO\n");
  write_file(dir_.file("empty.db"), "");
  {
    // A database, but without the store's tables.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("other.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE x(a); INSERT INTO x VALUES(1);", 0, 0, 0), SQLITE_OK);
    sqlite3_close(db);
  }
  {
    // The store's tables, but the marker of another version.
    make_store(dir_.file("v2.db"), "x");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("v2.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE qz_meta SET value = '2' WHERE key = 'version';", 0, 0, 0),
              SQLITE_OK);
    sqlite3_close(db);
  }
  for (const char *name : {"text.db", "empty.db", "other.db", "v2.db"}) {
    EXPECT_EQ(open_store(dir_.file(name)), nullptr) << name;
  }
  EXPECT_EQ(open_store(dir_.path()), nullptr) << "a folder";
  EXPECT_EQ(read_file(dir_.file("text.db")), "tavLogCfg MovLogLevel LOG_INFO\n");
  EXPECT_EQ(read_file(dir_.file("empty.db")), "");
}

TEST_F(OpenTest, DestroyOfNullDoesNothing) { qz_destroy(nullptr); }

}  // namespace
}  // namespace qztest
