// SPDX-License-Identifier: MIT
#include "file_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cut_line.h"
#include "dyn_log.h"
#include "file_line.h"
#include "file_rotation.h"
#include "file_sync.h"
#include "log_file_open.h"
#include "output/console_write.h"
#include "output/timestamp_cache.h"
#include "shared/client_settings.h"
#include "shared/interface_texts.h"
#include "sys/file_status.h"
#include "sys/process_id.h"
#include "sys/system_calls.h"

namespace dynlog {

namespace {

constexpr int kLogFileFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLogFileMode = 0666;

// Writes one line to the open log file, after ending a line cut short there
// before, and remembers a line cut short now. Leaves *st the file's status
// after the write (*have_stat false when it could not be had).
void write_file_line(int fd, const FilePrefix &prefix, const Message &message, FileStatus *st,
                     bool *have_stat) {
  end_cut_line(fd);
  const LineSink sink = {fd, write_counted_at, nullptr};
  const LineWritten written =
      write_line(sink, prefix, message,
                 [fd](const char *buf, std::size_t len) { return write_counted(fd, buf, len); });
  *have_stat = file_status(fd, st);
  if (written == LineWritten::kCut && *have_stat) remember_cut_line(*st);
}

// Appends one line to the file and writes it again to the file now at the
// name if the one it went to was deleted meanwhile (by another process's
// rotation, say). Returns the open descriptor, with *st its status after the
// write, or what open_log_file returned; *place is where it stands.
int append_line(const char (&name)[kFileNameCopyBytes], const FilePrefix &prefix,
                const Message &message, FileStatus *st, bool *have_stat, LogFilePlace *place) {
  int fd = open_log_file(name, kLogFileFlags, kLogFileMode, place);
  if (fd < 0) return fd;
  write_file_line(fd, prefix, message, st, have_stat);
  if (*have_stat && st->nlink == 0) {
    // A walked place names the walk's own storage, which the second open
    // reuses: the first place is done with either way.
    close_log_folder(place);
    const int again = open_log_file(name, kLogFileFlags, kLogFileMode, place);
    if (again >= 0) {
      plain_close(fd);
      fd = again;
      write_file_line(fd, prefix, message, st, have_stat);
    } else {
      // The deleted file is not rotated: no name refers to it.
      close_log_folder(place);
      place->name = nullptr;
    }
  }
  return fd;
}

}  // namespace

void file_destination(const LineOrigin &origin, int level, const char *file_name,
                      const Message &message) {
  char name[kFileNameCopyBytes];
  std::memcpy(name, file_name, DYNLOG_FILE_NAME_SIZE);
  name[DYNLOG_FILE_NAME_SIZE] = '\0';

  FilePrefix prefix = {origin, nullptr, 0, 0};
  prefix.stamp = current_timestamp(&prefix.stamp_len);
  prefix.pid = current_pid();

  FileStatus st;
  bool have_stat = false;
  LogFilePlace place;
  const int fd = append_line(name, prefix, message, &st, &have_stat, &place);
  if (fd < 0) write_own_text(STDOUT_FILENO, texts::kOpenFailed);
  // What the rules refused is not touched, not even rotated: its place has
  // no name.
  if (fd >= 0) sync_file_line(fd, level);
  rotate_if_needed(place, fd, have_stat ? &st : nullptr);
  if (fd >= 0) plain_close(fd);
  close_log_folder(&place);
}

}  // namespace dynlog
