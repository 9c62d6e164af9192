// SPDX-License-Identifier: MIT
// Log output: log_printf, the level filter and the console and file
// destinations.
//
// This half owns everything between a message and the bytes it leaves:
//   level_labels     the level filter's clamp and the labels in lines
//   line_layout      the console and file lines, built and written in one write
//   line_sink        a line built in a buffer of known room (the general way)
//   piece_copy       text copied a word at a time while it is scanned
//   number_text      the text of numbers
//   plain_format     printf's plain directives without vsnprintf
//   printf_format    the C library's formatter: %n taken out, refused formats
//   timestamp_cache  the file line's stamp, formatted once a second
//   process_id       the file line's pid, read at load and after fork
//   write_all        whole writes, resumed after signals and short writes
//   console_write    the console's writes, bounded whatever the descriptor
//   cut_line         a line a full disk cut short, ended before the next one
//   plain_system_calls.h  open, write and close, never cancellation points
//   log_file_open    the log file's open, with the rules of a shared folder
//   file_status      the size, links, owner and identity of the log file
//   file_rotation    the size check and the move to <name>.1
//   file_sync        DYNLOG_SYNC_LEVEL: file lines on the storage on return
//   output_lock      log_mutex, the output lock (a priority-inheriting futex)
//   thread_id        the thread id the output lock is held under, cached
//   log_with_settings.h  output by settings given with the message (defined
//                    here), for the configuration half's messages during an
//                    apply
//   message_emit.h   a message past the level filter (defined here), and
//                    log_printf_entry.cpp, the filter itself
//
// Lock: output takes only the output lock (log_mutex), for the whole of a
// line's output to both destinations and its rotation. It never takes the
// configuration lock and never calls into the configuration half; it reads
// the settings through shared/client_settings.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "console_write.h"
#include "cut_line.h"
#include "dyn_log.h"
#include "file_rotation.h"
#include "file_status.h"
#include "file_sync.h"
#include "level_labels.h"
#include "line_layout.h"
#include "log_file_open.h"
#include "log_with_settings.h"
#include "message_emit.h"
#include "output_lock.h"
#include "plain_system_calls.h"
#include "process_id.h"
#include "shared/client_settings.h"
#include "shared/errno_kept.h"
#include "shared/interface_texts.h"
#include "timestamp_cache.h"
#include "write_all.h"

