// SPDX-License-Identifier: MIT
// A scratch folder with a store path, and qzcfg run on it as a user runs it.
#ifndef QZTEST_QZCFG_FIXTURE_H
#define QZTEST_QZCFG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "env_and_handles.h"

namespace qztest {

using Args = std::vector<std::string>;

class QzcfgTest : public ::testing::Test {
 protected:
  // qzcfg --store STORE args..., with QZ_STORE unset.
  dyntest::ProgramResult qzcfg(const Args &args) {
    Args all = {"--store", store_};
    all.insert(all.end(), args.begin(), args.end());
    return dyntest::run_program(QZCFG_PATH, all, {"QZ_STORE"});
  }
  dyntest::ProgramResult qzcfg_plain(const Args &args, const Args &env) {
    return dyntest::run_program(QZCFG_PATH, args, env);
  }
  void expect_ok(const dyntest::ProgramResult &r, const std::string &out) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
  }

  ScratchDir dir_;
  std::string store_ = dir_.file("config.db");
};

}  // namespace qztest

#endif
