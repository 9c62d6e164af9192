// SPDX-License-Identifier: MIT
#include "env_and_handles.h"

#include <stdlib.h>

namespace qztest {

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
  if (const char *old = getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace qztest
