/* SPDX-License-Identifier: MIT */
#include "case_support.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dyn_log.h"

/* The rotation limit of the library: a file strictly larger rotates. */
#define ROTATION_LIMIT_BYTES 1000000L
/* The 4 KiB message: its text around the %s is "message number 1234 from "
 * and "\n". */
#define LONG_MESSAGE_BYTES 4096
#define LONG_TEXT_BYTES (LONG_MESSAGE_BYTES - (sizeof "message number 1234 from \n" - 1))

static char log_path[DYNLOG_FILE_NAME_SIZE];
static char backup_path[DYNLOG_FILE_NAME_SIZE + 2];
static char long_text[LONG_TEXT_BYTES + 1];
/* The longest message's text, 'x's; a shorter one is a tail of it. */
#define AROUND_TEXT_BYTES (sizeof "message number 1234 from \n" - 1)
static char longest_text[ICOUNT_LONGEST_MESSAGE - AROUND_TEXT_BYTES + 1];
/* The file line before the text of a message ("... from "). */
static char file_head[256];
static size_t file_head_len;

const char *icount_text_of_message(size_t bytes) {
  if (bytes < AROUND_TEXT_BYTES || bytes > ICOUNT_LONGEST_MESSAGE) return NULL;
  if (longest_text[0] != 'x') memset(longest_text, 'x', sizeof longest_text - 1);
  return longest_text + (ICOUNT_LONGEST_MESSAGE - bytes);
}

size_t icount_build_file_line(char *line, const char *text) {
  if (file_head_len == 0) {
    const size_t n = icount_file_line(file_head, sizeof file_head, "");
    file_head_len = n > 0 ? n - 1 : 0; /* without the message's "\n" */
  }
  memcpy(line, file_head, file_head_len);
  const size_t text_len = strlen(text);
  memcpy(line + file_head_len, text, text_len);
  line[file_head_len + text_len] = '\n';
  return file_head_len + text_len + 1;
}

size_t icount_build_printf_file_line(char *line, size_t cap, const char *text) {
  if (file_head_len == 0) (void)icount_build_file_line(line, "");
  /* The prefix before the message, "... INFO: ". */
  const size_t prefix_len = file_head_len - (sizeof "message number 1234 from " - 1);
  memcpy(line, file_head, prefix_len);
  const int n =
      snprintf(line + prefix_len, cap - prefix_len, ICOUNT_PRINTF_FORMAT, ICOUNT_NUMBER, text);
  return n < 0 ? 0 : prefix_len + (size_t)n;
}

void icount_empty_log(void) { (void)truncate(log_path, 0); }

const char *icount_long_text(void) { return long_text; }
const char *icount_log_path(void) { return log_path; }
const char *icount_backup_path(void) { return backup_path; }

void icount_set_settings(bool pass, bool console, bool file) {
  __log_level = pass ? DYNLOG_LEVEL_DEBUG : DYNLOG_LEVEL_SILENT;
  __log_to_console = console;
  __log_to_file = file;
  memcpy(__log_file_name, log_path, sizeof __log_file_name);
}

size_t icount_console_line(char *line, size_t cap) {
  const int n = snprintf(line, cap, "%s: %d: %s: " ICOUNT_FORMAT, ICOUNT_FNAME, ICOUNT_LINE,
                         ICOUNT_LABEL, ICOUNT_NUMBER, ICOUNT_TEXT);
  return n < 0 ? 0 : (size_t)n < cap ? (size_t)n : cap - 1;
}

size_t icount_file_line(char *line, size_t cap, const char *text) {
  const time_t now = time(NULL);
  struct tm local;
  char stamp[32] = "";
  if (localtime_r(&now, &local) != NULL) strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const int n = snprintf(line, cap, "%s (%d):%s:%d\t%s: " ICOUNT_FORMAT, stamp, (int)getpid(),
                         ICOUNT_FNAME, ICOUNT_LINE, ICOUNT_LABEL, ICOUNT_NUMBER, text);
  return n < 0 ? 0 : (size_t)n < cap ? (size_t)n : cap - 1;
}

void icount_write_file_by_hand(const char *path, const char *line, size_t len) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (write(fd, line, len) < 0) {
    close(fd);
    return;
  }
  struct stat st;
  (void)fstat(fd, &st);
  close(fd);
}

void icount_grow_past_limit(void) {
  const int fd = open(log_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)ftruncate(fd, ROTATION_LIMIT_BYTES + 1);
  close(fd);
}

struct turn {
  void (*body)(int messages);
  int messages;
};

static void *take_turn(void *arg) {
  const struct turn *turn = arg;
  turn->body(turn->messages);
  return NULL;
}

void icount_threads_in_turn(int threads, int messages, void (*body)(int messages)) {
  for (int t = 0; t < threads; ++t) {
    struct turn turn = {body, messages / threads + (t < messages % threads ? 1 : 0)};
    pthread_t thread;
    if (pthread_create(&thread, NULL, take_turn, &turn) != 0) return;
    pthread_join(thread, NULL);
  }
}

bool icount_log_has_lines(long lines) {
  /* Read in large pieces, so that checking adds little to the trace. */
  static char piece[1 << 16];
  long found = 0;
  const int fd = open(log_path, O_RDONLY | O_CLOEXEC);
  for (ssize_t n; fd >= 0 && (n = read(fd, piece, sizeof piece)) > 0;) {
    for (const char *p = piece; (p = memchr(p, '\n', (size_t)(piece + n - p))) != NULL; ++p) {
      ++found;
    }
  }
  if (fd >= 0) close(fd);
  if (found == lines) return true;
  printf("%s holds %ld lines, not %ld\n", log_path, found, lines);
  return false;
}

/* A copy of the memory map, read by the report to name the functions the
 * trace's addresses fall in. */
static bool save_memory_map(const char *folder) {
  char path[96];
  snprintf(path, sizeof path, "%s/maps", folder);
  FILE *in = fopen("/proc/self/maps", "r");
  FILE *out = fopen(path, "w");
  bool ok = in != NULL && out != NULL;
  for (int c; ok && (c = getc(in)) != EOF;) ok = putc(c, out) != EOF;
  if (in != NULL) fclose(in);
  if (out != NULL && fclose(out) != 0) ok = false;
  if (!ok) printf("cannot copy the memory map to %s\n", path);
  return ok;
}

int icount_main(int argc, char **argv, const struct icount_case *const *tables) {
  if (argc < 4 || argc > 5 || strlen(argv[3]) > 20 ||
      (argc == 5 && strlen(argv[4]) >= sizeof log_path)) {
    printf("usage: %s CASE MESSAGES SCRATCH_FOLDER [LOG_FILE] (at most 20 and %zu characters)\n",
           argv[0], sizeof log_path - 1);
    return 2;
  }
  const int messages = atoi(argv[2]);
  if (argc == 5) {
    snprintf(log_path, sizeof log_path, "%s", argv[4]);
  } else {
    snprintf(log_path, sizeof log_path, "%s/i.log", argv[3]);
  }
  snprintf(backup_path, sizeof backup_path, "%s.1", log_path);
  memset(long_text, 'x', LONG_TEXT_BYTES);
  for (; *tables != NULL; ++tables) {
    for (const struct icount_case *c = *tables; c->name != NULL; ++c) {
      if (strcmp(c->name, argv[1]) != 0) continue;
      if (!save_memory_map(argv[3])) return 1;
      return c->run(messages) ? 0 : 1;
    }
  }
  printf("%s: no case %s\n", argv[0], argv[1]);
  return 2;
}
