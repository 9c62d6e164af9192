// SPDX-License-Identifier: MIT
#include "file_sync.h"

#include <sys/syscall.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "log_schema.h"
#include "sys/monotonic_clock.h"
#include "sys/system_calls.h"

namespace dynlog {

int FileSync::from_level_ = 0;

namespace {

constexpr int kNeverSynced = INT_MAX;
constexpr char kSyncLevelVariable[] = "DYNLOG_SYNC_LEVEL";

// Guarded by the output lock, as FileSync::from_level_.
bool variable_read = false;
int named_level = kNeverSynced;
bool line_waits = false;
bool synced_before = false;
long long last_sync_ns = 0;

// The level DYNLOG_SYNC_LEVEL names, or kNeverSynced. A program that runs
// with privileges its user lacks (set-user-ID, set-group-ID, file
// capabilities) ignores the variable (secure_getenv): its user does not
// steer its file syncs.
int level_named() {
  const char *value = secure_getenv(kSyncLevelVariable);
  if (value == nullptr) return kNeverSynced;
  for (const logschema::LevelKeyword &k : logschema::kLevelKeywords) {
    if (k.level < DYNLOG_LEVEL_SILENT && std::strcmp(value, k.keyword) == 0) return k.level;
  }
  return kNeverSynced;
}

}  // namespace

void sync_file_line_slow(int fd, int level) {
  if (!variable_read) {
    named_level = level_named();
    variable_read = true;
    FileSync::from_level_ = named_level;
  }
  if (level < named_level && !line_waits) return;
  const long long now = monotonic_ns();
  if (synced_before && now - last_sync_ns < kSyncWindowNs) {
    // Synced with the first file line after the window opens.
    line_waits = true;
    FileSync::from_level_ = 0;
    return;
  }
  // fdatasync is a cancellation point in the C library; made directly it is
  // not, as the other calls made under the output lock.
  plain_call::call(SYS_fdatasync, fd);
  last_sync_ns = now;
  synced_before = true;
  line_waits = false;
  FileSync::from_level_ = named_level;
}

}  // namespace dynlog
