// SPDX-License-Identifier: MIT
#include "cut_line.h"

#include "output/write_all.h"

namespace dynlog {

namespace {

// The file a line was cut short in, and its size after the cut; guarded by
// the output lock.
struct CutLine {
  bool pending;
  dev_t dev;
  ino_t ino;
  long long size;
};
CutLine cut_line;

}  // namespace

void remember_cut_line(const FileStatus &after) {
  cut_line = {true, after.dev, after.ino, after.size};
}

void end_cut_line(int fd) {
  if (!cut_line.pending) return;
  FileStatus now;
  if (!file_status(fd, &now)) return;
  const bool cut_end =
      now.dev == cut_line.dev && now.ino == cut_line.ino && now.size == cut_line.size;
  // Kept for the next line while the newline cannot be written either.
  if (!cut_end || write_all(fd, "\n", 1)) cut_line.pending = false;
}

}  // namespace dynlog
