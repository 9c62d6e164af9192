#include "cut_line.h"

#include "write_all.h"

namespace dynlog {

namespace {

// The file a line was cut short in, and its size after the cut; guarded by
// the output lock.
struct CutLine {
  bool pending;
  dev_t dev;
  ino_t ino;
  off_t size;
};
CutLine cut_line;

}  // namespace

void remember_cut_line(const struct stat &after) {
  cut_line = {true, after.st_dev, after.st_ino, after.st_size};
}

void end_cut_line(int fd) {
  if (!cut_line.pending) return;
  struct stat now;
  if (fstat(fd, &now) != 0) return;
  const bool cut_end =
      now.st_dev == cut_line.dev && now.st_ino == cut_line.ino && now.st_size == cut_line.size;
  // Kept for the next line while the newline cannot be written either.
  if (!cut_end || write_all(fd, "\n", 1)) cut_line.pending = false;
}

}  // namespace dynlog
