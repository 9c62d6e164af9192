/* SPDX-License-Identifier: MIT */
/* The floors: the least work each case could do, by hand. */
/* O_PATH, for the folder of a file below a shared folder. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

/* Appends text to the line at *end. */
static char *put_text(char *end, const char *text) {
  while (*text != '\0') *end++ = *text++;
  return end;
}

static char *put_int(char *end, int value) {
  char digits[12];
  int n = 0;
  unsigned magnitude = value < 0 ? 0U - (unsigned)value : (unsigned)value;
  do {
    digits[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *end++ = '-';
  while (n > 0) *end++ = digits[--n];
  return end;
}

/* The least formatting this message's console line could cost: a variadic
 * call like log_printf's whose format is known before it is called (no
 * scanning), the prefix and the two arguments put by hand, one write. */
__attribute__((noinline)) static void format_console_line_by_hand(int level, const char *fname,
                                                                  int lineno, const char *fmt,
                                                                  ...) {
  (void)level;
  (void)fmt;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  char *end = put_text(text, fname);
  end = put_text(end, ": ");
  end = put_int(end, lineno);
  end = put_text(end, ": " ICOUNT_LABEL ": message number ");
  end = put_int(end, va_arg(ap, int));
  end = put_text(end, " from ");
  end = put_text(end, va_arg(ap, const char *));
  *end++ = '\n';
  va_end(ap);
  (void)write(STDERR_FILENO, text, (size_t)(end - text));
}

static bool console_formatted_by_hand(int messages) {
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(format_console_line_by_hand(DYNLOG_LEVEL_INFO, ICOUNT_FNAME, ICOUNT_LINE,
                                               ICOUNT_FORMAT, ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return true;
}

/* The least a formatter of this line could cost, as plain and lean as C
 * allows: a variadic call like log_printf's, the prefix put from its
 * arguments, the format read a byte at a time with its %d and %s put by
 * hand (numbers two digits at a time), no bound checked (the line is known
 * to fit), one write. */
static const char digit_pairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

static char *put_decimal(char *end, int value) {
  unsigned magnitude = (unsigned)value;
  if (value < 0) {
    *end++ = '-';
    magnitude = 0U - magnitude;
  }
  char *const after = end + (magnitude < 10        ? 1
                             : magnitude < 100     ? 2
                             : magnitude < 1000    ? 3
                             : magnitude < 10000   ? 4
                             : magnitude < 100000  ? 5
                             : magnitude < 1000000 ? 6
                                                   : 10);
  char *at = after;
  if (after - end == 10) {
    /* Long numbers: a digit at a time, then the unused places closed up. */
    do {
      *--at = (char)('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    const size_t n = (size_t)(after - at);
    memmove(end, at, n);
    return end + n;
  }
  while (magnitude >= 100) {
    const char *pair = digit_pairs + 2 * (magnitude % 100);
    magnitude /= 100;
    at -= 2;
    at[0] = pair[0];
    at[1] = pair[1];
  }
  if (magnitude >= 10) {
    at[-2] = digit_pairs[2 * magnitude];
    at[-1] = digit_pairs[2 * magnitude + 1];
  } else {
    at[-1] = (char)('0' + magnitude);
  }
  return after;
}

static const char minimal_labels[5][8] = {"", "  DEBUG", "   INFO", "WARNING", "  ERROR"};

__attribute__((noinline)) static void format_console_line_minimal(int level, const char *fname,
                                                                  int lineno, const char *fmt,
                                                                  ...) {
  char text[256];
  char *end = text;
  char c;
  while ((c = *fname++) != '\0') *end++ = c;
  end[0] = ':';
  end[1] = ' ';
  end = put_decimal(end + 2, lineno);
  end[0] = ':';
  end[1] = ' ';
  memcpy(end + 2, minimal_labels[level], 8);
  end[9] = ':';
  end[10] = ' ';
  end += 11;
  va_list ap;
  va_start(ap, fmt);
  while ((c = *fmt++) != '\0') {
    if (__builtin_expect(c != '%', 1)) {
      *end++ = c;
      continue;
    }
    c = *fmt++;
    if (c == 'd') {
      end = put_decimal(end, va_arg(ap, int));
    } else if (c == 's') {
      const char *s = va_arg(ap, const char *);
      while ((c = *s++) != '\0') *end++ = c;
    } else {
      *end++ = c;
    }
  }
  va_end(ap);
  (void)write(STDERR_FILENO, text, (size_t)(end - text));
}

static bool console_formatted_minimal(int messages) {
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(format_console_line_minimal(DYNLOG_LEVEL_INFO, ICOUNT_FNAME, ICOUNT_LINE,
                                               ICOUNT_FORMAT, ICOUNT_NUMBER, ICOUNT_TEXT));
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

/* A descriptor's owner, from the C library's fstat. */
static bool owner_by_fstat(int fd, uid_t *owner) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *owner = st.st_uid;
  return true;
}

#ifdef SYS_fstat64
/* The same from the 32-bit ARM kernel's cheapest status call, fstat64, made
 * directly: its record (asm/stat.h) is 104 bytes with st_uid at byte 24. */
static bool owner_by_fstat64(int fd, uid_t *owner) {
  unsigned long record[26];
  if (syscall(SYS_fstat64, fd, record) != 0) return false;
  *owner = (uid_t)record[6];
  return true;
}
#endif

static bool (*owner_of)(int fd, uid_t *owner) = owner_by_fstat;

/* The four file calls: open, one write, the status, close. */
static void write_file_by_hand(const char *path, const char *text, size_t len) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  uid_t owner;
  if (write(fd, text, len) > 0) (void)owner_of(fd, &owner);
  close(fd);
}

/* The least a file line in a sticky, world-writable folder needs to be
 * safe: the open refuses a link, and the opened file's owner is checked
 * before the write (against the effective user, looked up once). */
static uid_t user;

static void write_file_safely_by_hand(const char *path, const char *text, size_t len) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  uid_t owner;
  if (owner_of(fd, &owner) && owner == user) (void)write(fd, text, len);
  close(fd);
}

static bool file_nofollow_calls(int messages) {
  user = geteuid();
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(write_file_safely_by_hand(icount_log_path(), line, line_len));
  }
  return icount_log_has_lines(messages);
}

#ifdef SYS_fstat64
static bool file_fstat64_calls(int messages) {
  owner_of = owner_by_fstat64;
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(write_file_by_hand(icount_log_path(), line, line_len));
  }
  return icount_log_has_lines(messages);
}

static bool file_nofollow_fstat64_calls(int messages) {
  owner_of = owner_by_fstat64;
  return file_nofollow_calls(messages);
}
#endif

/* The same below a shared folder: the log file's folder opened without
 * following a link and checked on its descriptor (the user's, and writable
 * by nobody else), the file opened in it without following and checked (the
 * user's regular file) before the write, both closed. */
static bool status_by_fstat(int fd, uid_t *owner, mode_t *mode) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *owner = st.st_uid;
  *mode = st.st_mode;
  return true;
}

#ifdef SYS_fstat64
/* st_mode at byte 16 of the kernel's record, st_uid at byte 24. */
static bool status_by_fstat64(int fd, uid_t *owner, mode_t *mode) {
  unsigned long record[26];
  if (syscall(SYS_fstat64, fd, record) != 0) return false;
  *owner = (uid_t)record[6];
  *mode = (mode_t)record[4];
  return true;
}
#endif

static bool (*status_of)(int fd, uid_t *owner, mode_t *mode) = status_by_fstat;
static char folder_path[DYNLOG_FILE_NAME_SIZE];
static const char *file_name;

static void write_file_below_shared_by_hand(const char *text, size_t len) {
  const int folder = open(folder_path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  uid_t owner;
  mode_t mode;
  if (status_of(folder, &owner, &mode) && owner == user && (mode & (S_IWGRP | S_IWOTH)) == 0) {
    const int fd =
        openat(folder, file_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      if (status_of(fd, &owner, &mode) && owner == user && S_ISREG(mode)) {
        (void)write(fd, text, len);
      }
      close(fd);
    }
  }
  close(folder);
}

static bool file_tmp_folder_calls(int messages) {
  user = geteuid();
  const char *path = icount_log_path();
  const char *slash = strrchr(path, '/');
  if (slash == NULL || slash == path) return false;
  memcpy(folder_path, path, (size_t)(slash - path));
  folder_path[slash - path] = '\0';
  file_name = slash + 1;
  line_len = icount_file_line(line, sizeof line, ICOUNT_TEXT);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(write_file_below_shared_by_hand(line, line_len));
  }
  return icount_log_has_lines(messages);
}

#ifdef SYS_fstat64
static bool file_tmp_folder_fstat64_calls(int messages) {
  status_of = status_by_fstat64;
  return file_tmp_folder_calls(messages);
}
#endif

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
    {"console_formatted_by_hand", console_formatted_by_hand},
    {"console_formatted_minimal", console_formatted_minimal},
    {"file_calls", file_calls},
    {"file_nofollow_calls", file_nofollow_calls},
#ifdef SYS_fstat64
    {"file_fstat64_calls", file_fstat64_calls},
    {"file_nofollow_fstat64_calls", file_nofollow_fstat64_calls},
    {"file_tmp_folder_fstat64_calls", file_tmp_folder_fstat64_calls},
#endif
    {"file_tmp_folder_calls", file_tmp_folder_calls},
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
