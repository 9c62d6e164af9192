// Running a program as a user would: fork and exec of its path, with
// output captured. DYNLOG_TEST_EMULATOR, when set, names a program that is
// run in its place with the program's path as first argument.
#ifndef QZTEST_RUN_PROGRAM_H
#define QZTEST_RUN_PROGRAM_H

#include <string>
#include <utility>
#include <vector>

namespace qztest {

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

// Environment changes for the child: a value sets, nullptr unsets.
using EnvChanges = std::vector<std::pair<std::string, const char *>>;

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const EnvChanges &env = {});

}  // namespace qztest

#endif
