// SPDX-License-Identifier: MIT
// Synced file lines: a process that sets DYNLOG_SYNC_LEVEL to a level keyword
// (LOG_DEBUG, LOG_INFO, LOG_WARNING or LOG_ERROR) has its file lines of that
// level and above on the storage (fdatasync) before log_printf returns, at
// most one sync per kSyncWindowNs. A line of that level written while the
// window is still closed is synced with the first file line, of any level,
// written after it opens. The variable is read once, with the process's
// first file line; without it (or with any other value) no line is synced
// and a file line costs one compare more. A set-user-ID, set-group-ID or
// file-capability program ignores it, as if unset. The console is never
// synced.
#ifndef DYNLOG_FILE_SYNC_H
#define DYNLOG_FILE_SYNC_H

namespace dynlog {

// The shortest time between two syncs.
constexpr long long kSyncWindowNs = 250000000LL;

void sync_file_line_slow(int fd, int level);

class FileSync {
 public:
  // Called with the open log file after a line of level was written to it;
  // the caller holds the output lock.
  static void after_line(int fd, int level) {
    if (__builtin_expect(level >= from_level_, 0)) sync_file_line_slow(fd, level);
  }

 private:
  friend void sync_file_line_slow(int fd, int level);

  // The lowest level that goes to the slow half: 0 before the variable is
  // read and while a line waits for the window, the level named after, and
  // above every level when nothing is synced. Guarded by the output lock.
  static int from_level_;
};

inline void sync_file_line(int fd, int level) { FileSync::after_line(fd, level); }

}  // namespace dynlog

#endif
