// SPDX-License-Identifier: MIT
// A scratch folder with a store path, and qzcfg run on it as a user runs it.
#ifndef QZTEST_QZCFG_FIXTURE_H
#define QZTEST_QZCFG_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "env_and_handles.h"

namespace qztest {

using Args = std::vector<std::string>;

// The other user of the tests that need one: nobody.
constexpr uid_t kNobody = 65534;

// check's lines for known modules with no field in the store, in order.
inline std::string missing_modules(const std::vector<std::string> &modules) {
  std::string lines;
  for (const std::string &m : modules) {
    lines += "missing module: " + m +
             " has no field in tavLogCfg[0]: every read of its apply fails (QZ_NOSUCH_ITEM: no "
             "such field in the configuration store); qzcfg log " +
             m + " level LOG_INFO console on file off apply on name default sets them\n";
  }
  return lines;
}
inline const std::vector<std::string> kAllModules = {"Mov",  "Kel",     "Pir", "Nork",
                                                     "Telv", "Hextoll", "Ji"};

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
  // qzcfg --store STORE args..., run as another user (nobody, uid and gid
  // 65534) in a child, which takes the scratch folder's mode 0755 to reach
  // the store. Status 99: the child could not become nobody.
  dyntest::ProgramResult qzcfg_as_nobody(const Args &args) {
    Args all = {"--store", store_};
    all.insert(all.end(), args.begin(), args.end());
    // The child's result, as "status\nout\0err", in a file nobody may write.
    const std::string result_file = dir_.file("nobody's result");
    dyntest::write_file(result_file, "");
    if (::chmod(dir_.path().c_str(), 0755) != 0 || ::chmod(result_file.c_str(), 0666) != 0)
      return {99, "", "cannot open the scratch folder to nobody"};
    const int status = dyntest::run_in_child([&] {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 99;
      const dyntest::ProgramResult r = dyntest::run_program(QZCFG_PATH, all, {"QZ_STORE"});
      dyntest::write_file(result_file, std::to_string(r.status) + "\n" + r.out + '\0' + r.err);
      return 0;
    });
    const std::string result = dyntest::read_file(result_file);
    ::unlink(result_file.c_str());
    const std::size_t line = result.find('\n'), end = result.find('\0');
    if (status != 0 || line == std::string::npos || end == std::string::npos)
      return {99, "", "could not become nobody"};
    return {std::stoi(result.substr(0, line)), result.substr(line + 1, end - line - 1),
            result.substr(end + 1)};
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
