// SPDX-License-Identifier: MIT
// A test fixture that gives every test the same starting settings and its own
// scratch folder.
#ifndef DYNLOG_TEST_SETTINGS_FIXTURE_H
#define DYNLOG_TEST_SETTINGS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dyn_log.h"
#include "scratch_dir.h"

namespace dyntest {

// Sets the four settings as a client would.
inline void set_settings(int level, int to_console, int to_file, const std::string &file_name) {
  __atomic_store_n(&__log_level, level, __ATOMIC_RELAXED);
  __log_to_console = to_console;
  __log_to_file = to_file;
  std::memset(__log_file_name, 0, sizeof __log_file_name);
  std::strncpy(__log_file_name, file_name.c_str(), sizeof __log_file_name - 1);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = dir.file("a.log");
    set_settings(0, 0, 0, "");
  }
  void TearDown() override { set_settings(0, 0, 0, ""); }

  ScratchDir dir;
  std::string log_path;
};

}  // namespace dyntest

#endif
