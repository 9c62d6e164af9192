// SPDX-License-Identifier: MIT
#include "timestamp_cache.h"

namespace dynlog {

std::size_t format_timestamp(std::time_t t, char (&out)[kStampBytes]) {
  struct tm local = {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
}

namespace {

// The last second formatted and its text; guarded by the output lock.
struct StampCache {
  bool valid;
  std::time_t second;
  std::size_t len;
  char text[kStampBytes];
};
StampCache stamp_cache;

}  // namespace

const char *current_timestamp(std::size_t *len) {
  const std::time_t now = std::time(nullptr);
  if (!stamp_cache.valid || stamp_cache.second != now) {
    stamp_cache.len = format_timestamp(now, stamp_cache.text);
    stamp_cache.second = now;
    stamp_cache.valid = true;
  }
  *len = stamp_cache.len;
  return stamp_cache.text;
}

}  // namespace dynlog
