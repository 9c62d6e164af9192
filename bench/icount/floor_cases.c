/* SPDX-License-Identifier: MIT */
/* The floors: the least work each case could do, by hand. */
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "case_support.h"
#include "client_cases.h"
#include "dyn_log.h"
#include "empty_call.h"
#include "icount_marks.h"

static char line[8192];
static size_t line_len;
static char console_line[256];
static size_t console_len;

static bool nothing(int messages) {
  for (int i = 0; i < messages; ++i) ICOUNT_MEASURE((void)0);
  return true;
}

static bool empty_call(int messages) {
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(bench_empty_call(DYNLOG_LEVEL_INFO, ICOUNT_FNAME, ICOUNT_LINE, ICOUNT_FORMAT,
                                    ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return true;
}

static bool console_write(int messages) {
  console_len = icount_console_line(console_line, sizeof console_line);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE((void)write(STDERR_FILENO, console_line, console_len));
  }
  return true;
}

static void write_lines_by_hand(int messages) {
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(icount_write_file_by_hand(icount_log_path(), line, line_len));
  }
}

static bool file_calls(int messages) {
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  write_lines_by_hand(messages);
  return icount_log_has_lines(messages);
}

static bool console_and_file_calls(int messages) {
  console_len = icount_console_line(console_line, sizeof console_line);
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE({
      (void)write(STDERR_FILENO, console_line, console_len);
      icount_write_file_by_hand(icount_log_path(), line, line_len);
    });
  }
  return icount_log_has_lines(messages);
}

static bool file_4k_calls(int messages) {
  line_len = icount_file_line(line, sizeof line, icount_long_text());
  write_lines_by_hand(messages);
  return icount_log_has_lines(messages);
}

/* A long line built once by hand and written with the four file calls, in
 * an emptied file as the library's case. */
static char long_line[ICOUNT_LONGEST_MESSAGE + 256];

static bool long_line_by_hand(int messages, size_t bytes) {
  const char *text = icount_text_of_message(bytes);
  for (int i = 0; i < messages; ++i) {
    icount_empty_log();
    ICOUNT_MEASURE(icount_write_file_by_hand(icount_log_path(), long_line,
                                             icount_build_file_line(long_line, text)));
  }
  return icount_log_has_lines(1);
}

static bool file_64k_by_hand(int messages) { return long_line_by_hand(messages, 64 * 1024); }

static bool file_64k_snprintf_by_hand(int messages) {
  const char *text = icount_text_of_message(64 * 1024);
  for (int i = 0; i < messages; ++i) {
    icount_empty_log();
    ICOUNT_MEASURE(icount_write_file_by_hand(
        icount_log_path(), long_line,
        icount_build_printf_file_line(long_line, sizeof long_line, text)));
  }
  return icount_log_has_lines(1);
}
static bool file_1mb_by_hand(int messages) {
  return long_line_by_hand(messages, ICOUNT_LONGEST_MESSAGE);
}

static void report(const char *text, size_t len) { (void)write(STDERR_FILENO, text, len); }

/* One rotation by hand: the line's four calls, the lock, the check by name,
 * the backup's removal and the rename, each reported on standard error. */
static void rotate_by_hand(void) {
  static const char removed[] = "File remove successfully\n";
  static const char renamed[] = "File renamed successfully.\n";
  const int fd = open(icount_log_path(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st;
  if (write(fd, line, line_len) > 0 && fstat(fd, &st) == 0 && flock(fd, LOCK_EX) == 0 &&
      stat(icount_log_path(), &st) == 0) {
    if (access(icount_backup_path(), F_OK) == 0 && unlink(icount_backup_path()) == 0) {
      report(removed, sizeof removed - 1);
    }
    if (rename(icount_log_path(), icount_backup_path()) == 0) report(renamed, sizeof renamed - 1);
  }
  close(fd);
}

static bool rotation_calls(int messages) {
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  for (int i = 0; i < messages; ++i) {
    icount_grow_past_limit();
    ICOUNT_MEASURE(rotate_by_hand());
  }
  return access(icount_backup_path(), F_OK) == 0;
}

static bool file_8_threads_calls(int messages) {
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  icount_threads_in_turn(8, messages, write_lines_by_hand);
  return icount_log_has_lines(messages);
}

/* The floor of a logger that keeps its file open: one write per line. */
static bool open_file_write(int messages) {
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  const int fd = open(icount_log_path(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  for (int i = 0; i < messages; ++i) ICOUNT_MEASURE((void)write(fd, line, line_len));
  close(fd);
  return icount_log_has_lines(messages);
}

const struct icount_case icount_floor_cases[] = {
    {"nothing", nothing},
    {"empty_call", empty_call},
    {"console_write", console_write},
    {"file_calls", file_calls},
    {"console_and_file_calls", console_and_file_calls},
    {"file_4k_calls", file_4k_calls},
    {"file_64k_by_hand", file_64k_by_hand},
    {"file_64k_snprintf_by_hand", file_64k_snprintf_by_hand},
    {"file_1mb_by_hand", file_1mb_by_hand},
    {"rotation_calls", rotation_calls},
    {"file_8_threads_calls", file_8_threads_calls},
    {"open_file_write", open_file_write},
    {NULL, NULL},
};
