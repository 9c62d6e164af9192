// SPDX-License-Identifier: MIT
// Opening and closing the store connection, and applying without one.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"
#include "dyn_log.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

const std::string kNotInitialised =
    "  ERROR: (DYNLOG) - Dynamic LOG Library not initialised.Operation not permitted\n";
const std::string kCannotInit = "  ERROR: (DYNLOG) - Cannot initialize QZ Library.\n";

// The process's open descriptors, as /proc lists them.
int open_descriptors() {
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int count = 0;
  while (const dirent *entry = readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  return count;
}

class StoreConnection : public SeededStoreTest {
 protected:
  void SetUp() override {
    SeededStoreTest::SetUp();
    set_settings(0, 1, 0, "");
  }
  void TearDown() override {
    capture_output([] {
      while (dynlog_lib_uninit() == 0) {
      }
    });
    SeededStoreTest::TearDown();
  }
};

TEST_F(StoreConnection, UninitWithoutConnectionRefuses) {
  int first = 0;
  int second = 0;
  int third = 0;
  Captured got = capture_output([&] { first = dynlog_lib_uninit(); });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kNotInitialised});

  ASSERT_EQ(dynlog_lib_init(), 0);
  got = capture_output([&] {
    second = dynlog_lib_uninit();
    third = dynlog_lib_uninit();
  });
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kNotInitialised});
}

TEST_F(StoreConnection, InitFailsWithoutAStore) {
  for (const std::string &store : {dir.file("missing.db"), dir.path(), std::string("/dev/null")}) {
    SCOPED_TRACE(store);
    setenv("QZ_STORE", store.c_str(), 1);
    int init = 0;
    int uninit = 0;
    const Captured got = capture_output([&] {
      init = dynlog_lib_init();
      uninit = dynlog_lib_uninit();
    });
    EXPECT_EQ(init, 1);
    EXPECT_EQ(uninit, 1);
    EXPECT_EQ(diagnostics(got.err), (std::vector<std::string>{kCannotInit, kNotInitialised}));
    EXPECT_FALSE(store == dir.file("missing.db") && file_exists(store)) << "no store is created";
  }
}

TEST_F(StoreConnection, ApplyWithoutConnectionChangesNothing) {
  const auto apply_is_refused = [&](const char *when) {
    set_settings(1, 1, 1, "/keep.log");
    const Captured got = capture_output([] { set_log_level(false, "Telv", "x"); });
    EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kNotInitialised}) << when;
    EXPECT_EQ(__log_level, 1) << when;
    EXPECT_EQ(__log_to_file, 1) << when;
    EXPECT_STREQ(__log_file_name, "/keep.log") << when;
  };
  apply_is_refused("before init");
  setenv("QZ_STORE", dir.file("missing.db").c_str(), 1);
  capture_output([] { dynlog_lib_init(); });
  apply_is_refused("after a failed init");
  setenv("QZ_STORE", store_path.c_str(), 1);
  ASSERT_EQ(dynlog_lib_init(), 0);
  ASSERT_EQ(dynlog_lib_uninit(), 0);
  apply_is_refused("after uninit");
}

TEST_F(StoreConnection, SecondInitReplacesTheConnection) {
  ASSERT_EQ(dynlog_lib_init(), 0);
  ASSERT_EQ(dynlog_lib_init(), 0) << "the fresh connection replaces the first";
  EXPECT_EQ(dynlog_lib_uninit(), 0);
  int again = 0;
  capture_output([&] { again = dynlog_lib_uninit(); });
  EXPECT_EQ(again, 1) << "one uninit closed everything";
}

TEST_F(StoreConnection, RepeatedInitLeaksNoDescriptor) {
  set_settings(DYNLOG_LEVEL_SILENT, 0, 0, "");
  // Opens a connection and reads the store through it, so that it has opened
  // what it keeps open; returns the process's descriptors then.
  const auto open_and_read = [] {
    EXPECT_EQ(dynlog_lib_init(), 0);
    set_log_level(false, "Telv", "x");
    set_settings(DYNLOG_LEVEL_SILENT, 0, 0, "");
    return open_descriptors();
  };
  const int closed = open_descriptors();
  ASSERT_GT(open_and_read(), closed) << "a connection holds the store open";
  // SQLite may keep a closed connection's descriptor for the next one to the
  // same file, so the second connection sets the mark; a leak grows past it.
  const int replaced = open_and_read();
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(open_and_read(), replaced) << "after init number " << i;
  ASSERT_EQ(dynlog_lib_uninit(), 0);
  EXPECT_EQ(open_descriptors(), closed) << "uninit closes everything every init opened";
}

TEST_F(StoreConnection, FailedReinitKeepsTheOpenConnection) {
  ASSERT_EQ(dynlog_lib_init(), 0);
  setenv("QZ_STORE", dir.file("missing.db").c_str(), 1);
  int reinit = 0;
  const Captured got = capture_output([&] { reinit = dynlog_lib_init(); });
  EXPECT_EQ(reinit, 1);
  EXPECT_EQ(diagnostics(got.err), std::vector<std::string>{kCannotInit});
  set_settings(4, 0, 0, "");
  set_log_level(false, "Telv", "x");
  EXPECT_EQ(__log_level, 2) << "the earlier connection still reads the store";
  EXPECT_EQ(dynlog_lib_uninit(), 0);
}

}  // namespace
}  // namespace dyntest
