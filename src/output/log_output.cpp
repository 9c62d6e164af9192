// SPDX-License-Identifier: MIT
// Log output: the routing of a message to the console and the file, and the
// settings snapshot of the configuration half's messages.
//
// This half owns everything between a message and the bytes it leaves:
//   log_output       routing (here), the entries of log_output.h
//   arch/            log_printf itself, the level filter: in assembly on
//                    32-bit ARM with Thumb-2, in C++ elsewhere
//   output_lock      log_mutex, the output lock (sys/futex_lock.h)
//   level_labels.h   the level filter's clamp and the labels in lines
//   console_destination  the console line: its prefix and its writes
//   line_layout      a line as a prefix and a message, built and written
//   line_buffer      the line being built: its storage, its growth, its
//                    ways to its descriptor (the only state a line has)
//   message_format   a call's message (its arguments read by formatting
//                    alone) and its formatting into a line
//   piece_copy       text copied a word at a time while it is scanned
//   number_text      the text of numbers
//   simple_format    printf's simple directives without vsnprintf
//   printf_format    the C library's formatter: %n taken out, refused formats
//   timestamp_cache  the file line's stamp, formatted once a second
//   write_all        whole writes, resumed after signals and short writes
//   console_write    the console's writes, bounded whatever the descriptor
//   file/            the file destination: file_destination (open, write,
//                    status, write again), file_line (its prefix), log_file_open (the rules of a
//                    shared folder), file_rotation (the size check and the
//                    move to <name>.1), cut_line (a line a full disk cut
//                    short, ended before the next one), file_sync
//                    (DYNLOG_SYNC_LEVEL: file lines on the storage on return)
// What it asks of the kernel and the C library is in src/sys.
//
// Lock: output takes only the output lock (log_mutex), for the whole of a
// line's output to both destinations and its rotation. It never takes the
// configuration lock and never calls into the configuration half; it reads
// the settings through shared/client_settings.h.
#include "log_output.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "console_destination.h"
#include "console_write.h"
#include "dyn_log.h"
#include "file/file_destination.h"
#include "level_labels.h"
#include "line_layout.h"
#include "message_format.h"
#include "output_lock.h"
#include "shared/client_settings.h"
#include "shared/interface_texts.h"
#include "sys/errno_kept.h"

namespace dynlog {

const char *const level_strs[5] = {"", "  DEBUG", "   INFO", "WARNING", "  ERROR"};

namespace {

// The line to each destination switched on, console first; the caller holds
// the output lock. Each destination formats the message from the beginning
// of its arguments (message_format.h).
__attribute__((always_inline)) inline void write_to_destinations(const LineOrigin &origin,
                                                                 int level, bool to_console,
                                                                 bool to_file,
                                                                 const char *file_name,
                                                                 const Message &message) {
  if (to_console) console_destination(origin, message);
  if (to_file) file_destination(origin, level, file_name, message);
}

LineOrigin line_origin(const char *fname, int lineno, int level, int caller_errno) {
  return {fname != nullptr ? fname : texts::kNullSourceName, lineno, level_strs[level],
          caller_errno};
}

}  // namespace

SettingsCopy settings_in_force() {
  SettingsCopy settings;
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
void log_with_settings(const SettingsCopy &settings, int log_level, const char *fname, int lineno,
                       const char *fmt, ...) {
  if (log_level < 1) return;
  const int level = effective_level(log_level);
  if (level < settings.threshold) return;
  // The configuration entry points keep their caller's errno themselves; %m
  // in their messages shows the errno of the moment.
  va_list ap;
  va_start(ap, fmt);
  const LineOrigin origin = line_origin(fname, lineno, level, errno);
  {
    const Message message(fmt, &ap);
    ScopedFutexLock lock(log_mutex);
    if (lock.taken_here()) {
      write_to_destinations(origin, level, settings.to_console, settings.to_file,
                            settings.file_name, message);
    } else {
      count_dropped_line();
    }
  }
  va_end(ap);
}

namespace {

__attribute__((always_inline)) inline void emit_locked(int level, const char *fname, int lineno,
                                                       const Message &message) {
  const ErrnoKept caller_errno;
  const LineOrigin origin = line_origin(fname, lineno, level, caller_errno.value());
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
  write_to_destinations(origin, level, to_console, to_file, __log_file_name, message);
}

}  // namespace

void emit_message(int level, const char *fname, int lineno, const char *fmt, va_list ap) {
  // Cancellation is deferred for the whole of a message that passed the
  // filter, and output reaches no cancellation point (sys/system_calls.h;
  // its rare waits hold cancellation off as well): a thread cancelled
  // asynchronously anywhere in it would leave its file open, the rotation
  // lock held through it, or the C library's own state (localtime_r,
  // malloc) half changed. The type, not the state: glibc acts on an
  // asynchronous request that was sent just before the state was set to
  // disabled, whatever the state is once it arrives, but never on one that
  // finds the type deferred. A request that came meanwhile is acted on once
  // the type is back: at the restore below, the call's last step, for an
  // asynchronous thread; at its next cancellation point for a deferred one.
  // A deferred thread, the default and by far the most frequent, has
  // nothing to restore.
  int cancel_type;
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &cancel_type);
  // The message's list, which only the formatters read, each from a copy
  // of its own (message.h).
  va_list args;
  va_copy(args, ap);
  emit_locked(level, fname, lineno, Message(fmt, &args));
  va_end(args);
  if (__builtin_expect(cancel_type != PTHREAD_CANCEL_DEFERRED, 0)) {
    pthread_setcanceltype(cancel_type, nullptr);
  }
}

}  // namespace dynlog
