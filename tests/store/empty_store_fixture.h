// SPDX-License-Identifier: MIT
// An empty store (no fields yet) in a scratch folder; open() opens a handle
// on it.
#ifndef QZTEST_EMPTY_STORE_FIXTURE_H
#define QZTEST_EMPTY_STORE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "env_and_handles.h"
#include "store_admin.h"

namespace qztest {

class EmptyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qzadmin::create_store(store_), ""); }
  void open() {
    handle_ = open_store(store_);
    ASSERT_NE(handle_, nullptr);
  }
  void set(const std::string &table, int index, const std::string &field, qzadmin::FieldType type,
           const std::string &value) {
    ASSERT_EQ(qzadmin::set_field(store_, table, index, field, type, value), "");
  }

  ScratchDir dir_;
  std::string store_ = dir_.file("config.db");
  Handle handle_;
};

}  // namespace qztest

#endif
