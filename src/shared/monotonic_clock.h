// SPDX-License-Identifier: MIT
// The monotonic clock in nanoseconds, for the library's bounded waits.
#ifndef DYNLOG_MONOTONIC_CLOCK_H
#define DYNLOG_MONOTONIC_CLOCK_H

#include <ctime>

namespace dynlog {

inline long long monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace dynlog

#endif
