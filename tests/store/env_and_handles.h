// SPDX-License-Identifier: MIT
// Helpers of the store tests: environment changes and store handles.
#ifndef QZTEST_ENV_AND_HANDLES_H
#define QZTEST_ENV_AND_HANDLES_H

#include <memory>
#include <string>

#include "child_process.h"
#include "qzapi.h"
#include "scratch_dir.h"

namespace qztest {

// Scratch folders, files and child processes come from the shared test
// helpers.
using dyntest::file_exists;
using dyntest::read_file;
using dyntest::ScratchDir;
using dyntest::start_child;
using dyntest::wait_child;
using dyntest::write_file;

// Sets (or with nullptr unsets) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

struct HandleCloser {
  void operator()(void *handle) const { qz_destroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

inline Handle open_store(const std::string &path) { return Handle(qz_init_ex(path.c_str())); }

}  // namespace qztest

#endif