namespace dynlog {

namespace {

constexpr int kLogFileFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLogFileMode = 0666;

// Writes one line to the open log file, after ending a line cut short there
// before, and remembers a line cut short now. Leaves *st the file's status
// after the write (*have_stat false when it could not be had).
__attribute__((format(printf, 3, 0))) void write_file_line(int fd, const FilePrefix &prefix,
                                                           const char *fmt, va_list ap,
                                                           FileStatus *st, bool *have_stat) {
  end_cut_line(fd);
  const LineWritten written = write_line(fd, prefix, fmt, ap);
  *have_stat = file_status(fd, st);
  if (written == LineWritten::kCut && *have_stat) remember_cut_line(*st);
}

// Appends one line to the file and writes it again to the file now at the
// name if the one it went to was deleted meanwhile (by another process's
// rotation, say). Returns the open descriptor, with *st its status after the
// write, or what open_log_file returned.
__attribute__((format(printf, 3, 0))) int append_line(const char (&name)[kFileNameCopyBytes],
                                                      const FilePrefix &prefix, const char *fmt,
                                                      va_list ap, FileStatus *st, bool *have_stat) {
  int fd = open_log_file(name, kLogFileFlags, kLogFileMode);
  if (fd < 0) return fd;
  write_file_line(fd, prefix, fmt, ap, st, have_stat);
  if (*have_stat && st->nlink == 0) {
    const int again = open_log_file(name, kLogFileFlags, kLogFileMode);
    if (again >= 0) {
      plain_close(fd);
      fd = again;
      write_file_line(fd, prefix, fmt, ap, st, have_stat);
    }
  }
  return fd;
}

// file_name: DYNLOG_FILE_NAME_SIZE bytes, terminated or not.
__attribute__((noinline, format(printf, 4, 0))) void file_destination(const LineOrigin &origin,
                                                                      int level,
                                                                      const char *file_name,
                                                                      const char *fmt, va_list ap) {
  char name[kFileNameCopyBytes];
  std::memcpy(name, file_name, DYNLOG_FILE_NAME_SIZE);
  name[DYNLOG_FILE_NAME_SIZE] = '\0';

  FilePrefix prefix = {origin, nullptr, 0, 0};
  prefix.stamp = current_timestamp(&prefix.stamp_len);
  prefix.pid = current_pid();

  FileStatus st;
  bool have_stat = false;
  const int fd = append_line(name, prefix, fmt, ap, &st, &have_stat);
  if (fd < 0) write_text(STDOUT_FILENO, texts::kOpenFailed);
  // What a shared folder's rules refused is not touched, not even rotated.
  if (fd == kOpenRefused) return;
  if (fd >= 0) sync_file_line(fd, level);
  rotate_if_needed(name, fd, have_stat ? &st : nullptr);
  if (fd >= 0) plain_close(fd);
}

// The console line, with the console's bounded writes.
__attribute__((always_inline, format(printf, 2, 0))) inline void console_destination(
    const LineOrigin &origin, const char *fmt, va_list ap) {
  const std::size_t len = build_line(origin, fmt, ap);
  if (len < kLineBufferBytes) {
    write_console(output_line, len);
  } else {
    write_long_line(STDERR_FILENO, len, origin, fmt, ap, write_console_at);
  }
}

// The line to each destination switched on, console first; the caller holds
// the output lock. Each destination formats from its own copy of the
// arguments.
__attribute__((always_inline, format(printf, 6, 0))) inline void write_to_destinations(
    const LineOrigin &origin, int level, bool to_console, bool to_file, const char *file_name,
    const char *fmt, va_list ap) {
  if (to_console) console_destination(origin, fmt, ap);
  if (to_file) file_destination(origin, level, file_name, fmt, ap);
}

LineOrigin origin_of(const char *fname, int lineno, int level, int caller_errno) {
  return {fname != nullptr ? fname : texts::kNullSourceName, lineno, level_strs[level],
          caller_errno};
}

}  // namespace

SettingsView settings_in_force() {
  SettingsView settings;
  ScopedFutexLock lock(log_mutex);
  settings.threshold = load_threshold();
  settings.to_console = __log_to_console != 0;
  settings.to_file = __log_to_file != 0;
  std::memcpy(settings.file_name, __log_file_name, DYNLOG_FILE_NAME_SIZE);
  settings.file_name[DYNLOG_FILE_NAME_SIZE] = '\0';
  return settings;
}

// Variadic like log_printf, so that the compiler checks every call's format.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void log_with_settings(const SettingsView &settings, int log_level, const char *fname, int lineno,
                       const char *fmt, ...) {
  if (log_level < 1) return;
  const int level = effective_level(log_level);
  if (level < settings.threshold) return;
  // The configuration entry points keep their caller's errno themselves; %m
  // in their messages shows the errno of the moment.
  va_list ap;
  va_start(ap, fmt);
  const LineOrigin origin = origin_of(fname, lineno, level, errno);
  {
    ScopedFutexLock lock(log_mutex);
    if (lock.taken_here()) {
      write_to_destinations(origin, level, settings.to_console, settings.to_file,
                            settings.file_name, fmt, ap);
    } else {
      count_dropped_line();
    }
  }
  va_end(ap);
}

void emit_message(int level, const char *fname, int lineno, const char *fmt, va_list ap) {
  const ErrnoKept caller_errno;
  const LineOrigin origin = origin_of(fname, lineno, level, caller_errno.value());
  ScopedFutexLock lock(log_mutex);
  // A thread that held the lock already was interrupted in the middle of a
  // line (a handler, a crash handler after a fault in its formatting): what
  // the lock guards is half-done, and this line is dropped and counted
  // rather than waited for for ever.
  if (__builtin_expect(!lock.taken_here(), 0)) {
    count_dropped_line();
    return;
  }
  // The library publishes all four settings of an apply in one hold of this
  // lock. The threshold is tested again here, so that a message that passed
  // the old threshold but waited for the lock while an apply published is
  // judged, and routed, by the new settings alone. Both switches are read
  // once, before anything is written.
  const bool to_console = __log_to_console != 0;
  const bool to_file = __log_to_file != 0;
  if (level < load_threshold()) return;
  write_to_destinations(origin, level, to_console, to_file, __log_file_name, fmt, ap);
}

}  // namespace dynlog
