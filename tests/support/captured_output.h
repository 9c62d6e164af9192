// SPDX-License-Identifier: MIT
// What the process writes on standard output and standard error while a piece
// of test code runs.
#ifndef DYNLOG_TEST_CAPTURED_OUTPUT_H
#define DYNLOG_TEST_CAPTURED_OUTPUT_H

#include <functional>
#include <string>

namespace dyntest {

struct Captured {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs body with descriptors 1 and 2 sent to temporary files, then puts them
// back and returns what was written.
Captured capture_output(const std::function<void()> &body);

}  // namespace dyntest

#endif
